// The snapshot of the device list that the walks take. Internal to the
// Device module.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZUmd.h"

// DUIDs of records, in list order.
struct tDeviceSnapshot
{
    QD_DUID aDUID[MAX_DEVICES];
    uint32_t ulCount = 0;
};

// Copies, under the device-list mutex, the DUIDs of the records that pfnKeep
// accepts (NULL: all), at most MAX_DEVICES. FALSE, with an empty snapshot,
// when the mutex cannot be taken: nothing is read unguarded.
BOOL DeviceSnapshotWhere(tDeviceSnapshot* pSnapshot, BOOL (*pfnKeep)(const tDevice*, uint32_t),
                         uint32_t ulArg);
