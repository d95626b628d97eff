// The audio row of the device-type table. Audio devices have no per-type
// part of their own: the row answers the queries that every device type
// shares and passes everything else on to the plug-ins.
#pragma once

#include "ZUDADAZUmd.h"

void AudioInit(tDevice* pDevice);
// Every registration matches every event of its type.
COMPARE_RESULT AudioCompareEvent(tDevice* pDevice, SWEvent* pSWEvent, uint64_t ulEventParam, void* pExtra);
// Battery, power, capability and feature queries are answered in the calling
// process; register and HOT records are flattened; the rest goes on.
QD_STATUS AudioPreDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, uint32_t* pulSize);
void AudioPostDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus);
// Every registration is accepted unchanged.
QD_STATUS AudioIsEventValid(tDevice* pDevice, QD_REG_INFO* pRegInfo, void* pReserved);
void AudioRestoreAllSettings(tDevice* pDevice, RESTORE_REASON Reason);
