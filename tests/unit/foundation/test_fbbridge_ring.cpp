// The viewer's ring on a plain block: placing records, wrapping, dropping
// the oldest, waiting for a busy record, bounding offsets, the pid table.
#include <gtest/gtest.h>

#include "FbRing.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPid = 0x4D2;

struct FakePlatform
{
    static inline uint64_t s_qwCounter = 0;
    static inline std::vector<uint32_t> s_sleeps;
    static inline int s_cYields = 0;

    static uint64_t Counter() { return s_qwCounter += 0x101; }
    static void Sleep(uint32_t dwMs) { s_sleeps.push_back(dwMs); }
    static void Yield() { ++s_cYields; }
};

const tFbWriterHooks kHooks = {kPid, FakePlatform::Counter, FakePlatform::Sleep, FakePlatform::Yield};

class FbRing : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        FbRingInit(m_pShared.get());
        FakePlatform::s_qwCounter = 0;
        FakePlatform::s_sleeps.clear();
        FakePlatform::s_cYields = 0;
    }

    FbWriteResult Write(const std::string& text, char chKind = kFbKindOther)
    {
        return FbRingWrite(m_pShared.get(), chKind, text.c_str(), kHooks);
    }
    tFbRecord Read(uint32_t dwOffset)
    {
        tFbRecord record = {};
        EXPECT_EQ(FbRingReadRecord(m_pShared.get(), dwOffset, &record), FbReadResult::Record) << dwOffset;
        return record;
    }
    // Walks the records from tail: they must tile the ring exactly up to head.
    size_t CountRecordsToHead()
    {
        size_t cRecords = 0;
        for (uint32_t dwAt = m_pShared->dwTail; dwAt != m_pShared->dwHead; ++cRecords) {
            dwAt = (dwAt + Read(dwAt).cbText + kFbRecordOverhead) % kFbRingBytes;
            if (cRecords > kFbRingBytes)
                return 0;
        }
        return cRecords;
    }

    std::unique_ptr<tFbSharedMemory> m_pShared = std::make_unique<tFbSharedMemory>();
};

TEST_F(FbRing, EmptyRingTakesTheFirstRecordAtOffsetZero)
{
    EXPECT_EQ(m_pShared->dwSize, kFbSharedBytes);
    EXPECT_EQ(FbRingFreeBytes(0, 0), kFbRingBytes - kFbRingGap);

    ASSERT_EQ(Write("hello\n", kFbKindError), FbWriteResult::Written);

    EXPECT_EQ(m_pShared->dwHead, 7u + kFbRecordOverhead);
    EXPECT_EQ(m_pShared->dwTail, 0u);
    const tFbRecord record = Read(0);
    EXPECT_EQ(record.cbText, 7u);
    EXPECT_EQ(record.chKind, kFbKindError);
    EXPECT_EQ(record.dwProcessId, kPid);
    EXPECT_EQ(record.dwSequence, 1u);
    EXPECT_EQ(record.qwCounter, 0x101u);
    EXPECT_EQ(record.bCheck, 0x01);
    EXPECT_STREQ(record.szText, "hello\n");
    EXPECT_TRUE(FakePlatform::s_sleeps.empty());
}

TEST_F(FbRing, LongLineIsCutTo249Characters)
{
    ASSERT_EQ(Write(std::string(600, 'y')), FbWriteResult::Written);

    const tFbRecord record = Read(0);
    EXPECT_EQ(record.cbText, kFbMaxTextBytes);
    EXPECT_EQ(std::string(record.szText), std::string(249, 'y'));
    EXPECT_EQ(m_pShared->dwHead, kFbMaxTextBytes + kFbRecordOverhead);
}

TEST_F(FbRing, RecordNearTheEndWrapsToTheStart)
{
    m_pShared->dwHead = m_pShared->dwTail = kFbRingBytes - 10;
    ASSERT_EQ(Write("wrapping text\n"), FbWriteResult::Written);

    const uint32_t cbRecord = 15 + kFbRecordOverhead;
    EXPECT_EQ(m_pShared->dwHead, cbRecord - 10);
    EXPECT_STREQ(Read(kFbRingBytes - 10).szText, "wrapping text\n");
    // The text starts at record offset 18, that is 8 bytes into the ring.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_pShared->abRing) + 8, 14), "wrapping text\n");
}

TEST_F(FbRing, FullRingDropsTheOldestRecordsAndCountsThemByKind)
{
    const std::string text(249, 'z');
    const char kinds[] = {kFbKindError, kFbKindWarning, kFbKindError, kFbKindOther};
    const uint32_t cbRecord = kFbMaxTextBytes + kFbRecordOverhead;
    const uint32_t cFit = (kFbRingBytes - kFbRingGap) / cbRecord;
    const uint32_t cWritten = cFit + 4;
    for (uint32_t i = 0; i < cWritten; ++i)
        ASSERT_EQ(Write(text, i < 4 ? kinds[i] : kFbKindOther), FbWriteResult::Written) << i;

    EXPECT_EQ(m_pShared->dwDroppedError, 2u);
    EXPECT_EQ(m_pShared->dwDroppedWarning, 1u);
    EXPECT_EQ(m_pShared->dwDroppedOther, 1u);
    EXPECT_EQ(m_pShared->dwTail, 4 * cbRecord) << "tail moved past exactly the dropped records";
    EXPECT_EQ(Read(m_pShared->dwTail).dwSequence, 5u);
    EXPECT_EQ(CountRecordsToHead(), cFit);
    EXPECT_GE(FbRingFreeBytes(m_pShared->dwHead, m_pShared->dwTail), 0);
}

TEST_F(FbRing, BusyRecordAtTailStopsTheRingAfter56Attempts)
{
    m_pShared->dwTail = 0;
    m_pShared->dwHead = kFbRingBytes - 10;
    m_pShared->abRing[0] = 0; // still being written
    m_pShared->abRing[1] = kFbKindOther;

    EXPECT_EQ(Write("blocked\n"), FbWriteResult::Stopped);

    EXPECT_EQ(m_pShared->dwStop, 1u);
    EXPECT_EQ(FakePlatform::s_sleeps, std::vector<uint32_t>(57, 30)) << "attempts 0 to 56 each wait 30 ms";
    EXPECT_EQ(FakePlatform::s_cYields, 46) << "attempts 11 to 56 yield first";
    EXPECT_EQ(m_pShared->dwHead, kFbRingBytes - 10);
    EXPECT_EQ(m_pShared->dwSequence, 0u);

    FakePlatform::s_sleeps.clear();
    EXPECT_EQ(Write("later\n"), FbWriteResult::Stopped);
    EXPECT_TRUE(FakePlatform::s_sleeps.empty()) << "a stopped ring is skipped at once";
}

TEST_F(FbRing, OffsetsOutsideTheRingDropTheLine)
{
    struct Case
    {
        uint32_t dwHead;
        uint32_t dwTail;
    };
    const Case cases[] = {
        {kFbRingBytes, 0},
        {0, kFbRingBytes},
        {150000, 160000}, // their difference looks like free space
        {0xFFFFFFF0, 0xFFFFFFF8},
        {100, 101}, // inside the three-byte gap
        {100, 102},
    };
    for (const Case& c : cases) {
        FbRingInit(m_pShared.get());
        m_pShared->dwHead = c.dwHead;
        m_pShared->dwTail = c.dwTail;

        EXPECT_EQ(Write("dropped\n"), FbWriteResult::Corrupt) << c.dwHead << " " << c.dwTail;
        EXPECT_EQ(m_pShared->dwHead, c.dwHead);
        EXPECT_EQ(m_pShared->dwTail, c.dwTail);
        EXPECT_EQ(m_pShared->dwSequence, 0u);
    }
}

TEST_F(FbRing, ReadingBoundsEveryRecord)
{
    ASSERT_EQ(Write("good\n"), FbWriteResult::Written);
    tFbRecord record = {};
    EXPECT_EQ(FbRingReadRecord(m_pShared.get(), kFbRingBytes, &record), FbReadResult::Corrupt);

    struct Case
    {
        uint32_t dwOffset;
        uint8_t bValue;
        FbReadResult expected;
    };
    const Case cases[] = {
        {0, 0, FbReadResult::Busy},                      // length byte 0
        {0, 251, FbReadResult::Corrupt},                 // longer than a record's text
        {1, 'x', FbReadResult::Corrupt},                 // unknown kind
        {FB_RECORD_TEXT + 5, 'q', FbReadResult::Corrupt} // text without its terminator
    };
    for (const Case& c : cases) {
        FbRingInit(m_pShared.get());
        ASSERT_EQ(Write("good\n"), FbWriteResult::Written);
        m_pShared->abRing[c.dwOffset] = c.bValue;
        EXPECT_EQ(FbRingReadRecord(m_pShared.get(), 0, &record), c.expected) << c.dwOffset;
    }
}

TEST_F(FbRing, StartingViewerGetsOneShortWait)
{
    m_pShared->dwLaunching = 1;
    ASSERT_EQ(Write("one\n"), FbWriteResult::Written);
    m_pShared->dwViewerAttached = 1;
    ASSERT_EQ(Write("two\n"), FbWriteResult::Written);
    EXPECT_EQ(FakePlatform::s_sleeps, std::vector<uint32_t>{10});
}

TEST_F(FbRing, PidTableTakesFreeSlotsThenTheLast)
{
    EXPECT_EQ(FbRingSavePid(m_pShared.get(), 100), FbPidResult::Saved);
    EXPECT_EQ(FbRingSavePid(m_pShared.get(), 100), FbPidResult::AlreadyThere);
    for (uint32_t dwPid = 101; dwPid < 100 + kFbPidSlots; ++dwPid)
        EXPECT_EQ(FbRingSavePid(m_pShared.get(), dwPid), FbPidResult::Saved);
    EXPECT_EQ(FbRingSavePid(m_pShared.get(), 555), FbPidResult::ClobberedLast);

    EXPECT_EQ(m_pShared->adwProcessIds[0], 100u);
    EXPECT_EQ(m_pShared->adwProcessIds[8], 108u);
    EXPECT_EQ(m_pShared->adwProcessIds[9], 555u);
}

// Writers that race for the ring keep its records whole: every record from
// tail to head reads back, each line is there, counted dropped or (when its
// writer kept losing the race) dropped by its writer, and the ring stays open.
// A writer held up by a record that another one is still filling waits four
// times as long as in the library (30 ms per attempt): a writer that is
// preempted while filling would otherwise stop the ring for all on a loaded
// machine, which is what the ring does, by design, only for a record that
// stays uncommitted. This test is about whole records, not that policy.
TEST_F(FbRing, ConcurrentWritersKeepTheRingWhole)
{
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 3000;
    constexpr uint32_t kLoadAllowance = 4;
    static std::atomic<uint64_t> s_counter{0};
    const tFbWriterHooks hooks = {
        kPid, [] { return s_counter.fetch_add(1) + 1; },
        [](uint32_t dwMs) { std::this_thread::sleep_for(std::chrono::milliseconds(dwMs * kLoadAllowance)); },
        [] { std::this_thread::yield(); }};
    std::atomic<uint32_t> cContended{0};
    std::vector<std::thread> writers;
    writers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([this, t, &hooks, &cContended] {
            for (int i = 0; i < kLinesPerThread; ++i) {
                const std::string text(static_cast<size_t>((i * 7 + t * 13) % 300),
                                       static_cast<char>('a' + t));
                const FbWriteResult result = FbRingWrite(m_pShared.get(), kFbKindOther, text.c_str(), hooks);
                if (result == FbWriteResult::Contended)
                    ++cContended;
                else
                    EXPECT_EQ(result, FbWriteResult::Written);
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();

    std::set<uint32_t> sequences;
    for (uint32_t dwAt = m_pShared->dwTail; dwAt != m_pShared->dwHead;) {
        tFbRecord record = {};
        ASSERT_EQ(FbRingReadRecord(m_pShared.get(), dwAt, &record), FbReadResult::Record) << dwAt;
        const std::string text(record.szText);
        EXPECT_EQ(text.find_first_not_of(text.empty() ? 'a' : text[0]), std::string::npos)
            << "one writer's text";
        EXPECT_TRUE(sequences.insert(record.dwSequence).second);
        dwAt = (dwAt + record.cbText + kFbRecordOverhead) % kFbRingBytes;
    }
    const uint32_t cLines = kThreads * kLinesPerThread;
    EXPECT_EQ(m_pShared->dwSequence + cContended, cLines);
    EXPECT_EQ(sequences.size() + m_pShared->dwDroppedOther + cContended, cLines);
    EXPECT_EQ(m_pShared->dwStop, 0u);
}

TEST_F(FbRing, KindFollowsTheLevelBits)
{
    EXPECT_EQ(FbRecordKind(0x08000000), kFbKindError);
    EXPECT_EQ(FbRecordKind(0x08000004), kFbKindError);
    EXPECT_EQ(FbRecordKind(0x04000000), kFbKindWarning);
    EXPECT_EQ(FbRecordKind(0x20000000), kFbKindOther);
    EXPECT_EQ(FbRecordKind(0x4), kFbKindOther);
}

} // namespace
