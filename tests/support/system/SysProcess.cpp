// Processes of a test: finding them by name, ending and freezing them, and
// the watcher that counts hosts.
#include "SysHarness.h"

#include <tlhelp32.h>

namespace sys {
namespace {

struct SnapshotTraits
{
    using Type = HANDLE;
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static bool IsEmpty(Type h) { return h == INVALID_HANDLE_VALUE || h == nullptr; }
    static void Close(Type h) { CloseHandle(h); }
};
using Snapshot = UniqueResource<SnapshotTraits>;

// Calls `visit` with the id of every thread of a process.
bool ForEachThread(DWORD dwProcessId, const std::function<bool(DWORD)>& visit)
{
    Snapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot)
        return false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    bool bAll = true;
    for (BOOL bMore = Thread32First(snapshot.Get(), &entry); bMore;
         bMore = Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID == dwProcessId)
            bAll = visit(entry.th32ThreadID) && bAll;
    }
    return bAll;
}

} // namespace

bool WaitUntil(const std::function<bool()>& condition, DWORD dwDeadlineMs, DWORD dwPollMs)
{
    const ULONGLONG ullEnd = GetTickCount64() + dwDeadlineMs;
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount64() >= ullEnd)
            return false;
        Sleep(dwPollMs);
    }
}

std::vector<DWORD> ProcessesNamed(const char* pszExe)
{
    std::vector<DWORD> ids;
    Snapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return ids;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL bMore = Process32First(snapshot.Get(), &entry); bMore;
         bMore = Process32Next(snapshot.Get(), &entry)) {
        if (lstrcmpiA(entry.szExeFile, pszExe) == 0)
            ids.push_back(entry.th32ProcessID);
    }
    return ids;
}

bool TerminateProcessId(DWORD dwProcessId, UINT uExitCode)
{
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, dwProcessId));
    if (!process)
        return false;
    if (!TerminateProcess(process.Get(), uExitCode))
        return false;
    return WaitForSingleObject(process.Get(), kAnswerDeadlineMs) == WAIT_OBJECT_0;
}

// Suspends or resumes one thread of a snapshot. A thread that ended since
// the snapshot was taken has nothing to suspend or resume.
static bool ChangeThread(DWORD dwThreadId, DWORD(WINAPI* change)(HANDLE))
{
    UniqueHandle thread(OpenThread(THREAD_SUSPEND_RESUME | SYNCHRONIZE, FALSE, dwThreadId));
    if (!thread)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    return change(thread.Get()) != static_cast<DWORD>(-1)
           || WaitForSingleObject(thread.Get(), 0) == WAIT_OBJECT_0;
}

bool SuspendProcess(DWORD dwProcessId)
{
    return ForEachThread(dwProcessId,
                         [](DWORD dwThreadId) { return ChangeThread(dwThreadId, SuspendThread); });
}

bool ResumeProcess(DWORD dwProcessId)
{
    return ForEachThread(dwProcessId,
                         [](DWORD dwThreadId) { return ChangeThread(dwThreadId, ResumeThread); });
}

HostWatcher::HostWatcher() : m_Thread([this] { Poll(); }) {}

HostWatcher::~HostWatcher()
{
    m_bStop = true;
    m_Thread.join();
}

void HostWatcher::Poll()
{
    constexpr DWORD kWatchPollMs = 5;
    while (!m_bStop) {
        const std::vector<DWORD> running = ProcessesNamed(kHostExe);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Seen.insert(running.begin(), running.end());
        }
        Sleep(kWatchPollMs);
    }
}

std::set<DWORD> HostWatcher::Seen() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Seen;
}

std::vector<DWORD> HostWatcher::Running() const
{
    return ProcessesNamed(kHostExe);
}

DWORD HostWatcher::WaitForHost(DWORD dwDeadlineMs, const std::set<DWORD>& except) const
{
    DWORD dwFound = 0;
    WaitUntil(
        [&] {
            for (DWORD dwId : Running()) {
                if (except.count(dwId) == 0) {
                    dwFound = dwId;
                    return true;
                }
            }
            return false;
        },
        dwDeadlineMs);
    return dwFound;
}

bool HostWatcher::WaitForNoHost(DWORD dwDeadlineMs) const
{
    return WaitUntil([this] { return Running().empty(); }, dwDeadlineMs);
}

} // namespace sys
