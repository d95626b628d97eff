// Start-up and end of the main process: clients that load the library at
// the same moment share one host, and the host leaves after its last client.
#include "SystemFixture.h"

namespace {

constexpr size_t kSimultaneousClients = 6;

// Clients of the scripted library, with one scripted mouse present from the
// first enumeration.
class Startup : public SystemTest
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Slot.IsReady());
        m_Slot.Declare(sys::ScriptedMouse(0x6201, "START-0001", {QD_GET_MOUSE_REPORT_RATE}), true);
        ASSERT_READY(m_Folder);
    }

    sys::ScriptedSlot m_Slot{"HidMouse"};
    sys::InstallFolder m_Folder{{.bScripted = true}};
};

TEST_F(Startup, ClientsLoadingTheLibraryAtTheSameMomentAllSucceedWithOneHost)
{
    // Every client is made first and released at once, so that they load the
    // library and look for a main process together.
    std::vector<sys::ClientProcess*> clients;
    for (size_t i = 0; i < kSimultaneousClients; ++i)
        clients.push_back(&StartClient(m_Folder, {"count"}, false, true));
    for (sys::ClientProcess* pClient : clients)
        pClient->Resume();

    for (sys::ClientProcess* pClient : clients) {
        const sys::Answer count = NextAnswer(*pClient, "count", sys::kStartDeadlineMs);
        EXPECT_EQ(count.Status(), QD_SUCCESS);
        EXPECT_EQ(count.Number("count"), 1u);
    }
    EXPECT_EQ(m_Hosts.Seen().size(), 1u) << "exactly one host started";
    EXPECT_EQ(m_Slot.Calls(testplugin::ENTRY_MAIN_INIT), 1) << "the plug-in was initialised by one host only";

    EXPECT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs))
        << "the host leaves after its last client";
    EXPECT_EQ(m_Hosts.Seen().size(), 1u);
}

TEST_F(Startup, TheHostStaysWhileAClientRemainsAndLeavesAfterTheLast)
{
    sys::ClientProcess& first = StartClient(m_Folder, {"count"}, true);
    sys::ClientProcess& second = StartClient(m_Folder, {"count"}, true);
    ASSERT_EQ(NextAnswer(first, "count", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
    ASSERT_EQ(NextAnswer(second, "count", sys::kStartDeadlineMs).Status(), QD_SUCCESS);

    first.Send("exit 0");
    ASSERT_EQ(first.WaitExit(sys::kAnswerDeadlineMs), 0u);
    // The remaining client is still served after the other one's exit was
    // handled: its record is the only one besides the host's.
    ASSERT_TRUE(sys::WaitUntil([] { return sys::ClientRecords().size() == 2; }, sys::kLeaveDeadlineMs));
    second.Send("count");
    const sys::Answer count = NextAnswer(second, "count");
    EXPECT_EQ(count.Status(), QD_SUCCESS);
    EXPECT_EQ(count.Number("count"), 1u);
    EXPECT_EQ(m_Hosts.Running().size(), 1u);

    second.Send("exit 0");
    ASSERT_EQ(second.WaitExit(sys::kAnswerDeadlineMs), 0u);
    EXPECT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs))
        << "the host leaves after its last client";
    EXPECT_EQ(m_Slot.Calls(testplugin::ENTRY_MAIN_EXIT), 1)
        << "it left in order, through the plug-ins' MainExit";
}

} // namespace
