// Clients that end without saying so: one that dies before the host attached
// it and one that crashes later are both removed, and the host leaves.
#include "SystemFixture.h"

#include <algorithm>

namespace {

using ClientExit = SystemTest;

bool HasRecord(DWORD dwProcessId, bool bNew)
{
    const std::vector<sys::ClientRecord> records = sys::ClientRecords();
    return std::any_of(records.begin(), records.end(), [&](const sys::ClientRecord& record) {
        return record.dwProcessId == dwProcessId && record.bNewClient == bNew;
    });
}

TEST_F(ClientExit, AClientThatDiesBeforeItIsAttachedIsRemovedAndTheHostLeaves)
{
    sys::InstallFolder folder({.bSimulator = true});
    ASSERT_READY(folder);
    sys::ClientProcess& keeper = StartClient(folder, {"count"}, true);
    ASSERT_EQ(NextAnswer(keeper, "count", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
    const std::vector<DWORD> hosts = m_Hosts.Running();
    ASSERT_EQ(hosts.size(), 1u);

    // With the host frozen, the newcomer registers but nobody attaches it;
    // it dies in that state.
    ASSERT_TRUE(sys::SuspendProcess(hosts[0]));
    sys::ClientProcess& doomed = StartClient(folder, {"sleep 600000"});
    const bool bRegistered =
        sys::WaitUntil([&] { return HasRecord(doomed.ProcessId(), true); }, sys::kAnswerDeadlineMs);
    doomed.Kill();
    ASSERT_TRUE(sys::ResumeProcess(hosts[0]));
    ASSERT_TRUE(bRegistered) << "the newcomer never registered";

    EXPECT_TRUE(sys::WaitUntil([] { return sys::ClientRecords().size() == 2; }, sys::kLeaveDeadlineMs))
        << "the dead client's record is removed, its slot freed";
    keeper.Send("count");
    EXPECT_EQ(NextAnswer(keeper, "count").Status(), QD_SUCCESS);
    keeper.Send("exit 0");
    EXPECT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs))
        << "the host leaves after its last client";
}

TEST_F(ClientExit, ACrashedClientIsRemovedAndTheHostLeaves)
{
    sys::InstallFolder folder({.bSimulator = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client =
        StartClient(folder, {sys::Command("find", QD_DEVICETYPE_MOUSE), "set-res 3200", "crash"});
    ASSERT_EQ(NextAnswer(client, "find", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
    EXPECT_EQ(NextAnswer(client, "set-res").Status(), QD_SUCCESS);
    EXPECT_EQ(client.WaitExit(sys::kAnswerDeadlineMs), 9u) << "it ended without the library's exit";

    EXPECT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs))
        << "the host leaves after its crashed client";
}

} // namespace
