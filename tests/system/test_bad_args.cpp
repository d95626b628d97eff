// Arguments that no careful caller passes: every export and every function
// index of every device type, with NULL, unreadable, read-only and short
// buffers, wrong size words, records of random words and made-up DUIDs,
// positions and handles. Each call answers with a status, the one its
// contract names where it names one, and neither the client nor the host
// crashes.
#include "SystemFixture.h"

namespace {

using BadArgs = SystemTest;

// The simulator's five devices and the global one.
constexpr uint64_t kDevicesSwept = 6;
constexpr DWORD kSweepDeadlineMs = 120000;

TEST_F(BadArgs, EveryExportAndFunctionAnswersAStatusAndNothingCrashes)
{
    const uint32_t ulSeed = sys::TestSeed();
    sys::InstallFolder folder({.bSimulator = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client = StartClient(folder, {"count", sys::Command("bad-args", ulSeed)}, true);
    ASSERT_EQ(NextAnswer(client, "count", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
    const std::vector<DWORD> hosts = m_Hosts.Running();
    ASSERT_EQ(hosts.size(), 1u);

    const sys::Answer sweep = NextAnswer(client, "bad-args", kSweepDeadlineMs);
    EXPECT_EQ(sweep.Status(), QD_SUCCESS);
    EXPECT_EQ(sweep.Number("devices"), kDevicesSwept);
    EXPECT_GT(sweep.Number("calls"), 10000u);
    EXPECT_EQ(sweep.Number("faults"), 0u) << client.Output();

    // The host that served the sweep still serves this client and a newcomer.
    client.Send("count");
    EXPECT_EQ(NextAnswer(client, "count").Status(), QD_SUCCESS);
    sys::ClientProcess& after =
        StartClient(folder, {"count", sys::Command("find", QD_DEVICETYPE_MOUSE), "get-res"});
    const sys::Answer count = NextAnswer(after, "count", sys::kStartDeadlineMs);
    EXPECT_EQ(count.Status(), QD_SUCCESS);
    EXPECT_EQ(count.Number("count"), kDevicesSwept - 1);
    EXPECT_EQ(NextAnswer(after, "find").Status(), QD_SUCCESS);
    EXPECT_EQ(NextAnswer(after, "get-res").Status(), QD_SUCCESS);
    EXPECT_EQ(m_Hosts.Seen().size(), 1u) << "the host never ended";

    client.Send("exit 0");
    EXPECT_EQ(client.WaitExit(sys::kAnswerDeadlineMs), 0u) << "the client ended in order:\n"
                                                           << client.Output();
    EXPECT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs));
}

} // namespace
