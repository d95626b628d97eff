// The writer of the notification pipes: records of several threads reach a
// client whole and numbered in stream order, a client that stalls loses no
// more than the records it could not take and then gets whole records
// again, and a delivery the main process waits for has its completion
// event named for the record and the client.
#include "test_dispatch_fixture.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "DispatchInternal.h"

using namespace dispatchtest;

namespace {

constexpr uint32_t kCallback = QD_EVENT_FLAG_CALLBACK;

// Extra bytes that tell from their own header whether they arrived intact.
std::vector<uint8_t> Pattern(uint64_t ulTag, size_t cb)
{
    std::vector<uint8_t> bytes(cb);
    for (size_t i = 0; i < cb; ++i)
        bytes[i] = static_cast<uint8_t>(ulTag * 31 + i);
    return bytes;
}

void ExpectIntact(const Received& record, size_t cbExtra)
{
    EXPECT_EQ(record.header.ulSize, sizeof(tNotifyMessage) + cbExtra);
    EXPECT_EQ(record.header.ulExtraSize, cbExtra);
    EXPECT_EQ(record.extra, Pattern(record.header.EventData.dwParam, cbExtra))
        << "record " << record.header.ulSequence << " mixed with another";
}

void ExpectSequencesFrom(const std::vector<Received>& records, uint32_t ulFirst)
{
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].header.ulSequence, ulFirst + i);
}

uint32_t Sequence(TestClient& client)
{
    return __atomic_load_n(&client.Share().ulNotifySequence, __ATOMIC_ACQUIRE);
}

class DispatchPipe : public DispatchFixture
{
};

TEST_F(DispatchPipe, RecordsOfSeveralThreadsArriveWholeAndNumberedInStreamOrder)
{
    constexpr int kThreads = 4;
    constexpr int kEventsPerThread = 25;
    constexpr size_t kExtraBytes = 3000; // most of the pipe's buffer: writes overlap
    TestClient& client = AddClient();
    std::vector<tDevice*> mice;
    for (int i = 0; i < kThreads; ++i) {
        mice.push_back(Mouse());
        RegisterFor(mice.back(), client, kCallback, i);
    }
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEventsPerThread; ++i) {
                const uint64_t ulTag = static_cast<uint64_t>(t) * 1000 + static_cast<uint64_t>(i);
                std::vector<uint8_t> extra = Pattern(ulTag, kExtraBytes);
                Dispatch(mice[static_cast<size_t>(t)], ulTag, extra.data(),
                         static_cast<uint32_t>(extra.size()));
            }
            --running;
        });
    }
    std::vector<uint8_t> stream;
    const ULONGLONG ullEnd = GetTickCount64() + kDeadlineMs;
    // Every sequence number given out belongs to a record that reaches the
    // pipe, late ones included.
    while (GetTickCount64() < ullEnd) {
        const bool bDone = running == 0;
        const std::vector<uint8_t> bytes = client.Read(1 << 16, 20);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        if (bDone && stream.size() >= Sequence(client) * (sizeof(tNotifyMessage) + kExtraBytes))
            break;
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<Received> records = TestClient::Split(stream);
    ASSERT_GT(records.size(), 0u);
    EXPECT_EQ(records.size(), Sequence(client));
    ExpectSequencesFrom(records, 0);
    for (const Received& record : records)
        ExpectIntact(record, kExtraBytes);
}

TEST_F(DispatchPipe, AStalledClientLosesOnlyWhatItCouldNotTakeAndThenGetsWholeRecords)
{
    constexpr size_t kExtraBytes = 1000;
    tDevice* pMouse = Mouse();
    TestClient& client = AddClient();
    RegisterFor(pMouse, client, kCallback, 1);
    auto dispatch = [&](uint64_t ulTag) {
        std::vector<uint8_t> extra = Pattern(ulTag, kExtraBytes);
        Dispatch(pMouse, ulTag, extra.data(), static_cast<uint32_t>(extra.size()));
    };
    // The client reads nothing: the pipe fills and a write times out.
    uint64_t ulTag = 0;
    while (!client.Record()->bPipeWriteTimedOut && ulTag < 64)
        dispatch(ulTag++);
    ASSERT_TRUE(client.Record()->bPipeWriteTimedOut) << "the pipe never filled";
    const uint32_t ulStalledAt = Sequence(client);

    // While the timed-out record waits for the client, nothing may follow it.
    for (int i = 0; i < 3; ++i)
        dispatch(100 + i);
    EXPECT_EQ(Sequence(client), ulStalledAt);

    // The client recovers: it gets every record that had a number, the one
    // that timed out too, each whole.
    std::vector<Received> records = client.ReadRecords(ulStalledAt);
    ASSERT_EQ(records.size(), ulStalledAt);
    ExpectSequencesFrom(records, 0);
    for (const Received& record : records)
        ExpectIntact(record, kExtraBytes);

    dispatch(200);
    EXPECT_FALSE(client.Record()->bPipeWriteTimedOut);
    records = client.ReadRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].header.ulSequence, ulStalledAt);
    EXPECT_EQ(records[0].header.EventData.dwParam, 200u);
    ExpectIntact(records[0], kExtraBytes);
}

// ---- the completion of a delivery --------------------------------------------------------------

std::string CompletionName(uint32_t ulSequence, QD_POSITION ClientPos)
{
    char szName[MAX_PATH];
    std::snprintf(szName, sizeof(szName), "QD_ZARN_EVENT_%X_%X", ulSequence,
                  static_cast<unsigned>(ClientPos));
    return szName;
}

TEST_F(DispatchPipe, TheCompletionEventIsMadeBeforeTheRecordAndNamedForItAndTheClient)
{
    tDevice* pMouse = Mouse();
    TestClient& client = AddClient();
    RegisterFor(pMouse, client, kCallback | QD_EVENT_FLAG_WAIT_COMPLETION, 1);
    const SWEvent registration = ButtonEvent(pMouse)->pSWEventList->pHead->Event;
    for (int i = 0; i < 2; ++i) { // the second record has the next name
        tWriteOutcome outcome = DispatchWriteRecord(client.Record(), registration, 5, nullptr, 0, true);
        ASSERT_TRUE(outcome.bWritten);
        ASSERT_TRUE(outcome.completion.IsValid());
        const std::vector<Received> records = client.ReadRecords(1);
        ASSERT_EQ(records.size(), 1u);
        const std::string name = CompletionName(records[0].header.ulSequence, client.Pos());
        UniqueHandle opened(OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str()));
        ASSERT_TRUE(opened.IsValid()) << name;
        EXPECT_EQ(WaitForSingleObject(outcome.completion.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
        SetEvent(opened.Get());
        EXPECT_EQ(WaitForSingleObject(outcome.completion.Get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    }
}

TEST_F(DispatchPipe, AClientThatNeverConfirmsIsNotWaitedForLongerThanTheBound)
{
    tDevice* pMouse = Mouse();
    TestClient& client = AddClient();
    RegisterFor(pMouse, client, kCallback | QD_EVENT_FLAG_WAIT_COMPLETION, 1);
    EXPECT_FALSE(Dispatch(pMouse));
    const std::vector<Received> records = client.ReadRecords(1);
    ASSERT_EQ(records.size(), 1u);
    // The dispatch has given up waiting and let its event go.
    UniqueHandle opened(OpenEventA(EVENT_MODIFY_STATE, FALSE,
                                   CompletionName(records[0].header.ulSequence, client.Pos()).c_str()));
    EXPECT_FALSE(opened.IsValid());
}

} // namespace
