// The battery-status registration of a device's start: a mouse or keyboard
// with a \BAT capability is watched by the main process itself, so that its
// battery log gets a sample at start and at every status change (main
// process).
#define QD_TRACE_SOURCE ".\\Device"

#include "DeviceCaps.h"
#include "DeviceInternal.h"
#include "Event.h"
#include "PowerMgr.h"
#include "SynchMgr.h"
#include "Trace.h"

namespace {

constexpr uint32_t kLockBatteryRegistration = 11;
constexpr QD_EVENT_FLAGS kBatteryRegistrationFlags =
    QD_EVENT_FLAG_ENABLED | QD_EVENT_FLAG_NON_MASKABLE | QD_EVENT_FLAG_CALLBACK;

// The status event that carries a device type's battery reports; 0 for the
// types that get no registration.
QD_EVENT_TYPE BatteryStatusEvent(const tDevice* pDevice)
{
    switch (pDevice->DeviceType) {
    case QD_DEVICETYPE_MOUSE:
        return QD_EVENT_MOUSE_STATUS;
    case QD_DEVICETYPE_KEYBOARD:
        return QD_EVENT_KEYBOARD_STATUS;
    case QD_DEVICETYPE_GLOBAL:
        QD_ASSERT(pDevice->DeviceType != QD_DEVICETYPE_GLOBAL);
        return 0;
    default:
        return 0;
    }
}

} // namespace

void DeviceRegisterBatteryStatus(tDevice* pDevice)
{
    const uint32_t ulBat = DeviceGetCapability(pDevice, kBatCapabilityIndex, CAP_REC_NONE);
    const QD_EVENT_TYPE EventType = BatteryStatusEvent(pDevice);
    if (ulBat == 0 || EventType == 0)
        return;
    QD_TRACE(TRACE_DEVICE, "DeviceStart - Registering for Battery status event.\n");
    const bool bEnhanced = (ulBat & kBatEnhancedMask) != 0;
    QD_REG_INFO info = {};
    info.cbSize = sizeof(info);
    info.DUID = pDevice->DUID;
    info.EventType = EventType;
    info.ulParam = bEnhanced ? kBatteryEventParamEnhanced : kBatteryEventParamLegacy;
    info.dwFlags = kBatteryRegistrationFlags;
    info.pfnCallback = bEnhanced ? OnEnhancedBatteryStatusChange : OnLegacyBatteryStatusChange;
    info.hEventHandle = QD_INVALID_HANDLE_VALUE;

    DeviceLockGuard held(QD_ALL_UMDS, kLockBatteryRegistration, pDevice);
    if (!held)
        return;
    uint32_t ulSize = sizeof(info);
    if (DeviceRegisterEvent(pDevice, &info, &ulSize, 0) != QD_SUCCESS)
        return;
    pDevice->hEnhancedBatteryNotification = info.hEventHandle;
    SaveCurrentEnhancedBatteryLevel(pDevice);
}
