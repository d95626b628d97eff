// Power status of mice, keyboards and audio devices, and the battery log
// from which their remaining battery life is estimated.
//
// The status routines are pre-steps of QD_GET_POWER_STATUS and
// QD_GET_BATTERY_STATUS: the type handlers call them in the calling process
// (client or main process) with the device record they looked up, and they
// answer from the shared record whenever it holds the answer. They read the
// record without its mutexes.
//
// The battery log (one text file per device, see WndBatteryLog.h) is written
// by the main process only; any process reads it to estimate a mileage and
// keeps the fitted discharge rate in the shared record, so that the log is
// read again only after it changed.
#pragma once

#include <windows.h>

#include <cstdint>

#include "PowerParse.h"
#include "ZUDADAZUmd.h"

// Bit fields of the \BAT capability (capability index 0).
inline constexpr uint32_t kBatCapabilityIndex = 0;
inline constexpr uint32_t kBatDischargeMask = 0x000000FFu; // bit n: status n is a discharge level
inline constexpr uint32_t kBatChargeMask = 0x0000FF00u;    // the same while charging; 0: no charger states
inline constexpr uint32_t kBatChargeShift = 8;
inline constexpr uint32_t kBatWarningMask = 0x00F00000u; // warning level in level steps (0: default)
inline constexpr uint32_t kBatWarningShift = 20;
inline constexpr uint32_t kBatEnhancedMask = 0x07000000u; // the device reports enhanced battery status
inline constexpr uint32_t kBatMileageBit = 0x80000000u;   // the model declares battery mileage

// Event parameters of the battery-status registration made at device start.
inline constexpr uint32_t kBatteryEventParamEnhanced = 5;
inline constexpr uint32_t kBatteryEventParamLegacy = 1;

// The warning level in percent when the model gives none.
inline constexpr uint32_t kDefaultWarningPercent = 10;
// Level and range of a status that fits no declared level.
inline constexpr uint32_t kPowerLevelUnknown = 0xFFFFFFFFu;

// The most of a log that one estimate reads (its end), and the most samples.
inline constexpr uint32_t kBatteryLogTailBytes = 0x20000;
inline constexpr uint32_t kBatteryLogMaxSamples = 5000;

// Remove-lock id under which the battery callbacks hold their device.
inline constexpr uint32_t kBatteryCallbackLockId = LOCK_Unknown58;

// ---- Status (every process) ------------------------------------------------------------------

// QD_GET_POWER_STATUS. pStatus->ulSize picks the layout: exactly 28 the
// current one (warning level, then mileage), any other size of 24 or more the
// older QD_POWER_STATUS_OLD (mileage in word 5), of which only those 24
// bytes are written. QD_INVALID_PARAMETER below 24, before anything is
// written; QD_DEVICE_NOT_CAPABLE for a device without \BAT. *pulSize becomes
// 28 on success, else 0.
QD_STATUS DeviceGetPowerStatus(tDevice* pDevice, QD_POWER_STATUS* pStatus, uint32_t* pulSize);

// The two ways of answering it. Enhanced: what the plug-ins keep in the
// record, with the mileage from the battery log while the device runs on
// its battery. Legacy: the status byte turned into a level of the scale that
// the model's \BAT masks declare (the parents' masks when the device's own
// fit none); the status comes from the record when it is valid there, else
// from a QD_GET_BATTERY_STATUS request, whose failure is the answer.
QD_STATUS DeviceGetEnhancedPowerStatus(tDevice* pDevice, QD_POWER_STATUS* pStatus);
QD_STATUS DeviceGetLegacyPowerStatus(tDevice* pDevice, QD_POWER_STATUS* pStatus);

// QD_GET_BATTERY_STATUS: QD_SUCCESS with the cached status,
// QD_MORE_PROCESSING_REQUIRED when the plug-ins must answer, or
// QD_INVALID_FUNCTION for a device without \BAT. *pulSize is not touched.
QD_STATUS DeviceGetBatteryStatus(tDevice* pDevice, QD_BATTERY_STATUS* pStatus, uint32_t* pulSize);

// ---- Battery notifications (main process) ------------------------------------------------------

// A started mouse or keyboard whose \BAT is known and not 0 registers its status
// event with the callback that fits its reporting (enhanced: status 5,
// legacy: status 1), keeps the handle in hEnhancedBatteryNotification and
// logs its current level. FALSE, with nothing registered, for other devices
// or when the registration fails.
BOOL DeviceRegisterBatteryStatus(tDevice* pDevice);

// Callbacks of the battery-status registration: the enhanced one logs the
// device's current level when its model declares mileage; the legacy one
// only checks that the device is there. Both answer 1.
uint32_t QD_API OnEnhancedBatteryStatusChange(LPARAM Context, QD_EVENT_DATA* pEventData);
uint32_t QD_API OnLegacyBatteryStatusChange(LPARAM Context, QD_EVENT_DATA* pEventData);

// ---- Battery log ------------------------------------------------------------------------------

// Appends the current percent of a device running on its battery to its log
// (main process). A new log of a device with a nominal mileage is first
// seeded with 100 % one nominal life ago and 0 % a second ago, which gives
// it the nominal rate until real samples come. FALSE when the device is not
// in use, its level is out of range, or the log cannot be opened.
BOOL SaveCurrentEnhancedBatteryLevel(tDevice* pDevice);

// Remaining battery life in seconds at ulCharge percent, from the discharge
// rate of the device's log (recomputed when the log changed) shortened by
// the time since the percent last changed, or from the nominal mileage when
// no usable rate is known. 0 when the model declares no mileage. Any
// process.
uint32_t PowerGetMileage(tDevice* pDevice, uint32_t ulCharge);

// Reads ulBytes from the current position of an open log and turns them
// into at most ulMaxSamples samples (see PowerParseLogText). The number of
// samples, 0 when nothing could be read, -1 when the log is corrupt.
int32_t PowerLoadLogFile(HANDLE hFile, uint32_t ulBytes, tPowerSample* pSamples, uint32_t ulMaxSamples,
                         BOOL bSkipFirstLine, int64_t* pllLastChangeTime);

// Shortens a mileage by the time since the device's percent last changed.
uint32_t ExtrapolateMilageBetweenSamples(tDevice* pDevice, uint32_t ulMileage);
