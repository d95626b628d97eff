// The system-test harness: real processes around the shipped library.
//
// A test makes a private install folder (the library, the host, the client
// program and the plug-ins it wants), starts client processes from it, and
// watches what happens with deadlines: the host that the library starts by
// itself, the clients' answers, the processes that are left. Everything is
// a real Windows process; nothing here links the library.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Guards.h"
#include "TestPluginScript.h"

namespace sys {

// Executable names of the system.
inline constexpr char kHostExe[] = "VAREZEZI.EXE";
inline constexpr char kClientExe[] = "qd-sysclient.exe";

// A client program command with numeric arguments, e.g. Command("set", code, value).
template <class... Numbers>
std::string Command(const char* pszVerb, Numbers... numbers)
{
    std::string command = pszVerb;
    ((command += " " + std::to_string(numbers)), ...);
    return command;
}

// Deadlines. None of them is a speed requirement: each bounds a wait for
// something that happens far sooner when the system works.
inline constexpr DWORD kStartDeadlineMs = 60000;  // a client's first guarded call, host start included
inline constexpr DWORD kAnswerDeadlineMs = 30000; // one command's answer
inline constexpr DWORD kLeaveDeadlineMs = 60000;  // the host leaving after its last client
inline constexpr DWORD kPollMs = 10;

// The seed of a test's random choices: the environment variable's value when
// it is set, else a new one. It is printed either way.
inline constexpr char kSeedVariable[] = "QD_TEST_SEED";
uint32_t TestSeed();

// Polls until the condition holds or the deadline passes; true when it held.
bool WaitUntil(const std::function<bool()>& condition, DWORD dwDeadlineMs, DWORD dwPollMs = kPollMs);

// ---- processes ---------------------------------------------------------------

// Ids of the running processes whose executable has this name (any case).
std::vector<DWORD> ProcessesNamed(const char* pszExe);
bool TerminateProcessId(DWORD dwProcessId, UINT uExitCode = 1);
// Suspends or resumes every thread of a process.
bool SuspendProcess(DWORD dwProcessId);
bool ResumeProcess(DWORD dwProcessId);

// Records every host process that runs while it exists, polling the process
// list, so that even a host that lived only briefly is counted.
class HostWatcher
{
  public:
    HostWatcher();
    ~HostWatcher();
    HostWatcher(const HostWatcher&) = delete;
    HostWatcher& operator=(const HostWatcher&) = delete;

    std::set<DWORD> Seen() const;
    std::vector<DWORD> Running() const;
    // Waits for a host other than those in `except` to run; 0 on time-out.
    DWORD WaitForHost(DWORD dwDeadlineMs, const std::set<DWORD>& except = {}) const;
    bool WaitForNoHost(DWORD dwDeadlineMs) const;

  private:
    void Poll();
    mutable std::mutex m_Mutex;
    std::set<DWORD> m_Seen;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

// ---- the main shared memory ----------------------------------------------------

// A read-only view of the main shared memory while it lives; Get() is null
// when no process maps the memory. Words that other processes change are
// read with atomic loads: an interlocked read would write.
class MainShareView
{
  public:
    MainShareView();
    const tMainShare* Get() const { return static_cast<const tMainShare*>(m_View.Get()); }

  private:
    UniqueHandle m_Mapping;
    MappedView m_View;
};

// A client's record in the client list of the main shared memory, as read
// at one moment without the list's mutex (good enough for polling).
struct ClientRecord
{
    DWORD dwProcessId;
    bool bNewClient;
    bool bUnloading;
};

// The records of the client list; empty when no process maps the memory.
std::vector<ClientRecord> ClientRecords();

// The settings mark of a device: the position of the client whose changed
// resolution is to be undone when it leaves, QD_INVALID_POS when none.
// Nothing when no device has that DUID.
std::optional<QD_POSITION> DeviceSettingsMark(QD_DUID DUID);
// A copy of a device's record, taken without the list's mutex; false when no
// record has this DUID.
bool ReadDeviceRecord(QD_DUID DUID, tDevice* pDevice);

// ---- install folder ----------------------------------------------------------

struct InstallOptions
{
    bool bHost = true;       // VAREZEZI.EXE
    bool bSimulator = false; // ZARNDBG.DLL and its INI file
    bool bScripted = false;  // the scriptable ZARNHID.DLL and its INI file
};

// A private folder under the temporary folder with the library, the client
// program and what the options ask for, copied from the build.
class InstallFolder
{
  public:
    explicit InstallFolder(const InstallOptions& options);
    bool IsReady() const { return m_Error.empty(); }
    const std::string& Error() const { return m_Error; }
    // The folder, ending with a backslash.
    const std::string& Path() const { return m_Path; }

  private:
    bool Copy(const std::string& from, const char* pszName);
    std::string m_Path;
    std::string m_Error;
};

// The folder of the running test program (the build's binary folder).
std::string ProgramFolder();

// A file as it is now, also while another process writes it; empty when it
// does not exist.
std::string ReadWholeFile(const std::string& path);

// ---- the client program -------------------------------------------------------

// The status of an answer that never came: no QD_STATUS has this value.
inline constexpr QD_STATUS kNoStatus = 0x7FFFFFFF;

// One answer of the client program: "= <verb> status=0x... key=value ...".
struct Answer
{
    std::string Verb;
    std::map<std::string, std::string> Fields;

    // kNoStatus for an answer that does not exist (or has no status).
    QD_STATUS Status() const;
    uint64_t Number(const std::string& key) const; // 0 when absent
    std::string Text(const std::string& key) const;
};

// A running client program. Its output goes to a file (the host that the
// library starts inherits the client's handles, so a pipe would stay open
// after the client ends).
class ClientProcess
{
  public:
    // Starts the client with one command per element of `commands`; with
    // bInteractive it then reads further commands from Send(). Suspended,
    // it runs nothing until Resume().
    ClientProcess(const InstallFolder& folder, const std::vector<std::string>& commands,
                  bool bInteractive = false, bool bSuspended = false);
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    bool IsStarted() const { return m_Process.IsValid(); }
    DWORD ProcessId() const { return m_dwProcessId; }
    void Resume();
    bool Send(const std::string& command);
    // The next answer with this verb that no earlier call returned.
    std::optional<Answer> WaitAnswer(const std::string& verb, DWORD dwDeadlineMs = kAnswerDeadlineMs);
    std::optional<DWORD> WaitExit(DWORD dwDeadlineMs);
    void Kill();
    // Everything the client printed so far, and whether it still runs, for
    // failure messages.
    std::string Output() const;
    std::string State() const;

  private:
    std::vector<Answer> ReadAnswers() const;
    std::string m_OutputPath;
    UniqueHandle m_Process;
    UniqueHandle m_Thread;
    UniqueHandle m_Input;
    DWORD m_dwProcessId = 0;
    std::map<std::string, size_t> m_Consumed; // answers of each verb already returned
    std::string m_StartError;                 // why the process did not start
};

// ---- the scriptable plug-in ---------------------------------------------------

// The test's side of one slot of the scriptable plug-in (TestPluginScript.h).
// Make it before the host starts: the slot loads only when its script exists.
class ScriptedSlot
{
  public:
    explicit ScriptedSlot(const char* pszPrefix);
    bool IsReady() const { return m_pScript != nullptr; }
    testplugin::tPluginScript& Script() { return *m_pScript; }

    // Adds a device to the script; created at the first refresh, or later
    // with Add(). Returns its index.
    uint32_t Declare(const testplugin::tDeviceSpec& desc, bool bAtRefresh);
    void AddRule(QD_FUNCTION Function, testplugin::tRuleAction Action, QD_STATUS Status = QD_SUCCESS);
    // Runs a command in the host; QD_TIMEOUT when the plug-in did not answer.
    QD_STATUS Run(testplugin::tCommand Command, uint32_t ulDevice, QD_EVENT_TYPE EventType = 0,
                  uint64_t Param = 0);
    // Lets every stalled request go on, and, until HoldStalled, every later one.
    void ReleaseStalled();
    void HoldStalled();
    bool WaitStalled(LONG lCount, DWORD dwDeadlineMs) const;
    LONG Calls(testplugin::tEntry Entry) const;
    // How many registrations the hardware event of this device and event
    // type held at the slot's last RegisterEvent or UnregisterEvent call;
    // nothing when that call was about another one.
    std::optional<LONG> Registrations(QD_DUID DUID, QD_EVENT_TYPE EventType) const;
    // The recorded calls in the order they were made (the newest kMaxCalls;
    // one still being written is left out).
    std::vector<testplugin::tCall> RecordedCalls() const;
    // The DeviceControl calls with this code that reached the plug-in.
    std::vector<testplugin::tCall> Requests(QD_FUNCTION Function) const;

  private:
    UniqueHandle m_Mapping;
    MappedView m_View;
    testplugin::tPluginScript* m_pScript = nullptr;
    UniqueHandle m_Command;
    UniqueHandle m_Done;
    UniqueHandle m_Release;
};

// The model of ScriptedMouse in the scripted plug-in's INI file.
inline constexpr QD_DEVICE_MODEL kScriptedMouseModel = 0x01000B01;

// A mouse of the model kScriptedMouseModel that serves the given codes.
testplugin::tDeviceSpec ScriptedMouse(uint32_t AncestorInstance, const char* pszName,
                                      std::initializer_list<QD_FUNCTION> functions);

} // namespace sys
