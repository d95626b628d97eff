// The main window's session, console, power and end-of-session transitions,
// driven through its window procedure: what the plug-ins are told, which
// devices re-apply their settings and what the clients hear, in order.
#include "test_devicemgr_fixture.h"

#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "MainUmd.h"
#include "MainWindow.h"

namespace {

using namespace devmgrtest;

// Stored below as the main process's console session, so a session message that carries
// kOtherSession in its lParam has to be ignored.
constexpr uint32_t kConsoleSession = 1;
constexpr uint32_t kOtherSession = 2;

// One line per thing the transitions did, in the order they did it:
// "umd:<control code>", "restore:<reason>", "session:<QD_USER_SESSION>".
struct Journal
{
    // The recorders run on the thread that calls the window procedure and on the one that runs
    // queued work, so adding and taking both hold this lock.
    std::mutex lock;
    std::vector<std::string> lines;
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    }
    // Swaps the lines out under the lock, so an expectation sees just what was journaled since the
    // previous Take and no line is lost between reading and clearing.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }
};
Journal g_journal;
// Extra action a test runs from inside the plug-in call, while the transition is still in
// progress.
std::function<void(UMD_CONTROL)> g_onControl;

BOOL RecordControl(UMD_CONTROL Code, void*, ULONG_PTR, ULONG_PTR)
{
    g_journal.Add("umd:" + std::to_string(Code));
    // Calling an empty std::function throws, and most tests install no hook.
    if (g_onControl)
        g_onControl(Code);
    return TRUE;
}

void RecordRestore(tDevice*, RESTORE_REASON Reason)
{
    g_journal.Add("restore:" + std::to_string(Reason));
}

COMPARE_RESULT RecordSession(tDevice* pDevice, SWEvent* pSWEvent, uint64_t ulData, void* pFilter)
{
    if (pSWEvent->EventType == QD_EVENT_USER_SESSION)
        g_journal.Add("session:" + std::to_string(ulData));
    // The decision stays with the real comparison, so journaling does not change which clients are
    // served.
    return DeviceMgrCompareEvent(pDevice, pSWEvent, ulData, pFilter);
}

// A work item that holds back the items queued behind it until the gate event is set. The deadline
// keeps a failed test from blocking the queue for ever.
DWORD WINAPI WaitForGate(PVOID pGate)
{
    WaitForSingleObject(static_cast<HANDLE>(pGate), kDeadlineMs);
    return 0;
}

// A running main process in the console session, with one client that watches session events, one
// mouse and one plug-in slot whose Control is recorded. The journal is empty when a test body
// starts.
class MainTransition : public DeviceMgrFixture
{
  protected:
    void SetUp() override
    {
        DeviceMgrFixture::SetUp();
        m_pMain->hBroadcastMutex = CreateMutexA(nullptr, FALSE, nullptr);
        m_pMain->dwConsoleSessionId = kConsoleSession;
        m_pMain->bSessionNotificationEnabled = TRUE;
        m_pShare->lMainProcessState = QD_MAINPROC_RUNNING;
        m_pMain->HwApi[kSlot].Control = RecordControl;
        m_gbl.DeviceTypeApi[QD_DEVICETYPE_MOUSE].RestoreAllSettings = RecordRestore;
        m_gbl.DeviceTypeApi[QD_DEVICETYPE_GLOBAL].CompareEvent = RecordSession;
        m_client = AddClient();
        Watch(QD_EVENT_USER_SESSION, m_client);
        Plug(kMouseModel);
        // Plugging the mouse queues work of its own. It has to run before the journal is emptied,
        // or its lines could turn up in the first expectation.
        TakeAfterWork();
        g_journal.Take();
    }
    void TearDown() override
    {
        // The hook captures locals of the test body by reference. They are gone by now, so nothing
        // during teardown may call it.
        g_onControl = nullptr;
        DeviceMgrFixture::TearDown();
        CloseHandle(m_pMain->hBroadcastMutex);
    }

    static LRESULT Send(UINT uMsg, WPARAM wParam, LPARAM lParam = 0)
    {
        // The window procedure is called directly with a null window: a message is handled on the
        // calling thread before Send returns, and no message loop is needed.
        return MainWindowProc(nullptr, uMsg, wParam, lParam);
    }
    static void Session(WPARAM code, uint32_t session = kConsoleSession)
    {
        Send(WM_WTSSESSION_CHANGE, code, session);
    }
    // Everything the transitions did once the queued work has run.
    std::vector<std::string> Done()
    {
        // Part of a transition is queued work, so the journal is complete after the queue has run
        // and not already when Send returns.
        TakeAfterWork();
        return g_journal.Take();
    }
    // A set of SESSION_ flags; 0 means neither locked nor disconnected.
    uint32_t State() const { return m_pMain->dwSessionState; }

    QD_POSITION m_client = 0;
};

using Lines = std::vector<std::string>;

// The rows share one fixture and are not reset in between: each starts in the session state the
// row before left. The connect row relies on the locked and disconnected state of the row above
// it, so the order of the rows matters.
TEST_F(MainTransition, SessionAndPowerChangesTellPluginsDevicesAndClientsInOrder)
{
    struct Step
    {
        UINT uMsg;
        WPARAM wParam;
        uint32_t ulSession;
    };
    struct Case
    {
        const char* pszName;
        std::vector<Step> steps;
        Lines expected;
        uint32_t dwStateAfter;
    };
    const Step lock{WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, kConsoleSession};
    const Step unlock{WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, kConsoleSession};
    const Step disconnect{WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, kConsoleSession};
    const Step connect{WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, kConsoleSession};
    const Step suspend{WM_POWERBROADCAST, PBT_APMSUSPEND, 0};
    const auto resume = [](WPARAM code) { return Step{WM_POWERBROADCAST, code, 0}; };
    // Going away, the clients hear first, then the plug-ins and the devices. Coming back runs the
    // other way round, so clients are told when plug-ins and devices have already been served.
    const Lines disconnected = {"session:3", "umd:3", "restore:1"};
    const Lines connected = {"umd:4", "umd:6", "restore:0", "session:4"};
    // Takes its first list by value, so the shared lists stay as they are for the other rows.
    const auto join = [](Lines a, const Lines& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // For lock, disconnect, unlock: the lock gives session:1 and the disconnect its three lines,
    // but the unlock gives none and SESSION_LOCKED stays set. The connect of the next row then
    // adds session:2 after its own four lines and brings the state to 0.
    const Case cases[] = {
        {"lock, unlock", {lock, unlock}, {"session:1", "session:2"}, 0},
        {"another session is ignored",
         {{WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, kOtherSession},
          {WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, kOtherSession},
          {WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, kConsoleSession}},
         {},
         0},
        {"an unlock while away waits for the console",
         {lock, disconnect, unlock},
         join({"session:1"}, disconnected),
         SESSION_LOCKED | SESSION_DISCONNECTED},
        {"... which then reports it", {connect}, join(connected, {"session:2"}), 0},
        {"suspend, resume", {suspend, resume(PBT_APMRESUMESUSPEND)}, {"umd:2", "umd:1", "restore:3"}, 0},
        {"a critical resume suspends first",
         {resume(PBT_APMRESUMECRITICAL)},
         {"umd:2", "umd:1", "restore:3"},
         0},
        {"a failed query without a suspend does nothing", {resume(PBT_APMQUERYSUSPENDFAILED)}, {}, 0},
        {"a resume while away restores nothing",
         {disconnect, suspend, resume(PBT_APMRESUMESUSPEND), connect},
         join(join(disconnected, {"umd:2", "umd:1"}), connected),
         0},
        {"query suspend and the general power events only trace",
         {resume(PBT_APMQUERYSUSPEND), resume(PBT_APMPOWERSTATUSCHANGE), resume(PBT_APMRESUMEAUTOMATIC)},
         {},
         0},
    };
    for (const Case& c : cases) {
        for (const Step& step : c.steps)
            Send(step.uMsg, step.wParam, step.ulSession);
        EXPECT_EQ(Done(), c.expected) << c.pszName;
        EXPECT_EQ(State(), c.dwStateAfter) << c.pszName;
    }
    // The return values count too: a power broadcast is answered with TRUE, and a session change
    // with 0 even when it is ignored.
    EXPECT_EQ(Send(WM_POWERBROADCAST, PBT_APMSUSPEND), TRUE);
    EXPECT_EQ(Send(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, kOtherSession), 0);
}

TEST_F(MainTransition, TheEndOfTheSessionRefusesClientsAndACancelServesThemAgain)
{
    // TRUE agrees to the end of the session. The query already runs the same steps as a console
    // disconnect, before it is known whether the session really ends.
    EXPECT_EQ(Send(WM_QUERYENDSESSION, 0), TRUE);
    EXPECT_EQ(m_pShare->lMainProcessState, QD_MAINPROC_SESSION_ENDING);
    EXPECT_EQ(Done(), (Lines{"session:3", "umd:3", "restore:1"}));
    // A wParam of FALSE says that the end was cancelled, so the steps of a console connect follow.
    Send(WM_ENDSESSION, FALSE);
    EXPECT_EQ(m_pShare->lMainProcessState, QD_MAINPROC_RUNNING) << "clients would be refused for good";
    EXPECT_EQ(Done(), (Lines{"umd:4", "umd:6", "restore:0", "session:4"}));
    EXPECT_EQ(State(), 0u);

    // A shut-down that began during the query keeps its state.
    Send(WM_QUERYENDSESSION, 0);
    m_pShare->lMainProcessState = QD_MAINPROC_STOPPING;
    Send(WM_ENDSESSION, FALSE);
    EXPECT_EQ(m_pShare->lMainProcessState, QD_MAINPROC_STOPPING);
    // Drops the lines of this round, which would otherwise be mixed into the last expectation.
    Done();

    // The session ends once the disconnect work is done.
    m_pShare->lMainProcessState = QD_MAINPROC_RUNNING;
    Send(WM_QUERYENDSESSION, 0);
    TakeAfterWork();
    Send(WM_ENDSESSION, TRUE);
    // Take and not Done: session:5 must be in the journal when WM_ENDSESSION returns, without
    // another run of the queue.
    EXPECT_EQ(g_journal.Take(), (Lines{"session:3", "umd:3", "restore:1", "session:5"}));
    EXPECT_EQ(m_pShare->lMainProcessState, QD_MAINPROC_SESSION_ENDING);
}

// A console connect and a resume wake the F-Lock thread, which sends the
// stored F-Lock state to the keyboards again; the other restores do not.
TEST_F(MainTransition, AConnectOrAResumeWakesTheFLockThread)
{
    // An auto-reset event: the zero-timeout wait below also resets it, so a wake-up in one row
    // cannot pass for one in the next.
    UniqueHandle flock(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    m_gbl.hFLockChangeEvent = flock.Get();
    const std::pair<RESTORE_REASON, bool> cases[] = {{RESTORE_CONSOLE_CONNECT, true},
                                                     {RESTORE_CONSOLE_DISCONNECT, false},
                                                     {RESTORE_RESUME, true},
                                                     {RESTORE_SHUTDOWN, false}};
    for (const auto& [reason, bWakes] : cases) {
        MainRestoreAllSettings(reason);
        EXPECT_EQ(g_journal.Take(), (Lines{"restore:" + std::to_string(reason)})) << reason;
        EXPECT_EQ(WaitForSingleObject(flock.Get(), 0) == WAIT_OBJECT_0, bWakes) << reason;
    }
    // The event closes at the end of this body, before the fixture's teardown, so the global must
    // not keep its handle.
    m_gbl.hFLockChangeEvent = nullptr;
}

// The window lets go of its event as soon as the end is cancelled, while the
// disconnect work has not run yet. The work must still signal its own event,
// never whatever object reuses the window's handle value.
TEST_F(MainTransition, ACancelledEndNeverLetsTheWorkItemSignalAReusedHandle)
{
    UniqueHandle gate(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // Queued ahead of the disconnect work, which therefore cannot run before the gate opens.
    ASSERT_TRUE(WndQueueWorkItem(&m_pMain->WorkItemList, WaitForGate, gate.Get()));
    Send(WM_QUERYENDSESSION, 0);
    Send(WM_ENDSESSION, FALSE);
    constexpr int kStrangers = 8;
    std::vector<UniqueHandle> strangers;
    strangers.reserve(kStrangers);
    // Windows tends to hand out freed handle values again, so one of several new events probably
    // gets the value the window has just closed. They are manual-reset, so a stray signal would
    // stay visible until the check.
    for (int i = 0; i < kStrangers; ++i)
        strangers.emplace_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    SetEvent(gate.Get());
    EXPECT_EQ(Done(), (Lines{"session:3", "umd:3", "restore:1", "umd:4", "umd:6", "restore:0", "session:4"}));
    for (const UniqueHandle& stranger : strangers)
        EXPECT_EQ(WaitForSingleObject(stranger.Get(), 0), WAIT_TIMEOUT) << "an unrelated event was set";
}

// A device that comes while the console connect is telling the plug-ins
// (under the session mutex) is announced at once, after the removal held
// back while the console was away.
TEST_F(MainTransition, HotPlugDuringAConsoleConnectIsNeitherStalledNorReordered)
{
    Watch(QD_EVENT_DEVICE_ARRIVAL, m_client);
    Watch(QD_EVENT_DEVICE_REMOVAL, m_client);
    const QD_DUID gone = Plug(kKeyboardModel);
    Session(WTS_CONSOLE_DISCONNECT);
    TakeAfterWork();
    Unplug(gone);
    EXPECT_TRUE(TakeAfterWork().empty());

    QD_DUID came = QD_INVALID_DUID_VALUE;
    // A connect sends the plug-ins two control codes, and the device must be plugged during one of
    // them only.
    g_onControl = [&](UMD_CONTROL Code) {
        if (Code != UMD_CONTROL_CONSOLE_CONNECT)
            return;
        std::thread plug([&] { came = Plug(kOtherMouseModel); });
        // Joining inside the plug-in call makes the plug finish while the connect is still under
        // way; a plug that waited for the connect would stall both. The join also makes the write
        // to came visible here.
        plug.join();
    };
    Session(WTS_CONSOLE_CONNECT);
    std::vector<Delivery> devices = TakeAfterWork();
    std::erase_if(devices, [](const Delivery& d) { return d.EventType == QD_EVENT_USER_SESSION; });
    EXPECT_EQ(devices, (std::vector<Delivery>{Removal(m_client, gone), Arrival(m_client, came)}));
}

// The registration for session notifications, with terminal services that
// answer as scripted: an error per attempt, 0 for success.
std::vector<DWORD> g_registerErrors;
// Counts the attempts and picks the scripted answer for each.
int g_iRegisterCalls = 0;

BOOL WINAPI ScriptedRegister(HWND, DWORD)
{
    const size_t i = static_cast<size_t>(g_iRegisterCalls++);
    // Past the end of the script its last error repeats: {kNotRunning} fails every attempt, while
    // {kNotRunning, kNotRunning, 0} succeeds at the third.
    const DWORD dwError = i < g_registerErrors.size() ? g_registerErrors[i] : g_registerErrors.back();
    SetLastError(dwError);
    return dwError == 0;
}

TEST_F(MainTransition, TheWindowRegistersForSessionNotificationsWhenTerminalServicesAreReady)
{
    constexpr DWORD kNotRunning = RPC_S_INVALID_BINDING;
    struct Case
    {
        const char* pszName;
        std::vector<DWORD> errors;
        bool bServicesReady; // the ready event exists and is set
        bool bStopping;      // the main process is stopping
        int iCalls;
        BOOL bEnabled;
    };
    const Case cases[] = {
        {"at once", {0}, false, false, 1, TRUE},
        {"once terminal services are ready", {kNotRunning, kNotRunning, 0}, true, false, 3, TRUE},
        {"a stop ends the retries", {ERROR_ACCESS_DENIED}, false, true, 1, FALSE},
        {"a stop ends the wait for terminal services", {kNotRunning}, false, true, 1, FALSE},
        {"at most eleven attempts", {kNotRunning}, false, false, 11, FALSE},
    };
    // The pointer is shared by the whole program, so it is put back after the loop for the tests
    // that follow.
    const auto saved = pfnWTSRegisterSessionNotification;
    pfnWTSRegisterSessionNotification = ScriptedRegister;
    for (const Case& c : cases) {
        g_registerErrors = c.errors;
        g_iRegisterCalls = 0;
        m_pMain->bSessionNotificationEnabled = FALSE;
        // Manual-reset, so a stop that is set stays set for every wait on it.
        UniqueHandle stop(CreateEventA(nullptr, TRUE, c.bStopping, nullptr));
        m_pMain->hStopMainProcessThreadEvent = stop.Get();
        // Unset, the ready event makes each attempt wait for the stop.
        UniqueHandle ready(CreateEventA(nullptr, TRUE, c.bServicesReady, "Global\\TermSrvReadyEvent"));
        // Closing the last handle removes the named event, so the row with eleven attempts finds
        // no event to wait for.
        if (!c.bServicesReady && !c.bStopping)
            ready.Reset();
        EXPECT_EQ(MainDelayedInitialization(nullptr), 0u);
        EXPECT_EQ(g_iRegisterCalls, c.iCalls) << c.pszName;
        EXPECT_EQ(m_pMain->bSessionNotificationEnabled, c.bEnabled) << c.pszName;
        m_pMain->hStopMainProcessThreadEvent = nullptr;
    }
    pfnWTSRegisterSessionNotification = saved;
}

} // namespace
