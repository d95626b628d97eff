// Path text of the WndMgr module, apart from any file-system call: the folder
// part of a path and the name of a device's battery log. Plain C++ (no
// platform header), so that it also builds natively.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest path, in characters without the terminator, that a path buffer of
// the library holds.
inline constexpr size_t kWndMaxPathChars = 260;

// Bytes of a device's persistent name field (NUL-terminated within them when
// the writer behaved).
inline constexpr size_t kWndPersistentNameBytes = 64;

// Cuts a NUL-terminated path right after its last '\' or ':'; a path that has
// neither becomes the empty string.
void WndCutToFolder(char* pszPath);

// Writes "<folder>%08X-<name>.log" into pszOut (cchOut characters with the
// terminator). The persistent name is read up to its NUL or its
// kWndPersistentNameBytes bytes, whichever comes first; each character that a
// file name may not hold ('"', '*', '/', ':', '<', '>', '?', '\', '|') becomes '#'.
// False, with pszOut empty, when the result does not fit in cchOut or in
// kWndMaxPathChars characters.
bool WndFormatBatteryLogPath(char* pszOut, size_t cchOut, const char* pszFolder, uint32_t ulModel,
                             const char* pPersistentName);
