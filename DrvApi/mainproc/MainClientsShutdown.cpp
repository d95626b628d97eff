// The ordered shut-down of the main process once its last client has left.
#define QD_TRACE_SOURCE ".\\MainProc"

#include <atomic>

#include "ClientMgr.h"
#include "DrvApi.h"
#include "ListMgr.h"
#include "MainClients.h"
#include "MainClientsInternal.h"
#include "MainProc.h"
#include "MainWindow.h"
#include "Trace.h"

namespace {

enum : LONG
{
    kShutdownNone = 0,    // not begun
    kShutdownRunning = 1, // its steps are running
    kShutdownDone = 2,    // its steps are done; the thread may still be returning
};

std::atomic<LONG> g_lShutdown{kShutdownNone};
// The shut-down thread, kept until QD_Main has waited for it.
std::atomic<HANDLE> g_hShutdownThread{nullptr};

// The main process's own client side ends first, then the main process.
void RunShutdownSteps()
{
    MainRestoreAllSettings(RESTORE_SHUTDOWN);
    ClientExit();
    MainExit();
    g_lShutdown.store(kShutdownDone);
}

// STOPPING tells starting clients to wait for this process to end; the end
// of the session keeps its own state.
void AnnounceStopping()
{
    LONG lState = InterlockedCompareExchange(&g_pMainShare->lMainProcessState, 0, 0);
    while (lState != QD_MAINPROC_SESSION_ENDING) {
        const LONG lSeen =
            InterlockedCompareExchange(&g_pMainShare->lMainProcessState, QD_MAINPROC_STOPPING, lState);
        if (lSeen == lState)
            return;
        lState = lSeen;
    }
}

// Nothing can post to the window: the process ends at once.
void TerminateSelf(DWORD dwProcessId)
{
    HANDLE hProcess = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, dwProcessId);
    if (!hProcess)
        return;
    QD_TRACE(TRACE_MAIN, "MainKill - No Window to post WM_CLOSE. Process will be forced to be terminated.\n");
    TerminateProcess(hProcess, 0);
    CloseHandle(hProcess);
}

} // namespace

void MainKill()
{
    HWND hWnd = FindWindowA(kMainWindowName, kMainWindowName);
    const ULONG ulCount = ListGetCount(&g_pMainShare->clientList);
    QD_TRACE_INFO("entry - Client Count = %lu.\n", ulCount);
    QD_ASSERT(ulCount == kOwnRecordOnly);
    QD_ASSERT(hWnd != NULL);
    AnnounceStopping();
    DWORD dwWindowProcessId = 0;
    if (hWnd)
        GetWindowThreadProcessId(hWnd, &dwWindowProcessId);
    QD_ASSERT(dwWindowProcessId != 0);
    QD_ASSERT(dwWindowProcessId == g_pMainShare->dwMainProcessId);
    // Our own window, whatever else the search found.
    HWND hOwnWindow = __atomic_load_n(&g_pMain->hMainWindow, __ATOMIC_ACQUIRE);
    if (hOwnWindow && !PostMessageA(hOwnWindow, WM_CLOSE, 0, 0))
        TerminateSelf(GetCurrentProcessId());
    QD_TRACE_INFO("exit\n");
}

DWORD WINAPI MainKillThread(LPVOID /*pContext*/)
{
    try {
        LONG lExpected = kShutdownNone;
        g_lShutdown.compare_exchange_strong(lExpected, kShutdownRunning);
        HWND hWnd = g_pMain->hMainWindow;
        QD_TRACE_INFO("entry - Main Window %X.\n", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hWnd)));
        RunShutdownSteps();
        // The second WM_CLOSE destroys the window and ends QD_Main's loop.
        QD_ASSERT(hWnd != NULL && PostMessageA(hWnd, WM_CLOSE, 0, 0));
        QD_TRACE_INFO("exit\n");
    } catch (...) {
        g_lShutdown.store(kShutdownDone);
        QD_TRACE_ERROR("MainKillThread - unexpected exception.\n");
    }
    return 0;
}

BOOL MainStartShutdown()
{
    LONG lExpected = kShutdownNone;
    if (!g_lShutdown.compare_exchange_strong(lExpected, kShutdownRunning))
        return FALSE;
    HANDLE hThread = CreateThread(nullptr, 0, MainKillThread, nullptr, 0, nullptr);
    if (!hThread) {
        QD_TRACE_ERROR("MainStartShutdown - the shut-down thread did not start: %lu.\n", GetLastError());
        g_lShutdown.store(kShutdownNone);
        return FALSE;
    }
    g_hShutdownThread.store(hThread);
    return TRUE;
}

BOOL MainIsShutdownRunning()
{
    return g_lShutdown.load() == kShutdownRunning;
}

void MainFinishShutdown()
{
    LONG lExpected = kShutdownNone;
    if (g_lShutdown.compare_exchange_strong(lExpected, kShutdownRunning)) {
        QD_TRACE(TRACE_MAIN, "MainFinishShutdown - the loop ended without a close: shutting down here.\n");
        RunShutdownSteps();
        return;
    }
    if (HANDLE hThread = g_hShutdownThread.exchange(nullptr)) {
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
    }
}
