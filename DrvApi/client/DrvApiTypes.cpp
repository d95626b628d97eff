#include "DrvApiTypes.h"

#include <algorithm>
#include <iterator>

#include "Audio.h"
#include "DeviceMgr.h"
#include "Display.h"
#include "Keyboard.h"
#include "Mouse.h"
#include "Receiver.h"

namespace {

// The handlers of each device type, in the order of the type codes; NULL
// where a type has no such handler.
constexpr DeviceTypeApi kDeviceTypeRows[] = {
    {
        // QD_DEVICETYPE_GLOBAL
        .Init = nullptr,
        .Start = nullptr,
        .Stop = nullptr,
        .CompareEvent = DeviceMgrCompareEvent,
        .PreDeviceControl = DeviceMgrPreDeviceControl,
        .PostDeviceControl = DeviceMgrPostDeviceControl,
        .IsEventValid = DeviceMgrIsEventValid,
        .RestoreAllSettings = DeviceMgrRestoreAllSettings,
    },
    {
        // QD_DEVICETYPE_MOUSE
        .Init = MouseInit,
        .Start = MouseStart,
        .Stop = MouseStop,
        .CompareEvent = MouseCompareEvent,
        .PreDeviceControl = MousePreDeviceControl,
        .PostDeviceControl = MousePostDeviceControl,
        .IsEventValid = MouseIsEventValid,
        .RestoreAllSettings = MouseRestoreAllSettings,
    },
    {
        // QD_DEVICETYPE_KEYBOARD
        .Init = KeyboardInit,
        .Start = KeyboardStart,
        .Stop = KeyboardStop,
        .CompareEvent = KeyboardCompareEvent,
        .PreDeviceControl = KeyboardPreDeviceControl,
        .PostDeviceControl = KeyboardPostDeviceControl,
        .IsEventValid = KeyboardIsEventValid,
        .RestoreAllSettings = KeyboardRestoreAllSettings,
    },
    {
        // QD_DEVICETYPE_RECEIVER
        .Init = ReceiverInit,
        .Start = ReceiverStart,
        .Stop = nullptr,
        .CompareEvent = ReceiverCompareEvent,
        .PreDeviceControl = ReceiverPreDeviceControl,
        .PostDeviceControl = ReceiverPostDeviceControl,
        .IsEventValid = ReceiverIsEventValid,
        .RestoreAllSettings = ReceiverRestoreAllSettings,
    },
    {
        // QD_DEVICETYPE_DISPLAY
        .Init = DisplayInit,
        .Start = nullptr,
        .Stop = nullptr,
        .CompareEvent = DisplayCompareEvent,
        .PreDeviceControl = DisplayPreDeviceControl,
        .PostDeviceControl = DisplayPostDeviceControl,
        .IsEventValid = DisplayIsEventValid,
        .RestoreAllSettings = DisplayRestoreAllSettings,
    },
    {
        // QD_DEVICETYPE_AUDIO
        .Init = AudioInit,
        .Start = nullptr,
        .Stop = nullptr,
        .CompareEvent = AudioCompareEvent,
        .PreDeviceControl = AudioPreDeviceControl,
        .PostDeviceControl = AudioPostDeviceControl,
        .IsEventValid = AudioIsEventValid,
        .RestoreAllSettings = AudioRestoreAllSettings,
    },
};
static_assert(std::size(kDeviceTypeRows) == DEVICE_TYPE_API_ROWS);
static_assert(QD_DEVICETYPE_GLOBAL == 0 && QD_DEVICETYPE_MOUSE == 1 && QD_DEVICETYPE_KEYBOARD == 2
              && QD_DEVICETYPE_RECEIVER == 3 && QD_DEVICETYPE_DISPLAY == 4 && QD_DEVICETYPE_AUDIO == 5);

} // namespace

void DllFillDeviceTypeApi(DeviceTypeApi (&rows)[DEVICE_TYPE_API_ROWS])
{
    std::copy(std::begin(kDeviceTypeRows), std::end(kDeviceTypeRows), rows);
}
