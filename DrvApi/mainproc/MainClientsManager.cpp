// The client manager: attaches the clients that registered, detaches the
// ones that left, and asks the main process to close after the last one.
#define QD_TRACE_SOURCE ".\\MainProc"

#include <cstdio>

#include "ClientMgr.h"
#include "ClientMgrNotify.h"
#include "DeviceMgr.h"
#include "Dispatch.h"
#include "DrvApi.h"
#include "Guards.h"
#include "ListMgr.h"
#include "MainClients.h"
#include "MainClientsInternal.h"
#include "MainIo.h"
#include "MainProc.h"
#include "SynchMgr.h"
#include "SynchUtil.h"
#include "Trace.h"

namespace {

// What a pass does with one record.
enum class ClientAction
{
    None,
    Detach,
};

// A handle of the client process duplicated into this one; NULL when it
// cannot be.
HANDLE DuplicateFromClient(HANDLE hClientProcess, HANDLE hSource)
{
    HANDLE hCopy = nullptr;
    const BOOL bDuplicated = hSource
                             && DuplicateHandle(hClientProcess, hSource, GetCurrentProcess(), &hCopy, 0,
                                                FALSE, DUPLICATE_SAME_ACCESS);
    const DWORD dwError = bDuplicated ? 0 : GetLastError();
    if (!QD_ASSERT(bDuplicated)) {
        QD_TRACE_ERROR("%s - handle 0x%08X not duplicated: %lu\n", __func__,
                       static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hSource)), dwError);
        return nullptr;
    }
    return hCopy;
}

// Maps the client's block into this process; false when the client's
// mapping cannot be had or does not hold a client block.
bool MapClientShare(tClient* pClient, HANDLE hClientProcess)
{
    pClient->pData = nullptr;
    pClient->hMappingMain = DuplicateFromClient(hClientProcess, pClient->hMappingClient);
    if (!pClient->hMappingMain)
        return false;
    MappedView view(MapViewOfFile(pClient->hMappingMain, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(tClientShare)));
    if (!view) {
        QD_TRACE_ERROR("MainClientManagerThread - MapViewOfFile failed: %lu.\n", GetLastError());
        return false;
    }
    auto* pShare = static_cast<tClientShare*>(view.Get());
    if (pShare->shareHeader.lSize != static_cast<LONG>(sizeof(tClientShare))) {
        QD_TRACE_ERROR("MainClientManagerThread - the client's block has size %ld.\n",
                       pShare->shareHeader.lSize);
        return false;
    }
    pClient->pData = static_cast<tClientShare*>(view.Release());
    return true;
}

void OpenNotificationPipe(tClient* pClient)
{
    char szPipe[kNotificationPipeNameChars];
    std::snprintf(szPipe, sizeof(szPipe), kNotificationPipeFormat,
                  static_cast<unsigned>(pClient->dwProcessId));
    QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - Pipe Name:'%s'\n", szPipe);
    pClient->hNotificationPipe = CreateFileA(szPipe, GENERIC_WRITE, 0, g_pGbl->pSecurityAttributes,
                                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pClient->hNotificationPipe == INVALID_HANDLE_VALUE)
        QD_TRACE_ERROR("MainClientManagerThread - Pipe '%s' not opened: %lu.\n", szPipe, GetLastError());
}

void DuplicateClientHandles(tClient* pClient, HANDLE hClientProcess)
{
    tClientShare* pShare = pClient->pData;
    for (int slot = 0; slot < CLIENT_PIPE_SLOTS; ++slot) {
        pShare->hRequestPipeReadMain[slot] =
            DuplicateFromClient(hClientProcess, pShare->hRequestPipeRead[slot]);
        pShare->hReplyPipeWriteMain[slot] =
            DuplicateFromClient(hClientProcess, pShare->hReplyPipeWrite[slot]);
    }
    pShare->hIoDataMutexMain = DuplicateFromClient(hClientProcess, pShare->hIoDataMutex);
}

void StartWatchdog(tClient* pClient)
{
    pClient->hStopWatchdogThreadEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!pClient->hStopWatchdogThreadEvent) {
        QD_TRACE_ERROR("MainClientManagerThread - Create StopWatchdogThreadEvent FAILED : %lu.\n",
                       GetLastError());
        return;
    }
    auto pArgument = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(pClient->ClientPos & 0xFFFFFFFFu));
    pClient->hWatchdogThread = CreateThread(nullptr, 0, MainClientWatchdogThread, pArgument, 0, nullptr);
    if (!pClient->hWatchdogThread)
        QD_TRACE_ERROR("MainClientManagerThread - Create WatchdogThread FAILED %lu.\n", GetLastError());
}

// The client process, or NULL when it has already ended (*pbGone) or cannot
// be opened for another reason.
HANDLE OpenClientProcess(DWORD dwProcessId, bool* pbGone)
{
    *pbGone = false;
    HANDLE hProcess = OpenProcess(SYNCHRONIZE | PROCESS_DUP_HANDLE, FALSE, dwProcessId);
    const DWORD dwError = hProcess ? 0 : GetLastError();
    QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - OpenProces %lu.\n", dwError);
    if (!hProcess) {
        // No process has this id any more.
        *pbGone = dwError == ERROR_INVALID_PARAMETER;
        QD_ASSERT(*pbGone);
        return nullptr;
    }
    if (WaitForSingleObject(hProcess, 0) == WAIT_OBJECT_0) {
        CloseHandle(hProcess);
        *pbGone = true;
        return nullptr;
    }
    return hProcess;
}

// A new client: its handles are duplicated, its block mapped and its
// process watched. A client that has ended already is detached at once; one
// whose block cannot be mapped stays uninitialised, but is still watched, so
// that its record goes when it ends.
ClientAction AttachClient(tClient* pClient, QD_POSITION currentPos)
{
    QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - NEW client detected.\n");
    pClient->bNewClient = FALSE;
    QD_ASSERT(pClient->dwProcessId != 0);
    bool bGone = false;
    HANDLE hClientProcess = OpenClientProcess(pClient->dwProcessId, &bGone);
    if (bGone) {
        QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - client %lu ended before it was attached.\n",
                 static_cast<unsigned long>(pClient->dwProcessId));
        MainMarkClientGone(pClient);
        return ClientAction::Detach;
    }
    if (!hClientProcess)
        return ClientAction::None;
    if (pClient->hMappingClient && MapClientShare(pClient, hClientProcess)) {
        QD_ASSERT(pClient->pData->ThisPos == currentPos);
        OpenNotificationPipe(pClient);
        DuplicateClientHandles(pClient, hClientProcess);
    }
    pClient->hClientProcess = hClientProcess;
    StartWatchdog(pClient);
    if (QD_ASSERT(pClient->pData != NULL))
        __atomic_store_n(&pClient->pData->bClientInitialized, TRUE, __ATOMIC_RELEASE);
    return ClientAction::None;
}

// A record that is neither new nor leaving nor watched, of a process other
// than this one: a client that ended inside its registration, before it
// marked the record new (it writes the record under the client-list mutex,
// which the pass holds, so no live client is halfway through), or one whose
// attach found no process to watch. Once that process has ended, the record
// is detached like that of any client that left.
bool IsLeftBehind(const tClient* pClient)
{
    if (pClient->bNewClient || pClient->bUnloading || pClient->hWatchdogThread
        || pClient->dwProcessId == GetCurrentProcessId() || pClient->pData == g_pClientShare)
        return false;
    bool bGone = pClient->dwProcessId == 0;
    if (!bGone) {
        UniqueHandle process(OpenClientProcess(pClient->dwProcessId, &bGone));
    }
    if (bGone)
        QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - client %lu left its record behind.\n",
                 static_cast<unsigned long>(pClient->dwProcessId));
    return bGone;
}

void CloseClientCopies(tClient* pClient)
{
    tClientShare* pShare = pClient->pData;
    if (pShare) {
        for (int slot = 0; slot < CLIENT_PIPE_SLOTS; ++slot) {
            CleanUpHandle(&pShare->hRequestPipeReadMain[slot]);
            CleanUpHandle(&pShare->hReplyPipeWriteMain[slot]);
        }
        CleanUpHandle(&pShare->hIoDataMutexMain);
    }
    CleanUpHandle(&pClient->hNotificationPipe);
    pClient->hNotificationPipe = nullptr;
}

// A client that left, orderly or not, also one that was never attached.
// Request threads and event dispatch that still hold the record finish first.
void DetachClient(tClient* pClient, QD_POSITION currentPos, RemoveLockGuard* pLock)
{
    QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - Client UNLOADING detected.\n");
    QD_ASSERT(pClient->dwProcessId == 0);
    if (!SignalRemovalAndWait(&pClient->RemoveLock))
        QD_TRACE_ERROR("Client removal called twice.");
    pClient->bUnloading = FALSE;
    ClientUnregisterAllEvents(pClient, TRUE, QD_GLOBAL_DUID);
    DeviceMgrRemoveClientHiResSettings(pClient->ClientPos);
    // No dispatch holds the client any more: what its pipe's writer kept
    // goes before the pipe is closed.
    DispatchForgetClient(pClient->ClientPos);
    CloseClientCopies(pClient);
    MainStopWatchdog(pClient);
    if (pClient->pData) {
        UnmapViewOfFile(pClient->pData);
        pClient->pData = nullptr;
    }
    CleanUpHandle(&pClient->hMappingMain);
    pLock->Reset();
    QD_ASSERT(ListRemoveAt(g_pMainShare, &g_pMainShare->clientList, currentPos));
    // A client may end between queueing a request and waking the request
    // threads, in an orderly exit too (its other threads just stop there).
    MainWakeRequestThreads();
}

bool MayLeaveWithoutClients()
{
    return (g_pGbl->dwFlags & FLAG_KEEP_MAIN_PROCESS) == 0 && g_pGbl->ulProcessType != PROCESS_SERVICE;
}

void AfterDetach()
{
    const ULONG ulCount = ListGetCount(&g_pMainShare->clientList);
    if (ulCount == kOwnRecordOnly && MayLeaveWithoutClients()) {
        QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - LAST client found - VAREZEZI should Unload.\n");
        MainKill();
        return;
    }
    QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - %lu clients in the list.\n", ulCount);
}

// One pass over the client list: every client that needs it is handled,
// whichever event woke the manager.
void RunPass()
{
    QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - Client Arrival / Removal event received.\n");
    CriticalRegionGuard list(g_pGbl->hClientListMutex);
    const BOOL bGotMutex = list.IsHeld() ? TRUE : FALSE;
    QD_ASSERT(bGotMutex == TRUE);
    QD_POSITION pos = ListGetFirstPosition(&g_pMainShare->clientList);
    while (pos != QD_INVALID_POS) {
        const QD_POSITION currentPos = pos;
        QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - Get At %08X.\n", static_cast<unsigned>(currentPos));
        auto* pClient =
            static_cast<tClient*>(ListGetAtMoveNext(g_pMainShare, &g_pMainShare->clientList, &pos));
        if (!pClient) {
            QD_TRACE_ERROR("pClient is NULL.");
            return;
        }
        RemoveLockGuard lock(&pClient->RemoveLock);
        if (!lock) {
            QD_TRACE_ERROR("Failed to acquire remove lock");
            continue;
        }
        ClientAction action = ClientAction::None;
        if (!pClient->bUnloading && pClient->bNewClient)
            action = AttachClient(pClient, currentPos);
        else if (IsLeftBehind(pClient)) {
            MainMarkClientGone(pClient);
            action = ClientAction::Detach;
        }
        if (pClient->bUnloading || action == ClientAction::Detach) {
            DetachClient(pClient, currentPos, &lock);
            AfterDetach();
        }
    }
}

} // namespace

DWORD WINAPI MainClientManagerThread(LPVOID /*pContext*/)
{
    try {
        // Signalled when this call creates it, so that the first pass runs
        // at once and finds the clients that registered before.
        UniqueHandle managerEvent(
            CreateEventA(g_pGbl->pSecurityAttributes, FALSE, TRUE, kClientManagerEventName));
        const HANDLE ahWait[] = {managerEvent.Get(), g_pMain->hStopMainProcessThreadEvent};
        if (!QD_ASSERT(ahWait[0] != NULL && ahWait[1] != NULL))
            return 0;
        for (;;) {
            const DWORD dwWait = WaitForMultipleObjects(2, ahWait, FALSE, INFINITE);
            if (dwWait == WAIT_OBJECT_0 + 1) {
                QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - Normal request to terminate.\n");
                break;
            }
            if (dwWait != WAIT_OBJECT_0) {
                QD_TRACE_ERROR("MainClientManagerThread - wait failed %lu (%lu).\n", dwWait, GetLastError());
                break;
            }
            RunPass();
        }
    } catch (...) {
        QD_TRACE_ERROR("MainClientManagerThread - unexpected exception.\n");
    }
    return 0;
}

void MainWakeClientManager()
{
    UniqueHandle managerEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, kClientManagerEventName));
    if (!managerEvent)
        managerEvent.Reset(CreateEventA(g_pGbl->pSecurityAttributes, FALSE, FALSE, kClientManagerEventName));
    if (QD_ASSERT(managerEvent.IsValid()))
        SetEvent(managerEvent.Get());
}
