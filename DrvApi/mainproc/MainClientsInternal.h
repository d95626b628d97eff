// What the files of the MainClients module share.
#pragma once

#include <windows.h>

#include "ZUDADAZUmd.h"

// Records in the client list once every client has gone: the main
// process's own.
constexpr ULONG kOwnRecordOnly = 1;

// The watchdog's own client record at a list position, looked up without
// the client-list mutex; NULL when the position is not live.
tClient* MainClientAt(QD_POSITION ClientPos);

// Ends the client's watchdog (its stop event, then at most
// kWatchdogStopWaitMs before it is terminated) and closes the watchdog's
// thread and stop event and the client's process handle. Nothing to do for
// a record without a watchdog.
void MainStopWatchdog(tClient* pClient);

// Marks the client as gone, as its own exit would, so that the client
// manager detaches it: for a client that ended without running its exit.
void MainMarkClientGone(tClient* pClient);

// Wakes the client manager from any thread of the main process.
void MainWakeClientManager();
