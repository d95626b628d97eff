// The watchdog of each attached client: it notices the end of the client
// process, also one that never ran its exit.
#define QD_TRACE_SOURCE ".\\MainProc"

#include "ClientMgrNotify.h"
#include "DrvApi.h"
#include "Guards.h"
#include "ListMgr.h"
#include "MainClients.h"
#include "MainClientsInternal.h"
#include "MainProc.h"
#include "MainProcTimeouts.h"
#include "SynchUtil.h"
#include "Trace.h"

namespace {

enum : DWORD
{
    kWaitClientEnded = WAIT_OBJECT_0,
    kWaitStop = WAIT_OBJECT_0 + 1,
};

// Once the main process exits, its shut-down has restored every device and
// its plug-ins are gone: what a client changed is not undone one by one then.
bool IsMainProcessExiting()
{
    HANDLE hExit = g_pMain ? g_pMain->hMainExitEvent : nullptr;
    return hExit && WaitForSingleObject(hExit, 0) == WAIT_OBJECT_0;
}

// The client's event registrations and the device settings it changed. Each
// watchdog runs this once, whichever of its two waits ends first.
void UndoClientChanges(tClient* pClient)
{
    if (IsMainProcessExiting())
        return;
    ClientUnregisterAllEvents(pClient, TRUE, QD_GLOBAL_DUID);
    ClientRestoreOriginalDeviceSettings(pClient, QD_GLOBAL_DUID);
}

// The client process has ended. One that ran its exit has already woken the
// manager (its mapping handle is 0 then); one that crashed is marked here
// so that the manager detaches it. The record is not touched after the mark.
void OnClientEnded(tClient* pClient)
{
    QD_TRACE(TRACE_CLIENT, "MainClientWatchdogThread - Client termination detected.\n");
    if (!__atomic_load_n(&pClient->hMappingClient, __ATOMIC_ACQUIRE)) {
        __atomic_store_n(&pClient->dwProcessId, 0u, __ATOMIC_RELEASE);
        QD_TRACE(TRACE_CLIENT, "MainClientWatchdogThread - Normal termination detected.\n");
        UndoClientChanges(pClient);
        return;
    }
    QD_TRACE(TRACE_CLIENT, "MainClientWatchdogThread - CLIENT CRASHED.\n");
    UndoClientChanges(pClient);
    MainMarkClientGone(pClient);
    QD_ASSERT(ListGetCount(&g_pMainShare->clientList) != 0);
    MainWakeClientManager();
}

} // namespace

// The look-up reads only the record's own slot, which the manager keeps in
// the list until it has stopped the watchdog. It must not wait for the
// client-list mutex: the manager starts the watchdog inside a pass, and a
// detach of the same client later in that pass would wait for a watchdog
// that waits for the pass - until the watchdog is terminated.
tClient* MainClientAt(QD_POSITION ClientPos)
{
    return static_cast<tClient*>(ListGetAt(g_pMainShare, &g_pMainShare->clientList, ClientPos));
}

void MainMarkClientGone(tClient* pClient)
{
    __atomic_store_n(&pClient->dwProcessId, 0u, __ATOMIC_RELEASE);
    __atomic_store_n(&pClient->hMappingClient, static_cast<HANDLE>(nullptr), __ATOMIC_RELEASE);
    __atomic_store_n(&pClient->bUnloading, static_cast<uint32_t>(TRUE), __ATOMIC_RELEASE);
}

DWORD WINAPI MainClientWatchdogThread(LPVOID pClientPos)
{
    try {
        const auto ClientPos = static_cast<QD_POSITION>(reinterpret_cast<ULONG_PTR>(pClientPos));
        tClient* pClient = MainClientAt(ClientPos);
        if (!pClient) {
            QD_TRACE(TRACE_CLIENT, "MainClientWatchdogThread - Client Data NOT FOUND @ 0x%08X.\n",
                     static_cast<unsigned>(ClientPos));
            QD_ASSERT(pClient != NULL);
            return 0;
        }
        const HANDLE ahWait[] = {pClient->hClientProcess, pClient->hStopWatchdogThreadEvent};
        QD_ASSERT(ahWait[0] != NULL && ahWait[1] != NULL);
        switch (WaitForMultipleObjects(2, ahWait, FALSE, INFINITE)) {
        case kWaitClientEnded:
            OnClientEnded(pClient);
            break;
        case kWaitStop:
            QD_TRACE(TRACE_CLIENT, "MainClientWatchdogThread - NORMAL TERMINATION.\n");
            UndoClientChanges(pClient);
            break;
        default:
            QD_TRACE(TRACE_CLIENT, "MainClientWatchdogThread - Unexpected Wait status. %lu.\n",
                     GetLastError());
            QD_ASSERT(FALSE);
            break;
        }
    } catch (...) {
        QD_TRACE_ERROR("MainClientWatchdogThread - unexpected exception.\n");
    }
    return 0;
}

void MainStopWatchdog(tClient* pClient)
{
    HANDLE hThread = pClient->hWatchdogThread;
    if (!hThread) {
        QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - WatchDog Thread ALREADY terminated.\n");
    } else if (WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0) {
        // A watchdog that saw its client end has finished by itself.
        QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - WatchDog Thread ALREADY terminated.\n");
    } else {
        QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - Signaling the WatchDog thread to STOP.\n");
        const BOOL bSignalled =
            pClient->hStopWatchdogThreadEvent && SetEvent(pClient->hStopWatchdogThreadEvent);
        QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - Waiting for WatchDog thread to END.\n");
        if (!bSignalled || WaitForSingleObject(hThread, kWatchdogStopWaitMs) != WAIT_OBJECT_0) {
            QD_TRACE_WARNING("MainClientManagerThread called TerminateThread\n");
            QD_TRACE(TRACE_CLIENT, "MainClientManagerThread - TERMINATING WatchDog thread.\n");
            TerminateThread(hThread, 0);
            WaitForSingleObject(hThread, kWatchdogStopWaitMs);
        }
    }
    CleanUpHandle(&pClient->hWatchdogThread);
    CleanUpHandle(&pClient->hStopWatchdogThreadEvent);
    CleanUpHandle(&pClient->hClientProcess);
}

void MainStopRemainingWatchdogs()
{
    CriticalRegionGuard list(g_pGbl->hClientListMutex);
    QD_POSITION pos = ListGetFirstPosition(&g_pMainShare->clientList);
    while (pos != QD_INVALID_POS) {
        auto* pClient =
            static_cast<tClient*>(ListGetAtMoveNext(g_pMainShare, &g_pMainShare->clientList, &pos));
        if (pClient && pClient->hWatchdogThread)
            MainStopWatchdog(pClient);
    }
}
