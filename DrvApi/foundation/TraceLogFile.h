// The log file shared by every process of the library. The first process to
// write (the one that creates the mutex "ZARN_LogFileMutex") starts a new file
// unless told to append, optionally moving the old one to a dated name (an
// old file that cannot be moved is kept, never emptied); every other process
// appends. Each line is appended under the mutex, waited for at most
// kTraceLogMutexWaitMs.
#pragma once

#include <windows.h>

#include <cstddef>

inline constexpr char kTraceLogMutexName[] = "ZARN_LogFileMutex";
inline constexpr DWORD kTraceLogMutexWaitMs = 1000;

// Appends one trace line (ending with a line feed), opening the file first
// when the process has none open yet. Silent: a file that cannot be opened
// is tried again at the next line.
void TraceWriteLogFile(const char* pszLine, size_t cchLine);

// "<name>-MM-DD-YYYY-hh-mm-ss.txt", the whole old name in front of the date.
// False, with pszOut empty, when it does not fit in cchOut or in MAX_PATH
// characters with the terminator; the old file is then not moved aside but
// kept, and the new start follows its lines.
bool TraceFormatDatedLogName(char* pszOut, size_t cchOut, const char* pszName, const SYSTEMTIME& time);
