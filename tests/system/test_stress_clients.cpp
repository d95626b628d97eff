// As many clients as the client list holds: all start at once and each gets
// its own answers; one more gets a clean failure, and a process started once
// a record is free works.
#include "SystemFixture.h"

#include <algorithm>
#include <random>

namespace {

using StressClients = SystemTest;

// The records of the client list; the host holds one of them.
constexpr size_t kClientRecords = 32;
constexpr size_t kClients = kClientRecords - 1;
constexpr int kWritesPerClient = 3;
constexpr uint32_t kLargestBlock = 1024;
const std::string kFindMouse = sys::Command("find-model", sys::kScriptedMouseModel);

bool AllAttached(size_t count)
{
    const std::vector<sys::ClientRecord> records = sys::ClientRecords();
    return records.size() == count
           && std::none_of(records.begin(), records.end(),
                           [](const sys::ClientRecord& r) { return r.bNewClient || r.bUnloading; });
}

// A client's requests: blocks of its own sizes with its own seed, so that
// an answer meant for another client cannot pass for its own.
std::vector<std::string> OwnRequests(uint8_t seed, std::mt19937& random)
{
    std::vector<std::string> commands = {kFindMouse};
    for (int i = 0; i < kWritesPerClient; ++i)
        commands.push_back(sys::Command("write", 8 + 4 * (random() % (kLargestBlock / 4)), seed));
    return commands;
}

void ExpectOwnAnswers(sys::ClientProcess& client, DWORD dwFirstDeadlineMs)
{
    EXPECT_EQ(NextAnswer(client, "find-model", dwFirstDeadlineMs).Status(), QD_SUCCESS);
    for (int i = 0; i < kWritesPerClient; ++i) {
        const sys::Answer write = NextAnswer(client, "write");
        EXPECT_EQ(write.Status(), QD_SUCCESS);
        EXPECT_EQ(write.Number("echoed"), 1u) << "client " << client.ProcessId() << " got its own block back";
    }
}

TEST_F(StressClients, AFullClientListServesEveryClientAndRefusesOneMoreCleanly)
{
    std::mt19937 random(sys::TestSeed());
    sys::ScriptedSlot slot("HidMouse");
    ASSERT_TRUE(slot.IsReady());
    slot.Declare(sys::ScriptedMouse(0x6401, "MANY-0001", {QD_DEVICE_WRITE}), true);
    slot.AddRule(QD_DEVICE_WRITE, testplugin::RULE_ECHO);
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);

    std::vector<sys::ClientProcess*> clients;
    for (size_t i = 0; i < kClients; ++i)
        clients.push_back(&StartClient(folder, OwnRequests(static_cast<uint8_t>(i + 1), random), true, true));
    std::vector<sys::ClientProcess*> order = clients;
    std::shuffle(order.begin(), order.end(), random);
    for (sys::ClientProcess* pClient : order)
        pClient->Resume();
    for (sys::ClientProcess* pClient : clients)
        ExpectOwnAnswers(*pClient, sys::kStartDeadlineMs);
    EXPECT_EQ(m_Hosts.Seen().size(), 1u);
    ASSERT_TRUE(sys::WaitUntil([] { return AllAttached(kClientRecords); }, sys::kAnswerDeadlineMs))
        << "every record is taken by an attached process";

    // One more finds no record: its calls fail, and it ends in order.
    sys::ClientProcess& refused = StartClient(folder, {"count", "count"});
    EXPECT_EQ(NextAnswer(refused, "count", sys::kStartDeadlineMs).Status(), QD_INTERNAL_ERROR);
    EXPECT_EQ(NextAnswer(refused, "count").Status(), QD_INTERNAL_ERROR);
    EXPECT_EQ(refused.WaitExit(sys::kAnswerDeadlineMs), 0u);
    clients[0]->Send("count");
    EXPECT_EQ(NextAnswer(*clients[0], "count").Status(), QD_SUCCESS) << "the others are still served";

    // A record freed is a record for the next process.
    sys::ClientProcess& leaving = *clients[std::uniform_int_distribution<size_t>(0, kClients - 1)(random)];
    leaving.Send("exit 0");
    ASSERT_EQ(leaving.WaitExit(sys::kAnswerDeadlineMs), 0u);
    ASSERT_TRUE(sys::WaitUntil([] { return AllAttached(kClientRecords - 1); }, sys::kLeaveDeadlineMs));
    sys::ClientProcess& late = StartClient(folder, OwnRequests(0xA0, random), true);
    ExpectOwnAnswers(late, sys::kStartDeadlineMs);

    for (sys::ClientProcess* pClient : clients)
        pClient->Send("exit 0");
    late.Send("exit 0");
    EXPECT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs))
        << "the host leaves after its last client";
    EXPECT_EQ(m_Hosts.Seen().size(), 1u);
}

} // namespace
