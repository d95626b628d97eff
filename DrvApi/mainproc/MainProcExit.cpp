// MainExit: the ordered stop of every thread and plug-in of the main process.
#define QD_TRACE_SOURCE ".\\MainProc"

#include "ClientMgr.h"
#include "CursorCohab.h"
#include "Device.h"
#include "DrvApi.h"
#include "IniMgr.h"
#include "MainClients.h"
#include "MainIo.h"
#include "MainProc.h"
#include "SynchUtil.h"
#include "Trace.h"
#include "WndWorkItems.h"

namespace {

// The call site that takes the global device away at exit, in log lines.
constexpr uint32_t kExitDeviceMgrLockId = 15;

// The F-Lock thread ends on the main stop event, which stays set: it also
// ends the client manager and the INI watcher and cuts the delayed
// initialisation's waits short.
void StopFLockThread()
{
    if (g_pMain->hFLockThread)
        StopNiceThread(g_pMain->hFLockThread, g_pMain->hStopMainProcessThreadEvent);
    else if (g_pMain->hStopMainProcessThreadEvent)
        SetEvent(g_pMain->hStopMainProcessThreadEvent);
    CleanUpHandle(&g_pMain->hFLockThread);
    CleanUpHandle(&g_pMain->hSupressBeepEvent);
}

void StopWatcherAndMonitor()
{
    StopIniRepositoryWatcher();
    // Before its events close: the monitor waits on them, and no start is
    // accepted any more.
    MainGetCursorCohab()->StopMouseSwitchingMonitor(TRUE);
    CleanUpHandle(&g_pMain->hMouseCPLOpened);
    CleanUpHandle(&g_pMain->hMouseCPLClosed);
    CleanUpHandle(&g_pMain->hQuantrelMouseInUseEvent);
}

void CleanUpWorkItems()
{
    QD_TRACE(TRACE_MAIN, "MainExit - Cleaning up the WorkItem List.\n");
    WndCleanupWorkItemList(&g_pMain->WorkItemList);
    WndCleanupWorkItemList(&g_pMain->DelayedWorkItemList);
}

void ExitPlugins()
{
    for (QD_UMD_TYPE slot = 0; slot < UMD_MAX_INDEX; ++slot) {
        QD_TRACE(TRACE_MAIN, "MainExit - Closing UMD %u.\n", slot);
        const PFN_UmdMainExit pfnExit = g_pMain->HwApi[slot].MainExit;
        if (pfnExit && !pfnExit(0, 0))
            QD_TRACE(TRACE_MAIN, "MainExit - Cleanup for UMD %u failed.\n", slot);
    }
}

void StopClientManager()
{
    if (!QD_ASSERT(g_pMain->hClientManagerThread != NULL))
        return;
    QD_TRACE(TRACE_MAIN, "MainExit - About to Terminate the main client manager thread.\n");
    StopNiceThread(g_pMain->hClientManagerThread, g_pMain->hStopMainProcessThreadEvent);
    CleanUpHandle(&g_pMain->hClientManagerThread);
    // Clients still attached (a close that did not wait for the last one to
    // leave) keep their watchdogs, which must not outlive this block.
    MainStopRemainingWatchdogs();
}

void RemoveGlobalDevice()
{
    const QD_POSITION pos = g_pMainShare->DeviceMgrPos;
    if (pos == QD_INVALID_POS)
        return;
    if (tDevice* pDevice = DeviceGetAndLock(UMD_DEVICE_MGR, kExitDeviceMgrLockId, pos))
        DeviceRemove(kExitDeviceMgrLockId, UMD_DEVICE_MGR, pDevice, 0);
    g_pMainShare->DeviceMgrPos = QD_INVALID_POS;
}

// Registrations that nobody took away are reported, never freed here.
void ReportLeftoverEvents()
{
    if (g_pMain->HWEventList.ulCount != 0)
        QD_TRACE_ERROR("There are still %u HW Events in the HWEvent list.", g_pMain->HWEventList.ulCount);
    uint32_t ulHardware = 0;
    for (uint32_t i = 0; i < HW_EVENT_LOOKUP_SLOTS; ++i) {
        const tHWEventNode* pNode = g_pMain->HWEventLookup[i];
        if (!pNode)
            continue;
        ++ulHardware;
        QD_TRACE_INFO("At index[%u] pHWEvent: Type%u, DUID:%08X.", i, pNode->Event.EventType,
                      static_cast<unsigned>(pNode->Event.DevicePos));
    }
    if (ulHardware != 0)
        QD_TRACE_ERROR("There are still %u HW Events in the HWEvent lookup table.", ulHardware);
    uint32_t ulSoftware = 0;
    for (uint32_t i = 0; i < SW_EVENT_LOOKUP_SLOTS; ++i) {
        const tSWEventNode* pNode = g_pMain->SWEventLookup[i];
        if (!pNode)
            continue;
        ++ulSoftware;
        QD_TRACE_ERROR("At index[%u] pSWEvent: Type%u, DUID:%08X, ulParam:0x%X, Client:0x%X.", i,
                       pNode->Event.EventType, static_cast<unsigned>(pNode->Event.DUID), pNode->Event.ulParam,
                       static_cast<unsigned>(pNode->Event.Client));
    }
    if (ulSoftware != 0)
        QD_TRACE_ERROR("There are still %u SW Events in the SWEvent lookup table.", ulSoftware);
}

// The removal of the global device still takes the Hi-Res settings' lock.
void CloseLastHandles()
{
    CleanUpHandle(&g_pMain->hBroadcastMutex);
    CleanUpHandle(&g_pMain->hEnumMutex);
    CleanUpHandle(&g_pMain->hHiResSettingListMutex);
    CleanUpHandle(&g_pMain->hStopMainProcessThreadEvent);
    if (g_pClientShare) {
        if (g_pClientShare->hNotificationThread)
            StopNiceThread(g_pClientShare->hNotificationThread, g_pClientShare->hNotificationStopEvent);
        CleanUpHandle(&g_pClientShare->hNotificationThread);
        CleanUpHandle(&g_pClientShare->hNotificationStopEvent);
    }
    CleanUpHandle(&g_pMain->hHWListMutex);
    CleanUpHandle(&g_pMain->hMainExitEvent);
}

} // namespace

void MainExit()
{
    const bool bGbl = QD_ASSERT(g_pGbl != NULL);
    const bool bMain = QD_ASSERT(g_pMain != NULL);
    const bool bShare = QD_ASSERT(g_pMainShare != NULL);
    if (!bGbl || !bMain || !bShare)
        return;
    if (!QD_ASSERT(g_pGbl->ulProcessType != PROCESS_CLIENT))
        return;

    SetEvent(g_pMain->hMainExitEvent);
    StopFLockThread();
    StopWatcherAndMonitor();
    MainStopIOThreads();
    CleanUpWorkItems();
    ExitPlugins();
    StopClientManager();
    RemoveGlobalDevice();
    ReportLeftoverEvents();
    CloseLastHandles();
    QD_TRACE(TRACE_MAIN, "MainExit - Exit.\n");
}
