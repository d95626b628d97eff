#define QD_TRACE_SOURCE ".\\ClientMgr"

#include "ClientMgrLink.h"

#include <atomic>
#include <cstring>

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

} // namespace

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
    HANDLE hOld = g_hMainProcess.exchange(hProcess);
    if (hOld)
        CloseHandle(hOld);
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
