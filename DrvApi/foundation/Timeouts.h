// The library's long waits, in one place.
//
// Every bound that a caller may sit out (a mutex, a removal, a thread stop)
// is named here, so that no module hides a number of its own.
//
// A test build shortens them all at once: compile the library and its tests
// with QD_TIMEOUT_DIVISOR=N (say 50) and every bound below is divided by N,
// never below 1 ms or one poll. Put the definition on the library target as a
// public definition, so that a test reads the same values as the code it
// tests. The shipped DLL is built without it and waits the full times.
#pragma once

#include <windows.h>

#ifndef QD_TIMEOUT_DIVISOR
#define QD_TIMEOUT_DIVISOR 1
#endif
static_assert(QD_TIMEOUT_DIVISOR >= 1, "QD_TIMEOUT_DIVISOR must be 1 or more");

// A bound divided for a test build, never 0 (0 would turn a wait into a poll).
constexpr DWORD QdScaledTimeout(DWORD dwFull)
{
    return dwFull / QD_TIMEOUT_DIVISOR > 0 ? dwFull / QD_TIMEOUT_DIVISOR : 1;
}

// CriticalRegionEnter: the longest wait for a mutex.
constexpr DWORD kCriticalRegionWaitMs = QdScaledTimeout(10000);

// StopNiceThread: how long a worker gets to end after its stop event is set,
// before it is terminated.
constexpr DWORD kStopThreadWaitMs = QdScaledTimeout(60000);

// Removal of a remove-locked object: the holders are polled this often, this
// many times (about 30 s in all), before the remover goes on without them.
constexpr DWORD kRemovalPollIntervalMs = 100;
constexpr DWORD kRemovalPollCount = QdScaledTimeout(300);

// WndFlushWorkItem: while the item to flush is running, the worker is polled
// this often, this many times (about 10 s in all), before the flush gives up
// waiting for it.
constexpr DWORD kWorkItemFlushPollIntervalMs = 100;
constexpr DWORD kWorkItemFlushPollCount = QdScaledTimeout(100);
// The main window's wait for the named mutex under which the processes of a
// user agree on one client identifier; without it the window goes on with
// the constant identifier.
constexpr DWORD kClientUidMutexWaitMs = QdScaledTimeout(5000);
