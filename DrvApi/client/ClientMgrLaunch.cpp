// The launch of the host executable by the elected client.
#define QD_TRACE_SOURCE ".\\ClientMgr"

#include <cstdio>
#include <cstring>

#include "ClientMgr.h"
#include "DrvApi.h"
#include "DrvApiConfig.h"
#include "Guards.h"
#include "Trace.h"

namespace {

// The host's command line; CreateProcessA may write into its buffer.
constexpr char kHostCommandLine[] = "VAREZEZI.EXE /API";

// A start event left signalled by an earlier main process must not be taken
// for the start of this one.
void ClearStartEvent()
{
    UniqueHandle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, kMainProcStartEventName));
    if (event)
        ResetEvent(event.Get());
}

// Wakes every process that waits for the start of a main process.
void WakeStartWaiters()
{
    UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, kMainProcStartEventName));
    if (!event) {
        QD_TRACE_ERROR("Failed to create '%s' event. Reason:%lu", kMainProcStartEventName, GetLastError());
        return;
    }
    if (!SetEvent(event.Get()))
        QD_TRACE_ERROR("Failed to Set event 0x%X. Reason:%lu",
                       static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(event.Get())), GetLastError());
}

BOOL LaunchFailed(const char* pszPath, DWORD dwError)
{
    QD_TRACE_ERROR("CreateProcess( %s ) failed. Reason:%lu\n", pszPath, dwError);
    InterlockedExchange(reinterpret_cast<LONG*>(&g_pMainShare->dwMainProcessId), 0);
    InterlockedExchange(&g_pMainShare->lMainProcessState, QD_MAINPROC_STOPPED);
    WakeStartWaiters();
    QD_TRACE(TRACE_STARTUP, "Exit - bStatus:0");
    return FALSE;
}

} // namespace

BOOL DllCreateMainProcess()
{
    QD_TRACE(TRACE_STARTUP, "Entry");
    if (!QD_ASSERT(g_pGbl != NULL) || !QD_ASSERT(g_pMainShare != NULL))
        return FALSE;
    char szPath[MAX_PATH];
    const int cchPath =
        std::snprintf(szPath, sizeof(szPath), "%s%s", g_pGbl->szModulePath, kHostExecutableName);
    if (g_pGbl->szModulePath[0] == '\0' || cchPath < 0 || static_cast<size_t>(cchPath) >= sizeof(szPath))
        return LaunchFailed(g_pGbl->szModulePath, ERROR_FILENAME_EXCED_RANGE);
    char szCommandLine[sizeof(kHostCommandLine)];
    std::memcpy(szCommandLine, kHostCommandLine, sizeof(kHostCommandLine));
    STARTUPINFOA startup = {};
    GetStartupInfoA(&startup);
    startup.cb = sizeof(startup);
    startup.lpReserved = nullptr;
    startup.cbReserved2 = 0;
    startup.lpReserved2 = nullptr;
    QD_TRACE(TRACE_STARTUP, "Main process path '%s'.", szPath);

    ClearStartEvent();
    // The host runs at once: its start-up waits for the election mutex,
    // which the caller holds until the id is published, so the host and
    // every other process find the starting state together with its id. A
    // host created suspended would depend on this process to resume it: a
    // launcher that died here would leave a host that never runs, and that
    // every later client takes for the starting main process.
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(szPath, szCommandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        return LaunchFailed(szPath, GetLastError());
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    InterlockedExchange(reinterpret_cast<LONG*>(&g_pMainShare->dwMainProcessId),
                        static_cast<LONG>(info.dwProcessId));
    InterlockedExchange(&g_pMainShare->lMainProcessState, QD_MAINPROC_STARTING);
    QD_TRACE(TRACE_STARTUP, "Exit - bStatus:1");
    return TRUE;
}
