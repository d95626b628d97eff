// ClientMgr: this process's side of the link to the main process.
//
// Every process that loads the library, the main process included, is a
// client of the main process. ClientInit builds the client block
// g_pClientShare (four request/reply pipe pairs, the inbound notification
// pipe and its reader thread), then runs the start-up handshake: it finds the
// main process, waits out or ends one that is stopping, lets exactly one
// client launch the host when none is alive, and registers this process in
// the client list. In a client the handshake runs on a thread; in the main
// process it runs directly.
//
// The link of a client is bound to one main process: the one it registered
// with. Once that process has ended (or the launch failed), the link is
// broken for good: the guarded exports answer QD_MAIN_PROCESS_ERROR at once,
// and the client never again uses its client-list position, which may
// already belong to another client of a newer main process. A process that
// starts after a main process died finds its stale id, lays the shared
// memory out anew and launches a new host.
#pragma once

#include <windows.h>

#include "ZUDADAZUmd.h"

// Named objects of the link that both sides open.
inline constexpr char kClientManagerEventName[] = "QD_ZARN_ClientManagerEvent";  // auto-reset
inline constexpr char kMainProcStartEventName[] = "QD_ZARN_MainProcStartEvent";  // manual-reset
inline constexpr char kIoControlEventName[] = "QD_ZARN_IoControlThreadApiEvent"; // auto-reset
inline constexpr char kElectionMutexName[] = "QD_ZARN_ClientProcessMutex";
// Buffer of each anonymous request and reply pipe. A write of at most the
// free part of it completes without waiting for the reader, which the
// request road relies on to never block on a main process that died.
inline constexpr DWORD kRequestPipeBytes = 4096;
// The notification pipe of a process: its id in eight upper-case hex digits.
inline constexpr char kNotificationPipeFormat[] = "\\\\.\\Pipe\\QD_ZARN_Notification%08X";
// Characters of a formatted notification pipe name, terminator included.
inline constexpr size_t kNotificationPipeNameChars = 64;
// Writes the notification pipe name of the process with this id.
void ClientNotificationPipeName(DWORD dwProcessId, char (&szPipe)[kNotificationPipeNameChars]);

// This process's client block: a mapping of its own in a client, a heap block
// in the main process. NULL when its creation failed or after ClientExit.
extern tClientShare* g_pClientShare;

// Builds the client block, its pipes and the notification reader, then runs
// the handshake (directly in a main process, on a thread in a client). FALSE
// at the first failure, leaving what was made.
BOOL ClientInit();

// The start-up handshake (the parameter is ignored). TRUE when this process
// was added to the client list. Ends in every path with
// g_pGbl->bDelayedInitDone set.
BOOL ClientNotifyMainProcess(void* pParameter);

// Launches the host executable from the library's folder with "/API" and
// publishes it as the starting main process. Called only by the process that
// won the election, holding the election mutex: the host's start-up waits for
// it. TRUE when it started. On failure the state goes back to STOPPED and
// every waiter is woken.
BOOL DllCreateMainProcess();

// Guard of the device exports: the main process must be running. Waits while
// the handshake is still under way, while an old main process is stopping and
// while a new one starts, and answers at once when the link is broken.
// QD_SUCCESS; QD_MAIN_PROCESS_ERROR (no main process serves this process);
// QD_INTERNAL_ERROR (no shared memory, or the session is ending);
// QD_LOW_RESOURCES (the start event cannot be opened); QD_INVALID_HANDLE (the
// wait itself failed while the main process runs). In a main process it
// passes at once unless the session is ending.
//
// LinkCheck::Full asks the system whether the main process still runs.
// LinkCheck::PipeRoad is for a request that goes on to the request pipes:
// while the watch on the main process runs it takes the link's flag alone,
// since the watch wakes the reply read when that process ends; a request
// answered in this process after all asks the system then (DrvIntfControl).
enum class LinkCheck
{
    Full,
    PipeRoad,
};
QD_STATUS AssertMainProcessStarted(LinkCheck check = LinkCheck::Full);

// Guard of the device exports, after AssertMainProcessStarted: the main
// process must hold this client's handles (bClientInitialized), waited for
// 50 polls of 100 ms. QD_SUCCESS; QD_INTERNAL_ERROR (no client block, not
// registered, not attached in time); QD_MAIN_PROCESS_ERROR (the main process
// ended meanwhile).
QD_STATUS AssertClientInitialized();

// The process handle (SYNCHRONIZE) of the main process this client is
// registered with, for a wait that must end when that process dies. NULL in
// the main process itself and before the handshake registered the client.
// Owned by the link: do not close it; valid until ClientExit.
HANDLE ClientGetMainProcessHandle();

// TRUE, for good, once the main process this client registered with has
// ended, or the handshake found no main process it could start. Cheap: a
// zero-time wait on that process's handle.
BOOL ClientIsLinkBroken();

// The flag of ClientIsLinkBroken alone, without asking the system: set by
// the watch on the main process before it wakes a blocked call, so that a
// call woken from a reply read, or one that has claimed its pipe slot, learns
// of the main process's end from it.
BOOL ClientIsLinkMarkedBroken();

// TRUE while the system watches the main process for this client: its end
// breaks the link at once and wakes every call blocked on a reply pipe, so
// such calls may block. FALSE before the registration and where the main
// process cannot be opened (the service of another account): calls poll.
BOOL ClientWatchesMainProcess();

// This process's own record in the client list, or NULL when it has none:
// not registered, link broken (the position is stale), or the record at the
// position belongs to another process. The caller holds the client-list
// mutex (g_pGbl->hClientListMutex) while it uses the record.
tClient* ClientGetOwnRecord();

// The notification reader, started by ClientInit with the pipe handle as its
// parameter. Connects the pipe, reads the stream of notification records and
// splits it into records; ends on the client block's stop event, on a
// last-event record, or for good when the pipe fails (the main process
// ended). Closes the pipe on exit; the thread handle and the stop event are
// closed by QD_Close or ClientExit.
DWORD WINAPI ClientNotificationThread(LPVOID hPipe);

// This process's end of the link: signals its unload event, and when it is
// registered (and the link unbroken) marks its record as unloading (client)
// or removes it (main process) under the client-list mutex; ends the reader
// and the handshake thread without waiting (process detach holds the loader
// lock); closes the pipes and unmaps the client block. Called by
// DllProcessExit in a client and by the main process's shut-down thread.
void ClientExit();
