// The removers' wait for the holders of a remove lock to leave.
#pragma once

#include <windows.h>

// Polls *plHolders every kRemovalPollIntervalMs until it equals lRemaining,
// at most kRemovalPollCount times (Timeouts.h). TRUE when it got there; a
// time-out is reported by an assertion line and answers FALSE.
bool WaitForHolders(volatile LONG* plHolders, LONG lRemaining);
