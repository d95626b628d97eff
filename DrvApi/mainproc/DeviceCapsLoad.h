// Loading a model's capabilities and minterms into a device record. Main
// process only, under the device's plug-in state mutex (DeviceSetModel).
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZUmd.h"

// A model text (CAP, MINTERM) is read up to this many characters: the INI
// loader keeps no longer value.
inline constexpr size_t kModelTextMaxLength = 255;

// Fills CapsList from the model's capability string: each key's value, 0 for
// an absent key; index 29 is never written. Without a string CapsList keeps
// its values. FALSE only for a NULL device or model.
BOOL DeviceLoadCapabilities(tDevice* pDevice, const tModelInfo* pIdent);

// CapsList[ulIndex] = IniParseIntValue(pszCaps, pszKey); an index out of
// range is refused and nothing is written.
void DeviceParseCapability(tDevice* pDevice, uint32_t ulIndex, const char* pszCaps, const char* pszKey);

// The value of one key in a capability string (read up to
// kModelTextMaxLength characters): 0 absent, 1 a bare key, else the number
// after '#'. 0 for a NULL string or key.
uint32_t IniParseIntValue(const char* pszCaps, const char* pszKey);

// Fills MintermList and MintermListCount from the model's minterm string.
// TRUE when the string was read to its end (no string: an empty list);
// FALSE on a parse error, keeping the minterms stored before it, and for a
// NULL device or model.
BOOL DeviceLoadMintermList(tDevice* pDevice, const tModelInfo* pIdent);
