// The start-up handshake across processes: the election of one launcher, the
// host that is missing, dies while starting, dies while serving, hangs while
// stopping, or left a stale id behind.
//
// Each scenario runs as a client in a child copy of this program, which
// links the library's sources; the host that the library launches is another
// copy of this program named VAREZEZI.EXE in a private folder, standing in
// for the real host: it announces itself as running, or ends at once. The
// child writes what it saw to a result file of "key=value" lines.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ClientMgr.h"
#include "ClientMgrLink.h"
#include "DrvApi.h"
#include "DrvApiProcess.h"
#include "DrvApiShare.h"
#include "Guards.h"
#include "ListMgr.h"

namespace {

constexpr char kHostRoleVariable[] = "QD_TEST_HOST_ROLE"; // "serve" or "exit"
constexpr char kHostLogVariable[] = "QD_TEST_HOST_LOG";   // every host started appends its id here
constexpr char kGoEventVariable[] = "QD_TEST_GO_EVENT";   // racing clients start together on it
constexpr char kScenarioSwitch[] = "--link-scenario=";
constexpr char kHangSwitch[] = " /HANG";
constexpr char kHostFile[] = "VAREZEZI.EXE";
constexpr DWORD kChildDeadlineMs = 60000;

using Results = std::map<std::string, uint64_t>;

std::string Environment(const char* pszName)
{
    char szValue[MAX_PATH] = {};
    const DWORD cch = GetEnvironmentVariableA(pszName, szValue, sizeof(szValue));
    return cch > 0 && cch < sizeof(szValue) ? szValue : "";
}

std::string ThisProgram()
{
    char szPath[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    return szPath;
}

void AppendLine(const std::string& path, const std::string& line)
{
    UniqueHandle file(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD cbWritten = 0;
    if (file)
        WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &cbWritten, nullptr);
}

UniqueHandle Spawn(const std::string& application, const std::string& commandLine,
                   DWORD* pdwProcessId = nullptr, DWORD dwFlags = 0)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    std::vector<char> command(commandLine.begin(), commandLine.end());
    command.push_back('\0');
    if (!CreateProcessA(application.c_str(), command.data(), nullptr, nullptr, FALSE, dwFlags, nullptr,
                        nullptr, &startup, &info))
        return UniqueHandle();
    CloseHandle(info.hThread);
    if (pdwProcessId)
        *pdwProcessId = info.dwProcessId;
    return UniqueHandle(info.hProcess);
}

// ---- the host stand-in ------------------------------------------------------

// Announces itself as the running main process, as the real host does when
// its start-up is complete, and then serves nobody until it is ended.
int StandInHost()
{
    const std::string log = Environment(kHostLogVariable);
    if (!log.empty())
        AppendLine(log, std::to_string(GetCurrentProcessId()) + "\n");
    if (Environment(kHostRoleVariable) == "exit")
        return 3;
    {
        // As the host's start-up does: the launcher publishes this process
        // under the election mutex.
        UniqueHandle election(CreateMutexA(nullptr, FALSE, kElectionMutexName));
        CriticalRegionGuard published(election.Get());
    }
    UniqueHandle mapping(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kMainShareName));
    MappedView view(mapping ? MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr);
    auto* pShare = static_cast<tMainShare*>(view.Get());
    if (!pShare || pShare->dwMainProcessId != GetCurrentProcessId())
        return 4;
    InterlockedExchange(&pShare->lMainProcessState, QD_MAINPROC_RUNNING);
    UniqueHandle started(CreateEventA(nullptr, TRUE, FALSE, kMainProcStartEventName));
    SetEvent(started.Get());
    Sleep(kChildDeadlineMs);
    return 0;
}

// ---- the client side of a scenario ------------------------------------------

class Report
{
  public:
    void Put(const char* pszKey, uint64_t value)
    {
        m_text += std::string(pszKey) + "=" + std::to_string(value) + "\n";
    }
    void Write(const std::string& path) const { AppendLine(path, m_text); }

  private:
    std::string m_text;
};

// A client's start-up up to its link, with the library folder given: the
// process block, the named objects, the shared memory.
bool StartProcess(const std::string& folder)
{
    g_hHeap = GetProcessHeap();
    g_pGbl = static_cast<tGbl*>(HeapAlloc(g_hHeap, HEAP_ZERO_MEMORY, sizeof(tGbl)));
    g_pGbl->ulProcessType = PROCESS_CLIENT;
    std::snprintf(g_pGbl->szModulePath, sizeof(g_pGbl->szModulePath), "%s", folder.c_str());
    BOOL bSecondInstance = FALSE;
    return DllCreateNamedObjects() && DllMapAndClaim(&bSecondInstance);
}

tClient* RecordAt(QD_POSITION pos)
{
    return static_cast<tClient*>(ListGetAt(g_pMainShare, &g_pMainShare->clientList, pos));
}

void PutLink(Report& report)
{
    report.Put("broken", ClientIsLinkBroken());
    report.Put("state", static_cast<uint64_t>(g_pMainShare->lMainProcessState));
    report.Put("pid", g_pMainShare->dwMainProcessId);
    report.Put("registered", g_pClientShare && g_pClientShare->ThisPos != QD_INVALID_POS);
    report.Put("clients", ListGetCount(&g_pMainShare->clientList));
}

void EndProcessById(DWORD dwProcessId)
{
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, dwProcessId));
    TerminateProcess(process.Get(), 9);
    WaitForSingleObject(process.Get(), kChildDeadlineMs);
}

// A client whose main process never comes up.
void NoHostComesUp(Report& report)
{
    const ULONGLONG ullStart = GetTickCount64();
    report.Put("status1", static_cast<uint32_t>(AssertMainProcessStarted()));
    report.Put("ms", GetTickCount64() - ullStart);
    report.Put("status2", static_cast<uint32_t>(AssertMainProcessStarted()));
    report.Put("attached", static_cast<uint32_t>(AssertClientInitialized()));
    PutLink(report);
    ClientExit();
    report.Put("unmapped", g_pClientShare == nullptr);
}

// A client attached to a host that then dies; its old position is then
// another client's record.
void HostDiesWhileServing(Report& report)
{
    report.Put("status1", static_cast<uint32_t>(AssertMainProcessStarted()));
    PutLink(report);
    const DWORD dwHost = g_pMainShare->dwMainProcessId;
    EndProcessById(dwHost);
    const ULONGLONG ullKilled = GetTickCount64();
    report.Put("status2", static_cast<uint32_t>(AssertMainProcessStarted()));
    report.Put("attached", static_cast<uint32_t>(AssertClientInitialized()));
    report.Put("ms", GetTickCount64() - ullKilled);
    report.Put("brokenAfter", ClientIsLinkBroken());
    tClient* pRecord = RecordAt(g_pClientShare->ThisPos);
    if (!pRecord)
        return;
    constexpr uint32_t kOtherClient = 4242;
    pRecord->dwProcessId = kOtherClient;
    report.Put("ownRecord", ClientGetOwnRecord() != nullptr);
    ClientExit();
    report.Put("recordPid", pRecord->dwProcessId);
    report.Put("recordUnloading", pRecord->bUnloading);
}

// A client attached to a live host leaves in order.
void LeaveInOrder(Report& report)
{
    UniqueHandle manager(CreateEventA(nullptr, FALSE, FALSE, kClientManagerEventName));
    report.Put("status1", static_cast<uint32_t>(AssertMainProcessStarted()));
    PutLink(report);
    tClient* pRecord = RecordAt(g_pClientShare->ThisPos);
    if (!pRecord)
        return;
    report.Put("newBefore", pRecord->bNewClient);
    WaitForSingleObject(manager.Get(), 0); // the registration's wake-up
    ClientExit();
    report.Put("managerWoken", WaitForSingleObject(manager.Get(), 0) == WAIT_OBJECT_0);
    report.Put("unmapped", g_pClientShare == nullptr);
    report.Put("recordPid", pRecord->dwProcessId);
    report.Put("recordNew", pRecord->bNewClient);
    report.Put("recordUnloading", pRecord->bUnloading);
    report.Put("recordMapping", reinterpret_cast<uint64_t>(pRecord->hMappingClient));
}

// The block names a main process that ended without its exit, and a client
// of it.
void StaleMainProcess(Report& report)
{
    DWORD dwDead = 0;
    UniqueHandle dead = Spawn(ThisProgram(), "child " + std::string(kScenarioSwitch) + "none", &dwDead);
    WaitForSingleObject(dead.Get(), kChildDeadlineMs); // keep the handle: the id stays unused
    CriticalRegionGuard clientList(g_pGbl->hClientListMutex);
    auto* pStale = RecordAt(ListCreate(g_pMainShare, &g_pMainShare->clientList));
    pStale->dwProcessId = 999;
    g_pMainShare->dwMainProcessId = dwDead;
    g_pMainShare->lMainProcessState = QD_MAINPROC_RUNNING;
    clientList.Reset();
    report.Put("dead", dwDead);
    ClientInit();
    report.Put("status1", static_cast<uint32_t>(AssertMainProcessStarted()));
    PutLink(report);
}

// A main process that hangs in its stopping state.
void HangingStoppingHost(Report& report, const std::string& folder)
{
    DWORD dwHung = 0;
    UniqueHandle hung = Spawn(folder + kHostFile, std::string(kHostFile) + kHangSwitch, &dwHung);
    g_pMainShare->dwMainProcessId = dwHung;
    g_pMainShare->lMainProcessState = QD_MAINPROC_STOPPING;
    report.Put("hung", dwHung);
    ClientInit();
    report.Put("status1", static_cast<uint32_t>(AssertMainProcessStarted()));
    DWORD dwExitCode = STILL_ACTIVE;
    GetExitCodeProcess(hung.Get(), &dwExitCode);
    report.Put("hungExit", dwExitCode);
    PutLink(report);
}

// The previous holder of the election mutex died holding it.
void AbandonedElection(Report& report)
{
    HANDLE hThread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            HANDLE hMutex = CreateMutexA(nullptr, FALSE, kElectionMutexName);
            WaitForSingleObject(hMutex, INFINITE);
            return 0; // ends holding it
        },
        nullptr, 0, nullptr);
    WaitForSingleObject(hThread, kChildDeadlineMs);
    CloseHandle(hThread);
    ClientInit();
    report.Put("status1", static_cast<uint32_t>(AssertMainProcessStarted()));
    PutLink(report);
}

// A second main process while the first one is registered and alive.
void SecondMainProcess(Report& report)
{
    CriticalRegionGuard election(ClientElectionMutex());
    report.Put("launched", DllCreateMainProcess());
    election.Reset();
    const DWORD dwFirst = g_pMainShare->dwMainProcessId;
    for (DWORD dwWaited = 0;
         g_pMainShare->lMainProcessState != QD_MAINPROC_RUNNING && dwWaited < kChildDeadlineMs;
         dwWaited += 10)
        Sleep(10);
    report.Put("first", dwFirst);
    DllUnmapMainShare();
    g_pGbl->ulProcessType = PROCESS_MAIN;
    BOOL bSecondInstance = FALSE;
    report.Put("mapped", DllMapAndClaim(&bSecondInstance));
    report.Put("second", bSecondInstance);
    PutLink(report);
}

int RunScenario(const std::string& name, const std::string& folder, const std::string& resultPath)
{
    if (name == "none")
        return 0;
    const std::string go = Environment(kGoEventVariable);
    if (!go.empty()) {
        UniqueHandle event(OpenEventA(SYNCHRONIZE, FALSE, go.c_str()));
        WaitForSingleObject(event.Get(), kChildDeadlineMs);
    }
    Report report;
    report.Put("mapped", StartProcess(folder));
    if (name == "no-host") {
        ClientInit();
        NoHostComesUp(report);
    } else if (name == "serve-then-die") {
        ClientInit();
        HostDiesWhileServing(report);
    } else if (name == "leave") {
        ClientInit();
        LeaveInOrder(report);
    } else if (name == "race") {
        ClientInit();
        report.Put("status1", static_cast<uint32_t>(AssertMainProcessStarted()));
        PutLink(report);
    } else if (name == "stale") {
        StaleMainProcess(report);
    } else if (name == "stopping-hang") {
        HangingStoppingHost(report, folder);
    } else if (name == "abandoned") {
        AbandonedElection(report);
    } else if (name == "second-main") {
        SecondMainProcess(report);
    }
    report.Put("done", 1);
    report.Write(resultPath);
    return 0;
}

// Copies of this program started by a scenario act before the tests exist.
struct ChildRoles
{
    ChildRoles()
    {
        const std::string commandLine = GetCommandLineA();
        if (commandLine.find(kHangSwitch) != std::string::npos) {
            Sleep(kChildDeadlineMs);
            ExitProcess(0);
        }
        if (commandLine.find(" /API") != std::string::npos)
            ExitProcess(StandInHost());
        const size_t at = commandLine.find(kScenarioSwitch);
        if (at == std::string::npos)
            return;
        // --link-scenario=NAME|FOLDER|RESULT
        const std::string argument = commandLine.substr(at + std::strlen(kScenarioSwitch));
        const size_t bar1 = argument.find('|');
        const size_t bar2 = argument.find('|', bar1 == std::string::npos ? 0 : bar1 + 1);
        if (bar1 == std::string::npos || bar2 == std::string::npos)
            ExitProcess(RunScenario(argument, "", ""));
        ExitProcess(RunScenario(argument.substr(0, bar1), argument.substr(bar1 + 1, bar2 - bar1 - 1),
                                argument.substr(bar2 + 1)));
    }
} g_childRoles;

// ---- the tests --------------------------------------------------------------

class LinkScenario : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char szTemp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, szTemp);
        m_folder = std::string(szTemp) + "qd-link-"
                   + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
        CreateDirectoryA(m_folder.c_str(), nullptr);
        m_hostLog = m_folder + "hosts.txt";
        DeleteFileA(m_hostLog.c_str());
        SetEnvironmentVariableA(kHostLogVariable, m_hostLog.c_str());
        SetEnvironmentVariableA(kHostRoleVariable, "serve");
        SetEnvironmentVariableA(kGoEventVariable, nullptr);
    }
    // Hosts left running would keep this test's shared memory for the next.
    void TearDown() override
    {
        for (DWORD dwHost : HostsStarted())
            EndProcessById(dwHost);
    }

    void InstallHost()
    {
        ASSERT_TRUE(CopyFileA(ThisProgram().c_str(), (m_folder + kHostFile).c_str(), FALSE));
    }

    UniqueHandle StartScenario(const std::string& name, const std::string& resultPath, DWORD dwFlags = 0)
    {
        DeleteFileA(resultPath.c_str());
        const std::string commandLine =
            "child " + std::string(kScenarioSwitch) + name + "|" + m_folder + "|" + resultPath;
        return Spawn(ThisProgram(), commandLine, nullptr, dwFlags);
    }

    static Results ReadResults(const std::string& resultPath)
    {
        Results results;
        std::ifstream file(resultPath);
        std::string line;
        while (std::getline(file, line)) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                results[line.substr(0, eq)] = std::stoull(line.substr(eq + 1));
        }
        return results;
    }

    Results Run(const std::string& name)
    {
        const std::string resultPath = m_folder + name + ".txt";
        UniqueHandle child = StartScenario(name, resultPath);
        EXPECT_TRUE(child.IsValid());
        EXPECT_EQ(WaitForSingleObject(child.Get(), kChildDeadlineMs), WAIT_OBJECT_0)
            << name << " did not end";
        Results results = ReadResults(resultPath);
        EXPECT_EQ(results["done"], 1u) << name << " did not finish";
        EXPECT_EQ(results["mapped"], 1u) << name;
        return results;
    }

    std::vector<DWORD> HostsStarted() const
    {
        std::vector<DWORD> hosts;
        std::ifstream file(m_hostLog);
        DWORD dwHost = 0;
        while (file >> dwHost)
            hosts.push_back(dwHost);
        return hosts;
    }

    std::string m_folder;
    std::string m_hostLog;
};

constexpr uint64_t kMainProcessError = static_cast<uint32_t>(QD_MAIN_PROCESS_ERROR);
// How long a caller may wait for the news that its main process is gone or
// never came up (instead of the start-up's own long bound).
constexpr uint64_t kDeadHostAnswerMs = 2000;

TEST_F(LinkScenario, AMissingHostBreaksTheLinkAndEveryCallAnswersAtOnce)
{
    Results r = Run("no-host");
    EXPECT_EQ(r["status1"], kMainProcessError);
    EXPECT_LE(r["ms"], kDeadHostAnswerMs);
    EXPECT_EQ(r["status2"], kMainProcessError);
    EXPECT_EQ(r["attached"], kMainProcessError);
    EXPECT_EQ(r["broken"], 1u);
    EXPECT_EQ(r["state"], static_cast<uint64_t>(QD_MAINPROC_STOPPED));
    EXPECT_EQ(r["pid"], 0u);
    EXPECT_EQ(r["registered"], 0u);
    EXPECT_EQ(r["unmapped"], 1u);
}

TEST_F(LinkScenario, AHostThatDiesWhileStartingIsLaunchedOnceAndBreaksTheLink)
{
    InstallHost();
    SetEnvironmentVariableA(kHostRoleVariable, "exit");
    Results r = Run("no-host");
    EXPECT_EQ(r["status1"], kMainProcessError);
    EXPECT_LE(r["ms"], kDeadHostAnswerMs);
    EXPECT_EQ(r["status2"], kMainProcessError);
    EXPECT_EQ(r["broken"], 1u);
    EXPECT_EQ(HostsStarted().size(), 1u);
}

TEST_F(LinkScenario, AHostThatDiesWhileServingFailsLaterCallsAndItsOldRecordIsLeftAlone)
{
    InstallHost();
    Results r = Run("serve-then-die");
    EXPECT_EQ(r["status1"], static_cast<uint64_t>(QD_SUCCESS));
    EXPECT_EQ(r["registered"], 1u);
    EXPECT_EQ(r["broken"], 0u);
    EXPECT_EQ(r["status2"], kMainProcessError);
    EXPECT_EQ(r["attached"], kMainProcessError);
    EXPECT_LE(r["ms"], kDeadHostAnswerMs) << "both calls after the host's death";
    EXPECT_EQ(r["brokenAfter"], 1u);
    EXPECT_EQ(r["ownRecord"], 0u);
    EXPECT_EQ(r["recordPid"], 4242u) << "the exit did not touch the record at its stale position";
    EXPECT_EQ(r["recordUnloading"], 0u);
}

TEST_F(LinkScenario, AnOrderlyExitLeavesTheRecordUnloadingForTheClientManager)
{
    InstallHost();
    Results r = Run("leave");
    EXPECT_EQ(r["status1"], static_cast<uint64_t>(QD_SUCCESS));
    EXPECT_EQ(r["newBefore"], 1u);
    EXPECT_EQ(r["managerWoken"], 1u);
    EXPECT_EQ(r["unmapped"], 1u);
    EXPECT_EQ(r["recordPid"], 0u);
    EXPECT_EQ(r["recordNew"], 0u);
    EXPECT_EQ(r["recordUnloading"], 1u);
    EXPECT_EQ(r["recordMapping"], 0u) << "0 tells the main process that the client left in order";
}

TEST_F(LinkScenario, AStaleMainProcessIdIsReplacedByANewHost)
{
    InstallHost();
    Results r = Run("stale");
    EXPECT_EQ(r["status1"], static_cast<uint64_t>(QD_SUCCESS));
    ASSERT_EQ(HostsStarted().size(), 1u);
    EXPECT_EQ(r["pid"], HostsStarted()[0]);
    EXPECT_NE(r["pid"], r["dead"]);
    EXPECT_EQ(r["clients"], 1u) << "the records of the ended main process went with the reset";
    EXPECT_EQ(r["broken"], 0u);
}

TEST_F(LinkScenario, AHostHangingWhileStoppingIsEndedAndReplaced)
{
    InstallHost();
    Results r = Run("stopping-hang");
    EXPECT_EQ(r["status1"], static_cast<uint64_t>(QD_SUCCESS));
    EXPECT_NE(r["hungExit"], static_cast<uint64_t>(STILL_ACTIVE));
    ASSERT_EQ(HostsStarted().size(), 1u);
    EXPECT_EQ(r["pid"], HostsStarted()[0]);
}

TEST_F(LinkScenario, TheOwnerOfAnAbandonedElectionMutexLaunches)
{
    InstallHost();
    Results r = Run("abandoned");
    EXPECT_EQ(r["status1"], static_cast<uint64_t>(QD_SUCCESS));
    EXPECT_EQ(HostsStarted().size(), 1u);
}

TEST_F(LinkScenario, ASecondMainProcessChangesNothing)
{
    InstallHost();
    Results r = Run("second-main");
    EXPECT_EQ(r["launched"], 1u);
    EXPECT_EQ(r["second"], 1u);
    EXPECT_EQ(r["pid"], r["first"]);
    EXPECT_EQ(r["state"], static_cast<uint64_t>(QD_MAINPROC_RUNNING));
}

TEST_F(LinkScenario, ClientsStartingTogetherAllSucceedWithOneHost)
{
    InstallHost();
    const std::string go = "QD_TEST_GO_" + std::to_string(GetCurrentProcessId());
    UniqueHandle goEvent(CreateEventA(nullptr, TRUE, FALSE, go.c_str()));
    SetEnvironmentVariableA(kGoEventVariable, go.c_str());
    constexpr int kClients = 5;
    std::vector<UniqueHandle> children;
    std::vector<std::string> results;
    for (int i = 0; i < kClients; ++i) {
        results.push_back(m_folder + "race" + std::to_string(i) + ".txt");
        children.push_back(StartScenario("race", results.back()));
        ASSERT_TRUE(children.back().IsValid());
    }
    SetEvent(goEvent.Get());
    std::vector<uint64_t> hosts;
    for (int i = 0; i < kClients; ++i) {
        ASSERT_EQ(WaitForSingleObject(children[i].Get(), kChildDeadlineMs), WAIT_OBJECT_0);
        Results r = ReadResults(results[i]);
        EXPECT_EQ(r["mapped"], 1u) << i;
        EXPECT_EQ(r["status1"], static_cast<uint64_t>(QD_SUCCESS)) << i;
        EXPECT_EQ(r["registered"], 1u) << i;
        hosts.push_back(r["pid"]);
    }
    ASSERT_EQ(HostsStarted().size(), 1u);
    for (uint64_t host : hosts)
        EXPECT_EQ(host, HostsStarted()[0]);
}

} // namespace
