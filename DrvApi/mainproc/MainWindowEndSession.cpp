// The end of the user session: WM_QUERYENDSESSION and WM_ENDSESSION.
//
// The query prepares for the end as a console disconnect does; the end then
// waits briefly for that work, and a cancelled end undoes the query. Both
// messages come to the window thread only, which alone touches the state
// below.
#define QD_TRACE_SOURCE ".\\MainProc"

#include "DrvApi.h"
#include "Guards.h"
#include "MainProc.h"
#include "MainWindow.h"
#include "MainWindowInternal.h"
#include "MainWindowTimeouts.h"
#include "Trace.h"

namespace {

// Set by the console-disconnect work item of the pending end of session;
// NULL outside a query and its answer. The work item holds its own duplicate
// of it, so neither side can close the event under the other.
UniqueHandle g_EndSessionEvent;

// The state the main process had before the query, given back when the end
// of the session is cancelled.
LONG g_lStateBeforeQuery = QD_MAINPROC_RUNNING;

// A handle for the work item to set and close.
HANDLE DuplicateForWorkItem(HANDLE hEvent)
{
    HANDLE hCopy = nullptr;
    const HANDLE hProcess = GetCurrentProcess();
    if (!DuplicateHandle(hProcess, hEvent, hProcess, &hCopy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        QD_TRACE_ERROR("MainWindowProc - DuplicateHandle failed: %lu.\n", GetLastError());
        return nullptr;
    }
    return hCopy;
}

void QueueDisconnectForEnd()
{
    g_EndSessionEvent.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    HANDLE hForItem = g_EndSessionEvent ? DuplicateForWorkItem(g_EndSessionEvent.Get()) : nullptr;
    if (!MainQueueTransition(MainOnConsoleDisconnectThread, hForItem) && hForItem)
        CloseHandle(hForItem);
}

} // namespace

LRESULT MainOnQueryEndSession()
{
    QD_TRACE(TRACE_MAIN, "MainWindowProc - WM_QUERYENDSESSION.\n");
    if (!g_pMain || !g_pMainShare)
        return TRUE;
    const LONG lBefore = InterlockedExchange(&g_pMainShare->lMainProcessState, QD_MAINPROC_SESSION_ENDING);
    if (lBefore != QD_MAINPROC_SESSION_ENDING)
        g_lStateBeforeQuery = lBefore;
    QueueDisconnectForEnd();
    return TRUE;
}

void MainOnEndSession(BOOL bEnding)
{
    if (!g_pMain || !g_pMainShare)
        return;
    if (bEnding) {
        QD_TRACE_INFO("WM_QUERYENDSESSION was successfull. We're going down...");
        if (g_EndSessionEvent) {
            QD_TRACE_INFO("Waiting for the ConsoleDisconnectThread to complete...");
            WaitForSingleObject(g_EndSessionEvent.Get(), kEndSessionWaitMs);
            g_EndSessionEvent.Reset();
        }
        MainSendUserSession(QD_USER_SESSION_END);
        return;
    }
    QD_TRACE_INFO("WM_QUERYENDSESSION was failed by at least one application.");
    g_EndSessionEvent.Reset();
    // The session goes on, and so does the service of the clients; a
    // shut-down that began meanwhile keeps its state.
    InterlockedCompareExchange(&g_pMainShare->lMainProcessState, g_lStateBeforeQuery,
                               QD_MAINPROC_SESSION_ENDING);
    MainQueueTransition(MainOnConsoleConnectThread, nullptr);
}
