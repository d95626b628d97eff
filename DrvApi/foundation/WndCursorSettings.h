// The cursor-settings store of the main process.
//
// While the maker's mouse is in use the system cursor settings are cleared to
// neutral values, and the user's own settings wait in the per-user key
// HKCU "SOFTWARE\Quantrel\ZARN" as seven REG_DWORD values; its value
// "MouseSettingsCleared" is 1 while they wait there and 0 (or missing) once
// they are back. A second snapshot of the same seven values, taken when the
// mouse control panel opened, lives in the subkey "LastMouseCPLInteraction".
//
// Every system change goes through SystemParametersInfoA with
// SPIF_UPDATEINIFILE, so it is kept in the user profile. The operations take
// no lock; the callers (the cursor monitor, the driver-type requests) decide
// when to clear and when to restore.
#pragma once

#include <windows.h>

#include "ZUDADAZUmd.h"

// Neutral values of the cleared state.
inline constexpr int kWndNeutralMouseSpeed = 10;
inline constexpr UINT kWndNeutralWheelLines = 3;
inline constexpr UINT kWndNeutralWheelChars = 3;
// Wheel scroll characters as the store reports them (never read from the system).
inline constexpr int32_t kWndReportedHorizScroll = 3;

// ---- Composite operations ----

// Clears the system cursor settings. Unless bForceAndDontSave, the user's
// current settings are saved first and a second clear changes nothing, so the
// saved settings are never overwritten by cleared ones. When the settings
// cannot be read or saved, nothing is cleared and the result is FALSE. With
// bForceAndDontSave the settings are cleared without saving anything.
BOOL WndClearCursorSettings(BOOL bForceAndDontSave);

// Restores speed, acceleration and button swap from the main key, or from the
// control-panel snapshot with bToLastMCPLSnapshot, when that key's
// "MouseSettingsCleared" is set or bForce is TRUE, and then clears that flag.
// TRUE when nothing had to be done; FALSE when the key does not exist.
BOOL WndRestoreCursorSettings(BOOL bForce, BOOL bToLastMCPLSnapshot);

// Whether the system settings are currently cleared by the library.
BOOL WndAreCursorSettingsCleared();

// The current settings minus the control-panel snapshot (see WndDiffCursorSettings).
BOOL WndGetCursorSettingsVariation(tCursorSettings* pDiff);

// ---- Record operations ----

// The current system settings; HorizScroll is always kWndReportedHorizScroll.
BOOL WndGetCurrentCursorSettings(tCursorSettings* pSettings);
// Writes the seven values into an open key; every value is attempted.
BOOL WndSaveCursorSettings(HKEY* phKey, const tCursorSettings* pSettings);
// Reads the seven values from an open key; use the record only on TRUE.
BOOL WndRetrieveCursorSettings(HKEY* phKey, tCursorSettings* pSettings);
// pDiff = current against snapshot: ButtonSwap 1 when exactly one of the two
// has the buttons swapped; Sensitivity, VertScroll, HorizScroll and Speed as
// signed differences; Threshold1 and Threshold2 are left as they were.
BOOL WndDiffCursorSettings(const tCursorSettings* pCurrent, const tCursorSettings* pSnapshot,
                           tCursorSettings* pDiff);
// "MouseSettingsCleared" of an open key is present and non-zero.
BOOL WndIsMouseSettingsCleared(HKEY* phKey);

// ---- Single settings ----

BOOL WndClearMouseSpeedAndAccel();
BOOL WndClearMouseButtonsSwitch();
BOOL WndClearVerticalScrolling();
BOOL WndClearHorizontalScrolling();
BOOL WndRestoreMouseSpeedAndAccel(HKEY* phKey);
BOOL WndRestoreMouseButtonsSwitch(HKEY* phKey);
BOOL WndRestoreVerticalScrolling(HKEY* phKey);
BOOL WndRestoreHorizontalScrolling(HKEY* phKey);
