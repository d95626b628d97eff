// Remove locks of event and client records: one tRemoveLock per record.
#define QD_TRACE_SOURCE ".\\SynchMgr"

#include "SynchMgr.h"

#include "SynchMgrWait.h"
#include "Trace.h"

BOOL AcquireRemoveLock(tRemoveLock* pLock)
{
    if (!QD_ASSERT(pLock != NULL))
        return FALSE;
    const LONG lHolders = InterlockedIncrement(&pLock->lLock);
    if (lHolders < 1)
        QD_TRACE_ERROR("Remove Lock count (%d).", static_cast<int>(lHolders));
    // The increment comes first: a remover that signals after this test finds
    // the holder counted and waits for it.
    if (InterlockedCompareExchange(&pLock->lRemovePending, 0, 0) < 1)
        return TRUE;
    InterlockedDecrement(&pLock->lLock);
    return FALSE;
}

void ReleaseRemoveLock(tRemoveLock* pLock)
{
    if (!QD_ASSERT(pLock != NULL))
        return;
    const LONG lHolders = InterlockedDecrement(&pLock->lLock);
    if (lHolders < 0)
        QD_TRACE_ERROR("Remove Lock count (%d).", static_cast<int>(lHolders));
}

BOOL SignalRemoval(tRemoveLock* pLock)
{
    if (!QD_ASSERT(pLock != NULL))
        return FALSE;
    QD_ASSERT(pLock->lLock > 0);
    if (InterlockedIncrement(&pLock->lRemovePending) == 1)
        return TRUE;
    QD_TRACE_WARNING("Removal already requested.");
    return FALSE;
}

void WaitForLocks(tRemoveLock* pLock)
{
    if (!QD_ASSERT(pLock != NULL))
        return;
    QD_ASSERT(pLock->lLock > 0);
    // The remover's own hold is the one that stays.
    WaitForHolders(&pLock->lLock, 1);
}

BOOL SignalRemovalAndWait(tRemoveLock* pLock)
{
    if (!SignalRemoval(pLock))
        return FALSE;
    WaitForLocks(pLock);
    return TRUE;
}
