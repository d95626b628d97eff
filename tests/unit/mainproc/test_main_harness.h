// The stage of the main-process tests: real processes made from copies of
// the running test program.
//
// A test program plays several roles. Run by the test runner it runs the
// tests; started with "--qd-role=NAME" it plays that role instead: the host
// (a copy named VAREZEZI.EXE, so that the library takes it for the main
// process and clients recognise it), a client, or a small helper. Each role
// runs the library's own start-up (DllProcessInit) on the sources linked into
// this program, so the test build's short time-outs apply.
//
// The test side never loads the library: it watches the main shared memory
// through a read-only view and the processes through their handles, always
// with a deadline.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../foundation/test_wait.h"
#include "ClientMgr.h"
#include "Debug.h"
#include "DrvApi.h"
#include "Guards.h"
#include "MainProc.h"
#include "Trace.h"
#include "ZUDADAZUmd.h"

namespace mainharness {

// A bound on something that happens far sooner when the code works.
inline constexpr DWORD kDeadlineMs = 30000;

inline constexpr char kRoleSwitch[] = "--qd-role=";
inline constexpr char kHostExe[] = "VAREZEZI.EXE";
inline constexpr char kClientExe[] = "qdclient.exe";
inline constexpr char kShareName[] = "QD_ZARN_SharedGblMem";
inline constexpr char kClientListMutexName[] = "QD_ZARN_ClientListWriterMutex";
inline constexpr char kZarnKey[] = "SOFTWARE\\Quantrel\\ZARN";

// Exit codes of the roles.
inline constexpr DWORD kExitOk = 0;
inline constexpr DWORD kExitNoStart = 10;     // the library's start-up failed
inline constexpr DWORD kExitNotAttached = 11; // a client was not served
inline constexpr DWORD kExitCrashed = 12;     // a client that ended without its exit
inline constexpr DWORD kExitNotFreed = 13;    // QD_Main returned with the main-process block left
inline constexpr DWORD kExitCheckFailed = 14; // a check inside the role failed

using Args = std::vector<std::string>;

// The value of "--key=value" among the arguments, or "".
inline std::string Option(const Args& args, const std::string& key)
{
    const std::string prefix = "--" + key + "=";
    for (const std::string& arg : args)
        if (arg.rfind(prefix, 0) == 0)
            return arg.substr(prefix.size());
    return "";
}

using testwait::WaitUntil;

inline std::string ThisProgram()
{
    char szPath[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    return szPath;
}

// ---- roles -------------------------------------------------------------------------------------

struct Role
{
    const char* pszName;
    int (*pfnRun)(const Args& args);
};

// The program's main: the role named on the command line, or the tests.
inline int RunProgram(int argc, char** argv, std::initializer_list<Role> roles)
{
    Args args(argv + 1, argv + argc);
    const std::string name = Option(args, "qd-role");
    if (!name.empty()) {
        for (const Role& role : roles)
            if (name == role.pszName)
                return role.pfnRun(args);
        return static_cast<int>(kExitCheckFailed);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The library's start-up, as its entry runs it at process attach.
inline bool StartLibrary()
{
    DebugInit(kLibraryModuleName, kLibraryModuleMask);
    return DllProcessInit(GetModuleHandleA(nullptr)) != FALSE;
}

inline void StopLibrary()
{
    DllProcessExit();
    DebugTerm();
}

inline LONG SharedState()
{
    return g_pMainShare ? InterlockedCompareExchange(&g_pMainShare->lMainProcessState, 0, 0) : -1;
}

// The host role: the library's start-up, then QD_Main on this thread while a
// helper thread plays the scenario; afterMain runs once QD_Main has returned,
// before the library's shut-down. The first failing exit code wins.
using HostStep = std::function<DWORD(const std::string& scenario)>;
inline int RunHost(const Args& args, const HostStep& helper, const HostStep& afterMain = nullptr)
{
    if (!StartLibrary() || !g_pMain)
        return static_cast<int>(kExitNoStart);
    const std::string scenario = Option(args, "scenario");
    DWORD dwHelper = kExitOk;
    std::thread thread([&] { dwHelper = helper ? helper(scenario) : kExitOk; });
    QD_Main(GetModuleHandleA(nullptr));
    const bool bFreed = g_pMain == nullptr;
    thread.join();
    const DWORD dwAfter = afterMain ? afterMain(scenario) : kExitOk;
    StopLibrary();
    if (dwHelper != kExitOk)
        return static_cast<int>(dwHelper);
    if (dwAfter != kExitOk)
        return static_cast<int>(dwAfter);
    return static_cast<int>(bFreed ? kExitOk : kExitNotFreed);
}

// Set by whoever lets a held client go on (see RunClient).
inline constexpr char kLeaveEventName[] = "QDTestMain.Leave";
inline constexpr char kEndEventName[] = "QDTestMain.End";

// Waits for a named event that the test made; false when it is missing or
// never set.
inline bool WaitNamedEvent(const char* pszName)
{
    UniqueHandle event(OpenEventA(SYNCHRONIZE, FALSE, pszName));
    return event && WaitForSingleObject(event.Get(), kDeadlineMs) == WAIT_OBJECT_0;
}

inline bool SetNamedEvent(const char* pszName)
{
    UniqueHandle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, pszName));
    return event && SetEvent(event.Get());
}

// The client role: served by the main process, then "--then=exit" (its
// orderly exit) or "crash" (it ends without its exit); "call-main" calls
// QD_Main, which must do nothing in a client. "--hold=before" waits for
// kLeaveEventName before it goes; "--hold=after" also waits for
// kEndEventName after its exit, before the process ends.
inline int RunClient(const Args& args)
{
    if (!StartLibrary())
        return static_cast<int>(kExitNoStart);
    const std::string then = Option(args, "then");
    const std::string hold = Option(args, "hold");
    // The test build shortens the guard's own attach wait to a few polls; a
    // loaded machine may attach later than that, so wait for it here first.
    WaitUntil([] {
        return ClientIsLinkBroken() || (g_pClientShare && g_pClientShare->bClientInitialized == TRUE);
    });
    if (AssertMainProcessStarted() != QD_SUCCESS || AssertClientInitialized() != QD_SUCCESS)
        return static_cast<int>(kExitNotAttached);
    if (!hold.empty() && !WaitNamedEvent(kLeaveEventName))
        return static_cast<int>(kExitCheckFailed);
    if (then == "crash")
        TerminateProcess(GetCurrentProcess(), kExitCrashed);
    if (then == "call-main") {
        const LONG lBefore = SharedState();
        QD_Main(GetModuleHandleA(nullptr));
        if (SharedState() != lBefore || g_pMain != nullptr)
            return static_cast<int>(kExitCheckFailed);
    }
    StopLibrary();
    if (hold == "after" && !WaitNamedEvent(kEndEventName))
        return static_cast<int>(kExitCheckFailed);
    return static_cast<int>(kExitOk);
}

// In the host: waits until its own start-up is complete.
inline bool WaitRunningHere()
{
    return WaitUntil([] { return SharedState() == QD_MAINPROC_RUNNING; });
}

// A plug-in row of the test's own in an empty slot of the running main
// process: every mandatory entry point answers as a willing plug-in that
// serves nothing; the MainExit entry point may be the test's.
struct TestPlugin
{
    static BOOL MainInit(DevMgrApi*, ULONG_PTR, ULONG_PTR) { return TRUE; }
    static BOOL MainExit(ULONG_PTR, ULONG_PTR) { return TRUE; }
    static BOOL Control(UMD_CONTROL, void*, ULONG_PTR, ULONG_PTR) { return TRUE; }
    static BOOL Evaluate(tDevice*, QD_REG_INFO*, HWEvent*, ULONG_PTR) { return FALSE; }
    static QD_STATUS Register(tDevice*, HWEvent*, ULONG_PTR) { return QD_SUCCESS; }
    static QD_STATUS DeviceControl(tDevice*, QD_FUNCTION, void*, uint32_t* pulSize, UMD_PHASE, void*)
    {
        *pulSize = 0;
        return QD_SUCCESS;
    }

    static void Install(QD_UMD_TYPE slot, PFN_UmdMainExit pfnMainExit = MainExit)
    {
        HwApi row = {};
        row.MainInit = MainInit;
        row.MainExit = pfnMainExit;
        row.Control = Control;
        row.EvaluateEventCompatibility = Evaluate;
        row.RegisterEvent = Register;
        row.UnregisterEvent = Register;
        row.DeviceControl = DeviceControl;
        g_pMain->HwApi[slot] = row;
    }
};

// ---- processes ---------------------------------------------------------------------------------

class Child
{
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&&) = default;
    ~Child() { Kill(); }

    bool Start(const std::string& exe, const std::string& arguments)
    {
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        std::string commandLine = "\"" + exe + "\" " + arguments;
        std::vector<char> command(commandLine.begin(), commandLine.end());
        command.push_back('\0');
        if (!CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info))
            return false;
        CloseHandle(info.hThread);
        m_process.Reset(info.hProcess);
        m_dwProcessId = info.dwProcessId;
        return true;
    }
    DWORD Id() const { return m_dwProcessId; }
    HANDLE Handle() const { return m_process.Get(); }
    bool IsRunning() const { return m_process && WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT; }
    // The exit code, or nothing when the process still runs at the deadline.
    std::optional<DWORD> WaitExit(DWORD dwDeadlineMs = kDeadlineMs) const
    {
        if (!m_process || WaitForSingleObject(m_process.Get(), dwDeadlineMs) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD dwCode = 0;
        GetExitCodeProcess(m_process.Get(), &dwCode);
        return dwCode;
    }
    // Gives the handle up: the process is no longer watched through it.
    void Forget() { m_process.Reset(); }
    void Kill()
    {
        if (IsRunning()) {
            TerminateProcess(m_process.Get(), 99);
            WaitForSingleObject(m_process.Get(), kDeadlineMs);
        }
        m_process.Reset();
    }

  private:
    UniqueHandle m_process;
    DWORD m_dwProcessId = 0;
};

// ---- a private folder with copies of this program ----------------------------------------------

class Folder
{
  public:
    explicit Folder(const std::string& name)
    {
        char szTemp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, szTemp);
        m_path = std::string(szTemp) + "qd-main-" + name + "-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(m_path.c_str(), nullptr);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const char* pszName) const { return m_path + pszName; }
    // A copy of this program under the name given.
    bool Install(const char* pszName) const
    {
        return CopyFileA(ThisProgram().c_str(), File(pszName).c_str(), FALSE);
    }

  private:
    std::string m_path;
};

// ---- the main shared memory, seen from outside ---------------------------------------------------

class ShareView
{
  public:
    // Opens the block once some process created it; true when it is open.
    bool Open(DWORD dwDeadlineMs = kDeadlineMs)
    {
        return m_view
               || WaitUntil(
                   [&] {
                       m_mapping.Reset(OpenFileMappingA(FILE_MAP_READ, FALSE, kShareName));
                       if (m_mapping)
                           m_view.Reset(MapViewOfFile(m_mapping.Get(), FILE_MAP_READ, 0, 0, 0));
                       return m_view.IsValid();
                   },
                   dwDeadlineMs);
    }
    const tMainShare* Get() const { return static_cast<const tMainShare*>(m_view.Get()); }
    LONG State() const { return __atomic_load_n(&Get()->lMainProcessState, __ATOMIC_ACQUIRE); }
    DWORD MainProcessId() const { return __atomic_load_n(&Get()->dwMainProcessId, __ATOMIC_ACQUIRE); }
    ULONG Clients() const { return __atomic_load_n(&Get()->clientList.ulItemCount, __ATOMIC_ACQUIRE); }
    bool IsRunning(DWORD dwMainProcessId) const
    {
        return State() == QD_MAINPROC_RUNNING && MainProcessId() == dwMainProcessId;
    }

  private:
    UniqueHandle m_mapping;
    MappedView m_view;
};

// ---- machine-wide settings of the library, in this test's private prefix -------------------------

inline bool SetZarnDword(const char* pszName, DWORD dwValue)
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kZarnKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr)
        != ERROR_SUCCESS)
        return false;
    RegistryKey key(hKey);
    return RegSetValueExA(hKey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                          sizeof(dwValue))
           == ERROR_SUCCESS;
}

inline bool SetZarnText(const char* pszName, const std::string& text)
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kZarnKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr)
        != ERROR_SUCCESS)
        return false;
    RegistryKey key(hKey);
    return RegSetValueExA(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1))
           == ERROR_SUCCESS;
}

inline void DeleteZarnValue(const char* pszName)
{
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kZarnKey, pszName);
}

// The last lines of a text file, for failure messages.
inline std::string Tail(const std::string& path, size_t ulLines = 80)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    std::ostringstream text;
    for (size_t i = lines.size() > ulLines ? lines.size() - ulLines : 0; i < lines.size(); ++i)
        text << lines[i] << "\n";
    return text.str();
}

// ---- the stage of one test: a folder with the host and a client program, and the trace log -------

class MainProcessStage : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const auto* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = pInfo->name();
        for (char& c : name)
            if (c == '/')
                c = '-';
        m_folder.emplace(name);
        ASSERT_TRUE(m_folder->Install(kHostExe));
        ASSERT_TRUE(m_folder->Install(kClientExe));
        // Every process of the test appends its trace lines here.
        m_log = m_folder->File("trace.txt");
        ASSERT_TRUE(SetZarnDword("DebugFlags", DEBUG_FLAG_LOG_FILE | DEBUG_FLAG_LOG_APPEND));
        ASSERT_TRUE(SetZarnText("DebugLogFile", m_log));
    }
    void TearDown() override
    {
        for (Child& child : m_children)
            child.Kill();
        DeleteZarnValue("Flags");
        if (HasFailure())
            std::printf("---- trace (last lines) ----\n%s", Tail(m_log).c_str());
    }

    // The host, with the helper scenario that it runs beside QD_Main.
    Child& StartHost(const std::string& scenario = "none")
    {
        Child& host = m_children.emplace_back();
        EXPECT_TRUE(
            host.Start(m_folder->File(kHostExe), std::string(kRoleSwitch) + "host --scenario=" + scenario));
        return host;
    }
    // A client; a held one ("before" or "after", see RunClient) waits for
    // the events that this stage creates.
    Child& StartClient(const std::string& then, const std::string& hold = "")
    {
        if (!hold.empty() && !m_leave) {
            m_leave.Reset(CreateEventA(nullptr, TRUE, FALSE, kLeaveEventName));
            m_end.Reset(CreateEventA(nullptr, TRUE, FALSE, kEndEventName));
        }
        Child& client = m_children.emplace_back();
        EXPECT_TRUE(client.Start(m_folder->File(kClientExe), std::string(kRoleSwitch)
                                                                 + "client --then=" + then
                                                                 + (hold.empty() ? "" : " --hold=" + hold)));
        return client;
    }
    // The host runs: its start-up is complete and it serves clients.
    bool WaitRunning(const Child& host)
    {
        return m_share.Open() && WaitUntil([&] { return m_share.IsRunning(host.Id()); });
    }

    std::optional<Folder> m_folder;
    std::string m_log;
    ShareView m_share;
    UniqueHandle m_leave;
    UniqueHandle m_end;
    // A deque would do as well; a list keeps the references stable.
    std::list<Child> m_children;
};

} // namespace mainharness
