// The end of the user session, as the host's window hears of it: clients are
// refused while the session ends, and served again when the end is
// cancelled. Windows sends these messages to the main window; here the test
// does.
#include "SystemFixture.h"

namespace {

using Session = SystemTest;

constexpr char kMainWindow[] = "ZARNMainProcessWindow";
constexpr UINT kSendTimeoutMs = 30000;

// The answer of the host's window, or nothing when it did not answer.
std::optional<LRESULT> SendToHost(HWND hWnd, UINT uMsg, WPARAM wParam)
{
    DWORD_PTR dwResult = 0;
    if (!SendMessageTimeoutA(hWnd, uMsg, wParam, 0, SMTO_NORMAL, kSendTimeoutMs, &dwResult))
        return std::nullopt;
    return static_cast<LRESULT>(dwResult);
}

TEST_F(Session, ACancelledEndOfSessionServesTheClientsAgain)
{
    sys::InstallFolder folder({.bSimulator = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client = StartClient(folder, {"count"}, true);
    ASSERT_EQ(NextAnswer(client, "count", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
    HWND hWnd = nullptr;
    ASSERT_TRUE(sys::WaitUntil([&] { return (hWnd = FindWindowA(kMainWindow, kMainWindow)) != nullptr; },
                               sys::kAnswerDeadlineMs));

    EXPECT_EQ(SendToHost(hWnd, WM_QUERYENDSESSION, 0), std::optional<LRESULT>(TRUE))
        << "the main process never vetoes the end of the session";
    ASSERT_TRUE(client.Send("count"));
    EXPECT_EQ(NextAnswer(client, "count").Status(), QD_INTERNAL_ERROR) << "the session is ending";

    EXPECT_EQ(SendToHost(hWnd, WM_ENDSESSION, FALSE), std::optional<LRESULT>(0));
    ASSERT_TRUE(client.Send("count"));
    EXPECT_EQ(NextAnswer(client, "count").Status(), QD_SUCCESS)
        << "a cancelled end refused the clients for good";

    // The host outlives the cancelled end and still leaves after its last
    // client.
    ASSERT_TRUE(client.Send("exit"));
    EXPECT_EQ(client.WaitExit(sys::kAnswerDeadlineMs), 0u);
    EXPECT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs));
}

} // namespace
