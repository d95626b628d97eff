#define QD_TRACE_SOURCE ".\\WndMgr"

#include "WndWorkItems.h"

#include <atomic>

#include "FifoMgr.h"
#include "Guards.h"
#include "SynchUtil.h"
#include "Timeouts.h"
#include "Trace.h"

namespace {

constexpr BOOL kListOpen = 1;
constexpr BOOL kListClosed = 0;

// bRun is read by every queuer and the worker while clean-up may change it.
bool IsOpen(tWorkItemList* pWList)
{
    return std::atomic_ref<BOOL>(pWList->bRun).load() == kListOpen;
}

void SetOpen(tWorkItemList* pWList, BOOL bRun)
{
    std::atomic_ref<BOOL>(pWList->bRun).store(bRun);
}

// InFlight is filled by FifoGet under the list's mutex, but cleared by the
// worker without it while a flush may be reading it: its two words are read
// and cleared atomically.
bool IsInFlight(tWorkItemList* pWList, const tWorkItem& item)
{
    return std::atomic_ref<tWorkItemRoutine>(pWList->InFlight.WorkItemRoutine).load() == item.WorkItemRoutine
           && std::atomic_ref<PVOID>(pWList->InFlight.Context).load() == item.Context;
}

void ClearInFlight(tWorkItemList* pWList)
{
    std::atomic_ref<tWorkItemRoutine>(pWList->InFlight.WorkItemRoutine).store(nullptr);
    std::atomic_ref<PVOID>(pWList->InFlight.Context).store(nullptr);
}

void RunInFlight(tWorkItemList* pWList)
{
    const tWorkItem& item = pWList->InFlight;
    if (!QD_ASSERT(pWList->InFlight.WorkItemRoutine != NULL))
        return;
    try {
        item.WorkItemRoutine(item.Context);
    } catch (...) {
        QD_TRACE_ERROR("Work item %p (%p) threw; the worker goes on.\n",
                       reinterpret_cast<void*>(item.WorkItemRoutine), item.Context);
    }
}

// Runs the queued items until the FIFO is empty or the list closes.
void RunQueuedItems(tWorkItemList* pWList)
{
    while (IsOpen(pWList)) {
        // Nothing taken: the FIFO is empty, or its mutex could not be taken,
        // in which case the next add wakes the worker again.
        if (FifoGet(pWList->pBase, &pWList->Fifo, &pWList->InFlight, pWList->hMutex) == 0)
            return;
        RunInFlight(pWList);
        ClearInFlight(pWList);
    }
}

// Takes every queued item once and puts back those that differ from item,
// so the kept ones stay in their order. The caller holds the list's mutex.
ULONG RemoveQueuedCopies(tWorkItemList* pWList, const tWorkItem& item)
{
    ULONG ulRemoved = 0;
    const LONG lQueued = FifoCount(&pWList->Fifo);
    for (LONG i = 0; i < lQueued; ++i) {
        tWorkItem queued = {};
        if (FifoGet(pWList->pBase, &pWList->Fifo, &queued, pWList->hMutex) == 0) {
            QD_TRACE_ERROR("Items were removed while we were holding the mutex!\n");
            break;
        }
        if (queued.WorkItemRoutine == item.WorkItemRoutine && queued.Context == item.Context) {
            ++ulRemoved;
            continue;
        }
        QD_ASSERT(FifoAdd(pWList->pBase, &pWList->Fifo, &queued, pWList->hMutex) > 0);
    }
    return ulRemoved;
}

// Waits while item runs on the worker, polling, until the poll bound runs out
// or hStopEvent (when given) is signalled.
void WaitWhileInFlight(tWorkItemList* pWList, const tWorkItem& item, HANDLE hStopEvent)
{
    for (DWORD dwPoll = 0; dwPoll < kWorkItemFlushPollCount && IsInFlight(pWList, item); ++dwPoll) {
        if (hStopEvent == NULL) {
            Sleep(kWorkItemFlushPollIntervalMs);
            continue;
        }
        if (WaitForSingleObject(hStopEvent, kWorkItemFlushPollIntervalMs) == WAIT_OBJECT_0) {
            QD_TRACE_WARNING("Stop Event signaled. Bailing out.\n");
            return;
        }
    }
}

} // namespace

BOOL WndInitWorkItemList(void* pBase, tWorkItemList* pWList)
{
    bool bArguments = QD_ASSERT(pBase);
    bArguments = QD_ASSERT(pWList) && bArguments;
    if (!bArguments)
        return FALSE;

    pWList->pBase = pBase;
    FifoInit(pBase, &pWList->Fifo, pWList->Storage, sizeof(pWList->Storage), sizeof(tWorkItem));
    pWList->hEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
    pWList->hMutex = CreateMutexA(NULL, FALSE, NULL);
    bool bHandles = QD_ASSERT(pWList->hEvent);
    bHandles = QD_ASSERT(pWList->hMutex) && bHandles;
    // Without its event the worker could not wait, and without the mutex
    // nothing could be queued: the list stays closed.
    if (!bHandles)
        return FALSE;

    SetOpen(pWList, kListOpen);
    pWList->hThread = CreateThread(NULL, 0, WndWorkItemThread, pWList, 0, &pWList->dwThreadId);
    if (!QD_ASSERT(pWList->hThread)) {
        SetOpen(pWList, kListClosed);
        return FALSE;
    }
    QD_TRACE(TRACE_MAIN, "Work item list %p started, worker %X.\n", static_cast<void*>(pWList),
             static_cast<unsigned>(pWList->dwThreadId));
    return TRUE;
}

BOOL WndQueueWorkItem(tWorkItemList* pWList, tWorkItemRoutine WorkItemRoutine, PVOID Context)
{
    if (WorkItemRoutine == NULL) {
        QD_ASSERT(FALSE);
        return FALSE;
    }
    if (!QD_ASSERT(pWList != NULL))
        return FALSE;
    if (!IsOpen(pWList))
        return TRUE;

    const tWorkItem item = {WorkItemRoutine, Context};
    const LONG lCount = FifoAdd(pWList->pBase, &pWList->Fifo, &item, pWList->hMutex);
    // The worker empties the FIFO after every wake-up, so the item that made
    // it non-empty wakes it; a refused item does too, for a worker that gave
    // up on the mutex and sleeps on a full list.
    if (FifoAddWakesConsumer(lCount)) {
        BOOL bStatus = SetEvent(pWList->hEvent);
        QD_ASSERT(bStatus == TRUE);
    }
    if (lCount < 0) {
        QD_TRACE_ERROR("Work item %p (%p) was not queued.\n", reinterpret_cast<void*>(WorkItemRoutine),
                       Context);
        return FALSE;
    }
    return TRUE;
}

ULONG WndFlushWorkItem(tWorkItemList* pWList, tWorkItemRoutine WorkItemRoutine, PVOID Context,
                       HANDLE hStopEvent)
{
    if (!QD_ASSERT(pWList != NULL))
        return 0;
    if (pWList->hMutex == NULL) {
        QD_TRACE_WARNING("Can't do this without mutex protection.\n");
        return 0;
    }
    CriticalRegionGuard region(pWList->hMutex);
    if (!region) {
        QD_TRACE_ERROR("Failed to get FIFO mutex\n");
        return 0;
    }
    const tWorkItem item = {WorkItemRoutine, Context};
    const ULONG ulRemoved = RemoveQueuedCopies(pWList, item);
    WaitWhileInFlight(pWList, item, hStopEvent);
    QD_TRACE(TRACE_MAIN, "Flushed %u copies of work item %p (%p).\n", static_cast<unsigned>(ulRemoved),
             reinterpret_cast<void*>(WorkItemRoutine), Context);
    return ulRemoved;
}

BOOL WndCleanupWorkItemList(tWorkItemList* pWList)
{
    if (!QD_ASSERT(pWList != NULL))
        return FALSE;
    SetOpen(pWList, kListClosed);

    BOOL bStopped = TRUE;
    if (pWList->hThread != NULL) {
        bStopped = StopNiceThread(pWList->hThread, pWList->hEvent);
        if (!bStopped)
            QD_TRACE_ERROR("Failed to stop the workItem processing thread. Reason:%d.\n",
                           static_cast<int>(GetLastError()));
    }
    CleanUpHandle(&pWList->hEvent);
    CleanUpHandle(&pWList->hMutex);
    CleanUpHandle(&pWList->hThread);
    return bStopped;
}

DWORD WINAPI WndWorkItemThread(LPVOID pParameter)
{
    auto* pWList = static_cast<tWorkItemList*>(pParameter);
    while (IsOpen(pWList)) {
        if (WaitForSingleObject(pWList->hEvent, INFINITE) != WAIT_OBJECT_0) {
            QD_ASSERT(FALSE);
            continue;
        }
        RunQueuedItems(pWList);
    }
    ClearInFlight(pWList);
    QD_TRACE(TRACE_MAIN, "WndWorkItemThread - Exit %X.\n", static_cast<unsigned>(GetCurrentThreadId()));
    return 0;
}
