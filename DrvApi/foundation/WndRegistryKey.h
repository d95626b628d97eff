// Registry services of the WndMgr module: the keys of the library, opening a
// key into its guard, and typed reads and writes of 32-bit values.
#pragma once

#include <windows.h>

#include "Guards.h"

// The library's key, under HKEY_CURRENT_USER (per-user settings, cursor
// store) and HKEY_LOCAL_MACHINE (machine-wide defaults).
inline constexpr char kWndZarnKeyPath[] = "SOFTWARE\\Quantrel\\ZARN";
// The snapshot of the cursor settings taken when the mouse control panel opened.
inline constexpr char kWndMouseCplKeyPath[] = "SOFTWARE\\Quantrel\\ZARN\\LastMouseCPLInteraction";

// Opens an existing key into *pKey; false (and the last error) on failure.
bool WndOpenRegKey(HKEY hRoot, const char* pszSubKey, REGSAM samDesired, RegistryKey* pKey);
// Opens a key with full access into *pKey, creating it when missing; false
// (and the last error) on failure.
bool WndCreateRegKey(HKEY hRoot, const char* pszSubKey, RegistryKey* pKey);

// One 32-bit value as it was read.
struct WndRegDword
{
    DWORD dwValue = 0; // up to four bytes of the value; bytes not stored stay 0
    DWORD dwType = REG_NONE;
};

// Reads up to four bytes of a value. False (and the last error) when the value
// is missing or longer than four bytes.
bool WndReadRegDword(HKEY hKey, const char* pszValue, WndRegDword* pValue);
// Writes a REG_DWORD value. False (and the last error) when the write failed.
bool WndWriteRegDword(HKEY hKey, const char* pszValue, DWORD dwValue);
