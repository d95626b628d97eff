#include "DrvApiTypes.h"

#include <cstring>

#include "Audio.h"
#include "DeviceMgr.h"
#include "Display.h"
#include "Keyboard.h"
#include "Mouse.h"
#include "Receiver.h"

void DllFillDeviceTypeApi(DeviceTypeApi (&rows)[DEVICE_TYPE_API_ROWS])
{
    std::memset(rows, 0, sizeof(rows));
    DeviceTypeApi& global = rows[QD_DEVICETYPE_GLOBAL];
    global.CompareEvent = DeviceMgrCompareEvent;
    global.PreDeviceControl = DeviceMgrPreDeviceControl;
    global.PostDeviceControl = DeviceMgrPostDeviceControl;
    global.IsEventValid = DeviceMgrIsEventValid;
    global.RestoreAllSettings = DeviceMgrRestoreAllSettings;
    DeviceTypeApi& mouse = rows[QD_DEVICETYPE_MOUSE];
    mouse.Init = MouseInit;
    mouse.Start = MouseStart;
    mouse.Stop = MouseStop;
    mouse.CompareEvent = MouseCompareEvent;
    mouse.PreDeviceControl = MousePreDeviceControl;
    mouse.PostDeviceControl = MousePostDeviceControl;
    mouse.IsEventValid = MouseIsEventValid;
    mouse.RestoreAllSettings = MouseRestoreAllSettings;

    DeviceTypeApi& keyboard = rows[QD_DEVICETYPE_KEYBOARD];
    keyboard.Init = KeyboardInit;
    keyboard.Start = KeyboardStart;
    keyboard.Stop = KeyboardStop;
    keyboard.CompareEvent = KeyboardCompareEvent;
    keyboard.PreDeviceControl = KeyboardPreDeviceControl;
    keyboard.PostDeviceControl = KeyboardPostDeviceControl;
    keyboard.IsEventValid = KeyboardIsEventValid;
    keyboard.RestoreAllSettings = KeyboardRestoreAllSettings;

    DeviceTypeApi& receiver = rows[QD_DEVICETYPE_RECEIVER];
    receiver.Init = ReceiverInit;
    receiver.Start = ReceiverStart;
    receiver.CompareEvent = ReceiverCompareEvent;
    receiver.PreDeviceControl = ReceiverPreDeviceControl;
    receiver.PostDeviceControl = ReceiverPostDeviceControl;
    receiver.IsEventValid = ReceiverIsEventValid;
    receiver.RestoreAllSettings = ReceiverRestoreAllSettings;

    DeviceTypeApi& display = rows[QD_DEVICETYPE_DISPLAY];
    display.Init = DisplayInit;
    display.CompareEvent = DisplayCompareEvent;
    display.PreDeviceControl = DisplayPreDeviceControl;
    display.PostDeviceControl = DisplayPostDeviceControl;
    display.IsEventValid = DisplayIsEventValid;
    display.RestoreAllSettings = DisplayRestoreAllSettings;

    DeviceTypeApi& audio = rows[QD_DEVICETYPE_AUDIO];
    audio.Init = AudioInit;
    audio.CompareEvent = AudioCompareEvent;
    audio.PreDeviceControl = AudioPreDeviceControl;
    audio.PostDeviceControl = AudioPostDeviceControl;
    audio.IsEventValid = AudioIsEventValid;
    audio.RestoreAllSettings = AudioRestoreAllSettings;
}
