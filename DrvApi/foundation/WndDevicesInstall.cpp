// The device tree above a node and the wait for pending installations,
// through the configuration-manager functions of the plug-ins' service table.
#define QD_TRACE_SOURCE ".\\WndMgr"

#include "WndDevices.h"

#include <cfgmgr32.h>

#include "Trace.h"

namespace {

// The system's wait for installations: returns 0 when none is pending,
// WAIT_TIMEOUT when its wait ran out.
typedef DWORD(WINAPI* tWaitNoPendingInstallEvents)(DWORD dwTimeout);

template <class Function>
Function SystemFunction(PFN_SystemFunction pfn)
{
    return reinterpret_cast<Function>(pfn);
}

bool IsCancelled(HANDLE hCancelEvent)
{
    return hCancelEvent != NULL && WaitForSingleObject(hCancelEvent, 0) == WAIT_OBJECT_0;
}

} // namespace

BOOL WndWaitForPendingInstall(const DevMgrApi* pDevMgrApi, HANDLE hCancelEvent, ULONG ulTimeout,
                              ULONG ulPollRate)
{
    if (!QD_ASSERT(pDevMgrApi))
        return FALSE;
    auto pfnWait = SystemFunction<tWaitNoPendingInstallEvents>(pDevMgrApi->pCMP_WaitNoPendingInstallEvents);
    if (pfnWait == nullptr) {
        QD_TRACE_WARNING(
            "CMP_WaitNoPendingInstallEvents is not available. You should only see this on XP Gold or "
            "below.");
        return FALSE;
    }
    // Each round adds the poll rate to the time waited: without one the loop
    // would never reach the time-out.
    if (!QD_ASSERT(ulPollRate > 0))
        return FALSE;

    BOOL bDone = FALSE;
    ULONGLONG ullElapsed = 0;
    while (true) {
        const DWORD dwResult = pfnWait(ulPollRate);
        ullElapsed += ulPollRate;
        if (dwResult == 0) {
            bDone = TRUE;
            break;
        }
        if (dwResult != kWndInstallWaitTimedOut) {
            QD_TRACE_ERROR("CMP_WaitNoPendingInstallEvents( ) Failed. Returned:%d LastError:%d",
                           static_cast<int>(dwResult), static_cast<int>(GetLastError()));
            break;
        }
        if (ullElapsed >= ulTimeout || IsCancelled(hCancelEvent))
            break;
    }
    if (!bDone && ullElapsed >= ulTimeout)
        QD_TRACE_WARNING("Timeout while waiting for pending install.");
    return bDone;
}

ULONG WndBuildDeviceTree(const DevMgrApi* pDevMgrApi, DWORD dnDevInst, DWORD* pDeviceNodes, ULONG ulTreeSize)
{
    QD_ASSERT(ulTreeSize > 1);
    if (!QD_ASSERT(pDevMgrApi && pDeviceNodes))
        return 0;
    const bool bAvailable =
        pDevMgrApi->pCM_Get_Parent && pDevMgrApi->pCM_Get_Depth && pDevMgrApi->pCM_Get_Device_ID;
    if (!QD_ASSERT(bAvailable))
        return 0;
    const ULONG ulMaxNodes = ulTreeSize < kWndMaxTreeNodes ? ulTreeSize : kWndMaxTreeNodes;
    if (ulMaxNodes == 0)
        return 0;
    auto pfnGetParent = SystemFunction<decltype(&CM_Get_Parent)>(pDevMgrApi->pCM_Get_Parent);
    pDeviceNodes[0] = dnDevInst;
    ULONG ulStored = 1;
    while (ulStored < ulMaxNodes) {
        DEVINST dnParent = 0;
        if (pfnGetParent(&dnParent, pDeviceNodes[ulStored - 1], 0) != CR_SUCCESS)
            break;
        pDeviceNodes[ulStored++] = dnParent;
    }
    return ulStored;
}
