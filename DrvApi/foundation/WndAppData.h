// Files and folders of the library: the folder of a module, and the folders
// it keeps under the common application-data folder (device INI files, a
// cache; the battery logs are in WndBatteryLog.h). Every path buffer holds at
// most 260 characters and its terminator; cchPath is the buffer's size in
// characters.
#pragma once

#include <windows.h>

#include "WndPathText.h"

// A path buffer of the library, terminator included.
using tWndPath = char[kWndMaxPathChars + 1];

// The common application-data folder, which the system creates when missing.
BOOL WndGetCommonAppDataFolder(tWndPath& szFolder);
// The common application-data folder followed by pszSuffix. FALSE when the
// folder cannot be found or the path does not fit.
BOOL WndGetCommonAppDataPath(const char* pszSuffix, char* pszPath, ULONG cchPath);

// The folder part of a module's full path, ending with its '\' or ':'
// ("C:\Program Files\X\lib.dll" gives "C:\Program Files\X\", "lib.dll" the
// empty string). pszPath may be pszModuleFile itself. FALSE when the module
// path is empty, longer than 260 characters or does not fit in cchPath.
BOOL WndGetModulePath(const char* pszModuleFile, char* pszPath, ULONG cchPath);

// "<common application data>\Quantrel\ZARN\Devices" and "...\Cache", without
// a final separator. With bCreate and security attributes the folder chain is
// also created and the result is that of the creation. FALSE when the common
// application-data folder cannot be found or the path does not fit.
BOOL WndGetDevicesFolder(char* pszPath, ULONG cchPath, BOOL bCreate,
                         LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL WndGetCacheFolder(char* pszPath, ULONG cchPath, BOOL bCreate,
                       LPSECURITY_ATTRIBUTES lpSecurityAttributes);

// Creates every folder of a path, the first component (a drive) excepted; a
// folder that exists already counts as created. FALSE at the first failure.
BOOL WndCreateDirectoryPath(const char* pszPath, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
