// The two waits that the device exports run before they touch anything.
#define QD_TRACE_SOURCE ".\\ClientMgr"

#include <algorithm>

#include "ClientMgr.h"
#include "ClientMgrLink.h"
#include "ClientMgrTimeouts.h"
#include "DrvApi.h"
#include "Guards.h"
#include "Trace.h"

namespace {

// Sleeps up to dwMs, or less when the main process this client is bound to
// ends meanwhile. TRUE when it has ended.
bool MainProcessEndsWithin(DWORD dwMs)
{
    HANDLE hProcess = ClientGetMainProcessHandle();
    if (!hProcess) {
        Sleep(dwMs);
        return false;
    }
    return WaitForSingleObject(hProcess, dwMs) == WAIT_OBJECT_0 && ClientIsLinkBroken();
}

QD_STATUS WaitWhileStopping()
{
    for (int poll = 1; poll <= kStoppingPollCount && DllMainProcessState() == QD_MAINPROC_STOPPING; ++poll) {
        QD_TRACE_INFO("Previous instance of the main process is stopping... %d/%d", poll, kStoppingPollCount);
        if (MainProcessEndsWithin(kStoppingPollIntervalMs))
            return QD_MAIN_PROCESS_ERROR;
    }
    if (DllMainProcessState() != QD_MAINPROC_STOPPING)
        return QD_SUCCESS;
    QD_TRACE_ERROR("Previous main process instance is hanging.");
    return QD_MAIN_PROCESS_ERROR;
}

QD_STATUS NotRunning()
{
    QD_TRACE_ERROR("Main process is not in 'running' state.");
    return QD_MAIN_PROCESS_ERROR;
}

// The start event was found set: TRUE when the main process runs now. An
// event still set by an earlier main process is reported once; the wait then
// looks at the state again later.
bool StartEventSaysRunning(bool* pbReported)
{
    const bool bRunning = DllMainProcessState() == QD_MAINPROC_RUNNING;
    if (*pbReported)
        return bRunning;
    *pbReported = true;
    QD_TRACE_INFO("Main process event is SET");
    if (!bRunning)
        QD_TRACE_ERROR("Main process started event is SET but State is not 'running'.");
    return bRunning;
}

// Waits for the starting main process to run: its start event, its end, or
// the state word, whichever tells first.
QD_STATUS WaitForStart()
{
    UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, kMainProcStartEventName));
    if (!event) {
        QD_TRACE_ERROR("Failed to Create event '%s'. Reason:%lu", kMainProcStartEventName, GetLastError());
        return QD_LOW_RESOURCES;
    }
    const ULONGLONG ullDeadline = GetTickCount64() + kMainProcessStartWaitMs;
    bool bEventReported = false;
    for (;;) {
        const LONG lState = DllMainProcessState();
        if (lState == QD_MAINPROC_RUNNING)
            return QD_SUCCESS;
        if (lState != QD_MAINPROC_STARTING || ClientIsLinkBroken())
            return NotRunning();
        const ULONGLONG ullNow = GetTickCount64();
        if (ullNow >= ullDeadline) {
            QD_TRACE_ERROR("Timeout waiting for main process to start. State is %ld", lState);
            return NotRunning();
        }
        const DWORD dwWait =
            static_cast<DWORD>(std::min<ULONGLONG>(ullDeadline - ullNow, kMainProcessStartPollMs));
        HANDLE ahWait[2] = {event.Get(), ClientGetMainProcessHandle()};
        const DWORD dwCount = ahWait[1] ? 2 : 1;
        const DWORD dwResult = WaitForMultipleObjects(dwCount, ahWait, FALSE, dwWait);
        if (dwResult == WAIT_FAILED) {
            QD_TRACE_ERROR("Wait Event failed. Reason:%lu", GetLastError());
            return DllMainProcessState() == QD_MAINPROC_RUNNING ? QD_INVALID_HANDLE : NotRunning();
        }
        if (dwResult == WAIT_OBJECT_0 && !StartEventSaysRunning(&bEventReported))
            Sleep(kMainProcessStartPollMs);
    }
}

} // namespace

QD_STATUS AssertMainProcessStarted(LinkCheck check)
{
    if (!g_pMainShare || !g_pGbl) {
        QD_TRACE_ERROR("%s - We shouldn't get here in the first place ! n\n", __func__);
        QD_ASSERT(g_pMainShare != NULL && g_pGbl != NULL);
        return QD_INTERNAL_ERROR;
    }
    if (DllMainProcessState() == QD_MAINPROC_SESSION_ENDING) {
        QD_TRACE_ERROR("%s - things are on their way down! n\n", __func__);
        return QD_INTERNAL_ERROR;
    }
    if (DllIsMainProcess())
        return QD_SUCCESS;
    if (!ClientAwaitHandshake()) {
        QD_TRACE_ERROR("%s - the link to the main process was not set up.\n", __func__);
        return g_pGbl->hDelayedInitThread ? QD_MAIN_PROCESS_ERROR : QD_INTERNAL_ERROR;
    }
    const bool bTrustWatch = check == LinkCheck::PipeRoad && ClientWatchesMainProcess();
    if (bTrustWatch ? ClientIsLinkMarkedBroken() : ClientIsLinkBroken())
        return QD_MAIN_PROCESS_ERROR;
    if (QD_STATUS status = WaitWhileStopping(); status != QD_SUCCESS)
        return status;
    if (DllMainProcessState() == QD_MAINPROC_RUNNING)
        return QD_SUCCESS;
    return WaitForStart();
}

QD_STATUS AssertClientInitialized()
{
    tClientShare* pShare = g_pClientShare;
    if (!pShare)
        return QD_INTERNAL_ERROR;
    QD_ASSERT(pShare->hNotificationThread != NULL && "Client called an QD function after calling QD_Close()");
    for (int poll = 0; poll < kClientAttachPollCount; ++poll) {
        if (__atomic_load_n(&pShare->bClientInitialized, __ATOMIC_ACQUIRE) == TRUE)
            return QD_SUCCESS;
        if (ClientIsLinkBroken())
            return QD_MAIN_PROCESS_ERROR;
        // A handshake that ended without a record will not be attached.
        if (g_pGbl && __atomic_load_n(&g_pGbl->bDelayedInitDone, __ATOMIC_ACQUIRE)
            && pShare->ThisPos == QD_INVALID_POS)
            break;
        Sleep(kClientAttachPollIntervalMs);
    }
    // The attach may have come during the last sleep.
    if (__atomic_load_n(&pShare->bClientInitialized, __ATOMIC_ACQUIRE) == TRUE)
        return QD_SUCCESS;
    QD_TRACE_ERROR("%s - ( g_pClientShare->bClientInitialized != TRUE )\n", __func__);
    QD_ASSERT(pShare->bClientInitialized == TRUE);
    return QD_INTERNAL_ERROR;
}
