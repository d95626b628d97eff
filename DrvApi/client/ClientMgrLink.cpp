#define QD_TRACE_SOURCE ".\\ClientMgr"

#include "ClientMgrLink.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "ClientMgr.h"
#include "ClientMgrTimeouts.h"
#include "DrvApi.h"
#include "DrvApiConfig.h"
#include "Guards.h"
#include "SynchUtil.h"
#include "Trace.h"

namespace {

HANDLE g_hElectionMutex = nullptr;
// The main process this client registered with; NULL until then and in the
// main process itself. Written once by the handshake, read by every thread.
std::atomic<HANDLE> g_hMainProcess{nullptr};
std::atomic<LONG> g_lLinkBroken{0};

// The watch on that process: a wait registered with the system, whose
// callback breaks the link the moment the process ends and wakes the calls
// blocked on their reply pipes. The lock keeps the callback off the pipes
// once the watch has stopped, before ClientExit closes them.
SRWLOCK g_WatchLock = SRWLOCK_INIT;
HANDLE g_hWatchWait = nullptr; // under g_WatchLock
bool g_bWatchOpen = false;     // under g_WatchLock
std::atomic<bool> g_bWatching{false};
// Set when the process ends (ExitProcess): its other threads are gone, the
// watch's thread among them, perhaps in the middle of its callback with the
// lock held; nothing may wait for them then.
std::atomic<bool> g_bProcessEnding{false};

bool EqualsIgnoringCase(const char* pszA, const char* pszB)
{
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, pszA, -1, pszB, -1) == CSTR_EQUAL;
}

// FALSE only when the image of the process is known and is neither host:
// its id was taken over by another program after the main process ended.
bool RunsAHostImage(HANDLE hProcess)
{
    char szImage[MAX_PATH + 1] = {};
    DWORD cchImage = MAX_PATH;
    if (!QueryFullProcessImageNameA(hProcess, 0, szImage, &cchImage))
        return true;
    szImage[MAX_PATH] = '\0';
    const char* pszName = std::strrchr(szImage, '\\');
    pszName = pszName ? pszName + 1 : szImage;
    return EqualsIgnoringCase(pszName, kHostExecutableName)
           || EqualsIgnoringCase(pszName, kServiceExecutableName);
}

// A reply reader blocked on its pipe would wait for ever: the pipe's write
// end that this process holds keeps it open after the main process has
// gone. A header's worth of bytes wakes a reader of an empty pipe, and with
// this process's write ends closed too, a reader that still expects the rest
// of a reply cut short by the main process's end finds the pipe broken.
// Either way it then finds the link broken. The bytes go only where they
// fit, so that the callback never waits on a pipe.
void WakeReplyReaders()
{
    tClientShare* pShare = g_pClientShare;
    if (!pShare)
        return;
    const IOFctData wake = {};
    for (int slot = 0; slot < CLIENT_PIPE_SLOTS; ++slot) {
        DWORD cbWaiting = 0;
        if (__atomic_load_n(&pShare->bPipeSlotBusy[slot], __ATOMIC_SEQ_CST)
            && PeekNamedPipe(pShare->hReplyPipeRead[slot], nullptr, 0, nullptr, &cbWaiting, nullptr)
            && cbWaiting + sizeof(wake) <= kRequestPipeBytes) {
            DWORD cbWritten = 0;
            WriteFile(pShare->hReplyPipeWrite[slot], &wake, sizeof(wake), &cbWritten, nullptr);
        }
        CleanUpHandle(&pShare->hReplyPipeWrite[slot]);
    }
}

void CALLBACK OnMainProcessEnded(void*, BOOLEAN)
{
    ClientBreakLink("the main process has ended.");
    AcquireSRWLockShared(&g_WatchLock);
    if (g_bWatchOpen)
        WakeReplyReaders();
    ReleaseSRWLockShared(&g_WatchLock);
}

// The callback runs on the wait's own thread, so that neither it nor the
// stop at process detach needs a thread of the pool to be started.
void StartWatch(HANDLE hProcess)
{
    AcquireSRWLockExclusive(&g_WatchLock);
    const BOOL bRegistered =
        RegisterWaitForSingleObject(&g_hWatchWait, hProcess, OnMainProcessEnded, nullptr, INFINITE,
                                    WT_EXECUTEONLYONCE | WT_EXECUTEINWAITTHREAD);
    if (bRegistered) {
        g_bWatchOpen = true;
        g_bWatching = true;
    } else {
        g_hWatchWait = nullptr;
        QD_TRACE_WARNING("The main process cannot be watched (%lu): calls poll it.\n", GetLastError());
    }
    ReleaseSRWLockExclusive(&g_WatchLock);
}

} // namespace

void ClientNoteProcessEnding()
{
    g_bProcessEnding = true;
}

void ClientStopWatch()
{
    if (g_bProcessEnding) {
        g_bWatchOpen = false;
        g_bWatching = false;
        g_hWatchWait = nullptr;
        return;
    }
    AcquireSRWLockExclusive(&g_WatchLock);
    g_bWatchOpen = false;
    g_bWatching = false;
    HANDLE hWait = std::exchange(g_hWatchWait, nullptr);
    ReleaseSRWLockExclusive(&g_WatchLock);
    // Waits for a callback that is running; it returns at once, and finds
    // the watch closed when it has not reached the pipes yet.
    if (hWait)
        UnregisterWaitEx(hWait, INVALID_HANDLE_VALUE);
}

BOOL ClientWatchesMainProcess()
{
    return g_bWatching.load();
}

BOOL ClientCreateElectionMutex()
{
    g_hElectionMutex = CreateMutexA(nullptr, FALSE, kElectionMutexName);
    if (!g_hElectionMutex)
        QD_TRACE_ERROR("Failed to create '%s'. Reason:%lu\n", kElectionMutexName, GetLastError());
    return g_hElectionMutex != nullptr;
}

HANDLE ClientElectionMutex()
{
    return g_hElectionMutex;
}

void ClientCloseElectionMutex()
{
    CleanUpHandle(&g_hElectionMutex);
}

MainProcessLife ClientProbeMainProcess(DWORD dwProcessId, DWORD dwAccess, HANDLE* phProcess)
{
    *phProcess = nullptr;
    if (dwProcessId == 0)
        return MainProcessLife::Gone;
    UniqueHandle process(
        OpenProcess(dwAccess | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dwProcessId));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED ? MainProcessLife::Alive : MainProcessLife::Gone;
    if (WaitForSingleObject(process.Get(), 0) != WAIT_TIMEOUT)
        return MainProcessLife::Gone;
    if (!RunsAHostImage(process.Get())) {
        QD_TRACE_WARNING("Process %lu is no longer a main process.\n", dwProcessId);
        return MainProcessLife::Gone;
    }
    *phProcess = process.Release();
    return MainProcessLife::Alive;
}

void ClientBindMainProcess(HANDLE hProcess)
{
    ClientStopWatch();
    HANDLE hOld = g_hMainProcess.exchange(hProcess);
    if (hOld)
        CloseHandle(hOld);
    if (hProcess)
        StartWatch(hProcess);
}

void ClientBreakLink(const char* pszReason)
{
    if (g_lLinkBroken.exchange(1) == 0)
        QD_TRACE_ERROR("Link to the main process broken: %s\n", pszReason);
}

void ClientReleaseLink()
{
    ClientBindMainProcess(nullptr);
}

BOOL ClientIsLinkMarkedBroken()
{
    return g_lLinkBroken.load() != 0;
}

HANDLE ClientGetMainProcessHandle()
{
    return g_hMainProcess.load();
}

BOOL ClientIsLinkBroken()
{
    if (g_lLinkBroken.load())
        return TRUE;
    HANDLE hProcess = g_hMainProcess.load();
    if (hProcess && WaitForSingleObject(hProcess, 0) == WAIT_OBJECT_0) {
        ClientBreakLink("the main process has ended.");
        return TRUE;
    }
    return FALSE;
}

BOOL ClientAwaitHandshake()
{
    if (!g_pGbl)
        return FALSE;
    if (__atomic_load_n(&g_pGbl->bDelayedInitDone, __ATOMIC_ACQUIRE))
        return TRUE;
    HANDLE hThread = g_pGbl->hDelayedInitThread;
    if (!hThread)
        return FALSE; // it never started
    WaitForSingleObject(hThread, kHandshakeWaitMs);
    return __atomic_load_n(&g_pGbl->bDelayedInitDone, __ATOMIC_ACQUIRE) != 0;
}
