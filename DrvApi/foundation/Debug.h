// Debug configuration of the process: the trace level and module mask, read
// at process attach, and their hand-over to the main shared memory while it
// is mapped. Also the checked heap calls used while hunting heap faults.
#pragma once

#include <windows.h>

#include <cstdint>

// What the library entry passes to DebugInit.
inline constexpr char kLibraryModuleName[] = "ZUDADAZ";
inline constexpr DWORD kLibraryModuleMask = 0x20000000;

// The process's module mask (its trace level is g_dwDebugLevel of Trace.h).
extern DWORD g_dwDebugMask;

// Run at process attach before anything else: stores the module mask, then
// starts the trace facility, which reads "DebugLevel", "DebugFlags" and
// "DebugLogFile" from the machine-wide configuration.
void DebugInit(const char* pszModuleName, DWORD dwModuleMask);
// Run at process detach: closes what the trace facility holds.
void DebugTerm();

// Hands the process's level and mask over to the two debug words of the main
// shared memory once it is mapped: both are copied in, and from then on the
// log file header shows the shared level. FALSE, with nothing changed, when
// either address is NULL.
BOOL DebugAttachShareWords(uint32_t* pdwSharedLevel, uint32_t* pdwSharedMask);
// Before the main shared memory is unmapped: copies the shared words back into
// the process's own and forgets their addresses.
void DebugDetachShareWords();
// The level word the log file header shows: the shared one while attached,
// else the process's own.
DWORD DebugCurrentLevelWord();

// HeapAlloc (not zero-filled) between two validations of the heap. NULL,
// with an assertion line, when the heap does not validate or is out of memory.
void* DebugHeapAlloc(SIZE_T cbSize, HANDLE hHeap);
// HeapFree of a block that validates, then a validation of the heap. FALSE,
// with nothing freed, for a block that does not validate.
BOOL DebugHeapFree(void* pBlock, HANDLE hHeap);
