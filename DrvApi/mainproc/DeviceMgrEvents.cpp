// The device manager's entry points of event registration: which hardware
// events it provides on the global device, and the handles of those that
// clients registered for, kept in the global device's record.
#define QD_TRACE_SOURCE ".\\DeviceMgr"

#include "DeviceMgr.h"

#include <type_traits>

#include "Trace.h"

static_assert(
    std::is_same_v<decltype(&DeviceMgrEvaluateEventCompatibility), PFN_UmdEvaluateEventCompatibility>);
static_assert(std::is_same_v<decltype(&DeviceMgrRegisterEvent), PFN_UmdRegisterEvent>);
static_assert(std::is_same_v<decltype(&DeviceMgrUnregisterEvent), PFN_UmdUnregisterEvent>);

namespace {

// The global device's handle field of a system event type; NULL for the
// types it does not raise.
QD_HANDLE* HandleField(tDevice* pDevice, QD_EVENT_TYPE EventType)
{
    tDeviceMgrPart& part = pDevice->devMgr;
    switch (EventType) {
    case QD_EVENT_DEVICE_ARRIVAL:
        return &part.DeviceEventArrival;
    case QD_EVENT_DEVICE_REMOVAL:
        return &part.DeviceEventRemoval;
    case QD_EVENT_UNKNOWN_DEVICE:
        return &part.UnknownDeviceEvent;
    case QD_EVENT_USER_SESSION:
        return &part.UserSessionEvent;
    case QD_EVENT_ENUMERATION_COMPLETE:
        return &part.EnumerationCompleteEvent;
    case QD_EVENT_DEVICE_DUMP:
        return &part.DeviceEventDump;
    case QD_EVENT_CURSOR_SETT_CHANGED:
        return &part.CursorSettingsChangeEvent;
    default:
        return nullptr;
    }
}

// The handle fields are read by the dispatchers without a lock: one aligned
// 64-bit store each.
void StoreHandle(QD_HANDLE* pField, QD_HANDLE hValue)
{
    InterlockedExchange64(pField, hValue);
}

void CheckOwnEvent(tDevice* pDevice, const HWEvent* pHWEvent)
{
    QD_ASSERT(pDevice->DeviceType == QD_DEVICETYPE_GLOBAL);
    QD_ASSERT(pDevice->UMDcreated & (1 << UMD_DEVICE_MGR));
    QD_ASSERT(pHWEvent->EventUMDFlag & (1 << UMD_DEVICE_MGR));
}

} // namespace

BOOL DeviceMgrEvaluateEventCompatibility(tDevice* pDevice, QD_REG_INFO* pRegInfo, HWEvent* pHWEvent,
                                         ULONG_PTR)
{
    if (pDevice == nullptr || pRegInfo == nullptr || pHWEvent == nullptr)
        return FALSE;
    return pHWEvent->DevicePos == pDevice->ThisPos && (pHWEvent->EventUMDFlag & UMD_BIT(UMD_DEVICE_MGR)) != 0
           && pHWEvent->EventType == pRegInfo->EventType;
}

QD_STATUS DeviceMgrRegisterEvent(tDevice* pDevice, HWEvent* pHWEvent, ULONG_PTR)
{
    if (!QD_ASSERT(pHWEvent != NULL) || !QD_ASSERT(pDevice != NULL))
        return QD_INTERNAL_ERROR;
    CheckOwnEvent(pDevice, pHWEvent);
    QD_HANDLE* pHWEventHandle = HandleField(pDevice, pHWEvent->EventType);
    if (!QD_ASSERT(FALSE != (pHWEventHandle != nullptr)))
        return QD_SUCCESS;
    if (*pHWEventHandle == QD_INVALID_HANDLE_VALUE)
        StoreHandle(pHWEventHandle, pHWEvent->EventHandle);
    else
        QD_ASSERT(*pHWEventHandle == pHWEvent->EventHandle);
    return QD_SUCCESS;
}

QD_STATUS DeviceMgrUnregisterEvent(tDevice* pDevice, HWEvent* pHWEvent, ULONG_PTR)
{
    if (!QD_ASSERT(pHWEvent != NULL) || !QD_ASSERT(pDevice != NULL))
        return QD_INTERNAL_ERROR;
    CheckOwnEvent(pDevice, pHWEvent);
    QD_ASSERT(pHWEvent->pSWEventList == nullptr || pHWEvent->pSWEventList->pHead == nullptr);
    QD_HANDLE* pHWEventHandle = HandleField(pDevice, pHWEvent->EventType);
    if (pHWEventHandle == nullptr) {
        QD_ASSERT(FALSE);
        return QD_INTERNAL_ERROR;
    }
    StoreHandle(pHWEventHandle, QD_INVALID_HANDLE_VALUE);
    return QD_SUCCESS;
}
