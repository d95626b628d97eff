// A main process that dies, or never comes up, leaves no caller hanging: the
// calls answer QD_MAIN_PROCESS_ERROR within two seconds, and the next new
// client starts a new host.
#include "SystemFixture.h"

#include <algorithm>
#include <thread>

namespace {

using DeadHost = SystemTest;

// How long a caller may wait for the news that its main process is gone.
constexpr uint64_t kDeadHostAnswerMs = 2000;

constexpr QD_FUNCTION kStalledFunction = QD_SET_MOUSE_REPORT_RATE;
const std::string kStalledRequest = sys::Command("set", kStalledFunction, 4);
const std::string kFindMouse = sys::Command("find-model", sys::kScriptedMouseModel);

// A scripted mouse whose report-rate change waits until the test releases it.
void DeclareStallingMouse(sys::ScriptedSlot& slot)
{
    slot.Declare(sys::ScriptedMouse(0x6301, "DEAD-0001", {QD_GET_MOUSE_REPORT_RATE, kStalledFunction}), true);
    slot.AddRule(kStalledFunction, testplugin::RULE_STALL);
}

// The one host that runs now; 0 (and a failure) when there is not exactly one.
DWORD TheHost(const sys::HostWatcher& hosts)
{
    const std::vector<DWORD> running = hosts.Running();
    EXPECT_EQ(running.size(), 1u);
    return running.size() == 1 ? running[0] : 0;
}

void ExpectMainProcessError(const sys::Answer& answer)
{
    EXPECT_EQ(answer.Status(), QD_MAIN_PROCESS_ERROR) << "verb " << answer.Verb;
    EXPECT_LE(answer.Number("ms"), kDeadHostAnswerMs) << "verb " << answer.Verb;
}

TEST_F(DeadHost, ARequestInFlightAndEveryLaterCallAnswerMainProcessErrorWithinTwoSeconds)
{
    sys::ScriptedSlot slot("HidMouse");
    ASSERT_TRUE(slot.IsReady());
    DeclareStallingMouse(slot);
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client = StartClient(folder, {kFindMouse}, true);
    ASSERT_EQ(NextAnswer(client, "find-model", sys::kStartDeadlineMs).Status(), QD_SUCCESS);

    client.Send(kStalledRequest);
    ASSERT_TRUE(slot.WaitStalled(1, sys::kAnswerDeadlineMs)) << "the request reached the plug-in";
    const DWORD dwHost = TheHost(m_Hosts);
    const uint64_t ullKilled = GetTickCount64();
    ASSERT_TRUE(sys::TerminateProcessId(dwHost));

    const sys::Answer inFlight = NextAnswer(client, "set");
    ASSERT_NE(inFlight.Status(), sys::kNoStatus) << "the later calls queue behind this one";
    EXPECT_EQ(inFlight.Status(), QD_MAIN_PROCESS_ERROR);
    EXPECT_LE(inFlight.Number("tick") - ullKilled, kDeadHostAnswerMs) << "measured from the kill";

    client.Send("count");
    client.Send(sys::Command("get", QD_GET_MOUSE_REPORT_RATE));
    client.Send(kFindMouse);
    ExpectMainProcessError(NextAnswer(client, "count"));
    ExpectMainProcessError(NextAnswer(client, "get"));
    ExpectMainProcessError(NextAnswer(client, "find-model"));
}

TEST_F(DeadHost, TheNextClientStartsANewHostWhileTheSurvivorStaysDetached)
{
    sys::ScriptedSlot slot("HidMouse");
    ASSERT_TRUE(slot.IsReady());
    DeclareStallingMouse(slot);
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& survivor = StartClient(folder, {"count"}, true);
    ASSERT_EQ(NextAnswer(survivor, "count", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
    const DWORD dwOldHost = TheHost(m_Hosts);
    ASSERT_TRUE(sys::TerminateProcessId(dwOldHost));

    sys::ClientProcess& newcomer = StartClient(folder, {"count"}, true);
    const sys::Answer first = NextAnswer(newcomer, "count", sys::kStartDeadlineMs);
    EXPECT_EQ(first.Status(), QD_SUCCESS);
    EXPECT_EQ(first.Number("count"), 1u);
    const DWORD dwNewHost = TheHost(m_Hosts);
    EXPECT_NE(dwNewHost, dwOldHost);

    survivor.Send("count");
    ExpectMainProcessError(NextAnswer(survivor, "count"));
    newcomer.Send("count");
    EXPECT_EQ(NextAnswer(newcomer, "count").Status(), QD_SUCCESS);

    // The survivor's exit must leave the newcomer's record alone.
    survivor.Send("exit 0");
    ASSERT_TRUE(survivor.WaitExit(sys::kAnswerDeadlineMs).has_value());
    newcomer.Send("count");
    EXPECT_EQ(NextAnswer(newcomer, "count").Status(), QD_SUCCESS);
    const std::vector<sys::ClientRecord> records = sys::ClientRecords();
    const bool bNewcomerAttached =
        std::any_of(records.begin(), records.end(), [&](const sys::ClientRecord& record) {
            return record.dwProcessId == newcomer.ProcessId() && !record.bUnloading;
        });
    EXPECT_TRUE(bNewcomerAttached);

    newcomer.Send("exit 0");
    EXPECT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs))
        << "the new host leaves after its last client";
    EXPECT_EQ(m_Hosts.Seen().size(), 2u);
}

TEST_F(DeadHost, AHostThatDiesWhileStartingFailsTheWaitingCallWithinTwoSeconds)
{
    sys::ScriptedSlot slot("HidMouse");
    ASSERT_TRUE(slot.IsReady());
    slot.Script().bExitInMainInit = TRUE;
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);

    sys::ClientProcess& client = StartClient(folder, {"count", "count"});
    const sys::Answer waiting = NextAnswer(client, "count", sys::kStartDeadlineMs);
    EXPECT_EQ(waiting.Status(), QD_MAIN_PROCESS_ERROR);
    ASSERT_NE(slot.Script().ullExitTick, 0u) << "the host died in the plug-in's MainInit";
    EXPECT_LE(waiting.Number("tick") - slot.Script().ullExitTick, kDeadHostAnswerMs)
        << "measured from the death";
    ExpectMainProcessError(NextAnswer(client, "count"));
}

TEST_F(DeadHost, WithoutAHostProgramEveryCallFailsWithinTwoSeconds)
{
    sys::InstallFolder folder({.bHost = false});
    ASSERT_READY(folder);

    sys::ClientProcess& client = StartClient(folder, {"count", "open", "count"});
    ExpectMainProcessError(NextAnswer(client, "count", sys::kStartDeadlineMs));
    ExpectMainProcessError(NextAnswer(client, "open"));
    ExpectMainProcessError(NextAnswer(client, "count"));
    EXPECT_EQ(client.WaitExit(sys::kAnswerDeadlineMs), 0u);
}

// A launcher that died holding the election mutex leaves it abandoned; the
// next client must still be able to launch a host.
TEST_F(DeadHost, AnAbandonedElectionMutexDoesNotKeepTheNextClientFromStartingAHost)
{
    UniqueHandle abandoned;
    std::thread([&abandoned] {
        abandoned.Reset(CreateMutexA(nullptr, TRUE, "QD_ZARN_ClientProcessMutex"));
    }).join();
    ASSERT_TRUE(abandoned.IsValid());
    sys::InstallFolder folder({.bSimulator = true});
    ASSERT_READY(folder);

    sys::ClientProcess& client = StartClient(folder, {"count"});
    const sys::Answer count = NextAnswer(client, "count", sys::kStartDeadlineMs);
    EXPECT_EQ(count.Status(), QD_SUCCESS);
    EXPECT_EQ(count.Number("count"), 5u);
    EXPECT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs));
    EXPECT_EQ(m_Hosts.Seen().size(), 1u);
}

} // namespace
