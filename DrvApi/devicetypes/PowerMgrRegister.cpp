// The battery-status registration that a mouse or keyboard with a battery
// gets when it starts: the main process's own callback registration, so
// that each status report of the device reaches the battery log.
#define QD_TRACE_SOURCE ".\\PowerMgr"

#include "DeviceCaps.h"
#include "Event.h"
#include "Guards.h"
#include "PowerMgr.h"
#include "Trace.h"

namespace {

// The start's own short holds of the record.
constexpr uint32_t kStartLockId = 11;
constexpr QD_EVENT_FLAGS kBatteryRegistrationFlags =
    QD_EVENT_FLAG_ENABLED | QD_EVENT_FLAG_NON_MASKABLE | QD_EVENT_FLAG_CALLBACK;

// The status event of the device's type; QD_EVENT_NO_EVENT for the types
// that report no battery of their own.
QD_EVENT_TYPE BatteryStatusEvent(const tDevice* pDevice)
{
    switch (pDevice->DeviceType) {
    case QD_DEVICETYPE_MOUSE:
        return QD_EVENT_MOUSE_STATUS;
    case QD_DEVICETYPE_KEYBOARD:
        return QD_EVENT_KEYBOARD_STATUS;
    default:
        QD_ASSERT(pDevice->DeviceType != QD_DEVICETYPE_GLOBAL);
        return QD_EVENT_NO_EVENT;
    }
}

} // namespace

BOOL DeviceRegisterBatteryStatus(tDevice* pDevice)
{
    if (!QD_ASSERT(pDevice != NULL))
        return FALSE;
    // A record whose capabilities are not loaded has no known battery.
    const uint32_t ulBat = DeviceGetCapability(pDevice, kBatCapabilityIndex, CAP_REC_NONE);
    if (ulBat == 0 || ulBat == CAP_VALUE_UNKNOWN)
        return FALSE;
    const QD_EVENT_TYPE EventType = BatteryStatusEvent(pDevice);
    if (EventType == QD_EVENT_NO_EVENT)
        return FALSE;
    QD_TRACE(TRACE_MAIN, "DeviceStart - Registering for Battery status event.\n");
    const bool bEnhanced = (ulBat & kBatEnhancedMask) != 0;
    QD_REG_INFO info = {};
    info.cbSize = sizeof(info);
    info.DUID = pDevice->DUID;
    info.EventType = EventType;
    info.ulParam = bEnhanced ? kBatteryEventParamEnhanced : kBatteryEventParamLegacy;
    info.dwFlags = kBatteryRegistrationFlags;
    info.pfnCallback = bEnhanced ? OnEnhancedBatteryStatusChange : OnLegacyBatteryStatusChange;
    info.hEventHandle = QD_INVALID_HANDLE_VALUE;

    DeviceLockGuard held(QD_ALL_UMDS, kStartLockId, pDevice);
    if (!held)
        return FALSE;
    uint32_t ulSize = sizeof(info);
    const QD_STATUS status = DeviceRegisterEvent(pDevice, &info, &ulSize, 0);
    if (status != QD_SUCCESS) {
        QD_TRACE_WARNING("DeviceStart - Battery registration failed on DUID:%08X - 0x%08X.\n",
                         static_cast<unsigned>(pDevice->DUID), static_cast<unsigned>(status));
        return FALSE;
    }
    pDevice->hEnhancedBatteryNotification = info.hEventHandle;
    SaveCurrentEnhancedBatteryLevel(pDevice);
    return TRUE;
}
