// The viewer bridge as processes use it: the shared block and its event, the
// kinds of lines that reach the ring, the pid table across processes, a block
// of another size, the per-user flags and gates, and starting the viewer.
#include "test_trace_support.h"

#include "FbBridge.h"
#include "FbRing.h"
#include "Trace.h"

#include <atomic>
#include <cstring>
#include <optional>

namespace {

using tracetest::ChildProcess;
using tracetest::ScopedRegValue;
using tracetest::TempFolder;
using tracetest::WaitUntil;

constexpr DWORD kAllFlags = 0xFFFFFFFF;
constexpr char kViewerCommandFile[] = "viewer-command.txt";
constexpr char kStandInCommandPrefix[] = "QuelFbox.exe MEM:";

std::atomic_ref<uint32_t> Word(uint32_t& dwWord)
{
    return std::atomic_ref<uint32_t>(dwWord);
}

// Started as the viewer (a copy of this program named QuelFbox.exe): it notes
// its command line beside itself, marks itself attached and ends, before any
// test runs.
bool RunAsViewerStandIn()
{
    const char* pszCommand = GetCommandLineA();
    if (strncmp(pszCommand, kStandInCommandPrefix, strlen(kStandInCommandPrefix)) != 0)
        return false;
    char szFolder[MAX_PATH];
    GetModuleFileNameA(nullptr, szFolder, sizeof(szFolder));
    *(strrchr(szFolder, '\\') + 1) = '\0';
    tracetest::WriteFileText(std::string(szFolder) + kViewerCommandFile, pszCommand);

    HANDLE hMapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, pszCommand + strlen(kStandInCommandPrefix));
    if (hMapping) {
        if (auto* pShared = static_cast<tFbSharedMemory*>(MapViewOfFile(hMapping, FILE_MAP_WRITE, 0, 0, 0)))
            Word(pShared->dwViewerAttached).store(1);
    }
    ExitProcess(0);
}
const bool g_bViewerStandIn = RunAsViewerStandIn();

class FbBridge : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        TraceInit("QDFB");
        TraceInfo("opens the ring\n");
    }
    void SetUp() override
    {
        ASSERT_TRUE(FbIsOpen());
        m_pShared = FbSharedMemory();
        m_hEvent = OpenEventA(SYNCHRONIZE, FALSE, "Local\\QuelFaultBox_EVENT");
        ASSERT_NE(m_hEvent, nullptr);
        WaitForSingleObject(m_hEvent, 0);
        m_dwSavedFlags = FbSetFlags(FB_RING_ERROR | FB_RING_WARNING | FB_RING_OTHER, kAllFlags);
    }
    void TearDown() override
    {
        FbSetFlags(m_dwSavedFlags, kAllFlags);
        CloseHandle(m_hEvent);
    }

    uint32_t Sequence() { return Word(m_pShared->dwSequence).load(); }
    bool EventIsSet() { return WaitForSingleObject(m_hEvent, 0) == WAIT_OBJECT_0; }
    // The newest record, found by its sequence number from tail.
    bool FindRecord(uint32_t dwSequence, tFbRecord* pRecord)
    {
        for (uint32_t dwAt = m_pShared->dwTail; dwAt != m_pShared->dwHead;) {
            if (FbRingReadRecord(m_pShared, dwAt, pRecord) != FbReadResult::Record)
                return false;
            if (pRecord->dwSequence == dwSequence)
                return true;
            dwAt = (dwAt + pRecord->cbText + kFbRecordOverhead) % kFbRingBytes;
        }
        return false;
    }

    tFbSharedMemory* m_pShared = nullptr;
    HANDLE m_hEvent = nullptr;
    DWORD m_dwSavedFlags = 0;
};

TEST_F(FbBridge, LinesReachTheRingByKindAndSetTheEvent)
{
    struct Case
    {
        DWORD dwFlags;
        DWORD dwLevel;
        char chKind; // 0: nothing written
    };
    const Case cases[] = {
        {FB_RING_ERROR, TRACE_LEVEL_ERROR, kFbKindError},
        {FB_RING_ERROR, TRACE_LEVEL_WARNING, 0},
        {FB_RING_WARNING, TRACE_LEVEL_WARNING, kFbKindWarning},
        {FB_RING_OTHER, TRACE_LEVEL_INFO, kFbKindOther},
        {FB_RING_OTHER, TRACE_DEVICE, kFbKindOther},
        {FB_RING_OTHER, TRACE_LEVEL_ERROR, 0},
        // An "other" line with the error bit goes in as 'e'.
        {FB_RING_OTHER, TRACE_LEVEL_ERROR | TRACE_DEVICE, kFbKindError},
        {FB_DEBUGGER_ERROR | FB_DEBUGGER_WARNING | FB_DEBUGGER_OTHER, TRACE_LEVEL_ERROR, 0},
    };
    for (const Case& c : cases) {
        FbSetFlags(c.dwFlags, kAllFlags);
        const uint32_t dwBefore = Sequence();
        TraceSetFunction("Probe");
        TracePrintLevel(c.dwLevel, "ring line %d\n", 7);

        const std::string context =
            "flags " + std::to_string(c.dwFlags) + " level " + std::to_string(c.dwLevel);
        if (!c.chKind) {
            EXPECT_EQ(Sequence(), dwBefore) << context;
            EXPECT_FALSE(EventIsSet()) << context;
            continue;
        }
        ASSERT_EQ(Sequence(), dwBefore + 1) << context;
        EXPECT_TRUE(EventIsSet()) << context;
        tFbRecord record = {};
        ASSERT_TRUE(FindRecord(dwBefore + 1, &record)) << context;
        EXPECT_EQ(record.chKind, c.chKind) << context;
        EXPECT_EQ(record.dwProcessId, GetCurrentProcessId());
        EXPECT_NE(std::string(record.szText).find("QDFB <"), std::string::npos);
        EXPECT_NE(std::string(record.szText).find("Probe - ring line 7\n"), std::string::npos)
            << record.szText;
    }
}

TEST(FbBridgeChild, DISABLED_TraceOneLine)
{
    TraceInit("CHILD");
    TraceInfo("child line\n");
}

TEST_F(FbBridge, EleventhProcessClobbersTheLastPidSlot)
{
    const uint32_t dwOwnPid = GetCurrentProcessId();
    ASSERT_EQ(m_pShared->adwProcessIds[0], dwOwnPid) << "the first process took the first slot";
    for (uint32_t i = 1; i < kFbPidSlots; ++i)
        Word(m_pShared->adwProcessIds[i]).store(0x7FFF0000 + i);

    TempFolder folder;
    const uint32_t dwBefore = Sequence();
    ChildProcess child("FbBridgeChild.DISABLED_TraceOneLine", folder.Path());
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Wait(), 0u);

    EXPECT_EQ(m_pShared->adwProcessIds[kFbPidSlots - 1], child.Id());
    EXPECT_EQ(m_pShared->adwProcessIds[0], dwOwnPid);
    EXPECT_EQ(m_pShared->adwProcessIds[1], 0x7FFF0001u);
    tFbRecord record = {};
    ASSERT_TRUE(FindRecord(dwBefore + 1, &record)) << "the child's line went into the shared ring";
    EXPECT_EQ(record.dwProcessId, child.Id());
    EXPECT_NE(std::string(record.szText).find("CHILD <"), std::string::npos) << record.szText;
    for (uint32_t i = 1; i < kFbPidSlots; ++i)
        Word(m_pShared->adwProcessIds[i]).store(0);
}

TEST_F(FbBridge, BlockOfAnotherSizeIsNeverWritten)
{
    Word(m_pShared->dwSize).store(kFbSharedBytes - 4);
    const uint32_t dwHead = m_pShared->dwHead;
    const uint32_t dwBefore = Sequence();

    TempFolder folder;
    ChildProcess child("FbBridgeChild.DISABLED_TraceOneLine", folder.Path());
    ASSERT_TRUE(child.Started());
    const DWORD dwExit = child.Wait();
    Word(m_pShared->dwSize).store(kFbSharedBytes);

    ASSERT_EQ(dwExit, 0u);
    EXPECT_EQ(Sequence(), dwBefore);
    EXPECT_EQ(m_pShared->dwHead, dwHead);
    for (uint32_t dwPid : m_pShared->adwProcessIds)
        EXPECT_NE(dwPid, child.Id()) << "the child left the block alone";
}

// Reports its viewer flags and gates in its exit code, after its first line.
TEST(FbBridgeChild, DISABLED_ReportFlags)
{
    TraceInit("CHILD");
    TraceError("reads the flags\n");
    ExitProcess((FbGetFlags() & 0xFFFF) | (g_bTraceInfo ? 0x10000 : 0) | (g_bTraceWarning ? 0x20000 : 0));
}

TEST_F(FbBridge, PerUserFlagsSetTheGatesOfANewProcess)
{
    struct Case
    {
        const char* pszName;
        DWORD dwType; // REG_NONE: no value
        DWORD dwValue;
        DWORD dwFlags;
        bool bInfo;
        bool bWarning;
    };
    const Case cases[] = {
        {"no value", REG_NONE, 0, kFbDefaultFlags, true, true},
        {"nothing", REG_DWORD, 0, 0, false, false},
        {"debugger only", REG_DWORD, 0x7, 0x7, true, true},
        {"warnings only", REG_DWORD, 0x20, 0x20, false, true},
        {"other lines to the ring", REG_DWORD, 0x400, 0x400, true, false},
        {"not a number", REG_SZ, 0, kFbDefaultFlags, true, true},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        std::optional<ScopedRegValue> value;
        if (c.dwType == REG_DWORD)
            value.emplace(ScopedRegValue::Dword(HKEY_CURRENT_USER, kFbFlagsKey, kFbFlagsValue, c.dwValue));
        else if (c.dwType == REG_SZ)
            value.emplace(ScopedRegValue::String(HKEY_CURRENT_USER, kFbFlagsKey, kFbFlagsValue, "0x7"));
        ASSERT_TRUE(!value || value->IsSet()) << c.pszName;

        ChildProcess child("FbBridgeChild.DISABLED_ReportFlags", folder.Path());
        ASSERT_TRUE(child.Started());
        const DWORD dwExit = child.Wait();
        EXPECT_EQ(dwExit & 0xFFFF, c.dwFlags) << c.pszName;
        EXPECT_EQ((dwExit & 0x10000) != 0, c.bInfo) << c.pszName;
        EXPECT_EQ((dwExit & 0x20000) != 0, c.bWarning) << c.pszName;
    }
}

TEST_F(FbBridge, ErrorsStartTheViewerFromTheConfiguredFolder)
{
    TempFolder viewerFolder;
    TempFolder emptyFolder;
    char szProgram[MAX_PATH];
    GetModuleFileNameA(nullptr, szProgram, sizeof(szProgram));
    ASSERT_TRUE(CopyFileA(szProgram, viewerFolder.File(kFbViewerProgram).c_str(), FALSE));
    Word(m_pShared->dwViewerAttached).store(0);
    Word(m_pShared->dwLaunching).store(0);
    Word(m_pShared->dwShutdown).store(1);
    FbSetFlags(FB_LAUNCH_ON_ERROR, kAllFlags);
    const uint32_t dwBefore = Sequence();

    {
        ScopedRegValue path = ScopedRegValue::String(HKEY_LOCAL_MACHINE, kFbViewerPathKey, kFbViewerPathValue,
                                                     emptyFolder.Path());
        TraceError("no viewer there\n");
        EXPECT_EQ(m_pShared->dwLaunching, 0u) << "a failed start is tried again at a later line";
        TraceWarning("warnings do not start it\n");
    }

    ScopedRegValue path =
        ScopedRegValue::String(HKEY_LOCAL_MACHINE, kFbViewerPathKey, kFbViewerPathValue, viewerFolder.Path());
    TraceWarning("warnings do not start it\n");
    EXPECT_EQ(m_pShared->dwLaunching, 0u);
    TraceError("start the viewer\n");
    EXPECT_EQ(m_pShared->dwLaunching, 1u);
    EXPECT_EQ(m_pShared->dwShutdown, 0u);
    ASSERT_TRUE(WaitUntil([&] { return Word(m_pShared->dwViewerAttached).load() != 0; }));

    EXPECT_EQ(tracetest::ReadFileText(viewerFolder.File(kViewerCommandFile)),
              "QuelFbox.exe MEM:Local\\QuelFaultBox");
    EXPECT_EQ(Sequence(), dwBefore) << "without ring flags no record is written";
    Word(m_pShared->dwViewerAttached).store(0);
    Word(m_pShared->dwLaunching).store(0);
}

TEST_F(FbBridge, ShutdownStatisticsAndFlags)
{
    Word(m_pShared->dwStop).store(0);
    Word(m_pShared->dwViewerWord).store(42);
    Word(m_pShared->dwDroppedError).store(3);
    Word(m_pShared->dwDroppedWarning).store(4);
    Word(m_pShared->dwDroppedOther).store(100);
    DWORD dwStop = 9, dwViewerWord = 0, dwDropped = 0;
    ASSERT_TRUE(FbGetStatistics(&dwStop, &dwViewerWord, &dwDropped));
    EXPECT_EQ(dwStop, 0u);
    EXPECT_EQ(dwViewerWord, 42u);
    EXPECT_EQ(dwDropped, 7u) << "dropped errors and warnings";
    EXPECT_TRUE(FbGetStatistics(nullptr, nullptr, nullptr));

    EXPECT_EQ(FbSetFlags(0x5, 0xF), FB_RING_ERROR | FB_RING_WARNING | FB_RING_OTHER);
    EXPECT_EQ(FbGetFlags(), 0x705u);
    FbClearFlags();
    EXPECT_EQ(FbGetFlags(), 0u);

    ASSERT_TRUE(FbShutdownServer());
    EXPECT_EQ(m_pShared->dwShutdown, 1u);
    EXPECT_TRUE(EventIsSet());
    // The bridge made a new event for the next line; the block stays mapped.
    FbSetFlags(FB_RING_OTHER, kAllFlags);
    TraceInfo("after shutdown\n");
    EXPECT_TRUE(FbIsOpen());
    EXPECT_TRUE(EventIsSet());
    Word(m_pShared->dwShutdown).store(0);
}

} // namespace
