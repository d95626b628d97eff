// Helpers of the trace, log file, viewer bridge and debug tests: a private
// folder, registry values that remove themselves, this program started again
// in a child role, debugger output caught in-process (and the assertion lines
// in it), and bounded waits.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include "FbBridge.h"
#include "test_wait.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tracetest {

using testwait::kDeadlineMs;
using testwait::WaitUntil;

// Binary mode keeps "\r\n" as two characters, so text and sizes can be compared byte for byte. A
// missing file gives an empty string, just as an empty file does; a test that must tell them apart
// has to check for the file itself.
inline std::string ReadFileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream closes when the function returns, so a child or another
// handle opened afterwards sees the whole text.
inline void WriteFileText(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// Counts occurrences that do not overlap, because the search resumes behind each hit: "aa" is
// found twice in "aaaa". The part must hold at least one character, since the search moves on by
// its length.
inline size_t CountOf(const std::string& text, const std::string& part)
{
    size_t cFound = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++cFound;
    return cFound;
}

// A fresh folder under the temporary folder, removed with what it holds.
class TempFolder
{
  public:
    TempFolder()
    {
        char szBase[MAX_PATH];
        GetTempPathA(sizeof(szBase), szBase);
        static LONG s_lCounter = 0;
        char szPath[MAX_PATH];
        // The base path already ends in a backslash, so the format adds none. The process id keeps
        // a child role apart from its parent, and the counter keeps folders of one process apart,
        // also when threads create them at the same time.
        snprintf(szPath, sizeof(szPath), "%sqdtrace-%lu-%ld", szBase, GetCurrentProcessId(),
                 InterlockedIncrement(&s_lCounter));
        CreateDirectoryA(szPath, nullptr);
        m_path = szPath;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        // The sweep is one level deep. DeleteFileA just fails on the "." and ".." entries, and
        // RemoveDirectoryA takes only an empty folder, so tests keep their files directly in this
        // folder and close them before it goes out of scope.
        WIN32_FIND_DATAA found;
        HANDLE hFind = FindFirstFileA((m_path + "\\*").c_str(), &found);
        if (hFind != INVALID_HANDLE_VALUE) {
            do {
                DeleteFileA((m_path + "\\" + found.cFileName).c_str());
            } while (FindNextFileA(hFind, &found));
            FindClose(hFind);
        }
        RemoveDirectoryA(m_path.c_str());
    }

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "\\" + name; }
    // Takes a wildcard pattern such as "*.log" and returns bare names in the order the file system
    // lists them. Pass a name through File() to get a path that can be opened.
    std::vector<std::string> Match(const std::string& pattern) const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE hFind = FindFirstFileA(File(pattern).c_str(), &found);
        if (hFind == INVALID_HANDLE_VALUE)
            return names;
        do {
            names.push_back(found.cFileName);
        } while (FindNextFileA(hFind, &found));
        FindClose(hFind);
        return names;
    }

  private:
    std::string m_path;
};

// A registry value set for one test and removed afterwards (each test program
// runs in a Wine prefix of its own).
class ScopedRegValue
{
  public:
    // Creates the key when it is missing. Failure is not thrown but shows in IsSet(), which a test
    // should check before it relies on the value. The destructor removes the value alone and
    // leaves the key.
    ScopedRegValue(HKEY hRoot, const char* pszKey, const char* pszValue, DWORD dwType, const void* pData,
                   DWORD cbData)
        : m_hRoot(hRoot), m_key(pszKey), m_value(pszValue)
    {
        HKEY hKey = NULL;
        if (RegCreateKeyExA(hRoot, pszKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr)
            != ERROR_SUCCESS)
            return;
        m_bSet = RegSetValueExA(hKey, pszValue, 0, dwType, static_cast<const BYTE*>(pData), cbData)
                 == ERROR_SUCCESS;
        RegCloseKey(hKey);
    }
    static ScopedRegValue Dword(HKEY hRoot, const char* pszKey, const char* pszValue, DWORD dwValue)
    {
        return ScopedRegValue(hRoot, pszKey, pszValue, REG_DWORD, &dwValue, sizeof(dwValue));
    }
    static ScopedRegValue String(HKEY hRoot, const char* pszKey, const char* pszValue,
                                 const std::string& text)
    {
        // The size of a REG_SZ value counts its terminator, so "abc" is stored as 4 bytes.
        return ScopedRegValue(hRoot, pszKey, pszValue, REG_SZ, text.c_str(),
                              static_cast<DWORD>(text.size() + 1));
    }
    // The source gives up its claim, so that exactly one of the two objects deletes the value.
    // Without this the moved-from object would remove it while the new one still stands for it.
    ScopedRegValue(ScopedRegValue&& other) noexcept
        : m_hRoot(other.m_hRoot), m_key(other.m_key), m_value(other.m_value), m_bSet(other.m_bSet)
    {
        other.m_bSet = false;
    }
    ScopedRegValue(const ScopedRegValue&) = delete;
    ScopedRegValue& operator=(const ScopedRegValue&) = delete;
    ~ScopedRegValue()
    {
        if (m_bSet)
            RegDeleteKeyValueA(m_hRoot, m_key.c_str(), m_value.c_str());
    }

    bool IsSet() const { return m_bSet; }

  private:
    // Borrowed and never closed here: a root other than a predefined one must stay open until the
    // destructor has used it.
    HKEY m_hRoot;
    std::string m_key;
    std::string m_value;
    bool m_bSet = false;
};

// This test program started again to run one (disabled) test as a child
// role, with its own current folder and environment additions.
class ChildProcess
{
  public:
    // The role is a gtest filter, normally the full name of a disabled test. It goes into the
    // command line without quotes, so it must not contain spaces.
    ChildProcess(const std::string& role, const std::string& folder,
                 const std::vector<std::pair<std::string, std::string>>& environment = {})
    {
        char szProgram[MAX_PATH];
        GetModuleFileNameA(nullptr, szProgram, sizeof(szProgram));
        std::string commandLine = std::string("\"") + szProgram
                                  + "\" --gtest_brief=1 --gtest_also_run_disabled_tests"
                                  + " --gtest_filter=" + role;
        // The child gets a copy of this process's environment, so the additions are set here just
        // for the call and removed again below. They are removed, not put back: a name that
        // already had a value in the parent loses it.
        for (const auto& [name, value] : environment)
            SetEnvironmentVariableA(name.c_str(), value.c_str());
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        // CreateProcessA takes a writable, terminated command line, which is why the string is
        // copied into a buffer. Handles are not inherited (the FALSE in the call), so parent and
        // child meet through names, such as that of a NamedEvent.
        std::vector<char> commandBuffer(commandLine.begin(), commandLine.end());
        commandBuffer.push_back('\0');
        m_bStarted = CreateProcessA(szProgram, commandBuffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                    folder.c_str(), &startup, &m_process);
        for (const auto& [name, value] : environment)
            SetEnvironmentVariableA(name.c_str(), nullptr);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess()
    {
        if (!m_bStarted)
            return;
        // Closing the handles would not end the process, so a child that still runs is terminated
        // here and cannot outlive its test. The exit code 99 marks that case.
        if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(m_process.hProcess, 99);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }

    bool Started() const { return m_bStarted; }
    DWORD Id() const { return m_process.dwProcessId; }
    // The exit code, or STILL_ACTIVE when the child did not end in time.
    DWORD Wait(DWORD dwTimeoutMs = kDeadlineMs)
    {
        // A child that never started gives STILL_ACTIVE as well; Started() tells the two apart. A
        // timeout leaves the child running, so Wait can be called again.
        if (!m_bStarted || WaitForSingleObject(m_process.hProcess, dwTimeoutMs) != WAIT_OBJECT_0)
            return STILL_ACTIVE;
        DWORD dwExit = STILL_ACTIVE;
        GetExitCodeProcess(m_process.hProcess, &dwExit);
        return dwExit;
    }

  private:
    PROCESS_INFORMATION m_process = {};
    bool m_bStarted = false;
};

inline std::string EnvironmentValue(const char* pszName)
{
    char szValue[1024] = {};
    const DWORD cch = GetEnvironmentVariableA(pszName, szValue, sizeof(szValue));
    // On success the result is the length without the terminator; for a longer value it is the
    // size needed. Values of up to 1023 characters are returned, while missing, empty and longer
    // ones all give an empty string.
    return cch > 0 && cch < sizeof(szValue) ? std::string(szValue) : std::string();
}

// A named event shared with a child: created here, opened there.
class NamedEvent
{
  public:
    // Manual reset and not signalled at first: once set it stays set, so a wait that begins after
    // Set() still succeeds and several waiters all pass. Create it before starting the child that
    // opens it.
    explicit NamedEvent(const std::string& name) : m_hEvent(CreateEventA(nullptr, TRUE, FALSE, name.c_str()))
    {
    }
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    ~NamedEvent()
    {
        if (m_hEvent)
            CloseHandle(m_hEvent);
    }
    void Set() { SetEvent(m_hEvent); }
    bool Wait(DWORD dwTimeoutMs = kDeadlineMs)
    {
        return WaitForSingleObject(m_hEvent, dwTimeoutMs) == WAIT_OBJECT_0;
    }

  private:
    HANDLE m_hEvent;
};

// Debugger output of this process, caught as the debug-print exception that
// OutputDebugStringA raises before any debugger would see it.
class DebugOutputCapture
{
  public:
    // The 1 puts the handler at the front of the chain. It may run before s_pActive is set, and
    // then ignores the exception. There is one active pointer for the whole process, so only one
    // capture may live at a time.
    DebugOutputCapture() : m_hHandler(AddVectoredExceptionHandler(1, &DebugOutputCapture::Handler))
    {
        s_pActive = this;
    }
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
    ~DebugOutputCapture()
    {
        RemoveVectoredExceptionHandler(m_hHandler);
        s_pActive = nullptr;
    }

    // Returns a copy made under the lock, because other threads may add lines while the test looks
    // at them.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines;
    }
    std::string Last()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines.empty() ? std::string() : m_lines.back();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.clear();
    }

  private:
    // Runs on the thread that called OutputDebugStringA. The first parameter is the length with
    // its terminator and the second the text; strnlen drops the terminator, so "ab\n" arrives with
    // length 4 and is kept as 3 characters.
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* pException)
    {
        const EXCEPTION_RECORD* pRecord = pException->ExceptionRecord;
        DebugOutputCapture* pCapture = s_pActive;
        if (pCapture && pRecord->ExceptionCode == DBG_PRINTEXCEPTION_C && pRecord->NumberParameters >= 2) {
            const size_t cch = static_cast<size_t>(pRecord->ExceptionInformation[0]);
            const char* pszText = reinterpret_cast<const char*>(pRecord->ExceptionInformation[1]);
            // The mutex is not recursive: code that holds m_lock must not write debugger output
            // itself, or this handler would block on its own thread.
            std::lock_guard<std::mutex> hold(pCapture->m_lock);
            pCapture->m_lines.emplace_back(pszText, cch > 0 ? strnlen(pszText, cch) : 0);
        }
        // The exception is only observed. Passing it on lets OutputDebugStringA finish in its
        // usual way.
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static inline DebugOutputCapture* s_pActive = nullptr;
    PVOID m_hHandler;
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Error lines of this process go to the debugger output while it lives, and
// nothing else does; the viewer flags are put back afterwards.
class ErrorLinesToDebugger
{
  public:
    ErrorLinesToDebugger()
    {
        FbInitializeClient();
        // The full mask replaces every flag, not just the error bit, and the result is kept so
        // that the destructor can hand back the whole earlier set.
        m_dwSavedFlags = FbSetFlags(FB_DEBUGGER_ERROR, kAllFbFlags);
    }
    ErrorLinesToDebugger(const ErrorLinesToDebugger&) = delete;
    ErrorLinesToDebugger& operator=(const ErrorLinesToDebugger&) = delete;
    ~ErrorLinesToDebugger() { FbSetFlags(m_dwSavedFlags, kAllFbFlags); }

  private:
    static constexpr DWORD kAllFbFlags = 0xFFFFFFFF;
    DWORD m_dwSavedFlags = 0;
};

// Whether one of the lines is the assertion line "assert <condition>" that
// function traced in the module source (".\\WndMgr").
inline bool HasAssertionLine(const std::vector<std::string>& lines, const std::string& function,
                             const std::string& source, const std::string& condition)
{
    // The space in front stops a longer function name with the same ending from matching. The line
    // number between head and tail is not compared, so edits to the traced source do not break the
    // tests.
    const std::string head = " " + function + " - " + source + " line ";
    const std::string tail = ": assert " + condition + "\n";
    for (const std::string& line : lines) {
        // The size is checked first because the subtraction would wrap on a line shorter than the
        // tail, and compare would then throw.
        if (line.find(head) != std::string::npos && line.size() >= tail.size()
            && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

} // namespace tracetest
