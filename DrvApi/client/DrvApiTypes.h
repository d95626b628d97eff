// The per-device-type handler table of a process.
#pragma once

#include "ZUDADAZUmd.h"

// Clears the six rows of DeviceTypeApi and fills them with the handlers that
// exist. Every process fills it the same way.
void DllFillDeviceTypeApi(DeviceTypeApi (&rows)[DEVICE_TYPE_API_ROWS]);
