// The session and power messages of the main window: they are judged here,
// on the window thread, and their work is queued.
#define QD_TRACE_SOURCE ".\\MainProc"

#include "DeviceMgr.h"
#include "MainProc.h"
#include "MainWindow.h"
#include "MainWindowInternal.h"
#include "Trace.h"
#include "WndWorkItems.h"

namespace {

bool IsConsoleSession(LPARAM lParam)
{
    return static_cast<uint32_t>(lParam) == g_pMain->dwConsoleSessionId;
}

// Lock and unlock are judged on the worker of WorkItemList, like the console
// changes: a lock or unlock that comes right after a console change then
// sees the state that change left, and the clients hear them in the order
// they happened.
DWORD WINAPI LockThread(PVOID /*pContext*/)
{
    MainSessionSet(SESSION_LOCKED);
    MainSendUserSession(QD_USER_SESSION_LOCKED);
    return 0;
}

// While the console is away the unlock waits for the console to come back,
// which then reports it.
DWORD WINAPI UnlockThread(PVOID /*pContext*/)
{
    if (MainSessionHas(SESSION_DISCONNECTED))
        return 0;
    MainSessionClear(SESSION_LOCKED);
    MainSendUserSession(QD_USER_SESSION_UNLOCKED);
    return 0;
}

void OnLock(WPARAM wParam, LPARAM lParam)
{
    QD_TRACE(TRACE_MAIN, "MainOnSessionChange - WTS_SESSION_LOCK %X-%X.\n", static_cast<unsigned>(wParam),
             static_cast<unsigned>(lParam));
    if (IsConsoleSession(lParam))
        MainQueueTransition(LockThread, nullptr);
}

void OnUnlock(WPARAM wParam, LPARAM lParam)
{
    QD_TRACE(TRACE_MAIN, "MainOnSessionChange - WTS_SESSION_UNLOCK %X-%X.\n", static_cast<unsigned>(wParam),
             static_cast<unsigned>(lParam));
    if (IsConsoleSession(lParam))
        MainQueueTransition(UnlockThread, nullptr);
}

} // namespace

bool MainSessionHas(uint32_t dwBits)
{
    return (__atomic_load_n(&g_pMain->dwSessionState, __ATOMIC_ACQUIRE) & dwBits) != 0;
}

void MainSessionSet(uint32_t dwBits)
{
    InterlockedOr(reinterpret_cast<volatile LONG*>(&g_pMain->dwSessionState), static_cast<LONG>(dwBits));
}

void MainSessionClear(uint32_t dwBits)
{
    InterlockedAnd(reinterpret_cast<volatile LONG*>(&g_pMain->dwSessionState),
                   static_cast<LONG>(~static_cast<ULONG>(dwBits)));
}

void MainSendUserSession(QD_USER_SESSION Value)
{
    DeviceMgrDispatchEvent(QD_EVENT_USER_SESSION, Value, nullptr, 0);
}

BOOL MainQueueTransition(tWorkItemRoutine pfnRoutine, PVOID pContext)
{
    const BOOL bQueued = WndQueueWorkItem(&g_pMain->WorkItemList, pfnRoutine, pContext);
    if (!bQueued)
        QD_TRACE_ERROR("MainQueueTransition - the work item was lost.\n");
    return bQueued;
}

void MainOnSessionChange(WPARAM wParam, LPARAM lParam)
{
    if (!QD_ASSERT(g_pMain != NULL))
        return;
    QD_ASSERT(g_pMain->bSessionNotificationEnabled);
    const unsigned uCode = static_cast<unsigned>(wParam);
    const unsigned uSession = static_cast<unsigned>(lParam);
    switch (wParam) {
    case WTS_CONSOLE_CONNECT:
        QD_TRACE(TRACE_MAIN, "MainOnSessionChange - WTS_CONSOLE_CONNECT %X-%X.\n", uCode, uSession);
        if (IsConsoleSession(lParam))
            MainQueueTransition(MainOnConsoleConnectThread, nullptr);
        break;
    case WTS_CONSOLE_DISCONNECT:
        QD_TRACE(TRACE_MAIN, "MainOnSessionChange - WTS_CONSOLE_DISCONNECT %X-%X.\n", uCode, uSession);
        if (IsConsoleSession(lParam))
            MainQueueTransition(MainOnConsoleDisconnectThread, nullptr);
        break;
    case WTS_REMOTE_CONNECT:
        QD_TRACE(TRACE_MAIN, "MainOnSessionChange - WTS_REMOTE_CONNECT.\n");
        break;
    case WTS_REMOTE_DISCONNECT:
        QD_TRACE(TRACE_MAIN, "MainOnSessionChange - WTS_REMOTE_DISCONNECT.\n");
        break;
    case WTS_SESSION_LOGON:
        QD_TRACE(TRACE_MAIN, "MainOnSessionChange - WTS_SESSION_LOGON.\n");
        break;
    case WTS_SESSION_LOGOFF:
        QD_TRACE(TRACE_MAIN, "MainOnSessionChange - WTS_SESSION_LOGOFF.\n");
        break;
    case WTS_SESSION_LOCK:
        OnLock(wParam, lParam);
        break;
    case WTS_SESSION_UNLOCK:
        OnUnlock(wParam, lParam);
        break;
    default:
        QD_TRACE(TRACE_MAIN, "MainOnSessionChange - Unsupported wParam value.\n");
        QD_ASSERT(FALSE);
        break;
    }
}

void MainOnPowerBroadcast(WPARAM wParam, LPARAM lParam)
{
    if (!QD_ASSERT(g_pMain != NULL))
        return;
    const unsigned uCode = static_cast<unsigned>(wParam);
    switch (wParam) {
    case PBT_APMQUERYSUSPEND:
        QD_TRACE(TRACE_MAIN, "MainOnPowerBroadcast - QUERY SUSPEND.\n");
        break;
    case PBT_APMQUERYSUSPENDFAILED:
    case PBT_APMRESUMECRITICAL:
    case PBT_APMRESUMESUSPEND:
        QD_TRACE(TRACE_MAIN, "MainOnPowerBroadcast - RESUME (%X).\n", uCode);
        MainQueueTransition(MainOnResumeThread, reinterpret_cast<PVOID>(wParam));
        break;
    case PBT_APMSUSPEND:
        QD_TRACE(TRACE_MAIN, "MainOnPowerBroadcast - SUSPEND.\n");
        MainQueueTransition(MainOnSuspendThread, nullptr);
        break;
    case PBT_APMBATTERYLOW:
    case PBT_APMPOWERSTATUSCHANGE:
    case PBT_APMOEMEVENT:
        QD_TRACE(TRACE_MAIN, "MainOnPowerBroadcast - General Power Event (%X - %X).\n", uCode,
                 static_cast<unsigned>(lParam));
        break;
    case PBT_APMRESUMEAUTOMATIC:
        QD_TRACE(TRACE_MAIN, "MainOnPowerBroadcast - RESUMEAUTOMATIC.\n");
        break;
    default:
        QD_TRACE(TRACE_MAIN, "MainOnPowerBroadcast - Unexpected Power Event %X - %X.\n", uCode,
                 static_cast<unsigned>(lParam));
        QD_ASSERT(FALSE);
        break;
    }
}
