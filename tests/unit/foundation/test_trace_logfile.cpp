// The log file shared by processes: the first writer starts it (moving the
// old one to a dated name when asked), later processes append, and a log
// mutex abandoned by a dead process is taken and released again.
#include "test_trace_support.h"

#include "Debug.h"
#include "Trace.h"
#include "TraceLogFile.h"

#include <algorithm>
#include <optional>
#include <regex>

namespace {

using tracetest::ChildProcess;
using tracetest::NamedEvent;
using tracetest::ReadFileText;
using tracetest::ScopedRegValue;
using tracetest::TempFolder;

// Tests the shared log file by starting this test program again as child processes, because start,
// append and mutex hand-over depend on separate processes. The parent sets the debug flags in the
// registry, prepares a temporary folder and runs a LogChild test there. The child gets its tag,
// step count and event prefix through environment variables. Where the order matters, a done and a
// go event per line hold the writer at a known point while the parent acts. At the end the parent
// reads the log and finds each writer's lines by process id.
constexpr char kOldContent[] = "old content\r\n";

// Traces QD_LOG_STEPS lines "<tag> line <i>"; with QD_LOG_SYNC set, after
// each line it sets "<sync>-done-<i>" and waits for "<sync>-go-<i>".
TEST(LogChild, DISABLED_Writer)
{
    DebugInit("WRITER", kLibraryModuleMask);
    const std::string tag = tracetest::EnvironmentValue("QD_LOG_TAG");
    const std::string sync = tracetest::EnvironmentValue("QD_LOG_SYNC");
    // A missing or unreadable count becomes 0 in atoi and is raised to 1, so a writer traces at
    // least one line.
    const int cSteps = std::max(1, atoi(tracetest::EnvironmentValue("QD_LOG_STEPS").c_str()));
    for (int i = 1; i <= cSteps; ++i) {
        TraceSetFunction("ChildWriter");
        TraceInfo("%s line %d\n", tag.c_str(), i);
        if (sync.empty())
            continue;
        const std::string doneName = sync + "-done-" + std::to_string(i);
        const std::string goName = sync + "-go-" + std::to_string(i);
        // Only opens the events, so the parent must have created them before it starts this child.
        HANDLE hDone = OpenEventA(EVENT_MODIFY_STATE, FALSE, doneName.c_str());
        HANDLE hGo = OpenEventA(SYNCHRONIZE, FALSE, goName.c_str());
        ASSERT_TRUE(hDone && hGo);
        SetEvent(hDone);
        // The writer stays alive here with its line already traced, which gives the parent time to
        // act between two lines; the deadline ends the wait if no answer comes.
        ASSERT_EQ(WaitForSingleObject(hGo, tracetest::kDeadlineMs), WAIT_OBJECT_0);
        CloseHandle(hDone);
        CloseHandle(hGo);
    }
    DebugTerm();
}

// Takes the log mutex and ends without releasing it.
TEST(LogChild, DISABLED_AbandonMutex)
{
    HANDLE hMutex = CreateMutexA(nullptr, FALSE, kTraceLogMutexName);
    ASSERT_NE(hMutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(hMutex, tracetest::kDeadlineMs), WAIT_OBJECT_0);
    // Ends the process inside the test, so the mutex is still owned and Windows marks it as
    // abandoned. Code 0 is reached only if both assertions above held.
    ExitProcess(0);
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// An empty sync prefix lets the writer run through without waiting for the parent.
Environment WriterEnvironment(const std::string& tag, int cSteps = 1, const std::string& sync = "")
{
    return {{"QD_LOG_TAG", tag}, {"QD_LOG_STEPS", std::to_string(cSteps)}, {"QD_LOG_SYNC", sync}};
}

// The line a writer leaves: time, process id, then the trace line.
std::regex WriterLine(DWORD dwProcessId, const std::string& text)
{
    return std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\[" + std::to_string(dwProcessId)
                      + "\\] WRITER <\\d{4,}> ChildWriter - " + text + "\\r\\n");
}

class TraceLogFile : public ::testing::Test
{
  protected:
    void SetFlags(DWORD dwFlags)
    {
        // The registry carries the flags to the children, so this has to run before a child
        // starts. Writing below HKEY_LOCAL_MACHINE normally needs administrator rights.
        m_flags.emplace(ScopedRegValue::Dword(HKEY_LOCAL_MACHINE, kDebugConfigKey, "DebugFlags", dwFlags));
        ASSERT_TRUE(m_flags->IsSet());
    }

    TempFolder m_folder;
    // Stays empty until SetFlags is called; the test of the name format does without it.
    std::optional<ScopedRegValue> m_flags;
};

TEST_F(TraceLogFile, DatedNameKeepsTheWholeOldName)
{
    SYSTEMTIME time = {};
    time.wYear = 2026;
    time.wMonth = 12;
    time.wDay = 19;
    time.wHour = 11;
    time.wMinute = 5;
    time.wSecond = 9;
    // Larger than any name tried here, so the refusal of the 236-character name comes from the
    // path limit and not from the buffer.
    char szName[MAX_PATH + 40];
    ASSERT_TRUE(TraceFormatDatedLogName(szName, sizeof(szName), "trace.txt", time));
    EXPECT_STREQ(szName, "trace.txt-12-19-2026-11-05-09.txt");

    // The date adds 24 characters: a name of 235 still fits in 259, one of 236 does not.
    const std::string fits(MAX_PATH - 1 - 24, 'n');
    EXPECT_TRUE(TraceFormatDatedLogName(szName, sizeof(szName), fits.c_str(), time));
    EXPECT_EQ(strlen(szName), MAX_PATH - 1u);
    EXPECT_FALSE(TraceFormatDatedLogName(szName, sizeof(szName), (fits + "n").c_str(), time));
    // A refused name leaves an empty string behind, not a cut one.
    EXPECT_STREQ(szName, "");
    // The dated name needs 33 characters and a terminator, far more than the 10 bytes offered.
    EXPECT_FALSE(TraceFormatDatedLogName(szName, 10, "trace.txt", time));
}

TEST_F(TraceLogFile, FirstWriterMovesTheOldFileAsideAndALaterProcessAppends)
{
    SetFlags(DEBUG_FLAG_LOG_FILE | DEBUG_FLAG_LOG_RENAME);
    tracetest::WriteFileText(m_folder.File("trace.txt"), kOldContent);
    NamedEvent firstDone("qdlog-A-done-1");
    NamedEvent firstGo("qdlog-A-go-1");

    ChildProcess first("LogChild.DISABLED_Writer", m_folder.Path(), WriterEnvironment("first", 1, "qdlog-A"));
    ASSERT_TRUE(first.Started());
    // Waits until the first writer has started the log and is held there alive, so that the second
    // process joins a log already in use.
    ASSERT_TRUE(firstDone.Wait());
    ChildProcess second("LogChild.DISABLED_Writer", m_folder.Path(), WriterEnvironment("second"));
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.Wait(), 0u);
    firstGo.Set();
    EXPECT_EQ(first.Wait(), 0u);

    const std::vector<std::string> moved = m_folder.Match("trace.txt-*.txt");
    // Exactly one moved file also shows that the second process did not move the log again.
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(moved[0], std::regex("trace\\.txt-\\d\\d-\\d\\d-\\d{4}-\\d\\d-\\d\\d-\\d\\d\\.txt")))
        << moved[0];
    EXPECT_EQ(ReadFileText(m_folder.File(moved[0])), kOldContent);

    const std::string log = ReadFileText(m_folder.File("trace.txt"));
    EXPECT_TRUE(std::regex_search(
        log, std::regex("^\\r\\nLogFile started on \\d\\d/\\d\\d/\\d{4} at \\d\\d:\\d\\d:\\d\\d"
                        " - g_dwDebugFlags:0xA - g_dwDebugLevel:FFFDECFF\\r\\n\\r\\n")))
        << log;
    EXPECT_EQ(tracetest::CountOf(log, "LogFile started"), 1u) << "the later process writes no header";
    EXPECT_EQ(log.find("old content"), std::string::npos);
    // The matches point into the log string, which therefore has to outlive them.
    std::smatch firstLine, secondLine;
    ASSERT_TRUE(std::regex_search(log, firstLine, WriterLine(first.Id(), "first line 1"))) << log;
    ASSERT_TRUE(std::regex_search(log, secondLine, WriterLine(second.Id(), "second line 1"))) << log;
    EXPECT_LT(firstLine.position(), secondLine.position());
}

TEST_F(TraceLogFile, OldFileWhoseDatedNameDoesNotFitIsKept)
{
    SetFlags(DEBUG_FLAG_LOG_FILE | DEBUG_FLAG_LOG_RENAME);
    // The date adds 24 characters: this name fits, its dated name does not.
    const std::string name = m_folder.File(std::string(MAX_PATH - 1 - 20 - m_folder.Path().size(), 'n'));
    ASSERT_LT(name.size(), static_cast<size_t>(MAX_PATH));
    // Points the log at the long name in place of trace.txt.
    ScopedRegValue logName =
        ScopedRegValue::String(HKEY_LOCAL_MACHINE, kDebugConfigKey, "DebugLogFile", name);
    ASSERT_TRUE(logName.IsSet());
    tracetest::WriteFileText(name, kOldContent);

    ChildProcess writer("LogChild.DISABLED_Writer", m_folder.Path(), WriterEnvironment("kept"));
    ASSERT_TRUE(writer.Started());
    EXPECT_EQ(writer.Wait(), 0u);

    const std::string log = ReadFileText(name);
    // When the move is impossible the old text stays at the start of the file, and the new header
    // and lines follow it.
    EXPECT_EQ(log.rfind(kOldContent, 0), 0u) << "the old lines are not lost: " << log;
    EXPECT_EQ(tracetest::CountOf(log, "LogFile started"), 1u) << "the new start is marked";
    EXPECT_TRUE(std::regex_search(log, WriterLine(writer.Id(), "kept line 1"))) << log;
    EXPECT_EQ(m_folder.Match("n*").size(), 1u) << "nothing was moved aside";
}

TEST_F(TraceLogFile, AppendFlagKeepsTheOldContent)
{
    // Append and rename are both set, and append wins: nothing is moved and no header is written.
    SetFlags(DEBUG_FLAG_LOG_FILE | DEBUG_FLAG_LOG_APPEND | DEBUG_FLAG_LOG_RENAME);
    tracetest::WriteFileText(m_folder.File("trace.txt"), kOldContent);

    ChildProcess writer("LogChild.DISABLED_Writer", m_folder.Path(), WriterEnvironment("appended"));
    ASSERT_TRUE(writer.Started());
    EXPECT_EQ(writer.Wait(), 0u);

    const std::string log = ReadFileText(m_folder.File("trace.txt"));
    EXPECT_EQ(log.rfind(kOldContent, 0), 0u) << log;
    EXPECT_TRUE(std::regex_search(log, WriterLine(writer.Id(), "appended line 1"))) << log;
    EXPECT_EQ(log.find("LogFile started"), std::string::npos) << "an appended file gets no header";
    EXPECT_TRUE(m_folder.Match("trace.txt-*.txt").empty());
}

TEST_F(TraceLogFile, NoLogFileWithoutItsFlag)
{
    // The append flag alone does not turn logging on, so no file may appear.
    SetFlags(DEBUG_FLAG_LOG_APPEND);
    ChildProcess writer("LogChild.DISABLED_Writer", m_folder.Path(), WriterEnvironment("silent"));
    ASSERT_TRUE(writer.Started());
    EXPECT_EQ(writer.Wait(), 0u);
    EXPECT_EQ(GetFileAttributesA(m_folder.File("trace.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TraceLogFile, AbandonedMutexIsTakenAndReleased)
{
    SetFlags(DEBUG_FLAG_LOG_FILE);
    NamedEvent done1("qdlog-D-done-1"), go1("qdlog-D-go-1"), done2("qdlog-D-done-2"), go2("qdlog-D-go-2");

    ChildProcess writer("LogChild.DISABLED_Writer", m_folder.Path(),
                        WriterEnvironment("writer", 2, "qdlog-D"));
    ASSERT_TRUE(writer.Started());
    ASSERT_TRUE(done1.Wait());
    // OpenMutexA finds only an existing mutex, so this comes after the writer's first line.
    HANDLE hMutex = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kTraceLogMutexName);
    ASSERT_NE(hMutex, nullptr);
    {
        ChildProcess abandoner("LogChild.DISABLED_AbandonMutex", m_folder.Path());
        ASSERT_TRUE(abandoner.Started());
        // Once the child has ended, the mutex is abandoned, and the writer is let on only then.
        ASSERT_EQ(abandoner.Wait(), 0u);
    }
    go1.Set();
    ASSERT_TRUE(done2.Wait()) << "the writer's next line waits on the abandoned mutex and goes on";

    // The writer still runs: had it kept the mutex, this wait would time out.
    EXPECT_EQ(WaitForSingleObject(hMutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(hMutex);
    CloseHandle(hMutex);
    // Lets the writer out of its second wait; it could not end with code 0 otherwise.
    go2.Set();
    EXPECT_EQ(writer.Wait(), 0u);

    const std::string log = ReadFileText(m_folder.File("trace.txt"));
    EXPECT_TRUE(std::regex_search(log, WriterLine(writer.Id(), "writer line 1"))) << log;
    EXPECT_TRUE(std::regex_search(log, WriterLine(writer.Id(), "writer line 2"))) << log;
}

} // namespace
