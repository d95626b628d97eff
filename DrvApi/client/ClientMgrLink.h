// The link of this process to one main process: the election mutex, the
// liveness of a registered main process, and the handle of the one this
// client is registered with. Internal to the start-up (DrvApi, ClientMgr).
#pragma once

#include <windows.h>

// Creates or opens the election mutex, which also serialises the layout of
// the main shared memory. FALSE when it cannot be created.
BOOL ClientCreateElectionMutex();
// This process's handle of the election mutex (NULL before it was created).
HANDLE ClientElectionMutex();
void ClientCloseElectionMutex();

// Whether the main process with this id is alive: it exists and runs one of
// the two host executables. Gone for id 0, an ended process, or an unrelated
// program that took the id over. For a live one *phProcess receives a handle
// with dwAccess and SYNCHRONIZE, or NULL when the system refuses to open it
// (a main process of another account: alive, but not watchable).
enum class MainProcessLife
{
    Gone,
    Alive,
};
MainProcessLife ClientProbeMainProcess(DWORD dwProcessId, DWORD dwAccess, HANDLE* phProcess);

// Binds the link to the main process this client registered with; takes
// ownership of hProcess.
void ClientBindMainProcess(HANDLE hProcess);
// Stops the watch that the binding started, so that nothing touches the
// pipes any more; before ClientExit closes them.
void ClientStopWatch();
// The process is ending: its other threads are gone, so the watch is
// dropped without waiting for its thread or its lock.
void ClientNoteProcessEnding();
// Breaks the link for good.
void ClientBreakLink(const char* pszReason);
// Closes the link's process handle at exit.
void ClientReleaseLink();

// The handshake: its end, bounded by kHandshakeWaitMs. TRUE when it has
// ended; FALSE when it never ran or is still running after the bound.
BOOL ClientAwaitHandshake();
