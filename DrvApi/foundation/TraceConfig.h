// The trace configuration of the process, shared by the trace files: the
// module name and the log file name set by TraceInit.
#pragma once

#include <windows.h>

// First field of every line: "MODULE" until TraceInit names the module.
const char* TraceModuleName();
// The log file name, as configured (relative names are relative to the
// process's current folder).
const char* TraceLogFileName();
// Writes one of the process's trace words so that other threads see it whole.
void TraceStoreWord(DWORD* pWord, DWORD dwValue);
