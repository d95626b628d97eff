// The receiver row of the device-type table. A receiver is told whether the
// user's console session is active, filters its status events, and refuses
// the battery, power and channel queries, which belong to the devices paired
// with it.
#pragma once

#include "ZUDADAZUmd.h"

// Status codes of QD_EVENT_RECEIVER_STATUS (low 16 bits of its parameter).
inline constexpr uint32_t kReceiverStatusFirst = 0x301;
inline constexpr uint32_t kReceiverStatusLast = 0x303;

void ReceiverInit(tDevice* pDevice);
// Main process: tells the receiver that the session is active.
void ReceiverStart(tDevice* pDevice);
COMPARE_RESULT ReceiverCompareEvent(tDevice* pDevice, SWEvent* pSWEvent, uint64_t ulEventParam, void* pExtra);
QD_STATUS ReceiverPreDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, uint32_t* pulSize);
void ReceiverPostDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus);
QD_STATUS ReceiverIsEventValid(tDevice* pDevice, QD_REG_INFO* pRegInfo, void* pReserved);
// Main process: the session is active again after a console connect or a
// resume, and no longer after a disconnect or a shut-down.
void ReceiverRestoreAllSettings(tDevice* pDevice, RESTORE_REASON Reason);
