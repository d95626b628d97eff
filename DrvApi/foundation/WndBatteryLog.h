// The battery logs of the devices, one file per device under
// "<common application data>\Quantrel\ZARN\Battery\". One process writes a
// device's log while others may read it.
#pragma once

#include <windows.h>

#include "ZUDADAZUmd.h"

// Creates "\Quantrel\ZARN\Battery" under the common application-data folder,
// each step with the given security attributes. TRUE only when this call
// created the battery folder itself; FALSE when it existed already or a step
// failed.
BOOL WndCreateBatteryLogFolder(LPSECURITY_ATTRIBUTES lpSecurityAttributes);

// The full name of a device's battery log:
// "<common application data>\Quantrel\ZARN\Battery\%08X-<persistent name>.log"
// (the device's model value and persistent name), with the characters that a
// file name may not hold replaced by '#'. FALSE when the folder cannot be
// found or the name does not fit in cchPath characters.
BOOL WndGetBatteryLogFileName(const tDevice* pDevice, char* pszPath, ULONG cchPath);

// Opens a device's battery log. With security attributes (the writer): for
// writing, opened or created, the battery folders created first when they are
// missing; *pbNewFile (when given) tells whether the file was created now.
// Without (a reader): an existing file for reading, which lets a writer in
// while it is open. Both let other readers in. INVALID_HANDLE_VALUE on
// failure.
HANDLE WndOpenBatteryLogFile(const tDevice* pDevice, LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                             BOOL* pbNewFile);
