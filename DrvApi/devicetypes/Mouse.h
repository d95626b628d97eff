// Mouse: the handler row of QD_DEVICETYPE_MOUSE and the mouse speed scheme.
//
// The handlers own the mse part of a mouse's shared record: its defaults,
// the settings that clients change and that are remembered there, and the
// speed and acceleration steps that depend on the driver type
// (tMainShare.dwDriverType). Pre and Post run in the calling process, any
// process; the others in the main process. Nothing here throws.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZUmd.h"

// ---- The handler row -----------------------------------------------------------------------

// A new record: generic name, nothing remembered, identity button map, no
// feature-disable registration.
void MouseInit(tDevice* pDevice);
// Main process, the first complete start: sends the set-up that the
// capabilities ask for (report rate, button 15, wheel filter, chording,
// sensor resolution); results other than the report-rate read are not used.
void MouseStart(tDevice* pDevice);
// The report rate that \RATE fixes for a start: its default (bits 8-11)
// when set and not below the lowest rate (bits 0-3). FALSE when the rate
// the device runs at is read instead.
BOOL MouseStartReportRate(uint32_t ulRate, uint32_t* pulValue);
// The device stops: its feature-disable registrations went with it.
void MouseStop(tDevice* pDevice, uint32_t dwFlags);
COMPARE_RESULT MouseCompareEvent(tDevice* pDevice, SWEvent* pSWEvent, uint64_t ulEventParam, void* pExtra);
QD_STATUS MousePreDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, uint32_t* pulSize);
void MousePostDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus);
QD_STATUS MouseIsEventValid(tDevice* pDevice, QD_REG_INFO* pRegInfo, void* pReserved);
// Main process, a started device under its remove lock: sends the
// remembered settings that the reason calls for, one request each; failures
// are traced and the rest still go.
void MouseRestoreAllSettings(tDevice* pDevice, RESTORE_REASON Reason);

// ---- Remembered settings -------------------------------------------------------------------

// dwSettingsFlags is shared by every process and the plug-ins: bits change
// atomically, so that concurrent updates lose none.
void MouseSetSettingFlags(tDevice* pDevice, uint32_t ulBits);
void MouseClearSettingFlags(tDevice* pDevice, uint32_t ulBits);
uint32_t MouseGetSettingFlags(const tDevice* pDevice);

// The button key of an event parameter: low 16 bits of the button number in
// bits 0-15, its high part in bits 24-31. 0 means any button.
inline uint32_t MouseButtonKey(uint32_t ulParam)
{
    return (ulParam & 0xFFFFu) | ((ulParam >> 8) & 0xFF0000u);
}
// The transition mask of a button parameter (bits 16-23).
inline uint32_t MouseButtonTransitions(uint32_t ulParam)
{
    return (ulParam >> 16) & 0xFFu;
}

// ---- Speed scheme --------------------------------------------------------------------------

// The system speed (1 or an even value 2..20) that a speed of our own scale
// sets; the arithmetic is wide, so no speed overflows.
uint32_t MouseSpeedToSystem(uint32_t ulSpeed);
// The speed of our own scale that a system speed reads back as: below 1
// counts as 10, above 20 as 20.
uint32_t MouseSystemToSpeed(int iSystemSpeed);

// The system acceleration triple {threshold 1, threshold 2, acceleration}
// of a level for the OS code; FALSE (nothing written) for a level outside
// 0..3 below OS code 8.
BOOL MouseLevelToSystemTriple(uint32_t ulLevel, uint32_t dwOsVersion, int aiTriple[3]);
// The level of a system triple; FALSE for an acceleration that has none.
BOOL MouseSystemTripleToLevel(const int aiTriple[3], uint32_t dwOsVersion, uint32_t* pulLevel);

// The four steps of the Pre handler. QD_MORE_PROCESSING_REQUIRED passes the
// request on to the plug-ins (the driver owns the speed); with
// MOUSE_SPEED_SYSTEM they read or set the system settings.
QD_STATUS MouseSetSpeed(tDevice* pDevice, QD_MOUSE_SPEED_PARAM* pRecord, uint32_t* pulSize);
QD_STATUS MouseGetSpeed(tDevice* pDevice, QD_MOUSE_SPEED_PARAM* pRecord, uint32_t* pulSize);
QD_STATUS MouseSetAcceleration(tDevice* pDevice, QD_VALUE_PARAM* pRecord, uint32_t* pulSize);
QD_STATUS MouseGetAcceleration(tDevice* pDevice, QD_VALUE_PARAM* pRecord, uint32_t* pulSize);

// QD_GET_MOUSE_DRIVER_TYPE, any process: size 12 and the current type.
QD_STATUS MouseGetDriverType(QD_MOUSE_DRIVER_TYPE_PARAM* pRecord, uint32_t* pulSize);
// QD_SET_MOUSE_DRIVER_TYPE, main process: stores a type 0..3 ("DriverType"
// and tMainShare.dwDriverType), tells the plug-ins that apply it and sets the
// cursor monitor's mode. The values MOUSE_CPL_FORGET and MOUSE_CPL_CONFIRM
// while the type is 2 or 3 act on the control panel's changes and leave the
// type (QD_SUCCESS). QD_INVALID_PARAMETER for a NULL record; QD_REGISTRY_ERROR
// (nothing changed) for any other value or a registry that refuses it.
QD_STATUS MouseSetDriverType(QD_MOUSE_DRIVER_TYPE_PARAM* pRecord, uint32_t* pulSize);
// Main process, the last step of a mouse's start: the stored "DriverType"
// is set again, so that the registry, the plug-ins and the cursor monitor
// follow it (after a restart nothing else starts the monitor).
QD_STATUS MouseApplyStoredDriverType();

// Device-list callback, main process: a mouse forgets its remembered speed
// and acceleration. 1 for every device, so the walk visits them all.
uint32_t MouseClearQuelSpeedCallback(tDevice* pDevice, uint32_t ulContext, void* pContext);
