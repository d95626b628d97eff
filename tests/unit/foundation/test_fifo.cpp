// Ring FIFO inside a page-file mapping, as the request FIFO of the main
// shared memory: producers and consumers follow the library's wake-up rule
// (take until 0, then sleep; wake the consumer when an add answers 1).
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "FifoMgr.h"
#include "Guards.h"
#include "Timeouts.h"
#include "test_handle_checks.h"
#include "test_list_block.h"

namespace {

using testblock::SharedBlock;

// The size of a request entry.
struct Element
{
    DWORD dwSequence;
    DWORD dwCheck;
    BYTE abPayload[40];
};
static_assert(sizeof(Element) == 48);

constexpr ULONG kRequestSlots = 128;
constexpr BYTE kUntouched = 0xCD;

struct FifoBlock
{
    shareHeader Header;
    BYTE abReserved[56];
    tFifo Fifo;
    BYTE Storage[kRequestSlots * sizeof(Element)];
    BYTE Guard[64]; // right after the storage: never written
};

Element MakeElement(DWORD dwSequence)
{
    Element element{};
    element.dwSequence = dwSequence;
    element.dwCheck = ~dwSequence;
    memset(element.abPayload, static_cast<int>(dwSequence & 0xFF), sizeof(element.abPayload));
    return element;
}

Element Untouched()
{
    Element element;
    memset(&element, kUntouched, sizeof(element));
    return element;
}

bool IsUntouched(const Element& element)
{
    const Element blank = Untouched();
    return memcmp(&element, &blank, sizeof(element)) == 0;
}

class FifoTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(m_block.Base(), nullptr);
        ASSERT_TRUE(m_mutex.IsValid());
        memset(b->Guard, kUntouched, sizeof(b->Guard));
        Init(kRequestSlots);
    }

    void Init(ULONG ulSlots)
    {
        FifoInit(b, &b->Fifo, b->Storage, ulSlots * sizeof(Element), sizeof(Element));
    }

    LONG Add(DWORD dwSequence)
    {
        const Element element = MakeElement(dwSequence);
        return FifoAdd(b, &b->Fifo, &element, m_mutex.Get());
    }

    // Takes one element; its sequence is checked against the expected one.
    LONG Take(DWORD dwExpected)
    {
        Element element = Untouched();
        const LONG lCount = FifoGet(b, &b->Fifo, &element, m_mutex.Get());
        if (lCount > 0) {
            EXPECT_EQ(element.dwSequence, dwExpected);
            EXPECT_EQ(element.dwCheck, ~dwExpected);
        } else {
            EXPECT_TRUE(IsUntouched(element)) << "nothing taken, nothing copied";
        }
        return lCount;
    }

    bool GuardIntact() const
    {
        for (BYTE each : b->Guard) {
            if (each != kUntouched)
                return false;
        }
        return true;
    }

    SharedBlock m_block{sizeof(FifoBlock)};
    FifoBlock* b = m_block.At<FifoBlock>(0);
    UniqueHandle m_mutex{CreateMutexA(nullptr, FALSE, nullptr)};
};

TEST_F(FifoTest, HoldsOneLessThanItsSlotsAndServesInOrder)
{
    EXPECT_EQ(b->Fifo.ulFifoSize, kRequestSlots);
    for (DWORD i = 1; i < kRequestSlots; i++)
        ASSERT_EQ(Add(i), static_cast<LONG>(i));
    const tFifo full = b->Fifo;
    EXPECT_EQ(Add(999), -1);
    EXPECT_EQ(memcmp(&full, &b->Fifo, sizeof(tFifo)), 0) << "a refused add changes nothing";
    EXPECT_EQ(FifoCount(&b->Fifo), static_cast<LONG>(kRequestSlots - 1));

    for (DWORD i = 1; i < kRequestSlots; i++)
        ASSERT_EQ(Take(i), static_cast<LONG>(kRequestSlots - i));
    EXPECT_EQ(Take(0), 0);
    EXPECT_EQ(FifoCount(&b->Fifo), 0);
    EXPECT_TRUE(GuardIntact());
}

TEST_F(FifoTest, CountsAndOrderHoldAcrossTheEndOfTheStorage)
{
    constexpr ULONG kSlots = 4;
    Init(kSlots);
    std::deque<DWORD> model;
    DWORD dwNext = 1;
    bool bSawInBehindOut = false;
    // Two adds and one take per round, draining when full: the indices
    // wrap many times, with In behind Out in between.
    for (int round = 0; round < 40; round++) {
        for (int i = 0; i < 2; i++) {
            const bool bRoom = model.size() < kSlots - 1;
            const LONG lResult = Add(dwNext);
            ASSERT_EQ(lResult, bRoom ? static_cast<LONG>(model.size() + 1) : -1);
            if (bRoom)
                model.push_back(dwNext++);
        }
        bSawInBehindOut |= b->Fifo.In < b->Fifo.Out;
        ASSERT_EQ(FifoCount(&b->Fifo), static_cast<LONG>(model.size()));
        const size_t takes = model.size() == kSlots - 1 ? model.size() : 1;
        for (size_t i = 0; i < takes; i++) {
            ASSERT_EQ(Take(model.front()), static_cast<LONG>(model.size()));
            model.pop_front();
        }
    }
    EXPECT_TRUE(bSawInBehindOut);
    EXPECT_TRUE(GuardIntact());
}

TEST_F(FifoTest, RefusesWithoutAMutexOrWithUnsoundWords)
{
    const Element element = MakeElement(7);
    EXPECT_EQ(FifoAdd(b, &b->Fifo, &element, nullptr), -1);
    EXPECT_EQ(FifoCount(&b->Fifo), 0);

    // Taking without a mutex works, unguarded.
    ASSERT_EQ(Add(7), 1);
    Element taken = Untouched();
    EXPECT_EQ(FifoGet(b, &b->Fifo, &taken, nullptr), 1);
    EXPECT_EQ(taken.dwSequence, 7u);

    struct Case
    {
        const char* what;
        void (*spoil)(FifoBlock* b);
    };
    const Case cases[] = {
        {"In beyond the ring", [](FifoBlock* b) { b->Fifo.In = kRequestSlots + 5; }},
        {"Out beyond the ring", [](FifoBlock* b) { b->Fifo.Out = 0xFFFFFFFFu; }},
        {"more slots than storage", [](FifoBlock* b) { b->Fifo.ulFifoSize = kRequestSlots + 1; }},
        {"no element size", [](FifoBlock* b) { FifoInit(b, &b->Fifo, b->Storage, sizeof(b->Storage), 0); }},
        {"storage outside the block",
         [](FifoBlock* b) {
             static BYTE s_outside[4 * sizeof(Element)];
             FifoInit(b, &b->Fifo, s_outside, sizeof(s_outside), sizeof(Element));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Init(kRequestSlots);
        ASSERT_EQ(Add(1), 1);
        c.spoil(b);
        EXPECT_EQ(Add(2), -1);
        EXPECT_EQ(Take(0), 0);
        EXPECT_TRUE(GuardIntact());
    }
}

TEST_F(FifoTest, TakeThatCannotLockLeavesTheQueueToTheNextWakeUp)
{
    // With room left the next add wakes the consumer; with every slot taken
    // no add can succeed, so the refusal must wake it, or it sleeps for good.
    struct Case
    {
        const char* what;
        DWORD dwQueued;
        LONG lNextAdd;
    };
    const Case cases[] = {
        {"room left", 2, 1},
        {"full", kRequestSlots - 1, -1},
    };
    UniqueHandle wake(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    // The producer's side of the wake-up rule.
    const auto produce = [&](DWORD dwSequence) {
        const LONG lResult = Add(dwSequence);
        if (FifoAddWakesConsumer(lResult))
            SetEvent(wake.Get());
        return lResult;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Init(kRequestSlots);
        ResetEvent(wake.Get());
        for (DWORD i = 1; i <= c.dwQueued; i++)
            ASSERT_GT(produce(i), 0);
        ASSERT_EQ(WaitForSingleObject(wake.Get(), 0), WAIT_OBJECT_0) << "the first add woke the consumer";
        {
            MutexHolder holder(m_mutex.Get());
            ASSERT_TRUE(holder.IsHeld());
            EXPECT_EQ(Take(0), 0) << "the consumer takes nothing and goes back to sleep";
            EXPECT_EQ(FifoCount(&b->Fifo), static_cast<LONG>(c.dwQueued));
        }
        EXPECT_EQ(produce(c.dwQueued + 1), c.lNextAdd);
        EXPECT_EQ(produce(c.dwQueued + 2), c.lNextAdd);
        ASSERT_EQ(WaitForSingleObject(wake.Get(), 0), WAIT_OBJECT_0) << "the sleeping consumer is woken";

        const DWORD dwServed = c.lNextAdd > 0 ? c.dwQueued + 2 : c.dwQueued;
        for (DWORD i = 1; i <= dwServed; i++)
            ASSERT_EQ(Take(i), static_cast<LONG>(dwServed + 1 - i));
        EXPECT_EQ(Take(0), 0);
        // Caught up: the ordinary rule again.
        EXPECT_EQ(produce(100), 1);
        EXPECT_EQ(produce(101), 2);
    }
}

constexpr DWORD kCrossProcessElements = 300;
constexpr ULONG kCrossProcessSlots = 8;

struct CrossProcessNames
{
    std::string block;
    std::string mutex;
    std::string wake;
};

CrossProcessNames NamesFor(const std::string& block)
{
    return {block, block + "-mutex", block + "-wake"};
}

TEST(FifoCrossProcess, ElementsCrossFromAProducerProcessOnceAndInOrder)
{
    const CrossProcessNames names = NamesFor(testblock::UniqueName("fifo"));
    SharedBlock block(sizeof(FifoBlock), names.block.c_str());
    ASSERT_NE(block.Base(), nullptr);
    FifoBlock* b = block.At<FifoBlock>(0);
    FifoInit(b, &b->Fifo, b->Storage, kCrossProcessSlots * sizeof(Element), sizeof(Element));
    UniqueHandle mutex(CreateMutexA(nullptr, FALSE, names.mutex.c_str()));
    UniqueHandle wake(CreateEventA(nullptr, FALSE, FALSE, names.wake.c_str()));
    ASSERT_TRUE(mutex.IsValid());
    ASSERT_TRUE(wake.IsValid());

    testblock::ChildProcess producer("FifoCrossProcess.DISABLED_Producer", names.block);
    ASSERT_TRUE(producer.Started());
    DWORD dwExpected = 1;
    while (dwExpected <= kCrossProcessElements) {
        ASSERT_EQ(WaitForSingleObject(wake.Get(), testblock::kDeadlineMs), WAIT_OBJECT_0)
            << "woken for element " << dwExpected;
        Element element{};
        while (FifoGet(b, &b->Fifo, &element, mutex.Get()) > 0) {
            ASSERT_EQ(element.dwSequence, dwExpected);
            ASSERT_EQ(element.dwCheck, ~dwExpected);
            dwExpected++;
        }
    }
    EXPECT_EQ(producer.Wait(), 0);
    EXPECT_EQ(FifoCount(&b->Fifo), 0);
}

TEST(FifoCrossProcess, DISABLED_Producer)
{
    if (!testblock::IsChild())
        GTEST_SKIP() << "runs only as the second process of another test";
    const CrossProcessNames names = NamesFor(testblock::ChildBlockName());
    SharedBlock block = SharedBlock::Open(names.block.c_str());
    UniqueHandle mutex(OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, names.mutex.c_str()));
    UniqueHandle wake(OpenEventA(EVENT_MODIFY_STATE, FALSE, names.wake.c_str()));
    ASSERT_NE(block.Base(), nullptr);
    ASSERT_TRUE(mutex.IsValid());
    ASSERT_TRUE(wake.IsValid());
    FifoBlock* b = block.At<FifoBlock>(0);

    for (DWORD i = 1; i <= kCrossProcessElements; i++) {
        const Element element = MakeElement(i);
        LONG lResult = -1;
        // A full FIFO is waited out: the consumer drains it once woken.
        ASSERT_TRUE(testblock::WaitUntil(
            [&]() { return (lResult = FifoAdd(b, &b->Fifo, &element, mutex.Get())) > 0; }));
        if (lResult == 1)
            SetEvent(wake.Get());
    }
}

} // namespace
