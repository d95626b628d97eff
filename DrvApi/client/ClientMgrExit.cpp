// A process's end of the link.
#define QD_TRACE_SOURCE ".\\ClientMgr"

#include <cstdio>

#include "ClientMgr.h"
#include "ClientMgrLink.h"
#include "ClientMgrNotify.h"
#include "ClientMgrTimeouts.h"
#include "Dispatch.h"
#include "DrvApi.h"
#include "Guards.h"
#include "ListMgr.h"
#include "SynchUtil.h"
#include "Trace.h"

namespace {

// "QD_ZARN_UNLOAD%08X": a blocking write of this process waits on it.
constexpr char kUnloadEventFormat[] = "QD_ZARN_UNLOAD%08X";

bool IsClientProcess()
{
    return g_pGbl->ulProcessType == PROCESS_CLIENT;
}

// Wakes whoever in this process waits for its unload.
void SignalUnload()
{
    char szName[32];
    std::snprintf(szName, sizeof(szName), kUnloadEventFormat, static_cast<unsigned>(GetCurrentProcessId()));
    UniqueHandle event(CreateEventA(nullptr, FALSE, FALSE, szName));
    const DWORD dwError = GetLastError();
    QD_TRACE(TRACE_STARTUP, "ClientExit - Event Name:'%s' hEvent:0x%X LastError:%lu\n", szName,
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(event.Get())), dwError);
    if (event && dwError == ERROR_ALREADY_EXISTS)
        SetEvent(event.Get());
}

// Ends the reader. Process detach holds the loader lock, so the reader is
// given only a moment to leave its read before it is terminated.
void StopReader(tClientShare* pShare)
{
    if (pShare->hNotificationThread) {
        if (pShare->hNotificationStopEvent)
            SetEvent(pShare->hNotificationStopEvent);
        if (WaitForSingleObject(pShare->hNotificationThread, kReaderExitWaitMs) == WAIT_TIMEOUT) {
            QD_TRACE_WARNING("ClientExit (NotificationThread) called TerminateThread\n");
            const BOOL bResult = TerminateThread(pShare->hNotificationThread, 0);
            QD_TRACE(TRACE_STARTUP, "ClientExit - Terminate( NotificationThread ) %d 0x%08X.\n", bResult,
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(pShare->hNotificationThread)));
        }
    }
    CleanUpHandle(&pShare->hNotificationStopEvent);
    CleanUpHandle(&pShare->hNotificationThread);
}

void ClosePipes(tClientShare* pShare)
{
    for (int slot = 0; slot < CLIENT_PIPE_SLOTS; ++slot) {
        CleanUpHandle(&pShare->hReplyPipeRead[slot]);
        CleanUpHandle(&pShare->hReplyPipeWrite[slot]);
        CleanUpHandle(&pShare->hRequestPipeRead[slot]);
        CleanUpHandle(&pShare->hRequestPipeWrite[slot]);
    }
    CleanUpHandle(&pShare->hIoDataMutex);
    CleanUpHandle(&pShare->hIoControlEvent);
}

// A client's block is its own mapping; the main process's block is freed by
// the main process's teardown.
void UnmapClientShare()
{
    HANDLE hMapping = g_pClientShare->hClientShareMapping;
    UnmapViewOfFile(g_pClientShare);
    g_pClientShare = nullptr;
    if (hMapping)
        CloseHandle(hMapping);
}

void EndHandshakeThread()
{
    HANDLE hThread = g_pGbl->hDelayedInitThread;
    if (!hThread || WaitForSingleObject(hThread, 0) != WAIT_TIMEOUT)
        return;
    QD_TRACE_WARNING("ClientExit (DelayedInitThread) called TerminateThread\n");
    QD_TRACE_ERROR("ClientExit - Delayed Thread TERMINATED.\n");
    TerminateThread(hThread, 0);
}

// The record is this process's: leave it for the client manager to clean up
// (client), or remove it (main process). The caller holds the client-list
// mutex, so the client manager sees the record's changes together.
void LeaveRegistered(tClient* pOwn)
{
    tClientShare* pShare = g_pClientShare;
    QD_TRACE(TRACE_STARTUP, "ClientExit - %08X == %08lX.\n", pOwn->dwProcessId, GetCurrentProcessId());
    if (IsClientProcess()) {
        StopReader(pShare);
    } else {
        // The main process undoes its own registrations and settings, as it
        // does for every client that leaves.
        ClientUnregisterAllEvents(pOwn, TRUE, QD_GLOBAL_DUID);
        ClientRestoreOriginalDeviceSettings(pOwn, QD_GLOBAL_DUID);
    }
    ClosePipes(pShare);
    if (!IsClientProcess()) {
        pOwn->dwProcessId = 0;
        DispatchForgetClient(pOwn->ClientPos);
        CleanUpHandle(&pOwn->hNotificationPipe);
        QD_ASSERT(ListRemoveAt(g_pMainShare, &g_pMainShare->clientList, pShare->ThisPos));
        pShare->ThisPos = QD_INVALID_POS;
        return;
    }
    pOwn->dwProcessId = 0;
    pOwn->bNewClient = FALSE;
    pOwn->bUnloading = TRUE;
    if (pShare->hCreateEvent)
        SetEvent(pShare->hCreateEvent);
    CleanUpHandle(&pShare->hCreateEvent);
    // 0 tells the main process that this client left in order.
    QD_ASSERT(pOwn->hMappingClient != NULL);
    pOwn->hMappingClient = nullptr;
    UnmapClientShare();
}

// No record of this process's own: not registered, or registered with a main
// process that has ended, whose list position may now be another client's.
void LeaveUnregistered()
{
    tClientShare* pShare = g_pClientShare;
    QD_ASSERT(pShare->ThisPos == QD_INVALID_POS || ClientIsLinkBroken());
    EndHandshakeThread();
    if (!IsClientProcess()) {
        ClosePipes(pShare);
        return;
    }
    StopReader(pShare);
    ClosePipes(pShare);
    CleanUpHandle(&pShare->hCreateEvent);
    UnmapClientShare();
}

} // namespace

tClient* ClientGetOwnRecord()
{
    if (!g_pClientShare || !g_pMainShare || ClientIsLinkBroken())
        return nullptr;
    const QD_POSITION pos = g_pClientShare->ThisPos;
    if (pos == QD_INVALID_POS)
        return nullptr;
    auto* pClient = static_cast<tClient*>(ListGetAt(g_pMainShare, &g_pMainShare->clientList, pos));
    if (!pClient || !QD_ASSERT(pClient->dwProcessId == GetCurrentProcessId()))
        return nullptr;
    return pClient;
}

void ClientExit()
{
    QD_TRACE(TRACE_STARTUP, "ClientExit - Entry.\n");
    if (!g_pClientShare) {
        QD_TRACE(TRACE_STARTUP, "ClientExit - Client Shared Memory not allocated.\n");
        return;
    }
    if (!g_pGbl) {
        QD_TRACE(TRACE_STARTUP, "ClientExit - Process Global Memory not allocated.\n");
        return;
    }
    SignalUnload();
    ClientStopWatch();
    {
        CriticalRegionGuard clientList(g_pGbl->hClientListMutex);
        if (!clientList)
            QD_TRACE_ERROR("ClientExit - client list mutex not taken (%lu).\n", GetLastError());
        if (tClient* pOwn = ClientGetOwnRecord())
            LeaveRegistered(pOwn);
        else
            LeaveUnregistered();
    }
    CleanUpHandle(&g_pGbl->hDelayedInitThread);
    ClientReleaseLink();
    QD_TRACE(TRACE_STARTUP, "ClientExit - Exit.\n");
}
