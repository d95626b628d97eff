// The device-feature requests (QD_GET_DEVICE_FEATURE, QD_SET_DEVICE_FEATURE)
// and the cached radio channel: steps of the type pre-handlers, run in the
// calling process against the shared record.
#define QD_TRACE_SOURCE ".\\Device"

#include <iterator>

#include "Device.h"
#include "DeviceCaps.h"
#include "DeviceInternal.h"
#include "SynchMgr.h"
#include "Trace.h"

namespace {

// The disable registration of one feature: an exclusive registration for an
// event of the device's mouse or keyboard part, with its handle slot there.
struct Suppression
{
    QD_EVENT_TYPE EventType;
    uint32_t ulParam;
    uint32_t ulHandle; // index into mse.hFeatureDisable or kdb.hFeatureDisable
};

enum class FeatureHandling
{
    Plugins,  // the request goes on to the plug-ins
    Mouse,    // input of the mouse child is turned off here
    Keyboard, // input of the keyboard child is turned off here
};

struct FeatureRow
{
    uint32_t ulId;
    uint32_t ulCapability;
    uint32_t ulRecursion;
    uint32_t ulMask;
    FeatureHandling handling;
    Suppression aSuppression[2]; // EventType 0: none
};

constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr QD_EVENT_TYPE kMouseMove = 0x01000001;
constexpr QD_EVENT_TYPE kMouseHScroll = 0x01000005;
constexpr QD_EVENT_TYPE kMouseWheel = 0x01000002;
constexpr QD_EVENT_TYPE kMouseButton = 0x01000000;
constexpr QD_EVENT_TYPE kKeyboardKey = 0x02000000;

constexpr FeatureRow kFeatures[] = {
    {1, CAP_TCHPD, CAP_REC_NONE, kAll, FeatureHandling::Plugins, {}},
    {2, CAP_SND, CAP_REC_NONE, kAll, FeatureHandling::Plugins, {}},
    {3, CAP_BKLT, CAP_REC_NONE, kAll, FeatureHandling::Plugins, {}},
    {4, CAP_PSDET, CAP_REC_NONE, kAll, FeatureHandling::Plugins, {}},
    {5, CAP_TPFW, CAP_REC_OR, 0x1, FeatureHandling::Plugins, {}},
    {6, CAP_TPFW, CAP_REC_OR, 0x2, FeatureHandling::Plugins, {}},
    {7, CAP_TPFW, CAP_REC_OR, 0x4, FeatureHandling::Plugins, {}},
    {8, CAP_TPFW, CAP_REC_OR, 0x8, FeatureHandling::Plugins, {}},
    {9, CAP_TPFW, CAP_REC_OR, 0x10, FeatureHandling::Plugins, {}},
    {10, CAP_TPSW, CAP_REC_OR, 0x1, FeatureHandling::Mouse, {{kMouseMove, 0, 0}}},
    {11, CAP_TPSW, CAP_REC_OR, 0x2, FeatureHandling::Mouse, {{kMouseHScroll, 0, 1}}},
    {12, CAP_TPSW, CAP_REC_OR, 0x4, FeatureHandling::Mouse, {{kMouseWheel, 0, 2}}},
    {13,
     CAP_TPSW,
     CAP_REC_OR,
     0x8,
     FeatureHandling::Mouse,
     {{kMouseButton, 0x30004, 3}, {kMouseButton, 0x30005, 4}}},
    {14,
     CAP_TPSW,
     CAP_REC_OR,
     0x10,
     FeatureHandling::Keyboard,
     {{kKeyboardKey, 0x0307004B, 0}, {kKeyboardKey, 0x0307004E, 1}}},
    {15,
     CAP_TPSW,
     CAP_REC_OR,
     0x40,
     FeatureHandling::Keyboard,
     {{kKeyboardKey, 0x03F0008E, 4}, {kKeyboardKey, 0x03F0008F, 5}}},
    {16,
     CAP_TPSW,
     CAP_REC_OR,
     0x20,
     FeatureHandling::Keyboard,
     {{kKeyboardKey, 0x03F0006E, 3}, {kKeyboardKey, 0x03F00008, 2}}},
    {17, CAP_TPFW, CAP_REC_OR, 0x20, FeatureHandling::Plugins, {}},
    {18, CAP_TPFW, CAP_REC_OR, 0x40, FeatureHandling::Plugins, {}},
    {19, CAP_TPFW, CAP_REC_OR, 0x80, FeatureHandling::Plugins, {}},
    {20, CAP_TPWIN8FW, CAP_REC_OR, 0x1, FeatureHandling::Plugins, {}},
    {21, CAP_TPWIN8FW, CAP_REC_OR, 0x2, FeatureHandling::Plugins, {}},
    {22, CAP_TPWIN8FW, CAP_REC_OR, 0x4, FeatureHandling::Plugins, {}},
    {23, CAP_TPWIN8FW, CAP_REC_OR, 0x8, FeatureHandling::Plugins, {}},
};

// An exclusive registration without a callback ends every dispatch of the
// event and keeps it from the system: the input goes nowhere while it stands.
constexpr QD_EVENT_FLAGS kSuppressFlags = QD_EVENT_FLAG_CALLBACK | QD_EVENT_FLAG_EXCLUSIVE;

QD_STATUS SuppressInput(tDevice* pDevice, QD_EVENT_TYPE EventType, uint32_t ulEventParam, QD_HANDLE* pHandle)
{
    QD_TRACE(TRACE_DEVICE, "Registering event type 0x%08X to disable functionality", EventType);
    QD_REG_INFO record{};
    record.cbSize = sizeof(record);
    record.DUID = pDevice->DUID;
    record.EventType = EventType;
    record.ulParam = ulEventParam;
    record.dwFlags = kSuppressFlags;
    *pHandle = QD_RegisterEvent(&record);
    return record.Status;
}

QD_STATUS RestoreInput(QD_EVENT_TYPE EventType, QD_HANDLE* pHandle)
{
    QD_TRACE(TRACE_DEVICE, "Unregistering event handle 0x%08X (type 0x%08X) to restore functionality",
             static_cast<unsigned>(*pHandle), EventType);
    const QD_STATUS status = QD_UnregisterEvent(*pHandle);
    *pHandle = QD_INVALID_HANDLE_VALUE;
    return status;
}

const FeatureRow* FindFeature(uint32_t ulId)
{
    for (const FeatureRow& row : kFeatures) {
        if (row.ulId == ulId)
            return &row;
    }
    return nullptr;
}

// The handle slot of a suppression in the child's part.
QD_HANDLE* HandleSlot(tDevice* pChild, FeatureHandling handling, uint32_t ulHandle)
{
    if (handling == FeatureHandling::Mouse && ulHandle < std::size(pChild->mse.hFeatureDisable))
        return &pChild->mse.hFeatureDisable[ulHandle];
    if (handling == FeatureHandling::Keyboard && ulHandle < std::size(pChild->kdb.hFeatureDisable))
        return &pChild->kdb.hFeatureDisable[ulHandle];
    return nullptr;
}

// Turns the child's input on or off (or reads whether it is off): the second
// registration of a pair follows only when the first succeeded.
QD_STATUS SuppressOnChild(tDevice* pChild, const FeatureRow& row, uint32_t* pState, BOOL bGet)
{
    QD_STATUS status = QD_MORE_PROCESSING_REQUIRED;
    for (const Suppression& item : row.aSuppression) {
        if (item.EventType == 0)
            break;
        QD_HANDLE* pHandle = HandleSlot(pChild, row.handling, item.ulHandle);
        if (!QD_ASSERT(pHandle != NULL))
            return QD_INTERNAL_ERROR;
        status = DeviceDisableCapability(pChild, pState, bGet, item.EventType, item.ulParam, pHandle);
        if (status != QD_SUCCESS)
            break;
    }
    return status;
}

QD_STATUS HandleOnChild(tDevice* pDevice, const FeatureRow& row, uint32_t* pState, BOOL bGet)
{
    const uint32_t ChildType =
        row.handling == FeatureHandling::Mouse ? QD_DEVICETYPE_MOUSE : QD_DEVICETYPE_KEYBOARD;
    tDevice* pChild = GetAndLockChildOfType(pDevice, ChildType);
    if (pChild == nullptr)
        return QD_MORE_PROCESSING_REQUIRED;
    const QD_STATUS status = SuppressOnChild(pChild, row, pState, bGet);
    if (pChild != pDevice)
        ReleaseRemoveLock(QD_DEVICE_LOCK, kChildOfTypeLockId, pChild);
    return status;
}

struct tGoneHandles
{
    const QD_HANDLE* ahHandles;
    size_t ulCount;
};

// A slot goes to all ones only while it still holds the gone handle: a
// registration made meanwhile by another process is kept.
void ForgetIn(const tDevice* pDevice, QD_HANDLE* pSlot, const tGoneHandles& gone)
{
    const QD_HANDLE hHeld = __atomic_load_n(pSlot, __ATOMIC_ACQUIRE);
    if (hHeld == QD_INVALID_HANDLE_VALUE)
        return;
    for (size_t i = 0; i < gone.ulCount; ++i) {
        if (gone.ahHandles[i] != hHeld)
            continue;
        QD_HANDLE hExpected = hHeld;
        __atomic_compare_exchange_n(pSlot, &hExpected, QD_INVALID_HANDLE_VALUE, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE);
        QD_TRACE(TRACE_DEVICE, "Feature-disable handle 0x%08X of DUID:%08X went with its client.",
                 static_cast<unsigned>(hHeld), static_cast<unsigned>(pDevice->DUID));
        return;
    }
}

uint32_t ForgetFeatureHandlesCallback(tDevice* pDevice, uint32_t, void* pContext)
{
    const auto& gone = *static_cast<const tGoneHandles*>(pContext);
    if (pDevice->DeviceType == QD_DEVICETYPE_MOUSE) {
        for (QD_HANDLE& hSlot : pDevice->mse.hFeatureDisable)
            ForgetIn(pDevice, &hSlot, gone);
    } else if (pDevice->DeviceType == QD_DEVICETYPE_KEYBOARD) {
        for (QD_HANDLE& hSlot : pDevice->kdb.hFeatureDisable)
            ForgetIn(pDevice, &hSlot, gone);
    }
    return TRUE;
}

} // namespace

void DeviceForgetFeatureHandles(const QD_HANDLE* ahHandles, size_t ulCount)
{
    if (ahHandles == nullptr || ulCount == 0)
        return;
    tGoneHandles gone = {ahHandles, ulCount};
    DeviceParseList(ForgetFeatureHandlesCallback, 0, &gone, QD_DEVICE_LOCK);
}

QD_STATUS DeviceDisableCapability(tDevice* pDevice, uint32_t* pState, BOOL bGet, QD_EVENT_TYPE EventType,
                                  uint32_t ulEventParam, QD_HANDLE* pHandle)
{
    if (!QD_ASSERT(pDevice != NULL) || !QD_ASSERT(pState != NULL) || !QD_ASSERT(pHandle != NULL))
        return QD_INVALID_PARAMETER;
    const bool bHeld = *pHandle != QD_INVALID_HANDLE_VALUE;
    if (bGet) {
        *pState = bHeld ? 1 : 0;
        return QD_SUCCESS;
    }
    if (*pState != 0 && !bHeld)
        return SuppressInput(pDevice, EventType, ulEventParam, pHandle);
    if (*pState == 0 && bHeld)
        return RestoreInput(EventType, pHandle);
    QD_TRACE(TRACE_DEVICE, "Nothing to change.");
    return QD_SUCCESS;
}

QD_STATUS DeviceGetSetFeature(tDevice* pDevice, QD_DEVICE_FEATURE_PARAM* pFeature, uint32_t*, BOOL bGet)
{
    if (!QD_ASSERT(pDevice != NULL) || !QD_ASSERT(pFeature != NULL))
        return QD_INVALID_PARAMETER;
    const uint32_t ulId = pFeature->ulFeatureId;
    const FeatureRow* pRow = FindFeature(ulId);
    QD_STATUS status = QD_MORE_PROCESSING_REQUIRED;
    if (pRow == nullptr)
        status = QD_INVALID_PARAMETER;
    else if ((DeviceGetCapability(pDevice, pRow->ulCapability, pRow->ulRecursion) & pRow->ulMask) == 0)
        status = QD_DEVICE_NOT_CAPABLE;
    else if (pRow->handling != FeatureHandling::Plugins)
        status = HandleOnChild(pDevice, *pRow, &pFeature->ulState, bGet);
    QD_TRACE(TRACE_DEVICE, "DeviceGetSetFeature - (%d-%d) Exit %08X.\n", static_cast<int>(ulId),
             static_cast<int>(bGet), static_cast<unsigned>(status));
    return status;
}

QD_STATUS DeviceGetCachedChannel(tDevice* pDevice, QD_VALUE_PARAM* pParam, uint32_t*)
{
    if (!QD_ASSERT(pDevice != NULL) || !QD_ASSERT(pParam != NULL))
        return QD_INVALID_PARAMETER;
    if (DeviceGetCapability(pDevice, CAP_CH, CAP_REC_NONE) == 0)
        return QD_INVALID_FUNCTION;
    if ((pDevice->dwDataValidFlags & DEVICE_DATA_CHANNEL_VALID) == 0)
        return QD_MORE_PROCESSING_REQUIRED;
    pParam->ulValue = pDevice->ulChannel;
    return QD_SUCCESS;
}
