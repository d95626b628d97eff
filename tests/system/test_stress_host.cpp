// The host killed again and again: while it starts, while a request is in
// it, and while it is idle. No client hangs, every call answers, and the
// next client gets a new host that serves it.
#include "SystemFixture.h"

#include <random>

namespace {

constexpr int kRounds = 12;
constexpr size_t kStartingClients = 3;
constexpr DWORD kStartKillMs = 300; // a starting host dies within this of its appearance
constexpr QD_FUNCTION kStalledFunction = QD_SET_MOUSE_REPORT_RATE;
const std::string kStalledRequest = sys::Command("set", kStalledFunction, 4);
const std::string kFindMouse = sys::Command("find-model", sys::kScriptedMouseModel);

enum tMoment
{
    MOMENT_START,
    MOMENT_REQUEST,
    MOMENT_IDLE,
    MOMENT_COUNT
};

// An answer of a client whose host was killed under it: it came, and it is
// a success (the call was served before, or by a host started after) or the
// news that the main process is gone.
void ExpectServedOrGone(sys::ClientProcess& client, const std::string& verb, DWORD dwDeadlineMs)
{
    const sys::Answer answer = NextAnswer(client, verb, dwDeadlineMs);
    EXPECT_TRUE(answer.Status() == QD_SUCCESS || answer.Status() == QD_MAIN_PROCESS_ERROR)
        << verb << " answered " << std::hex << answer.Status();
}

class StressHostRounds : public SystemTest
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Slot.IsReady());
        m_Slot.Declare(sys::ScriptedMouse(0x6601, "HOSTKILL-1", {QD_GET_MOUSE_REPORT_RATE, kStalledFunction}),
                       true);
        m_Slot.AddRule(kStalledFunction, testplugin::RULE_STALL);
        ASSERT_READY(m_Folder);
    }

    // The one host that runs now. Every host before it has ended (a killed
    // one is waited for, the others left with their clients), and Wine hands
    // out process ids again, so an id seen before may well name this one.
    DWORD NewHost()
    {
        const DWORD dwHost = m_Hosts.WaitForHost(sys::kStartDeadlineMs);
        EXPECT_NE(dwHost, 0u) << "a new host started";
        return dwHost;
    }

    void Kill(DWORD dwHost) { sys::TerminateProcessId(dwHost); }

    void KillWhileStarting(std::mt19937& random)
    {
        std::vector<sys::ClientProcess*> clients;
        for (size_t i = 0; i < kStartingClients; ++i)
            clients.push_back(&StartClient(m_Folder, {"count", "count"}, true, true));
        for (sys::ClientProcess* pClient : clients)
            pClient->Resume();
        const DWORD dwHost = NewHost();
        if (dwHost == 0) {
            // Say what the clients saw, so that a start that never came can be told apart.
            for (sys::ClientProcess* pClient : clients)
                ADD_FAILURE() << pClient->State() << "\n" << pClient->Output();
            Leave(clients);
            return;
        }
        Sleep(random() % kStartKillMs);
        Kill(dwHost);
        for (sys::ClientProcess* pClient : clients) {
            ExpectServedOrGone(*pClient, "count", sys::kStartDeadlineMs);
            ExpectServedOrGone(*pClient, "count", sys::kAnswerDeadlineMs);
        }
        Leave(clients);
    }

    void KillInRequest()
    {
        sys::ClientProcess& client = StartClient(m_Folder, {kFindMouse, kStalledRequest, "count"}, true);
        ASSERT_EQ(NextAnswer(client, "find-model", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
        ASSERT_TRUE(m_Slot.WaitStalled(1, sys::kAnswerDeadlineMs));
        Kill(NewHost());
        EXPECT_EQ(NextAnswer(client, "set").Status(), QD_MAIN_PROCESS_ERROR);
        EXPECT_EQ(NextAnswer(client, "count").Status(), QD_MAIN_PROCESS_ERROR);
        // The dead host's stalled request ended with it.
        m_Slot.Script().lStalled = 0;
        Leave({&client});
    }

    void KillWhenIdle()
    {
        sys::ClientProcess& client = StartClient(m_Folder, {"count"}, true);
        ASSERT_EQ(NextAnswer(client, "count", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
        Kill(NewHost());
        client.Send("count");
        EXPECT_EQ(NextAnswer(client, "count").Status(), QD_MAIN_PROCESS_ERROR);
        Leave({&client});
    }

    // The clients leave in order, and whatever host is left goes with them.
    void Leave(const std::vector<sys::ClientProcess*>& clients)
    {
        for (sys::ClientProcess* pClient : clients)
            pClient->Send("exit 0");
        for (sys::ClientProcess* pClient : clients)
            EXPECT_EQ(pClient->WaitExit(sys::kAnswerDeadlineMs), 0u) << pClient->Output();
        EXPECT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs));
    }

    // A newcomer gets a host of its own that serves it.
    void ExpectNewHostServes()
    {
        sys::ClientProcess& client =
            StartClient(m_Folder, {"count", kFindMouse, sys::Command("get", QD_GET_MOUSE_REPORT_RATE)}, true);
        const sys::Answer count = NextAnswer(client, "count", sys::kStartDeadlineMs);
        EXPECT_EQ(count.Status(), QD_SUCCESS);
        EXPECT_EQ(count.Number("count"), 1u);
        EXPECT_EQ(NextAnswer(client, "find-model").Status(), QD_SUCCESS);
        EXPECT_EQ(NextAnswer(client, "get").Status(), QD_SUCCESS);
        EXPECT_NE(NewHost(), 0u);
        Leave({&client});
    }

    sys::ScriptedSlot m_Slot{"HidMouse"};
    sys::InstallFolder m_Folder{{.bScripted = true}};
};

TEST_F(StressHostRounds, AHostKilledAtAnyMomentHangsNobodyAndTheNextClientGetsANewOne)
{
    std::mt19937 random(sys::TestSeed());
    int aMoments[MOMENT_COUNT] = {};
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        const auto moment = static_cast<tMoment>(random() % MOMENT_COUNT);
        ++aMoments[moment];
        SCOPED_TRACE("round " + std::to_string(round) + ", moment " + std::to_string(moment));
        switch (moment) {
        case MOMENT_START:
            KillWhileStarting(random);
            break;
        case MOMENT_REQUEST:
            m_Slot.HoldStalled();
            KillInRequest();
            break;
        case MOMENT_IDLE:
            KillWhenIdle();
            break;
        case MOMENT_COUNT:
            break;
        }
        ExpectNewHostServes();
    }
    printf("host kills: %d while starting, %d in a request, %d when idle\n", aMoments[MOMENT_START],
           aMoments[MOMENT_REQUEST], aMoments[MOMENT_IDLE]);
}

} // namespace
