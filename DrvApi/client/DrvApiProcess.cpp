#define QD_TRACE_SOURCE ".\\DrvApi"

#include "DrvApiProcess.h"

#include "ClientMgrLink.h"
#include "DrvApi.h"
#include "DrvApiShare.h"
#include "Guards.h"
#include "SynchMgr.h"
#include "SynchUtil.h"
#include "Trace.h"
#include "WndRegistry.h"

namespace {

// The named objects of every process: two auto-reset events and the mutexes
// of the shared lists and of the request FIFO.
constexpr char kFLockChangeEventName[] = "QD_ZARN_FLockChangeEvent";
constexpr char kKeyboardConfigChangeEventName[] = "QD_ZARN_KeyboardCgfChangeEvent";
constexpr char kDeviceListMutexName[] = "QD_ZARN_DeviceListWriterMutex";
constexpr char kClientListMutexName[] = "QD_ZARN_ClientListWriterMutex";
constexpr char kIoFctFifoMutexName[] = "QD_ZARN_MainIoFctFifoApiMutex";

BOOL ClaimMainProcess(BOOL bCreated)
{
    const DWORD dwOwnId = GetCurrentProcessId();
    const DWORD dwRegistered = __atomic_load_n(&g_pMainShare->dwMainProcessId, __ATOMIC_ACQUIRE);
    if (dwRegistered == dwOwnId)
        return TRUE; // launched by a client, which published this id
    if (dwRegistered != 0) {
        HANDLE hProcess = nullptr;
        const bool bAlive = ClientProbeMainProcess(dwRegistered, 0, &hProcess) == MainProcessLife::Alive;
        UniqueHandle process(hProcess);
        if (bAlive) {
            QD_TRACE(TRACE_STARTUP,
                     "DllProcessInit - NO more than one instance of the MainProcess should be running.\n");
            return FALSE;
        }
    }
    if (!bCreated)
        DllResetMainShare();
    InterlockedExchange(reinterpret_cast<LONG*>(&g_pMainShare->dwMainProcessId), static_cast<LONG>(dwOwnId));
    InterlockedExchange(&g_pMainShare->lMainProcessState, QD_MAINPROC_STARTING);
    return TRUE;
}

} // namespace

BOOL DllCreateNamedObjects()
{
    SECURITY_ATTRIBUTES* pAttributes = g_pGbl->pSecurityAttributes;
    g_pGbl->hFLockChangeEvent = CreateEventA(pAttributes, FALSE, FALSE, kFLockChangeEventName);
    QD_ASSERT(g_pGbl->hFLockChangeEvent != NULL);
    g_pGbl->hKeyboardConfigChangeEvent =
        CreateEventA(pAttributes, FALSE, FALSE, kKeyboardConfigChangeEventName);
    QD_ASSERT(g_pGbl->hKeyboardConfigChangeEvent != NULL);
    g_pGbl->hDeviceListMutex = CreateMutexA(pAttributes, FALSE, kDeviceListMutexName);
    QD_ASSERT(g_pGbl->hDeviceListMutex != NULL);
    g_pGbl->hClientListMutex = CreateMutexA(pAttributes, FALSE, kClientListMutexName);
    QD_ASSERT(g_pGbl->hClientListMutex != NULL);
    if (!g_pGbl->hDeviceListMutex || !g_pGbl->hClientListMutex)
        return FALSE;
    g_pGbl->hIoFctMainFifoMutex = CreateMutexA(pAttributes, FALSE, kIoFctFifoMutexName);
    if (!g_pGbl->hIoFctMainFifoMutex || !ClientCreateElectionMutex())
        return FALSE;
    SynchSetDeviceListMutex(g_pGbl->hDeviceListMutex);
    return TRUE;
}

void DllCloseNamedObjects()
{
    SynchSetDeviceListMutex(nullptr);
    CleanUpHandle(&g_pGbl->hFLockChangeEvent);
    CleanUpHandle(&g_pGbl->hKeyboardConfigChangeEvent);
    CleanUpHandle(&g_pGbl->hDeviceListMutex);
    CleanUpHandle(&g_pGbl->hClientListMutex);
    CleanUpHandle(&g_pGbl->hIoFctMainFifoMutex);
    ClientCloseElectionMutex();
}

BOOL DllMapAndClaim(BOOL* pbSecondInstance)
{
    *pbSecondInstance = FALSE;
    CriticalRegionGuard election(ClientElectionMutex());
    if (!election)
        QD_TRACE_ERROR("DllProcessInit - election mutex not taken (%lu).\n", GetLastError());
    BOOL bCreated = FALSE;
    if (!DllMapMainShare(&bCreated))
        return FALSE;
    if (DllIsMainProcess() && !ClaimMainProcess(bCreated))
        *pbSecondInstance = TRUE;
    return TRUE;
}

void DllReleaseMainProcess()
{
    WndSaveFLockState(g_pMainShare->dwFLockState);
    const DWORD dwOwnId = GetCurrentProcessId();
    if (__atomic_load_n(&g_pMainShare->dwMainProcessId, __ATOMIC_ACQUIRE) != dwOwnId)
        return;
    if (DllMainProcessState() == QD_MAINPROC_SESSION_ENDING) {
        QD_TRACE_INFO("Session is ending.");
    } else {
        InterlockedExchange(&g_pMainShare->lMainProcessState, QD_MAINPROC_STOPPED);
        QD_TRACE_INFO("Main process STOPPED.");
    }
    InterlockedCompareExchange(reinterpret_cast<LONG*>(&g_pMainShare->dwMainProcessId), 0,
                               static_cast<LONG>(dwOwnId));
}
