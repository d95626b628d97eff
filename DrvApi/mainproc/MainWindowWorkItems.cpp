// The session, console and power transitions: work items of WorkItemList,
// run one at a time on its worker.
#define QD_TRACE_SOURCE ".\\MainProc"

#include "CursorCohab.h"
#include "DeviceMgr.h"
#include "DrvApi.h"
#include "Guards.h"
#include "MainProc.h"
#include "MainUmd.h"
#include "MainWindow.h"
#include "MainWindowInternal.h"
#include "Trace.h"
#include "WndRegistry.h"

namespace {

void Broadcast(UMD_CONTROL Code)
{
    MainAPIBroadcastControl(Code, nullptr, 0, 0, TRUE);
}

void Suspend()
{
    MainSessionSet(SESSION_SUSPENDED);
    Broadcast(UMD_CONTROL_SUSPEND);
}

// A resume that no suspend came before (a critical resume, or a resume the
// suspend of which was never seen) suspends first, so that every UMD sees a
// suspend before its resume.
bool IsUnexpectedResume(WPARAM Code)
{
    return Code == PBT_APMRESUMECRITICAL
           || (Code == PBT_APMRESUMESUSPEND && !MainSessionHas(SESSION_SUSPENDED));
}

uint32_t SessionState()
{
    return __atomic_load_n(&g_pMain->dwSessionState, __ATOMIC_ACQUIRE);
}

// The console work items run under the session mutex, which the main
// processes of every terminal session share: a main process starting in
// another session waits until the transition is over.
class SessionRegion
{
  public:
    SessionRegion() : m_guard(g_pMain->hGlobalSessionMutex) {}
    bool IsHeld() const { return m_guard.IsHeld(); }

  private:
    CriticalRegionGuard m_guard;
};

// The console user's cohabitation comes back with the mode it had.
void RestartCursorMonitor()
{
    DWORD dwDriverType = MOUSE_SPEED_SYSTEM;
    WndGetDriverType(&dwDriverType, nullptr);
    if (dwDriverType == MOUSE_SPEED_COHAB_INUSE || dwDriverType == MOUSE_SPEED_COHAB_RAWINPUT)
        MainGetCursorCohab()->StartMouseSwitchingMonitor(COHAB_MODE_KEEP);
}

void ConsoleConnect()
{
    // The held-back removals and arrivals go out before any change that
    // comes later; the device manager never makes a device wait for this.
    QD_TRACE(TRACE_MAIN, "MainOnConsoleConnectThread - Dispatching Suspended Arrival / Removals.\n");
    DeviceMgrOnConsoleConnect();
    Broadcast(UMD_CONTROL_CONSOLE_CONNECT);
    Broadcast(UMD_CONTROL_REFRESH);
    MainRestoreAllSettings(RESTORE_CONSOLE_CONNECT);
    RestartCursorMonitor();
    MainSendUserSession(QD_USER_SESSION_CONSOLE_CONNECT);
    if (!MainSessionHas(SESSION_LOCKED))
        return;
    MainSessionClear(SESSION_LOCKED);
    MainSendUserSession(QD_USER_SESSION_UNLOCKED);
}

void ConsoleDisconnect()
{
    MainSendUserSession(QD_USER_SESSION_CONSOLE_DISCONNECT);
    DeviceMgrOnConsoleDisconnect();
    Broadcast(UMD_CONTROL_CONSOLE_DISCONNECT);
    MainRestoreAllSettings(RESTORE_CONSOLE_DISCONNECT);
    // Nobody at the console moves a mouse.
    MainGetCursorCohab()->StopMouseSwitchingMonitor(FALSE);
}

// The caller's event is the item's own duplicate: set, then closed.
void SignalDone(PVOID pContext)
{
    if (!pContext)
        return;
    UniqueHandle done(static_cast<HANDLE>(pContext));
    QD_ASSERT(SetEvent(done.Get()));
}

} // namespace

DWORD WINAPI MainOnSuspendThread(PVOID /*pContext*/)
{
    QD_TRACE_INFO("entry - dwSessionState:0x%08X", SessionState());
    Suspend();
    QD_TRACE_INFO("exit - dwSessionState:0x%08X", SessionState());
    return 0;
}

DWORD WINAPI MainOnResumeThread(PVOID pContext)
{
    const WPARAM Code = reinterpret_cast<WPARAM>(pContext);
    QD_TRACE_INFO("entry - dwSessionState:0x%08X", SessionState());
    if (IsUnexpectedResume(Code)) {
        QD_TRACE_INFO("Unexpected resume event");
        Suspend();
    }
    if (MainSessionHas(SESSION_SUSPENDED)) {
        MainSessionClear(SESSION_SUSPENDED);
        Broadcast(UMD_CONTROL_RESUME);
        if (!MainSessionHas(SESSION_DISCONNECTED))
            MainRestoreAllSettings(RESTORE_RESUME);
    }
    QD_TRACE_INFO("exit - dwSessionState:0x%08X", SessionState());
    return 0;
}

DWORD WINAPI MainOnConsoleConnectThread(PVOID /*pContext*/)
{
    SessionRegion session;
    if (!QD_ASSERT(session.IsHeld()))
        return 0;
    ConsoleConnect();
    return 0;
}

DWORD WINAPI MainOnConsoleDisconnectThread(PVOID pContext)
{
    QD_ASSERT((g_pMain->dwSessionState & SESSION_DISCONNECTED) == 0);
    {
        SessionRegion session;
        if (QD_ASSERT(session.IsHeld()))
            ConsoleDisconnect();
    }
    SignalDone(pContext);
    return 0;
}
