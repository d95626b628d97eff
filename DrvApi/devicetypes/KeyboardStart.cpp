// Start and stop of a keyboard in the main process: its internal F-Lock
// status registration, the wake-up of the F-Lock thread, the navigation
// wheel, and dropping registrations that end with the device.
#define QD_TRACE_SOURCE ".\\Keyboard"

#include <windows.h>

#include <type_traits>

#include "CapsParse.h"
#include "DeviceCaps.h"
#include "DrvApi.h"
#include "Event.h"
#include "FLock.h"
#include "Guards.h"
#include "Keyboard.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&KeyboardStart), PFN_DeviceTypeStart>);

namespace {

constexpr uint32_t kFLockRegistrationFlags =
    QD_EVENT_FLAG_ENABLED | QD_EVENT_FLAG_NON_MASKABLE | QD_EVENT_FLAG_CALLBACK;
constexpr uint32_t kWheelRegistrationFlags =
    QD_EVENT_FLAG_ENABLED | QD_EVENT_FLAG_FORWARD | QD_EVENT_FLAG_DEFAULT;
constexpr uint32_t kInavWheelOnParent = 0x4;
constexpr uint32_t kStartLockId = LOCK_SetupFLockModeCallback;

uint32_t Capability(tDevice* pDevice, uint32_t ulIndex, CapRec mode)
{
    return DeviceGetCapability(pDevice, ulIndex, static_cast<uint32_t>(mode));
}
bool Bit0(uint32_t ulValue)
{
    return ulValue != CAP_VALUE_UNKNOWN && (ulValue & 0x1) != 0;
}

QD_REG_INFO Registration(tDevice* pDevice, QD_EVENT_TYPE EventType, uint32_t ulParam, uint32_t dwFlags)
{
    QD_REG_INFO info = {};
    info.cbSize = sizeof(info);
    info.DUID = pDevice->DUID;
    info.EventType = EventType;
    info.ulParam = ulParam;
    info.dwFlags = dwFlags;
    info.hEventHandle = QD_INVALID_HANDLE_VALUE;
    return info;
}

// Registers under the remove locks of every plug-in slot; the handle, or
// QD_INVALID_HANDLE_VALUE.
QD_HANDLE RegisterHeld(tDevice* pDevice, QD_REG_INFO& info)
{
    DeviceLockGuard held(QD_ALL_UMDS, kStartLockId, pDevice);
    if (!held)
        return QD_INVALID_HANDLE_VALUE;
    uint32_t ulSize = sizeof(info);
    const QD_STATUS status = DeviceRegisterEvent(pDevice, &info, &ulSize, 0);
    return status == QD_SUCCESS ? info.hEventHandle : QD_INVALID_HANDLE_VALUE;
}

void RegisterFLockStatus(tDevice* pDevice)
{
    QD_REG_INFO info =
        Registration(pDevice, QD_EVENT_KEYBOARD_STATUS, kKeyboardStatusFLock, kFLockRegistrationFlags);
    info.pfnCallback = KeyboardOnFLockStatusChange;
    pDevice->kdb.hFLockNotification = RegisterHeld(pDevice, info);
    if (pDevice->kdb.hFLockNotification == QD_INVALID_HANDLE_VALUE)
        QD_TRACE_WARNING("KeyboardStart - F-Lock registration failed on DUID:%08X.\n",
                         static_cast<unsigned>(pDevice->DUID));
}

void RegisterWheel(tDevice* pDevice)
{
    QD_REG_INFO info = Registration(pDevice, QD_EVENT_KEYBOARD_WHEEL, 0, kWheelRegistrationFlags);
    RegisterHeld(pDevice, info);
}

// A registration ends with the device: the handle must not outlive it, or a
// restart would believe it is still registered.
void DropRegistration(tDevice* pDevice, QD_HANDLE& hHandle)
{
    if (hHandle == QD_INVALID_HANDLE_VALUE)
        return;
    QD_HANDLE hEvent = hHandle;
    uint32_t ulSize = 0;
    DeviceUnregisterEvent(pDevice, &hEvent, &ulSize, 0);
    hHandle = QD_INVALID_HANDLE_VALUE;
}

} // namespace

void KeyboardStart(tDevice* pDevice)
{
    if (!QD_ASSERT(pDevice != NULL))
        return;
    if (pDevice->DeviceType == QD_DEVICETYPE_KEYBOARD && KeyboardHasFLock(pDevice)
        && pDevice->kdb.hFLockNotification == QD_INVALID_HANDLE_VALUE)
        RegisterFLockStatus(pDevice);
    if (Bit0(Capability(pDevice, CAP_FKEY, CapRec::Or)) && g_pGbl != nullptr
        && g_pGbl->hKeyboardConfigChangeEvent != nullptr)
        SetEvent(g_pGbl->hKeyboardConfigChangeEvent);
    const uint32_t ulParentInav = Capability(pDevice, CAP_INAV, CapRec::Parent);
    if (ulParentInav != CAP_VALUE_UNKNOWN && (ulParentInav & kInavWheelOnParent) != 0
        && Capability(pDevice, CAP_INAV, CapRec::None) != 0)
        RegisterWheel(pDevice);
}

void KeyboardStop(tDevice* pDevice, uint32_t dwFlags)
{
    if (!QD_ASSERT(pDevice != NULL))
        return;
    QD_TRACE(TRACE_DEVICE, "KeyboardStop - DUID:%08X flags:%08X.\n", static_cast<unsigned>(pDevice->DUID),
             static_cast<unsigned>(dwFlags));
    DropRegistration(pDevice, pDevice->kdb.hFLockNotification);
    for (QD_HANDLE& hHandle : pDevice->kdb.hFeatureDisable)
        DropRegistration(pDevice, hHandle);
}
