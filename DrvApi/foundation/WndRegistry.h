// Per-user settings of the library kept in the registry: the mouse driver type
// and the F-Lock mode. Both are read from HKEY_CURRENT_USER first and then from
// HKEY_LOCAL_MACHINE, and written under HKEY_CURRENT_USER only.
#pragma once

#include <windows.h>

// Highest mouse driver type that may be stored (MOUSE_SPEED_COHAB_RAWINPUT).
inline constexpr LONG kWndMaxStoredDriverType = 3;

// Reads "DriverType" (0 when neither hive holds it) into *pDriverType. When
// pbFirstTimeQuantrel is given it receives whether the value was missing under
// HKEY_CURRENT_USER, and a missing value is then copied there (the one found
// under HKEY_LOCAL_MACHINE, or 0). Either pointer may be NULL. Always TRUE.
BOOL WndGetDriverType(DWORD* pDriverType, BOOL* pbFirstTimeQuantrel);

// Writes "DriverType" under HKEY_CURRENT_USER. FALSE, with nothing written,
// for a value outside 0..3 or when the key cannot be opened or written.
BOOL WndSetDriverType(LONG lDriverType);

// The stored F-Lock mode "FMode": 1 (on) or 0 (off); 1 when neither hive holds it.
ULONG WndLoadFLockState();

// Writes "FMode" under HKEY_CURRENT_USER. Failures are traced only.
void WndSaveFLockState(ULONG ulFLockState);
