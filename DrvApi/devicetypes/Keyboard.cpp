// The keyboard row: filters, secure-input queries and the F-Lock requests.
#define QD_TRACE_SOURCE ".\\Keyboard"

#include "Keyboard.h"

#include <windows.h>

#include <cstring>
#include <type_traits>

#include "CapsParse.h"
#include "DebugNames.h"
#include "Device.h"
#include "DeviceCaps.h"
#include "DeviceTypeRow.h"
#include "DrvApi.h"
#include "FLock.h"
#include "PowerMgr.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&KeyboardInit), PFN_DeviceTypeInit>);
static_assert(std::is_same_v<decltype(&KeyboardStop), PFN_DeviceTypeStop>);
static_assert(std::is_same_v<decltype(&KeyboardCompareEvent), PFN_DeviceTypeCompareEvent>);
static_assert(std::is_same_v<decltype(&KeyboardPreDeviceControl), PFN_DeviceTypePreDeviceControl>);
static_assert(std::is_same_v<decltype(&KeyboardPostDeviceControl), PFN_DeviceTypePostDeviceControl>);
static_assert(std::is_same_v<decltype(&KeyboardIsEventValid), PFN_DeviceTypeIsEventValid>);
static_assert(std::is_same_v<decltype(&KeyboardRestoreAllSettings), PFN_DeviceTypeRestoreAllSettings>);

namespace {

constexpr char kGenericName[] = "Generic Keyboard";
constexpr uint32_t kLow16 = 0xFFFF;
constexpr uint32_t kUsagePageShift = 16;
constexpr uint32_t kUsagePageMask = 0xFF;
constexpr uint32_t kTransitionShift = 24;
constexpr uint32_t kTransitionMask = 0xFF;
constexpr uint32_t kTransitionNamed = 0x03; // a key registration names bit 24 or 25
constexpr QD_EVENT_TYPE kKeyboardEvent3 = 0x02000003;

uint32_t Capability(tDevice* pDevice, uint32_t ulIndex, CapRec mode)
{
    return DeviceGetCapability(pDevice, ulIndex, static_cast<uint32_t>(mode));
}

bool IsSecureKeyboard(tDevice* pDevice)
{
    return Capability(pDevice, CAP_SECL, CapRec::And) != 0;
}

bool IsOwnProcessMain()
{
    return g_pGbl != nullptr
           && (g_pGbl->ulProcessType == PROCESS_MAIN || g_pGbl->ulProcessType == PROCESS_SERVICE);
}

COMPARE_RESULT CompareKey(uint32_t r, uint32_t d)
{
    const uint32_t rUsage = r & kLow16;
    const uint32_t rPage = (r >> kUsagePageShift) & kUsagePageMask;
    const uint32_t dUsage = d & kLow16;
    const uint32_t dPage = (d >> kUsagePageShift) & kUsagePageMask;
    const bool bAnyKey = rPage == 0 && rUsage == 0;
    const bool bSameKey = rPage == dPage && (rUsage == dUsage || rUsage == 0);
    if (!bAnyKey && !bSameKey)
        return COMPARE_NO_MATCH;
    const uint32_t rMask = (r >> kTransitionShift) & kTransitionMask;
    const uint32_t dMask = (d >> kTransitionShift) & kTransitionMask;
    return (rMask & dMask) ? COMPARE_MATCH_NOTIFY : COMPARE_MATCH_SILENT;
}

// The key is handed out once: the length is taken by an interlocked
// exchange, so two readers never both get it, and the bytes are wiped from
// the shared record as soon as they are copied.
QD_STATUS GetCryptoKey(tDevice* pDevice, QD_KBD_CRYPTO_KEY_PARAM* pKey, uint32_t* pulSize)
{
    if (!IsSecureKeyboard(pDevice))
        return QD_INVALID_FUNCTION;
    auto* plLength = reinterpret_cast<volatile LONG*>(&pDevice->kdb.ulKeyLength);
    uint32_t ulLength = static_cast<uint32_t>(InterlockedExchange(plLength, 0));
    if (ulLength == 0)
        return QD_IOCONTROL_ERROR;
    if (ulLength > QD_MAX_KBD_KEY_LENGTH)
        ulLength = QD_MAX_KBD_KEY_LENGTH;
    std::memcpy(pKey->abKey, pDevice->kdb.sEncryptionKey, ulLength);
    SecureZeroMemory(pDevice->kdb.sEncryptionKey, sizeof(pDevice->kdb.sEncryptionKey));
    pKey->ulKeyLength = ulLength;
    *pulSize = sizeof(QD_KBD_CRYPTO_KEY_PARAM);
    return QD_SUCCESS;
}

QD_STATUS GetSecuredState(tDevice* pDevice, QD_KBD_SECURED_STATE_PARAM* pState, uint32_t* pulSize)
{
    if (!IsSecureKeyboard(pDevice))
        return QD_INVALID_FUNCTION;
    if ((pDevice->kdb.dwDataValidFlags & kKeyboardSecuredStateValid) == 0)
        return QD_MORE_PROCESSING_REQUIRED;
    // The words go out as the plug-in wrote them.
    pState->bSecured = static_cast<uint32_t>(pDevice->kdb.bSecured);
    pState->bSecureRequest = static_cast<uint32_t>(pDevice->kdb.bSecureRequest);
    *pulSize = sizeof(QD_KBD_SECURED_STATE_PARAM);
    return QD_SUCCESS;
}

// A client stores the state and wakes the main process, which sends it to
// every device; the main process's own request goes on to the plug-ins.
QD_STATUS SetFLockState(tDevice* pDevice, const QD_VALUE_PARAM* pValue)
{
    if (!KeyboardHasFLock(pDevice))
        return QD_INVALID_FUNCTION;
    if (FLockIsPropagatingHere())
        return QD_MORE_PROCESSING_REQUIRED; // the propagation's own request
    if (!QD_ASSERT(g_pMainShare != NULL))
        return QD_INTERNAL_ERROR;
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&g_pMainShare->dwFLockState),
                        pValue->ulValue ? 1 : 0);
    InterlockedExchange64(reinterpret_cast<volatile LONG64*>(&g_pMainShare->FLockSourceDUID),
                          static_cast<LONG64>(QD_INVALID_DUID_VALUE));
    if (IsOwnProcessMain())
        return QD_MORE_PROCESSING_REQUIRED;
    if (g_pGbl != nullptr && g_pGbl->hFLockChangeEvent != nullptr)
        SetEvent(g_pGbl->hFLockChangeEvent);
    return QD_SUCCESS;
}

QD_STATUS GetFLockState(tDevice* pDevice, QD_VALUE_PARAM* pValue)
{
    if (!KeyboardHasFLock(pDevice))
        return QD_INVALID_FUNCTION;
    if (!QD_ASSERT(g_pMainShare != NULL))
        return QD_INTERNAL_ERROR;
    pValue->ulValue = static_cast<uint32_t>(
        InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&g_pMainShare->dwFLockState), 0, 0));
    return QD_SUCCESS;
}

QD_STATUS KeyboardOwnRequest(tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t* pulSize)
{
    switch (Function) {
    case QD_GET_KBD_CRYPTO_KEY:
        return GetCryptoKey(pDevice, static_cast<QD_KBD_CRYPTO_KEY_PARAM*>(pParam), pulSize);
    case QD_GET_KBD_SECURED_STATE:
        return GetSecuredState(pDevice, static_cast<QD_KBD_SECURED_STATE_PARAM*>(pParam), pulSize);
    case QD_SET_KBD_FLOCK_STATE:
        return SetFLockState(pDevice, static_cast<const QD_VALUE_PARAM*>(pParam));
    case QD_GET_KBD_FLOCK_STATE:
        return GetFLockState(pDevice, static_cast<QD_VALUE_PARAM*>(pParam));
    default:
        return QD_MORE_PROCESSING_REQUIRED;
    }
}

} // namespace

bool KeyboardHasFLock(tDevice* pDevice)
{
    const uint32_t ulFKey = Capability(pDevice, CAP_FKEY, CapRec::And);
    return ulFKey != CAP_VALUE_UNKNOWN && (ulFKey & 0x1) != 0;
}

void KeyboardInit(tDevice* pDevice)
{
    if (!QD_ASSERT(pDevice != NULL))
        return;
    QD_ASSERT(pDevice->DeviceType == QD_DEVICETYPE_KEYBOARD);
    SetGenericModelName(pDevice, kGenericName);
    pDevice->kdb.bCordless = FALSE;
    pDevice->kdb.bSecured = FALSE;
    pDevice->kdb.bSecureRequest = FALSE;
    pDevice->kdb.dwDataValidFlags = 0;
    pDevice->kdb.hFLockNotification = QD_INVALID_HANDLE_VALUE;
    for (QD_HANDLE& hHandle : pDevice->kdb.hFeatureDisable)
        hHandle = QD_INVALID_HANDLE_VALUE;
}

COMPARE_RESULT KeyboardCompareEvent(tDevice*, SWEvent* pSWEvent, uint64_t ulEventParam, void*)
{
    if (!QD_ASSERT(pSWEvent != NULL))
        return COMPARE_NO_MATCH;
    const uint32_t r = pSWEvent->ulParam;
    const uint32_t d = static_cast<uint32_t>(ulEventParam);
    switch (pSWEvent->EventType) {
    case QD_EVENT_KEYBOARD_KEY:
        return CompareKey(r, d);
    case QD_EVENT_KEYBOARD_STATUS:
        return ((r & kLow16) == (d & kLow16) || (r & kLow16) == 0 || (d & kLow16) == 0) ? COMPARE_MATCH_NOTIFY
                                                                                        : COMPARE_NO_MATCH;
    case QD_EVENT_KEYBOARD_WHEEL:
    case kKeyboardEvent3:
        return COMPARE_MATCH_NOTIFY;
    default:
        QD_ASSERT(FALSE);
        return COMPARE_NO_MATCH;
    }
}

QD_STATUS KeyboardPreDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, uint32_t* pulSize)
{
    if (!QD_ASSERT(pDevice != NULL) || !QD_ASSERT(ppParam != NULL) || !QD_ASSERT(pulSize != NULL))
        return QD_INTERNAL_ERROR;
    if (QD_STATUS status = QD_SUCCESS; PreSharedRequest(pDevice, Function, ppParam, pulSize, &status))
        return status;
    void* pParam = *ppParam;
    switch (Function) {
    case QD_GET_BATTERY_STATUS:
        return DeviceGetBatteryStatus(pDevice, static_cast<QD_BATTERY_STATUS*>(pParam), pulSize);
    case QD_GET_CHANNEL_STATUS:
        return DeviceGetCachedChannel(pDevice, static_cast<QD_VALUE_PARAM*>(pParam), pulSize);
    case QD_GET_POWER_STATUS:
        return DeviceGetPowerStatus(pDevice, static_cast<QD_POWER_STATUS*>(pParam), pulSize);
    default:
        return KeyboardOwnRequest(pDevice, Function, pParam, pulSize);
    }
}

// The flattened blocks go back whatever the status: a failed request must
// not leave the caller without its record, nor the block on the heap.
void KeyboardPostDeviceControl(tDevice*, QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus)
{
    if (QD_ASSERT(ppParam != NULL))
        UnflattenRequest(Function, ppParam, pStatus);
}

QD_STATUS KeyboardIsEventValid(tDevice* pDevice, QD_REG_INFO* pRegInfo, void*)
{
    QD_TRACE(TRACE_DEVICE, "KeyboardIsStatusValid - Entry.\n");
    if (!QD_ASSERT(pDevice != NULL && pDevice->DeviceType == QD_DEVICETYPE_KEYBOARD)
        || !QD_ASSERT(pRegInfo != NULL))
        return QD_INTERNAL_ERROR;
    QD_STATUS status = QD_SUCCESS;
    switch (pRegInfo->EventType) {
    case QD_EVENT_READ_COMPLETE:
        DefaultReadCompleteCount(pRegInfo);
        break;
    case QD_EVENT_HOT_STATUS:
        break;
    case QD_EVENT_KEYBOARD_KEY:
        if (((pRegInfo->ulParam >> kTransitionShift) & kTransitionNamed) == 0)
            status = QD_INVALID_PARAMETER;
        break;
    case QD_EVENT_KEYBOARD_STATUS:
        status = IsStatusValid(pDevice, pRegInfo->ulParam & kLow16);
        break;
    case QD_EVENT_KEYBOARD_WHEEL:
        if (Capability(pDevice, CAP_INAV, CapRec::None) == 0)
            status = QD_DEVICE_NOT_CAPABLE;
        break;
    default:
        status = QD_INVALID_EVENT;
        break;
    }
    QD_TRACE(TRACE_DEVICE, "KeyboardIsStatusValid - Exit - .\n ");
    return status;
}

void KeyboardRestoreAllSettings(tDevice* pDevice, RESTORE_REASON Reason)
{
    if (!QD_ASSERT(pDevice != NULL))
        return;
    QD_TRACE(TRACE_DEVICE, "KeyboardRestoreAllSettings - Entry - '%s' (DUID:%08X,ulReason:%d).\n",
             DeviceLogName(pDevice), static_cast<unsigned>(pDevice->DUID), static_cast<int>(Reason));
}
