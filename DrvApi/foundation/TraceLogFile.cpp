#include "TraceLogFile.h"

#include "Debug.h"
#include "Trace.h"
#include "TraceConfig.h"
#include "TraceHandle.h"

#include <atomic>
#include <cstdio>

// Nothing here traces: the writer is the end of every trace line.

namespace {

constexpr size_t kLogTextBytes = 1024;

HANDLE g_hLogMutex = NULL;      // one handle for the life of the process
bool g_bFirstLogWriter = false; // this process created the mutex
std::atomic<bool> g_bLogMutexGivenUp{false};
std::atomic<HANDLE> g_hLogFile{INVALID_HANDLE_VALUE};
// Keeps the threads of this process from opening the file twice.
SRWLOCK g_logOpenLock = SRWLOCK_INIT;

// Releases the log mutex on scope exit when this thread holds it.
class LogMutexHold
{
  public:
    explicit LogMutexHold(bool bHeld) : m_bHeld(bHeld) {}
    LogMutexHold(const LogMutexHold&) = delete;
    LogMutexHold& operator=(const LogMutexHold&) = delete;
    ~LogMutexHold()
    {
        if (m_bHeld)
            ReleaseMutex(g_hLogMutex);
    }

  private:
    bool m_bHeld;
};

// An abandoned mutex is owned all the same: its last owner died, and holding
// it now (and releasing it after the line) keeps the other processes in
// order. A time-out or a failure makes the process write without the mutex
// from then on.
bool WaitForLogMutex()
{
    if (!g_hLogMutex || g_bLogMutexGivenUp.load())
        return false;
    const DWORD dwWait = WaitForSingleObject(g_hLogMutex, kTraceLogMutexWaitMs);
    if (dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED)
        return true;
    g_bLogMutexGivenUp.store(true);
    return false;
}

// Writes at the current end of the file, whoever wrote last.
void AppendText(HANDLE hFile, const char* pText, size_t cchText)
{
    OVERLAPPED atEnd = {};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD cbWritten = 0;
    WriteFile(hFile, pText, static_cast<DWORD>(cchText), &cbWritten, &atEnd);
}

void WriteHeader(HANDLE hFile, const SYSTEMTIME& now)
{
    char szHeader[256];
    const int cchHeader =
        snprintf(szHeader, sizeof(szHeader),
                 "\r\nLogFile started on %02d/%02d/%04d at %02d:%02d:%02d - g_dwDebugFlags:0x%X - "
                 "g_dwDebugLevel:%X\r\n\r\n",
                 now.wMonth, now.wDay, now.wYear, now.wHour, now.wMinute, now.wSecond,
                 static_cast<unsigned>(g_dwDebugFlags), static_cast<unsigned>(DebugCurrentLevelWord()));
    if (cchHeader > 0 && static_cast<size_t>(cchHeader) < sizeof(szHeader))
        AppendText(hFile, szHeader, static_cast<size_t>(cchHeader));
}

// False when an old file is still in place: its dated name does not fit, or
// the move failed. True also when there was no old file.
bool MoveOldFileAside(const SYSTEMTIME& now)
{
    char szDatedName[MAX_PATH];
    if (!TraceFormatDatedLogName(szDatedName, sizeof(szDatedName), TraceLogFileName(), now))
        return GetFileAttributesA(TraceLogFileName()) == INVALID_FILE_ATTRIBUTES;
    return MoveFileExA(TraceLogFileName(), szDatedName, MOVEFILE_REPLACE_EXISTING)
           || GetFileAttributesA(TraceLogFileName()) == INVALID_FILE_ATTRIBUTES;
}

// Under the mutex, so that a later process opens the file only after the
// first one has moved the old file aside and started the new one.
void OpenLogFileLocked(const SYSTEMTIME& now)
{
    bool bHeld = false;
    if (!g_hLogMutex) {
        g_hLogMutex = CreateMutexA(nullptr, TRUE, kTraceLogMutexName);
        g_bFirstLogWriter = g_hLogMutex && GetLastError() != ERROR_ALREADY_EXISTS;
        bHeld = g_bFirstLogWriter;
    }
    if (!bHeld)
        bHeld = WaitForLogMutex();
    LogMutexHold hold(bHeld);

    const bool bStartNew = g_bFirstLogWriter && !(g_dwDebugFlags & DEBUG_FLAG_LOG_APPEND);
    // An old file that was to be moved aside and could not be is kept: the
    // new start, header included, follows its lines instead of erasing them.
    const bool bKeepOld = bStartNew && (g_dwDebugFlags & DEBUG_FLAG_LOG_RENAME) && !MoveOldFileAside(now);
    HANDLE hFile =
        CreateFileA(TraceLogFileName(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    bStartNew && !bKeepOld ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return;
    if (bStartNew)
        WriteHeader(hFile, now);
    g_hLogFile.store(hFile);
}

HANDLE OpenedLogFile(const SYSTEMTIME& now)
{
    if (HANDLE hFile = g_hLogFile.load(); hFile != INVALID_HANDLE_VALUE)
        return hFile;
    TraceExclusiveLock lock(&g_logOpenLock);
    if (g_hLogFile.load() == INVALID_HANDLE_VALUE)
        OpenLogFileLocked(now);
    return g_hLogFile.load();
}

} // namespace

bool TraceFormatDatedLogName(char* pszOut, size_t cchOut, const char* pszName, const SYSTEMTIME& time)
{
    const int cchName = snprintf(pszOut, cchOut, "%s-%02d-%02d-%04d-%02d-%02d-%02d.txt", pszName, time.wMonth,
                                 time.wDay, time.wYear, time.wHour, time.wMinute, time.wSecond);
    if (cchName < 0 || static_cast<size_t>(cchName) >= cchOut || cchName >= MAX_PATH) {
        if (cchOut > 0)
            pszOut[0] = '\0';
        return false;
    }
    return true;
}

void TraceWriteLogFile(const char* pszLine, size_t cchLine)
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    HANDLE hFile = OpenedLogFile(now);
    if (hFile == INVALID_HANDLE_VALUE)
        return;

    // The line's final line feed becomes a carriage return and a line feed.
    const size_t cchBody = cchLine > 0 && pszLine[cchLine - 1] == '\n' ? cchLine - 1 : cchLine;
    char szText[kLogTextBytes];
    const int cchText = snprintf(szText, sizeof(szText), "%02d:%02d:%02d.%03d [%d] %.*s\r\n", now.wHour,
                                 now.wMinute, now.wSecond, now.wMilliseconds,
                                 static_cast<int>(GetCurrentProcessId()), static_cast<int>(cchBody), pszLine);
    if (cchText <= 0)
        return;
    const size_t cchWrite = static_cast<size_t>(cchText) < sizeof(szText) ? cchText : sizeof(szText) - 1;

    LogMutexHold hold(WaitForLogMutex());
    AppendText(hFile, szText, cchWrite);
}
