// Work-item lists: queue order, the bound of the FIFO, flushing and clean-up.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Timeouts.h"
#include "WndWorkItems.h"
#include "test_handle_checks.h"
#include "test_trace_support.h"

namespace {

// Generous deadline for conditions that hold within milliseconds when all is
// well; only a fault lets a wait run into it.
constexpr DWORD kDeadlineMs = 20000;

// The module name in the list's assertion lines.
constexpr char kSource[] = ".\\WndMgr";

using testwait::WaitUntil;

// What the routines did, in the order they did it.
struct Journal
{
    std::mutex mutex;
    std::vector<UINT_PTR> entries;
    std::vector<DWORD> threads;

    void Add(UINT_PTR entry)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
        threads.push_back(GetCurrentThreadId());
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.size();
    }
    std::vector<UINT_PTR> Entries()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }
};

Journal* g_pJournal = nullptr;

// Entries of the gate routine, apart from the contexts that Record writes.
constexpr UINT_PTR kGateStarted = 1000;
constexpr UINT_PTR kGateEnded = 1001;
constexpr UINT_PTR kFlushReturned = 1002;
constexpr UINT_PTR kSentinel = 2000;

DWORD WINAPI Record(PVOID Context)
{
    g_pJournal->Add(reinterpret_cast<UINT_PTR>(Context));
    return 0;
}

// The same as Record under another address, for items that differ only by routine.
DWORD WINAPI RecordToo(PVOID Context)
{
    g_pJournal->Add(reinterpret_cast<UINT_PTR>(Context));
    return 0;
}

// Holds the worker until its event (the context) is set.
DWORD WINAPI Gate(PVOID Context)
{
    g_pJournal->Add(kGateStarted);
    WaitForSingleObject(static_cast<HANDLE>(Context), INFINITE);
    g_pJournal->Add(kGateEnded);
    return 0;
}

// True while another thread owns hMutex. Never keeps the mutex itself.
bool IsHeldElsewhere(HANDLE hMutex)
{
    DWORD dwWait = WaitForSingleObject(hMutex, 0);
    if (dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED) {
        ReleaseMutex(hMutex);
        return false;
    }
    return dwWait == WAIT_TIMEOUT;
}

PVOID Ctx(UINT_PTR value)
{
    return reinterpret_cast<PVOID>(value);
}

// A block laid out as the main-process block is: a shareHeader first, then the list.
struct ListBlock
{
    shareHeader header;
    uint8_t abPadding[56];
    tWorkItemList list;
};

// Runs fn on a thread of its own.
class SideThread
{
  public:
    explicit SideThread(std::function<void()> fn) : m_fn(std::move(fn))
    {
        m_hThread = CreateThread(NULL, 0, &SideThread::Run, this, 0, NULL);
    }
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;
    ~SideThread()
    {
        Join();
        CloseHandle(m_hThread);
    }
    bool IsRunning() const { return WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT; }
    bool Join(DWORD dwDeadlineMs = kDeadlineMs)
    {
        return WaitForSingleObject(m_hThread, dwDeadlineMs) == WAIT_OBJECT_0;
    }

  private:
    static DWORD WINAPI Run(PVOID pThis)
    {
        static_cast<SideThread*>(pThis)->m_fn();
        return 0;
    }
    std::function<void()> m_fn;
    HANDLE m_hThread = NULL;
};

class WndWorkItemList : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_pBlock = static_cast<ListBlock*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ListBlock)));
        ASSERT_NE(m_pBlock, nullptr);
        m_pBlock->header.lSize = sizeof(ListBlock);
        g_pJournal = &m_journal;
        m_hGate = CreateEventA(NULL, TRUE, FALSE, NULL);
        ASSERT_TRUE(WndInitWorkItemList(m_pBlock, List()));
    }
    void TearDown() override
    {
        SetEvent(m_hGate);
        if (m_pBlock && m_pBlock->list.hThread)
            WndCleanupWorkItemList(List());
        CloseHandle(m_hGate);
        HeapFree(GetProcessHeap(), 0, m_pBlock);
        g_pJournal = nullptr;
    }

    tWorkItemList* List() { return &m_pBlock->list; }

    // Occupies the worker with the gate item until OpenGate().
    void HoldWorker()
    {
        ASSERT_TRUE(WndQueueWorkItem(List(), Gate, m_hGate));
        ASSERT_TRUE(WaitUntil([&] { return m_journal.Size() == 1; }));
    }
    void OpenGate() { SetEvent(m_hGate); }

    // Waits until everything queued so far has run, by queueing one more item.
    void Drain()
    {
        ASSERT_TRUE(WndQueueWorkItem(List(), Record, Ctx(kSentinel)));
        ASSERT_TRUE(WaitUntil([&] {
            std::vector<UINT_PTR> entries = m_journal.Entries();
            return !entries.empty() && entries.back() == kSentinel;
        }));
    }

    ListBlock* m_pBlock = nullptr;
    Journal m_journal;
    HANDLE m_hGate = NULL;
};

TEST_F(WndWorkItemList, ItemsQueuedWhileTheWorkerIsBusyRunOnceEachInQueueOrder)
{
    HoldWorker();
    for (UINT_PTR i = 1; i <= 20; ++i)
        ASSERT_TRUE(WndQueueWorkItem(List(), Record, Ctx(i)));
    OpenGate();
    Drain();

    std::vector<UINT_PTR> expected = {kGateStarted, kGateEnded};
    for (UINT_PTR i = 1; i <= 20; ++i)
        expected.push_back(i);
    expected.push_back(kSentinel);
    EXPECT_EQ(m_journal.Entries(), expected);
    for (DWORD dwThread : m_journal.threads)
        EXPECT_EQ(dwThread, List()->dwThreadId) << "every item runs on the list's worker";
    EXPECT_TRUE(WaitUntil([&] { return List()->InFlight.WorkItemRoutine == nullptr; })) << "idle worker";
}

TEST_F(WndWorkItemList, AnItemThatFindsTheFifoFullIsLostAndSaysSo)
{
    HoldWorker();
    for (UINT_PTR i = 1; i <= WORK_ITEM_FIFO_SLOTS - 1; ++i)
        ASSERT_TRUE(WndQueueWorkItem(List(), Record, Ctx(i))) << i;
    EXPECT_FALSE(WndQueueWorkItem(List(), Record, Ctx(999)));

    OpenGate();
    const size_t cRun = 2 + (WORK_ITEM_FIFO_SLOTS - 1);
    ASSERT_TRUE(WaitUntil([&] { return m_journal.Size() >= cRun; }));
    Drain();
    std::vector<UINT_PTR> entries = m_journal.Entries();
    EXPECT_EQ(entries.size(), cRun + 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), 999u), 0);
}

TEST_F(WndWorkItemList, AnItemThatCannotTakeTheMutexIsLostAndSaysSo)
{
    // Another thread keeps the list's mutex past the critical-region bound.
    MutexHolder holder(List()->hMutex);
    ASSERT_TRUE(holder.IsHeld());

    EXPECT_FALSE(WndQueueWorkItem(List(), Record, Ctx(1)));
    holder.LetGo();

    Drain();
    EXPECT_EQ(m_journal.Entries(), std::vector<UINT_PTR>{kSentinel});
}

TEST_F(WndWorkItemList, AWorkerThatMissedTheMutexOfAFullListIsWokenByTheNextItem)
{
    // The list fills while the worker runs the gate item; the wake-up that
    // the first item left pending is taken here, so the only one that can
    // come later is the one under test.
    const ULONG cQueued = WORK_ITEM_FIFO_SLOTS - 1;
    HoldWorker();
    for (UINT_PTR i = 1; i <= cQueued; ++i)
        ASSERT_TRUE(WndQueueWorkItem(List(), Record, Ctx(i))) << i;
    ASSERT_EQ(WaitForSingleObject(List()->hEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));

    // Past the gate the worker cannot take the mutex: it takes nothing and
    // goes to sleep with every slot taken.
    MutexHolder holder(List()->hMutex);
    ASSERT_TRUE(holder.IsHeld());
    OpenGate();
    ASSERT_TRUE(WaitUntil([&] { return InterlockedCompareExchange(&List()->Fifo.lTakeMissed, 0, 0) != 0; }));
    holder.LetGo();

    EXPECT_FALSE(WndQueueWorkItem(List(), Record, Ctx(999))) << "the list is still full";
    ASSERT_TRUE(WaitUntil([&] { return m_journal.Size() == 2 + cQueued; }))
        << "the refused item woke the worker";
    Drain();
    std::vector<UINT_PTR> expected = {kGateStarted, kGateEnded};
    for (UINT_PTR i = 1; i <= cQueued; ++i)
        expected.push_back(i);
    expected.push_back(kSentinel);
    EXPECT_EQ(m_journal.Entries(), expected);
}

TEST_F(WndWorkItemList, ANullRoutineIsRefusedAndAClosedListDropsItemsQuietly)
{
    tracetest::ErrorLinesToDebugger errorsToDebugger;
    tracetest::DebugOutputCapture output;
    EXPECT_FALSE(WndQueueWorkItem(List(), NULL, Ctx(1)));
    EXPECT_FALSE(WndInitWorkItemList(NULL, List()));
    EXPECT_TRUE(tracetest::HasAssertionLine(output.Lines(), "WndQueueWorkItem", kSource, "FALSE"));
    EXPECT_TRUE(tracetest::HasAssertionLine(output.Lines(), "WndInitWorkItemList", kSource, "pBase"));

    ASSERT_TRUE(WndCleanupWorkItemList(List()));
    EXPECT_EQ(List()->hThread, nullptr);
    EXPECT_EQ(List()->hEvent, nullptr);
    EXPECT_EQ(List()->hMutex, nullptr);
    EXPECT_EQ(List()->bRun, 0);
    output.Clear();
    EXPECT_TRUE(WndQueueWorkItem(List(), Record, Ctx(1)));
    EXPECT_EQ(m_journal.Size(), 0u);
    EXPECT_EQ(output.Lines(), std::vector<std::string>{}) << "the item is dropped without a message";
}

TEST_F(WndWorkItemList, CleanUpLetsTheRunningItemEndAndDropsTheQueuedOnes)
{
    HoldWorker();
    ASSERT_TRUE(WndQueueWorkItem(List(), Record, Ctx(1)));
    ASSERT_TRUE(WndQueueWorkItem(List(), Record, Ctx(2)));

    std::atomic<BOOL> bStopped{FALSE};
    SideThread cleaner([&] { bStopped = WndCleanupWorkItemList(List()); });
    ASSERT_TRUE(WaitUntil([&] { return std::atomic_ref<BOOL>(List()->bRun).load() == 0; }));
    OpenGate();
    ASSERT_TRUE(cleaner.Join());

    EXPECT_TRUE(bStopped.load());
    EXPECT_EQ(m_journal.Entries(), (std::vector<UINT_PTR>{kGateStarted, kGateEnded}));
    EXPECT_EQ(List()->InFlight.WorkItemRoutine, nullptr);
}

TEST_F(WndWorkItemList, FlushRemovesEveryQueuedCopyAndKeepsTheOthersInOrder)
{
    HoldWorker();
    const UINT_PTR kFlushed = 7;
    ASSERT_TRUE(WndQueueWorkItem(List(), Record, Ctx(kFlushed)));
    ASSERT_TRUE(WndQueueWorkItem(List(), Record, Ctx(1)));
    ASSERT_TRUE(WndQueueWorkItem(List(), Record, Ctx(kFlushed)));
    ASSERT_TRUE(WndQueueWorkItem(List(), RecordToo, Ctx(kFlushed))); // same context, other routine
    ASSERT_TRUE(WndQueueWorkItem(List(), Record, Ctx(2)));
    ASSERT_TRUE(WndQueueWorkItem(List(), Record, Ctx(kFlushed)));

    EXPECT_EQ(WndFlushWorkItem(List(), Record, Ctx(kFlushed), NULL), 3u);
    EXPECT_EQ(WndFlushWorkItem(List(), Record, Ctx(kFlushed), NULL), 0u);

    OpenGate();
    Drain();
    EXPECT_EQ(m_journal.Entries(),
              (std::vector<UINT_PTR>{kGateStarted, kGateEnded, 1, kFlushed, 2, kSentinel}));
}

TEST_F(WndWorkItemList, FlushOfTheRunningItemWaitsUntilItEnds)
{
    HoldWorker();
    SideThread flusher([&] {
        EXPECT_EQ(WndFlushWorkItem(List(), Gate, m_hGate, NULL), 0u);
        m_journal.Add(kFlushReturned);
    });
    // The flush waits holding the list's mutex: once another thread holds it,
    // the flush is in its wait.
    ASSERT_TRUE(WaitUntil([&] { return IsHeldElsewhere(List()->hMutex); }));
    ASSERT_TRUE(flusher.IsRunning());
    OpenGate();
    ASSERT_TRUE(flusher.Join());
    EXPECT_EQ(m_journal.Entries(), (std::vector<UINT_PTR>{kGateStarted, kGateEnded, kFlushReturned}));
}

TEST_F(WndWorkItemList, FlushOfTheRunningItemGivesUpOnItsStopEventOrAfterItsBound)
{
    HoldWorker();
    // A semaphore stands in for the stop event, so that the test sees how
    // often the flush found it signalled: the flush must give up at the first.
    HANDLE hStop = CreateSemaphoreA(NULL, 0, 2, NULL);
    {
        SideThread flusher([&] { WndFlushWorkItem(List(), Gate, m_hGate, hStop); });
        ASSERT_TRUE(WaitUntil([&] { return IsHeldElsewhere(List()->hMutex); }));
        ReleaseSemaphore(hStop, 2, NULL);
        EXPECT_TRUE(flusher.Join());
    }
    EXPECT_EQ(WaitForSingleObject(hStop, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "one signal is left";
    CloseHandle(hStop);

    const DWORD dwBoundMs = kWorkItemFlushPollCount * kWorkItemFlushPollIntervalMs;
    SideThread flusher([&] { WndFlushWorkItem(List(), Gate, m_hGate, NULL); });
    EXPECT_TRUE(flusher.Join(dwBoundMs + kDeadlineMs));
    EXPECT_EQ(m_journal.Entries(), std::vector<UINT_PTR>{kGateStarted}) << "the item still runs";
}

} // namespace
