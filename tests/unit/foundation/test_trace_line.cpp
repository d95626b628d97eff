// Trace lines: level filter, header, cut, debugger output by kind, printf
// forms, the per-thread function slots and the data dump.
#define QD_TRACE_SOURCE ".\\TraceTest"
#include "test_trace_support.h"

#include "FbBridge.h"
#include "Trace.h"

#include <condition_variable>
#include <deque>
#include <memory>

namespace {

using tracetest::DebugOutputCapture;

// Checks the exact text that trace calls send to the debugger output, which DebugOutputCapture
// collects line by line. The fixture initialises tracing once for the suite and turns on all
// debugger kinds before each test. TraceSetFunction stores a name for the calling thread, and
// later trace calls on that thread put it in their header, so the two must run on the same thread.
// The Worker class near the end supplies long-lived threads to fill the name slots in a fixed
// order.
constexpr DWORD kAllFlags = 0xFFFFFFFF;
constexpr DWORD kDebuggerOnly = FB_DEBUGGER_ERROR | FB_DEBUGGER_WARNING | FB_DEBUGGER_OTHER;

// Pads to at least four digits, as the trace header does: 56 becomes 0056 and 12345 stays as it
// is. The result is only right for lines traced by the calling thread.
std::string Tid()
{
    char sz[16];
    snprintf(sz, sizeof(sz), "%04d", static_cast<int>(GetCurrentThreadId()));
    return sz;
}

class TraceLine : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        TraceInit("QDTEST");
        // Reads the viewer flags once, so that the flags set below stay.
        FbInitializeClient();
    }
    // Repeated before each test because the flags are global and the test on viewer flags leaves
    // other values behind.
    void SetUp() override { FbSetFlags(kDebuggerOnly, kAllFlags); }

    DebugOutputCapture m_output;
};

TEST_F(TraceLine, HeaderNamesModuleThreadKindAndFunction)
{
    struct Case
    {
        const char* pszName;
        std::function<void()> trace;
        std::string expected;
    };
    const std::string tid = Tid();
    // Besides the plain header, the cases fix three rules: a name that the format already begins
    // with is not written twice, a missing line feed is added, and only errors and warnings carry
    // a kind. The cases that rely on a stored name set it themselves, as the thread keeps the last
    // one.
    const Case cases[] = {
        {"error",
         [] {
             TraceSetFunction("Alpha");
             TraceError("disk %d full\n", 3);
         },
         "QDTEST <" + tid + "> <error> Alpha - disk 3 full\n"},
        {"warning",
         [] {
             TraceSetFunction("Alpha");
             TraceWarning("low\n");
         },
         "QDTEST <" + tid + "> <warning> Alpha - low\n"},
        {"info",
         [] {
             TraceSetFunction("Alpha");
             TraceInfo("ok\n");
         },
         "QDTEST <" + tid + "> Alpha - ok\n"},
        {"category",
         [] {
             TraceSetFunction("Beta");
             TracePrintLevel(TRACE_MAIN, "main\n");
         },
         "QDTEST <" + tid + "> Beta - main\n"},
        {"format begins with the name",
         [] {
             TraceSetFunction("ListInit");
             TracePrintLevel(TRACE_MAIN, "ListInit - Entry.\n");
         },
         "QDTEST <" + tid + "> ListInit - Entry.\n"},
        {"no final line feed",
         [] {
             TraceSetFunction("Alpha");
             TraceInfo("open");
         },
         "QDTEST <" + tid + "> Alpha - open\n"},
        {"a step writing for its function",
         [] { QD_TRACE_FOR("ListInit", TRACE_MAIN, "ListInit - Entry.\n"); },
         "QDTEST <" + tid + "> ListInit - Entry.\n"},
        {"a step's error for its function", [] { QD_TRACE_ERROR_FOR("Gamma", "bad %d\n", 2); },
         "QDTEST <" + tid + "> <error> Gamma - bad 2\n"},
    };
    for (const Case& c : cases) {
        m_output.Clear();
        c.trace();
        EXPECT_EQ(m_output.Last(), c.expected) << c.pszName;
    }
}

TEST_F(TraceLine, AssertionNamesFunctionSourceLineAndCondition)
{
    const int iValue = 2;
    // Must stay directly above the assertion, since the expected line number is counted from here.
    const int iLine = __LINE__ + 1;
    const bool bHolds = QD_ASSERT(iValue == 3);

    EXPECT_FALSE(bHolds);
    // The name comes once from the header and once from the assertion's own text. It is TestBody
    // because googletest compiles a test's code into a method of that name.
    EXPECT_EQ(m_output.Last(), "QDTEST <" + Tid() + "> <error> TestBody - TestBody - .\\TraceTest line "
                                   + std::to_string(iLine) + ": assert iValue == 3\n");
    m_output.Clear();
    EXPECT_TRUE(QD_ASSERT(iValue == 2));
    EXPECT_TRUE(m_output.Lines().empty());

    QD_TRACE_ERROR("code 0x%08X\n", 0x8000000Cu);
    EXPECT_EQ(m_output.Last(), "QDTEST <" + Tid() + "> <error> TestBody - code 0x8000000C\n");
}

TEST_F(TraceLine, LevelFilterDropsSilentCategories)
{
    TraceSetFunction("Gamma");
    TracePrintLevel(TRACE_LIST, "list line\n");
    TracePrintLevel(TRACE_LOCK | TRACE_FIFO, "lock line\n");
    EXPECT_TRUE(m_output.Lines().empty()) << "lists, FIFOs and locks are silent by default";

    // The level is global, so it is put back before the checks; a failing ASSERT would otherwise
    // return with the changed level still in force.
    const DWORD dwSaved = g_dwDebugLevel;
    g_dwDebugLevel = TRACE_LIST;
    TracePrintLevel(TRACE_LIST, "list line\n");
    // Errors pass through the same filter: with only TRACE_LIST set this line is dropped, which
    // leaves one line in all.
    TraceError("error line\n");
    g_dwDebugLevel = dwSaved;
    ASSERT_EQ(m_output.Lines().size(), 1u);
    EXPECT_NE(m_output.Last().find("list line"), std::string::npos);
}

TEST_F(TraceLine, LongBodyIsCutToOneLineOf511Characters)
{
    const std::string body(600, 'x');
    TraceSetFunction("Delta");
    TraceInfo("%s\n", body.c_str());

    const std::string line = m_output.Last();
    // The limit covers header and line feed too. With 511 characters and a four-digit thread id,
    // the header takes 22, the body keeps 488 of its 600 and the line feed is the last one.
    EXPECT_EQ(line.size(), kTraceLineChars);
    EXPECT_EQ(line.back(), '\n');
    // A search back from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(line.rfind("QDTEST <" + Tid() + "> Delta - xxx", 0), 0u);
}

TEST_F(TraceLine, PrintfFormsOfTheRuntime)
{
    TraceSetFunction("Epsilon");
    // Needs more than 32 bits, so a cut to 32 bits would show as 45678ABC.
    const size_t cbValue = 0x12345678ABCull;
    TraceInfo("%lld %llX %zX %zu %5.2f%%\n", -6ll, 0x1FFFFFFFFull, cbValue, size_t{7}, 12.5);
    EXPECT_EQ(m_output.Last(), "QDTEST <" + Tid() + "> Epsilon - -6 1FFFFFFFF 12345678ABC 7 12.50%\n");
}

TEST_F(TraceLine, DebuggerOutputFollowsViewerFlagsByKind)
{
    struct Case
    {
        DWORD dwFlags;
        DWORD dwLevel;
        bool bShown;
    };
    const Case cases[] = {
        {0x7, TRACE_LEVEL_ERROR, true},
        {0x7, TRACE_LEVEL_WARNING, true},
        {0x7, TRACE_LEVEL_INFO, true},
        {0x1, TRACE_LEVEL_ERROR, true},
        {0x1, TRACE_LEVEL_WARNING, false},
        {0x2, TRACE_LEVEL_WARNING, true},
        {0x2, TRACE_LEVEL_INFO, false},
        {0x4, TRACE_DEVICE, true},
        // Only the exact error level is an error line; combined levels are "other".
        {0x1, TRACE_LEVEL_ERROR | TRACE_DEVICE, false},
        {0x4, TRACE_LEVEL_ERROR | TRACE_DEVICE, true},
        {kFbDefaultFlags, TRACE_LEVEL_ERROR, false},
        {kFbDefaultFlags, TRACE_LEVEL_INFO, false},
    };
    for (const Case& c : cases) {
        FbSetFlags(c.dwFlags, kAllFlags);
        m_output.Clear();
        TraceSetFunction("Zeta");
        TracePrintLevel(c.dwLevel, "kind line\n");
        EXPECT_EQ(m_output.Lines().size(), c.bShown ? 1u : 0u)
            << std::hex << "flags 0x" << c.dwFlags << " level 0x" << c.dwLevel;
    }
    FbSetFlags(0x1, kAllFlags);
    m_output.Clear();
    // Filter and prefix judge a level differently: the filter compares the whole value and counts
    // this one as "other", while the prefix looks at the error bit alone and still writes <error>.
    TracePrintLevel(TRACE_LEVEL_ERROR | TRACE_DEVICE, "mixed\n");
    FbSetFlags(0x4, kAllFlags);
    TracePrintLevel(TRACE_LEVEL_ERROR | TRACE_DEVICE, "mixed\n");
    EXPECT_EQ(m_output.Last(), "QDTEST <" + Tid() + "> <error> Zeta - mixed\n")
        << "the prefix follows the bit";
}

// A thread that runs the tasks given to it one at a time, and stays alive
// (keeping its thread id) until it is destroyed.
class Worker
{
  public:
    Worker() : m_thread([this] { Run(); }) {}
    // An empty function is the stop mark. Do returns once Run has taken it, and the join then
    // waits for the thread to end.
    ~Worker()
    {
        Do(nullptr);
        m_thread.join();
    }
    // Returns only when the task has finished. Tasks may therefore capture the caller's locals by
    // reference, and tasks given to several workers in turn run strictly in that order.
    void Do(std::function<void()> task)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_tasks.push_back(std::move(task));
        // One condition variable serves both directions, the worker waiting for a task and the
        // caller waiting for its end.
        m_changed.notify_all();
        // An empty queue is not enough, because the task leaves the queue before it runs; m_bBusy
        // covers that time. Both change under one hold of the lock, so no gap shows between them.
        m_changed.wait(hold, [this] { return m_tasks.empty() && !m_bBusy; });
    }

  private:
    void Run()
    {
        for (;;) {
            std::unique_lock<std::mutex> hold(m_lock);
            m_changed.wait(hold, [this] { return !m_tasks.empty(); });
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            if (!task) {
                m_changed.notify_all();
                return;
            }
            m_bBusy = true;
            hold.unlock();
            task();
            hold.lock();
            m_bBusy = false;
            m_changed.notify_all();
        }
    }

    // Guards m_tasks and m_bBusy; the task itself runs without it.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    bool m_bBusy = false;
    // Declared last because members are initialised in order: the thread enters Run at once and
    // needs the lock, the queue and the flag to exist.
    std::thread m_thread;
};

TEST_F(TraceLine, EleventhThreadTakesTheLeastRecentlyUsedSlot)
{
    static const char* const kNames[] = {"Fn0", "Fn1", "Fn2", "Fn3", "Fn4",
                                         "Fn5", "Fn6", "Fn7", "Fn8", "Fn9"};
    std::vector<std::unique_ptr<Worker>> workers;
    workers.reserve(11);
    // All eleven threads stay alive to the end, since Windows may give the id of an ended thread
    // to a new one.
    for (int i = 0; i < 11; ++i)
        workers.push_back(std::make_unique<Worker>());

    // Ten threads trace in turn: they hold the ten slots, Fn0's the oldest.
    for (int i = 0; i < 10; ++i) {
        workers[i]->Do([i] {
            TraceSetFunction(kNames[i]);
            TraceInfo("first\n");
        });
    }
    // Sets no name of its own, yet needs a slot and so pushes out Fn0's, the one unused for
    // longest.
    workers[10]->Do([] { TraceInfo("eleventh\n"); });

    std::string lostLine;
    std::string keptLine;
    workers[0]->Do([&] {
        m_output.Clear();
        TraceInfo("again\n");
        lostLine = m_output.Last();
    });
    // Worker 2 is asked, not worker 1: worker 0 has just taken a slot again, and Fn1's was the
    // oldest by then.
    workers[2]->Do([&] {
        m_output.Clear();
        TraceInfo("again\n");
        keptLine = m_output.Last();
    });
    EXPECT_EQ(lostLine.find("Fn0"), std::string::npos) << lostLine;
    EXPECT_NE(lostLine.find("> again\n"), std::string::npos) << "short header: " << lostLine;
    EXPECT_NE(keptLine.find("> Fn2 - again\n"), std::string::npos) << keptLine;
}

TEST_F(TraceLine, DumpWritesTwentyBytesToALine)
{
    BYTE abData[45];
    // Each byte equals its offset, so the dump shows where a line starts: the second begins with
    // 14, which is 20 in hex.
    for (size_t i = 0; i < sizeof(abData); ++i)
        abData[i] = static_cast<BYTE>(i);
    TraceSetFunction("Eta");
    TraceDumpData("blk", abData, sizeof(abData));
    TraceDumpData("none", abData, 0);

    const std::vector<std::string> lines = m_output.Lines();
    // 45 bytes make lines of 20, 20 and 5, and the empty block adds one line with its size only.
    ASSERT_EQ(lines.size(), 4u);
    const std::string header = "QDTEST <" + Tid() + "> Eta - ";
    // The size is padded so that both prefixes take 22 characters and the bytes stand in the same
    // columns.
    EXPECT_EQ(lines[0],
              header
                  + "blk data size  45 is  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 "
                    "13\n");
    EXPECT_EQ(lines[1],
              header
                  + "blk data (cont)       14 15 16 17 18 19 1a 1b 1c 1d 1e 1f 20 21 22 23 24 25 26 "
                    "27\n");
    EXPECT_EQ(lines[2], header + "blk data (cont)       28 29 2a 2b 2c\n");
    EXPECT_EQ(lines[3], header + "none data size 0\n");
}

} // namespace
