#include "DrvApiTypes.h"

#include <cstring>

#include "DeviceMgr.h"

void DllFillDeviceTypeApi(DeviceTypeApi (&rows)[DEVICE_TYPE_API_ROWS])
{
    std::memset(rows, 0, sizeof(rows));
    DeviceTypeApi& global = rows[QD_DEVICETYPE_GLOBAL];
    global.CompareEvent = DeviceMgrCompareEvent;
    global.PreDeviceControl = DeviceMgrPreDeviceControl;
    global.PostDeviceControl = DeviceMgrPostDeviceControl;
    global.IsEventValid = DeviceMgrIsEventValid;
    global.RestoreAllSettings = DeviceMgrRestoreAllSettings;
    // The rows of the mouse, keyboard, receiver, display and audio types
    // join as their handlers are written.
}
