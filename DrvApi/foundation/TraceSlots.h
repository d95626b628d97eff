// Per-thread trace slots: the function name that a thread set last, and the
// guard that keeps a thread from entering the viewer sink from within it.
// Ten slots serve every thread of the process; with more tracing threads the
// least recently used slot changes hands.
#pragma once

#include <windows.h>

#include <atomic>

inline constexpr size_t kTraceThreadSlots = 10;

struct tTraceThreadSlot
{
    std::atomic<DWORD> dwThreadId{0};              // 0: never used
    std::atomic<const char*> pszFunction{nullptr}; // constant string, NULL after the slot is claimed
    std::atomic<DWORD> dwReentry{0};               // non-zero while the thread is inside the viewer sink
    std::atomic<DWORD> dwStamp{0};                 // use counter at the last lookup
};

// The calling thread's slot. With bCreate a thread without a slot takes the
// least recently used one (its function name and guard cleared); without it
// such a thread gets NULL.
tTraceThreadSlot* TraceGetThreadSlot(BOOL bCreate);
