// The waits of the main process's own modules (MainProc, MainClients,
// MainWindow). Built on Timeouts.h, so that a test build shortens them with
// the others.
#pragma once

#include "Timeouts.h"

// Start-up waits this long for the main processes of other sessions to leave
// a console transition (the global session mutex), then goes on.
constexpr DWORD kSessionMutexWaitMs = QdScaledTimeout(10000);

// A client's watchdog gets this long to end after its stop event, before it
// is terminated.
constexpr DWORD kWatchdogStopWaitMs = QdScaledTimeout(5000);

// The version text of the product is asked again with a larger buffer at
// most this many times.
constexpr int kVersionTextAttempts = 4;
