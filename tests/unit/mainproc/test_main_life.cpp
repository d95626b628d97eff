// The life of the main process: it starts, serves its clients, and leaves
// after the last one, through its window's two WM_CLOSE; a close from
// elsewhere while the shut-down runs must not cut it short.
#include "test_main_harness.h"

#include <atomic>
#include <thread>

#include "ListMgr.h"
#include "MainProc.h"

using namespace mainharness;

namespace {

// ---- the host's side of the scenarios -------------------------------------------------------------

HWND MainWindow()
{
    return g_pMain ? g_pMain->hMainWindow : nullptr;
}

// The MainExit of a plug-in of the test's own, which stops the shut-down
// until the scenario lets it go on.
struct StallingExit
{
    static inline HANDLE hInExit = nullptr;
    static inline HANDLE hRelease = nullptr;
    static inline std::atomic<bool> bReturned{false};

    static BOOL MainExit(ULONG_PTR, ULONG_PTR)
    {
        SetEvent(hInExit);
        WaitForSingleObject(hRelease, kDeadlineMs);
        bReturned = true;
        return TRUE;
    }
    static void Install(QD_UMD_TYPE slot)
    {
        hInExit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        hRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        TestPlugin::Install(slot, MainExit);
    }
};

constexpr QD_UMD_TYPE kFreeSlot = 12;

// The first WM_CLOSE starts the shut-down, which stops in the plug-in's
// MainExit; a second WM_CLOSE from outside must leave the window, and so
// the main-process block, in place.
DWORD OutsideCloseDuringShutdown()
{
    if (!WaitRunningHere())
        return kExitCheckFailed;
    StallingExit::Install(kFreeSlot);
    HWND hWnd = MainWindow();
    PostMessageA(hWnd, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(StallingExit::hInExit, kDeadlineMs) != WAIT_OBJECT_0)
        return kExitCheckFailed;
    SendMessageA(hWnd, WM_CLOSE, 0, 0);
    const bool bWindowKept = IsWindow(hWnd) != FALSE;
    const bool bBlockKept = __atomic_load_n(&g_pMain, __ATOMIC_ACQUIRE) != nullptr;
    SetEvent(StallingExit::hRelease);
    return bWindowKept && bBlockKept ? kExitOk : kExitCheckFailed;
}

// A second QD_Main, on another thread of the running main process, returns
// at once and leaves the main process as it was.
DWORD SecondQdMain()
{
    if (!WaitRunningHere())
        return kExitCheckFailed;
    QD_Main(GetModuleHandleA(nullptr));
    return SharedState() == QD_MAINPROC_RUNNING && MainWindow() ? kExitOk : kExitCheckFailed;
}

// After a QD_Main run for encrypting the INI files: nothing of the running
// main process was started, and the single-instance mutex is free again.
DWORD AfterEncryptingRun()
{
    if (g_pMain == nullptr)
        return kExitCheckFailed;
    bool bNothingStarted = g_pMain->hMainWindow == nullptr && g_pMain->hIniWatcherThread == nullptr
                           && g_pMain->lPendingRefreshCount == 0 && SharedState() != QD_MAINPROC_RUNNING;
    for (HANDLE hThread : g_pMain->hDeviceIoControlThread)
        bNothingStarted = bNothingStarted && hThread == nullptr;
    // Another thread: this one ran QD_Main and would be let in again.
    bool bMutexFree = false;
    std::thread([&] {
        UniqueHandle mutex(CreateMutexA(nullptr, FALSE, "QD_ZARN_MainProcessMutex"));
        const DWORD dwWait = mutex ? WaitForSingleObject(mutex.Get(), 0) : WAIT_FAILED;
        bMutexFree = dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED;
        if (bMutexFree)
            ReleaseMutex(mutex.Get());
    }).join();
    return bNothingStarted && bMutexFree ? kExitOk : kExitCheckFailed;
}

DWORD HostHelper(const std::string& scenario)
{
    if (scenario == "outside-close")
        return OutsideCloseDuringShutdown();
    if (scenario == "second-main")
        return SecondQdMain();
    return kExitOk;
}

// QD_Main returned only after the stalled plug-in exit went on.
DWORD HostAfterMain(const std::string& scenario)
{
    if (scenario == "outside-close" && !StallingExit::bReturned)
        return kExitCheckFailed;
    if (scenario == "encrypt")
        return AfterEncryptingRun();
    return kExitOk;
}

int HostRole(const Args& args)
{
    return RunHost(args, HostHelper, HostAfterMain);
}

// ---- the tests --------------------------------------------------------------------------------

using MainLife = MainProcessStage;

TEST_F(MainLife, ServesAClientAndLeavesAfterIt)
{
    Child& host = StartHost();
    ASSERT_TRUE(WaitRunning(host));
    EXPECT_NE(FindWindowA(kMainWindowName, kMainWindowName), nullptr);
    EXPECT_EQ(m_share.Clients(), 1u) << "the host's own record";

    Child& client = StartClient("exit");
    EXPECT_EQ(client.WaitExit(), kExitOk) << "the client was attached and left";
    EXPECT_EQ(host.WaitExit(), kExitOk) << "the host leaves after its last client and frees its block";
    EXPECT_EQ(m_share.State(), QD_MAINPROC_STOPPED);
    EXPECT_EQ(m_share.MainProcessId(), 0u);
    EXPECT_EQ(FindWindowA(kMainWindowName, kMainWindowName), nullptr);
}

TEST_F(MainLife, OutsideCloseDuringTheShutdownChangesNothing)
{
    Child& host = StartHost("outside-close");
    ASSERT_TRUE(WaitRunning(host));
    EXPECT_EQ(host.WaitExit(), kExitOk);
}

TEST_F(MainLife, KeepFlagKeepsTheHostWithoutClientsUntilItIsClosed)
{
    ASSERT_TRUE(SetZarnDword("Flags", FLAG_DEFAULT | FLAG_KEEP_MAIN_PROCESS));
    Child& host = StartHost();
    ASSERT_TRUE(WaitRunning(host));
    Child& client = StartClient("exit");
    EXPECT_EQ(client.WaitExit(), kExitOk);

    // Under the client-list mutex the manager's pass is over, its decision
    // about the main process included.
    UniqueHandle listMutex(OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kClientListMutexName));
    ASSERT_TRUE(listMutex.IsValid());
    bool bOnlyOwnRecord = false;
    EXPECT_TRUE(WaitUntil([&] {
        if (WaitForSingleObject(listMutex.Get(), kDeadlineMs) != WAIT_OBJECT_0)
            return false;
        bOnlyOwnRecord = m_share.Clients() == 1;
        const bool bRunning = m_share.State() == QD_MAINPROC_RUNNING;
        ReleaseMutex(listMutex.Get());
        return bOnlyOwnRecord || !bRunning;
    }));
    EXPECT_TRUE(bOnlyOwnRecord);
    EXPECT_EQ(m_share.State(), QD_MAINPROC_RUNNING);
    EXPECT_TRUE(host.IsRunning());

    PostMessageA(FindWindowA(kMainWindowName, kMainWindowName), WM_CLOSE, 0, 0);
    EXPECT_EQ(host.WaitExit(), kExitOk) << "a close from outside runs the same shut-down";
    EXPECT_EQ(m_share.State(), QD_MAINPROC_STOPPED);
}

TEST_F(MainLife, QdMainRunsOnlyInTheMainProcessAndOnlyOnce)
{
    Child& host = StartHost("second-main");
    ASSERT_TRUE(WaitRunning(host));
    Child& client = StartClient("call-main");
    EXPECT_EQ(client.WaitExit(), kExitOk) << "QD_Main in a client changes nothing";
    EXPECT_EQ(host.WaitExit(), kExitOk);
}

TEST_F(MainLife, SessionMutexHeldElsewhereOnlyDelaysTheStartUp)
{
    // As a main process of another session inside a console change holds it.
    UniqueHandle sessionMutex(CreateMutexA(nullptr, TRUE, "Global\\QD_ZARN_MainSessionMutex"));
    ASSERT_TRUE(sessionMutex.IsValid());
    Child& host = StartHost();
    EXPECT_TRUE(WaitRunning(host)) << "the start-up goes on after its bounded wait";
    ReleaseMutex(sessionMutex.Get());

    Child& client = StartClient("exit");
    EXPECT_EQ(client.WaitExit(), kExitOk);
    EXPECT_EQ(host.WaitExit(), kExitOk);
    EXPECT_NE(Tail(m_log, SIZE_MAX).find("QD_Main - Session Mutex Timeout."), std::string::npos);
}

TEST_F(MainLife, EncryptingRunStartsNothingAndReturns)
{
    // The switch on the host's command line asks only for the INI files to
    // be encrypted: QD_Main returns at once and the block stays for the
    // process's end, which follows.
    Child& host = StartHost("encrypt /ECRPT");
    EXPECT_EQ(host.WaitExit(), kExitNotFreed);
}

} // namespace

int main(int argc, char** argv)
{
    return RunProgram(argc, argv, {{"host", HostRole}, {"client", RunClient}});
}
