// MainClients: the client manager of the main process, the watchdog of each
// client, and the ordered shut-down once the last client has left.
//
// Every process that loads the library registers a tClient record in the
// client list. The client manager (a thread started by MainInit) attaches
// each new client - it duplicates the client's pipe and mutex handles into
// this process, maps its client block, opens its notification pipe and starts
// a watchdog on its process - and detaches each client that leaves, orderly
// or not, also one that leaves before it was ever attached. When only the
// main process's own record is left, it asks the main process to close
// (MainKill), unless "Flags" keeps it or it is the service.
//
// Shut-down: MainKill posts WM_CLOSE to the main window; the first WM_CLOSE
// starts MainKillThread, which restores the device settings, ends the main
// process's own client side and runs MainExit, then posts the second
// WM_CLOSE that destroys the window and ends QD_Main's message loop.
//
// Main process only. Nothing here throws.
#pragma once

#include <windows.h>

#include "ZUDADAZUmd.h"

// Thread procedure of the client manager (the context is ignored). Ends on
// hStopMainProcessThreadEvent of g_pMain. Returns 0.
DWORD WINAPI MainClientManagerThread(LPVOID pContext);

// Thread procedure of one client's watchdog; the argument is the client's
// list position (its low 32 bits). Waits for the client process to end or
// for its stop event; either way the client's event registrations and the
// device settings it changed are undone once. After a crash it marks the
// record as unloading and wakes the client manager. Returns 0.
DWORD WINAPI MainClientWatchdogThread(LPVOID pClientPos);

// Asks the main process to close: the state becomes STOPPING and WM_CLOSE
// goes to the main window; a main process whose window cannot be reached is
// terminated. Run by the client manager, under the client-list mutex, when
// the last client has left.
void MainKill();

// Thread procedure of the shut-down, started by the first WM_CLOSE (the
// context is ignored): settings restore, the main process's own ClientExit,
// MainExit, then the second WM_CLOSE. Returns 0.
DWORD WINAPI MainKillThread(LPVOID pContext);

// Starts MainKillThread, once per process. TRUE when this call started it.
BOOL MainStartShutdown();

// TRUE from the start of the shut-down until its steps are done; a WM_CLOSE
// meanwhile must not end the window.
BOOL MainIsShutdownRunning();

// Run by QD_Main after its message loop: waits until the shut-down thread
// has ended, or, when the loop ended without a shut-down, runs its steps on
// the calling thread. Afterwards nothing of the main process runs but the
// caller.
void MainFinishShutdown();

// Stops the watchdogs of clients that are still attached and closes their
// handles; run by MainExit once the client manager has ended.
void MainStopRemainingWatchdogs();
