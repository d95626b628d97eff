// The removers' wait for the holders of a remove lock to leave.
#pragma once

#include <windows.h>

#include "Timeouts.h"

// The bound of every wait for the holders of a remove lock to leave, in
// polls of kRemovalPollIntervalMs.
inline constexpr DWORD REMOVAL_TIMEOUT = kRemovalPollCount;

// Polls *plHolders every kRemovalPollIntervalMs until it equals lRemaining,
// at most REMOVAL_TIMEOUT times. TRUE when it got there; a time-out is
// reported by an assertion line and answers FALSE.
bool WaitForHolders(volatile LONG* plHolders, LONG lRemaining);
