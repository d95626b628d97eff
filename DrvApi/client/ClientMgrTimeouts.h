// The waits of the start-up handshake and of the export guards. Built on
// Timeouts.h, so that a test build shortens them with the others.
#pragma once

#include "Timeouts.h"

// A main process that entered its stopping state gets this long to end
// before the next starting client terminates it.
constexpr DWORD kStoppingMainProcessWaitMs = QdScaledTimeout(10000);
// After terminating a hung main process: how long to wait for it to be gone.
constexpr DWORD kTerminatedMainProcessWaitMs = QdScaledTimeout(5000);
// Rounds of the handshake (observe, end a stopping host or elect) before it
// gives up.
constexpr int kHandshakeRounds = 4;
// A guard's wait for this process's handshake to end; far above the
// handshake's own bounds, which end it first.
constexpr DWORD kHandshakeWaitMs = QdScaledTimeout(120000);
// A guard's wait while the main process is stopping: polls of one second.
constexpr DWORD kStoppingPollIntervalMs = QdScaledTimeout(1000);
constexpr int kStoppingPollCount = 30;
// A guard's wait for a starting main process to run.
constexpr DWORD kMainProcessStartWaitMs = QdScaledTimeout(300000);
// How often that wait looks at the state again when no event wakes it.
constexpr DWORD kMainProcessStartPollMs = 250;
// A guard's wait for the main process to attach this client.
constexpr DWORD kClientAttachPollIntervalMs = 100;
constexpr int kClientAttachPollCount = static_cast<int>(QdScaledTimeout(50));
// At exit, how long the notification reader gets to leave its read before
// it is terminated (process detach cannot wait longer).
constexpr DWORD kReaderExitWaitMs = 100;
