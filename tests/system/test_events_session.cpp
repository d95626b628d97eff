// Session, console and power changes as the host's window hears of them,
// seen by a client registered for the user-session events and for arrivals
// and removals: lock and unlock, arrivals and removals held back while the
// console is disconnected and replayed, removals first, when it comes back,
// suspend and resume told to the plug-ins, and the end of the session.
// Windows sends these messages to the main window; here the test does.
#include "EventFixture.h"

namespace {

using namespace events;

constexpr char kMainWindow[] = "ZARNMainProcessWindow";
constexpr UINT kSendTimeoutMs = 30000;
constexpr UINT kSessionChange = 0x02B1; // WM_WTSSESSION_CHANGE
constexpr WPARAM kConsoleConnect = 1;
constexpr WPARAM kConsoleDisconnect = 2;
constexpr WPARAM kSessionLock = 7;
constexpr WPARAM kSessionUnlock = 8;
constexpr WPARAM kPowerSuspend = 4;
constexpr WPARAM kPowerResumeSuspend = 7;

constexpr uint32_t kAtStart = 0;
constexpr uint32_t kPlugged = 1;
constexpr uint32_t kPluggedWhileAway = 2;

class SessionEvents : public SystemTest
{
  protected:
    SessionEvents() : m_Slot("HidMouse")
    {
        if (!m_Slot.IsReady())
            return;
        m_Slot.Declare(sys::ScriptedMouse(0x6A01, "SESSION-0001", {}), true);
        m_Slot.Declare(sys::ScriptedMouse(0x6A02, "SESSION-0002", {}), false);
        m_Slot.Declare(sys::ScriptedMouse(0x6A03, "SESSION-0003", {}), false);
    }

    // The answer of the host's window, or nothing when it did not answer.
    std::optional<LRESULT> Send(UINT uMsg, WPARAM wParam, LPARAM lParam = 0)
    {
        DWORD_PTR dwResult = 0;
        if (!SendMessageTimeoutA(m_hWindow, uMsg, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs, &dwResult))
            return std::nullopt;
        return static_cast<LRESULT>(dwResult);
    }

    void SessionChange(WPARAM wCode)
    {
        EXPECT_EQ(Send(kSessionChange, wCode, static_cast<LPARAM>(WTSGetActiveConsoleSessionId())),
                  std::optional<LRESULT>(0));
    }

    // Waits until the plug-in has been told the control code this many times.
    bool WaitControl(UMD_CONTROL Code, LONG lCount)
    {
        return sys::WaitUntil(
            [&] { return InterlockedCompareExchange(&m_Slot.Script().alControlCalls[Code], 0, 0) >= lCount; },
            sys::kAnswerDeadlineMs);
    }

    uint64_t Low(uint32_t ulDevice) { return m_Slot.Script().Devices[ulDevice].DUID & 0xFFFFFFFF; }

    sys::ScriptedSlot m_Slot;
    HWND m_hWindow = nullptr;
};

void ExpectEvent(sys::ClientProcess& client, QD_EVENT_TYPE EventType, uint64_t Param, const char* pszWhy)
{
    std::optional<Delivered> event = NextEvent(client);
    ASSERT_TRUE(event) << pszWhy;
    EXPECT_EQ(event->EventType, EventType) << pszWhy;
    EXPECT_EQ(event->Param, Param) << pszWhy;
}

void ExpectSession(sys::ClientProcess& client, QD_USER_SESSION Value, const char* pszWhy)
{
    ExpectEvent(client, QD_EVENT_USER_SESSION, Value, pszWhy);
}

TEST_F(SessionEvents, LockConsoleHoldBackPowerAndTheEndOfTheSessionReachTheClient)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client = StartClient(folder, {}, true);
    for (QD_EVENT_TYPE EventType :
         {QD_EVENT_USER_SESSION, QD_EVENT_DEVICE_ARRIVAL, QD_EVENT_DEVICE_REMOVAL}) {
        client.Send(Reg("cb", EventType, 0));
        ASSERT_EQ(NextAnswer(client, "reg", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
    }
    ASSERT_TRUE(sys::WaitUntil([&] { return (m_hWindow = FindWindowA(kMainWindow, kMainWindow)) != nullptr; },
                               sys::kAnswerDeadlineMs));
    ASSERT_EQ(m_Slot.Run(testplugin::COMMAND_ADD_DEVICE, kPlugged), QD_SUCCESS);
    ExpectEvent(client, QD_EVENT_DEVICE_ARRIVAL, Low(kPlugged), "an arrival while connected comes at once");

    SessionChange(kSessionLock);
    ExpectSession(client, QD_USER_SESSION_LOCKED, "lock");
    SessionChange(kSessionUnlock);
    ExpectSession(client, QD_USER_SESSION_UNLOCKED, "unlock");

    // Away from the console: what changes is held back.
    SessionChange(kConsoleDisconnect);
    ExpectSession(client, QD_USER_SESSION_CONSOLE_DISCONNECT, "console disconnect");
    ASSERT_TRUE(WaitControl(UMD_CONTROL_CONSOLE_DISCONNECT, 1)) << "the plug-ins are told";
    const uint64_t ulGone = Low(kPlugged);
    ASSERT_EQ(m_Slot.Run(testplugin::COMMAND_REMOVE_DEVICE, kPlugged), QD_SUCCESS);
    ASSERT_EQ(m_Slot.Run(testplugin::COMMAND_ADD_DEVICE, kPluggedWhileAway), QD_SUCCESS);
    SessionChange(kSessionLock);
    ExpectSession(client, QD_USER_SESSION_LOCKED, "a lock while away is told; the changes are not");
    SessionChange(kSessionUnlock); // not told while away: the connect unlocks

    SessionChange(kConsoleConnect);
    ExpectEvent(client, QD_EVENT_DEVICE_REMOVAL, ulGone, "the held-back removal comes first");
    ExpectEvent(client, QD_EVENT_DEVICE_ARRIVAL, Low(kPluggedWhileAway), "then the held-back arrival");
    ExpectSession(client, QD_USER_SESSION_CONSOLE_CONNECT, "then the connect");
    ExpectSession(client, QD_USER_SESSION_UNLOCKED, "and the unlock that waited for it");
    EXPECT_GE(m_Slot.Script().alControlCalls[UMD_CONTROL_CONSOLE_CONNECT], 1);

    // Suspend and resume are the plug-ins' business; the clients hear nothing.
    EXPECT_EQ(Send(WM_POWERBROADCAST, kPowerSuspend), std::optional<LRESULT>(TRUE));
    EXPECT_TRUE(WaitControl(UMD_CONTROL_SUSPEND, 1));
    EXPECT_EQ(Send(WM_POWERBROADCAST, kPowerResumeSuspend), std::optional<LRESULT>(TRUE));
    EXPECT_TRUE(WaitControl(UMD_CONTROL_RESUME, 1));

    // The end of the session: the console goes, then the end is told.
    EXPECT_EQ(Send(WM_QUERYENDSESSION, 0), std::optional<LRESULT>(TRUE));
    EXPECT_EQ(Send(WM_ENDSESSION, TRUE), std::optional<LRESULT>(0));
    ExpectSession(client, QD_USER_SESSION_CONSOLE_DISCONNECT, "the end of the session leaves the console");
    ExpectSession(client, QD_USER_SESSION_END, "and then ends");
}

} // namespace
