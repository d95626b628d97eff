// The keyboard row of the device-type table: key and status filters, the
// secure-input queries, and the F-Lock requests. The F-Lock state is one
// word of the main shared memory, shared by every keyboard and receiver
// that has an F-Lock key; setting it wakes the main process, which sends it
// to those devices.
#pragma once

#include <cstdint>

#include "ZUDADAZUmd.h"

// Bit 0x1 of kdb.dwDataValidFlags: bSecured and bSecureRequest are valid.
inline constexpr uint32_t kKeyboardSecuredStateValid = 0x1;
// QD_EVENT_KEYBOARD_STATUS code of the F-Lock state (value in bits 16-31).
inline constexpr uint32_t kKeyboardStatusFLock = 0x201;

void KeyboardInit(tDevice* pDevice);
// Main process: registers the keyboard's F-Lock key and its wheel, and
// wakes the F-Lock thread to recompute the forced receivers.
void KeyboardStart(tDevice* pDevice);
// Drops the registrations that end with the device, so that a restart
// registers again and no feature reads as turned off.
void KeyboardStop(tDevice* pDevice, uint32_t dwFlags);
COMPARE_RESULT KeyboardCompareEvent(tDevice* pDevice, SWEvent* pSWEvent, uint64_t ulEventParam, void* pExtra);
QD_STATUS KeyboardPreDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, uint32_t* pulSize);
void KeyboardPostDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus);
QD_STATUS KeyboardIsEventValid(tDevice* pDevice, QD_REG_INFO* pRegInfo, void* pReserved);
// Remembers nothing: the main process re-sends the F-Lock state after a
// console connect and a resume by itself.
void KeyboardRestoreAllSettings(tDevice* pDevice, RESTORE_REASON Reason);

// Bit 0 of \FKEY over the device and its ancestors (AND): the device has an
// F-Lock key and takes part in the shared state.
bool KeyboardHasFLock(tDevice* pDevice);
