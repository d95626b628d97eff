// The start-up handshake: find the main process, end one that hangs while
// stopping, elect one launcher when none is alive, and register this process
// in the client list.
#define QD_TRACE_SOURCE ".\\ClientMgr"

#include <utility>

#include "ClientMgr.h"
#include "ClientMgrLink.h"
#include "ClientMgrTimeouts.h"
#include "DrvApi.h"
#include "Guards.h"
#include "ListMgr.h"
#include "SynchUtil.h"
#include "Trace.h"

namespace {

// What a look at the main-process words of the shared memory found.
enum class MainProcessSeen
{
    Live,          // starting or running, and its process is alive
    Stopping,      // stopping, and its process is still alive
    None,          // stopped, or the registered process has ended: a launch is due
    SessionEnding, // Windows ends the session: nobody registers
    Unknown,       // a state word no main process writes
};

struct Observation
{
    MainProcessSeen seen = MainProcessSeen::None;
    DWORD dwProcessId = 0;
    LONG lState = QD_MAINPROC_STOPPED;
    UniqueHandle process; // the live process (SYNCHRONIZE), when it could be opened
};

DWORD LoadMainProcessId()
{
    return __atomic_load_n(&g_pMainShare->dwMainProcessId, __ATOMIC_ACQUIRE);
}

Observation ObserveMainProcess()
{
    Observation look;
    look.lState = DllMainProcessState();
    look.dwProcessId = LoadMainProcessId();
    switch (look.lState) {
    case QD_MAINPROC_SESSION_ENDING:
        look.seen = MainProcessSeen::SessionEnding;
        return look;
    case QD_MAINPROC_STOPPED:
        look.seen = MainProcessSeen::None;
        return look;
    case QD_MAINPROC_STARTING:
    case QD_MAINPROC_RUNNING:
    case QD_MAINPROC_STOPPING:
        break;
    default:
        look.seen = MainProcessSeen::Unknown;
        return look;
    }
    HANDLE hProcess = nullptr;
    if (ClientProbeMainProcess(look.dwProcessId, 0, &hProcess) == MainProcessLife::Gone) {
        QD_TRACE_WARNING("Main process %lu (state %ld) has ended without its exit.\n", look.dwProcessId,
                         look.lState);
        look.seen = MainProcessSeen::None;
        return look;
    }
    look.process.Reset(hProcess);
    look.seen = look.lState == QD_MAINPROC_STOPPING ? MainProcessSeen::Stopping : MainProcessSeen::Live;
    return look;
}

// A new record of this process at the tail of the client list, zero-filled
// (a slot keeps the bytes of the client that had it before). The caller
// holds the client-list mutex.
tClient* CreateOwnRecord()
{
    const QD_POSITION pos = ListCreate(g_pMainShare, &g_pMainShare->clientList);
    auto* pClient = static_cast<tClient*>(ListGetAt(g_pMainShare, &g_pMainShare->clientList, pos));
    if (!QD_ASSERT(pClient != NULL)) {
        QD_TRACE_ERROR("ClientNotifyMainProcess - Failed to create new client.\n");
        return nullptr;
    }
    ZeroMemory(pClient, sizeof(*pClient));
    pClient->dwProcessId = GetCurrentProcessId();
    pClient->ClientPos = pos;
    pClient->hMappingClient = g_pClientShare->hClientShareMapping;
    g_pClientShare->ThisPos = pos;
    return pClient;
}

// The main process is its own client: it holds its own handles already.
BOOL RegisterMainProcess()
{
    tClient* pClient = CreateOwnRecord();
    if (!pClient)
        return FALSE;
    tClientShare* pShare = g_pClientShare;
    pClient->pData = pShare;
    char szPipe[kNotificationPipeNameChars];
    ClientNotificationPipeName(GetCurrentProcessId(), szPipe);
    QD_TRACE(TRACE_STARTUP, "ClientNotifyMainProcess - Pipe Name:'%s'\n", szPipe);
    pClient->hNotificationPipe = CreateFileA(szPipe, GENERIC_WRITE, 0, g_pGbl->pSecurityAttributes,
                                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    QD_TRACE(TRACE_STARTUP, "ClientNotifyMainProcess - hPipe:0x%08X - LastError:%lu.\n",
             static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(pClient->hNotificationPipe)), GetLastError());
    pShare->hIoDataMutexMain = pShare->hIoDataMutex;
    for (int slot = 0; slot < CLIENT_PIPE_SLOTS; ++slot) {
        pShare->hRequestPipeReadMain[slot] = pShare->hRequestPipeRead[slot];
        pShare->hReplyPipeWriteMain[slot] = pShare->hReplyPipeWrite[slot];
    }
    __atomic_store_n(&pShare->bClientInitialized, TRUE, __ATOMIC_RELEASE);
    return TRUE;
}

// A client: the record waits as new until the client manager attaches it.
// The link is bound to the main process seen alive under the same mutex.
BOOL RegisterClient(UniqueHandle process)
{
    tClient* pClient = CreateOwnRecord();
    if (!pClient)
        return FALSE;
    ClientBindMainProcess(process.Release());
    g_pClientShare->hCreateEvent = CreateEventA(nullptr, FALSE, FALSE, kClientManagerEventName);
    pClient->bNewClient = TRUE;
    if (!g_pClientShare->hCreateEvent || !SetEvent(g_pClientShare->hCreateEvent))
        QD_TRACE_ERROR("ClientNotifyMainProcess - '%s' not signalled. %lu.\n", kClientManagerEventName,
                       GetLastError());
    return TRUE;
}

// Waits for a stopping main process to end, and ends it when it hangs.
void EndStoppingMainProcess(DWORD dwProcessId)
{
    QD_TRACE(TRACE_STARTUP, "ClientNotifyMainProcess - Mainprocess STOPPING.\n");
    HANDLE hProcess = nullptr;
    if (ClientProbeMainProcess(dwProcessId, PROCESS_TERMINATE, &hProcess) == MainProcessLife::Gone)
        return;
    UniqueHandle process(hProcess);
    if (!process) {
        Sleep(kStoppingMainProcessWaitMs); // alive but not ours to watch: give it its time
        return;
    }
    if (WaitForSingleObject(process.Get(), kStoppingMainProcessWaitMs) != WAIT_TIMEOUT)
        return;
    QD_TRACE_ERROR("DllDelayedProcessInit - STOP TIMEOUT.\n");
    TerminateProcess(process.Get(), 0);
    WaitForSingleObject(process.Get(), kTerminatedMainProcessWaitMs);
    // Only the words of the process just ended are given up.
    if (InterlockedCompareExchange(&g_pMainShare->lMainProcessState, QD_MAINPROC_STOPPED,
                                   QD_MAINPROC_STOPPING)
        == QD_MAINPROC_STOPPING)
        InterlockedCompareExchange(reinterpret_cast<LONG*>(&g_pMainShare->dwMainProcessId), 0,
                                   static_cast<LONG>(dwProcessId));
}

// What the election came to.
enum class Election
{
    Launched,  // this process launched the host
    NotNeeded, // a live main process is there after all
    Failed,    // no main process can be had: the link is broken
};

// The election: the holder of the election mutex that still finds no live
// main process lays the shared memory out and launches the host. A mutex
// whose last owner died holding it is handed over as held, so the new owner
// launches.
Election ElectAndLaunch()
{
    CriticalRegionGuard election(ClientElectionMutex());
    if (!election) {
        const DWORD dwError = GetLastError();
        QD_TRACE_ERROR("ClientNotifyMainProcess - WaitForMultipleObject Failed 0x%lX (d%lu).\n", dwError,
                       dwError);
        ClientBreakLink("the election mutex was not obtained.");
        return Election::Failed;
    }
    if (ObserveMainProcess().seen != MainProcessSeen::None)
        return Election::NotNeeded;
    QD_TRACE(TRACE_STARTUP, "ClientNotifyMainProcess - Mainprocess STOPPED.\n");
    DllResetMainShare();
    if (!DllCreateMainProcess()) {
        ClientBreakLink("the host could not be launched.");
        return Election::Failed;
    }
    return Election::Launched;
}

BOOL HandshakeOfMainProcess()
{
    CriticalRegionGuard clientList(g_pGbl->hClientListMutex);
    if (!clientList)
        QD_TRACE_ERROR("ClientNotifyMainProcess - client list mutex not taken (%lu).\n", GetLastError());
    // Start-up made this process the registered main process before the link.
    if (LoadMainProcessId() != GetCurrentProcessId()) {
        QD_TRACE_ERROR("ClientNotifyMainProcess - Main Process in Unknown State!!!\n");
        return FALSE;
    }
    return RegisterMainProcess();
}

BOOL HandshakeOfClient()
{
    bool bLaunched = false;
    for (int round = 0; round < kHandshakeRounds; ++round) {
        Observation look;
        {
            CriticalRegionGuard clientList(g_pGbl->hClientListMutex);
            if (!clientList)
                QD_TRACE_ERROR("ClientNotifyMainProcess - client list mutex not taken (%lu).\n",
                               GetLastError());
            look = ObserveMainProcess();
            if (look.seen == MainProcessSeen::Live) {
                QD_TRACE(TRACE_STARTUP, "ClientNotifyMainProcess - Mainprocess STARTING or RUNNING.\n");
                return RegisterClient(std::move(look.process));
            }
            if (look.seen == MainProcessSeen::SessionEnding || look.seen == MainProcessSeen::Unknown) {
                QD_TRACE_ERROR("ClientNotifyMainProcess - lMainProcessState %ld.\n", look.lState);
                QD_TRACE_ERROR("ClientNotifyMainProcess - Main Process in Unknown State!!!\n");
                return FALSE;
            }
        }
        if (look.seen == MainProcessSeen::Stopping) {
            EndStoppingMainProcess(look.dwProcessId);
            continue;
        }
        // A host that this process launched and that is gone already ended
        // during its start-up: launching again would only repeat that.
        if (bLaunched) {
            ClientBreakLink("the host ended during its start-up.");
            return FALSE;
        }
        const Election election = ElectAndLaunch();
        if (election == Election::Failed)
            return FALSE;
        bLaunched = election == Election::Launched;
    }
    ClientBreakLink("no main process came up.");
    return FALSE;
}

} // namespace

BOOL ClientNotifyMainProcess(void* /*pParameter*/)
{
    BOOL bResult = FALSE;
    if (QD_ASSERT(g_pGbl != NULL) && QD_ASSERT(g_pMainShare != NULL) && QD_ASSERT(g_pClientShare != NULL)) {
        bResult = DllIsMainProcess() ? HandshakeOfMainProcess() : HandshakeOfClient();
        if (bResult)
            QD_TRACE(TRACE_STARTUP, "ClientNotifyMainProcess - Client Successfully added to the list.\n");
    }
    if (g_pGbl)
        __atomic_store_n(&g_pGbl->bDelayedInitDone, TRUE, __ATOMIC_RELEASE);
    return bResult;
}
