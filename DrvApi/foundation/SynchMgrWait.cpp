#define QD_TRACE_SOURCE ".\\SynchMgr"

#include "SynchMgrWait.h"

#include "Timeouts.h"
#include "Trace.h"

bool WaitForHolders(volatile LONG* plHolders, LONG lRemaining)
{
    DWORD ulTimeOut = 0;
    while (InterlockedCompareExchange(plHolders, 0, 0) != lRemaining) {
        if (!QD_ASSERT(ulTimeOut < REMOVAL_TIMEOUT))
            return false;
        ulTimeOut++;
        QD_TRACE_INFO("Lock is held. Waiting for %d ms... (%d/%d)", static_cast<int>(kRemovalPollIntervalMs),
                      static_cast<int>(ulTimeOut), static_cast<int>(REMOVAL_TIMEOUT));
        Sleep(kRemovalPollIntervalMs);
    }
    return true;
}
