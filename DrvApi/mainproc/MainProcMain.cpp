// QD_Main: the export that makes the host's process the running main process
// and runs its window until the shut-down is done.
#define QD_TRACE_SOURCE ".\\MainProc"

#include <atomic>

#include "ClientMgr.h"
#include "DrvApi.h"
#include "Guards.h"
#include "IniMgr.h"
#include "MainClients.h"
#include "MainIo.h"
#include "MainProc.h"
#include "MainProcTimeouts.h"
#include "MainUmd.h"
#include "MainWindow.h"
#include "Trace.h"
#include "WndWindow.h"
#include "WndWorkItems.h"

namespace {

constexpr char kMainProcessMutexName[] = "QD_ZARN_MainProcessMutex";
constexpr char kGlobalSessionMutexName[] = "Global\\QD_ZARN_MainSessionMutex";

// One QD_Main per process: a second call, on any thread and also from inside
// the first one's message loop (where the single-instance mutex, owned by
// this very thread, would let it in again), returns at once.
std::atomic<LONG> g_lMainRunning{0};

// The single-instance mutex, owned for the life of QD_Main.
class SingleInstance
{
  public:
    SingleInstance() : m_hMutex(CreateMutexA(nullptr, FALSE, kMainProcessMutexName))
    {
        if (!m_hMutex) {
            QD_TRACE_ERROR("QD_Main - Failed to create '%s'. Reason:%lu\n", kMainProcessMutexName,
                           GetLastError());
            return;
        }
        const DWORD dwWait = WaitForSingleObject(m_hMutex.Get(), 0);
        m_bOwned = dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED;
    }
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance()
    {
        if (m_bOwned)
            ReleaseMutex(m_hMutex.Get());
    }
    bool IsOwned() const { return m_bOwned; }

  private:
    UniqueHandle m_hMutex;
    bool m_bOwned = false;
};

// A client process is told so by an assertion line as well.
bool IsRegisteredMainProcess()
{
    if (!g_pGbl || !g_pMainShare)
        return false;
    if (!QD_ASSERT(g_pGbl->ulProcessType != PROCESS_CLIENT) || !g_pMain)
        return false;
    return __atomic_load_n(&g_pMainShare->dwMainProcessId, __ATOMIC_ACQUIRE) == GetCurrentProcessId();
}

void CreateMainWindow(HINSTANCE hInstance)
{
    // The client manager reads it when the last client leaves.
    __atomic_store_n(&g_pMain->hMainWindow, WndCreateWindow(hInstance, MainWindowProc, kMainWindowName),
                     __ATOMIC_RELEASE);
    if (!g_pMain->hMainWindow)
        QD_TRACE_ERROR("%s - WndCreateWindow Failed.\n", __func__);
    // The window registers for session notifications off this thread.
    WndQueueWorkItem(&g_pMain->DelayedWorkItemList, MainDelayedInitialization, nullptr);
}

// Start-up waits until no main process of another session is inside a
// console transition; the mutex is held only for that moment.
void PassSessionMutex()
{
    g_pMain->hGlobalSessionMutex = CreateMutexA(&g_pMain->SecurityAttributes, FALSE, kGlobalSessionMutexName);
    QD_TRACE(TRACE_MAIN, "QD_Main - Waiting for other session(s) to disconnect...\n");
    const DWORD dwWait = g_pMain->hGlobalSessionMutex
                             ? WaitForSingleObject(g_pMain->hGlobalSessionMutex, kSessionMutexWaitMs)
                             : WAIT_FAILED;
    if (dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED) {
        ReleaseMutex(g_pMain->hGlobalSessionMutex);
        return;
    }
    QD_TRACE_ERROR("QD_Main - Session Mutex Timeout. LastError:%lu.\n", GetLastError());
}

void StartPlugins(HINSTANCE hInstance)
{
    g_pMain->hInstance = hInstance;
    MainLoadUMDDlls();
    MainStartIOThreads();
    MainAPIBroadcastControl(UMD_CONTROL_REFRESH, nullptr, 0, 0, TRUE);
}

// Running from now on, unless the shut-down already began during start-up
// (the last client left meanwhile) or the session ends: a client must never
// see RUNNING from a main process that is on its way out.
HANDLE AnnounceRunning()
{
    if (InterlockedCompareExchange(&g_pMainShare->lMainProcessState, QD_MAINPROC_RUNNING,
                                   QD_MAINPROC_STARTING)
        != QD_MAINPROC_STARTING)
        QD_TRACE_WARNING("QD_Main - state %ld kept.\n", g_pMainShare->lMainProcessState);
    HANDLE hStartEvent = CreateEventA(nullptr, TRUE, FALSE, kMainProcStartEventName);
    if (!hStartEvent) {
        QD_TRACE_ERROR("Failed to create '%s' Event. Reason:%lu", kMainProcStartEventName, GetLastError());
        return nullptr;
    }
    SetEvent(hStartEvent);
    return hStartEvent;
}

// The last client may have left while the window did not exist yet, when
// nothing could be asked to close: the close is asked now.
void CloseIfLeftDuringStartUp()
{
    if (InterlockedCompareExchange(&g_pMainShare->lMainProcessState, 0, 0) != QD_MAINPROC_STOPPING)
        return;
    QD_TRACE(TRACE_MAIN, "QD_Main - the last client left during start-up.\n");
    if (g_pMain->hMainWindow)
        PostMessageA(g_pMain->hMainWindow, WM_CLOSE, 0, 0);
}

void RunMessageLoop()
{
    MSG msg;
    for (;;) {
        const BOOL bResult = GetMessageA(&msg, nullptr, 0, 0);
        if (bResult == 0)
            return;
        if (bResult == -1) {
            QD_TRACE_ERROR("QD_Main - GetMessageError %lu.\n", GetLastError());
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// What is left once the shut-down has ended: nothing of it runs any more.
void FreeMainProcess()
{
    DeviceFreeModelTable();
    MainFreeUMDDlls();
    MainFreeSystemDll();
    CleanUpHandle(&g_pMain->hGlobalSessionMutex);
    if (g_pMain->hMainWindow && IsWindow(g_pMain->hMainWindow))
        DestroyWindow(g_pMain->hMainWindow);
    if (g_pClientShare) {
        HeapFree(g_hHeap, 0, g_pClientShare);
        g_pClientShare = nullptr;
    }
    if (g_pMain->SecurityAttributes.lpSecurityDescriptor)
        LocalFree(g_pMain->SecurityAttributes.lpSecurityDescriptor);
    HeapFree(g_hHeap, 0, g_pMain);
    g_pMain = nullptr;
}

void RunMainProcess(HINSTANCE hInstance)
{
    SingleInstance instance;
    if (!instance.IsOwned()) {
        QD_TRACE(TRACE_MAIN, "QD_Main - Main process is already running.\n");
        return;
    }
    DeviceLoadModelTable();
    if (g_pGbl->dwFlags & FLAG_ENCRYPT_INI) {
        QD_TRACE(TRACE_MAIN, "QD_Main - Called for encrypting Device.ini.\n");
        MainFreeSystemDll();
        return;
    }
    StartIniRepositoryWatcher();
    CreateMainWindow(hInstance);
    PassSessionMutex();
    StartPlugins(hInstance);
    UniqueHandle startEvent(AnnounceRunning());
    CloseIfLeftDuringStartUp();

    RunMessageLoop();

    // The shut-down thread still uses every part of the main process: it
    // must have ended before anything is freed.
    MainFinishShutdown();
    if (startEvent)
        ResetEvent(startEvent.Get());
    startEvent.Reset();
    FreeMainProcess();
    QD_TRACE(TRACE_MAIN, "QD_Main - Exit.\n");
}

} // namespace

void QD_API QD_Main(HINSTANCE hInstance)
{
    try {
        if (!IsRegisteredMainProcess()) {
            QD_TRACE(TRACE_MAIN, "QD_Main - Not running from main process.\n");
            return;
        }
        if (g_lMainRunning.exchange(1) != 0) {
            QD_TRACE(TRACE_MAIN, "QD_Main - Main process is already running.\n");
            return;
        }
        RunMainProcess(hInstance);
    } catch (...) {
        QD_TRACE_ERROR("QD_Main - unexpected exception.\n");
    }
}
