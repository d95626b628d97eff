// The cursor monitor's life: the object, the start and stop of its thread,
// and the loop that waits on the mouse and control-panel signals.
#define QD_TRACE_SOURCE ".\\CursorCohab"

#include "CursorCohab.h"

#include "MainProc.h"
#include "SynchUtil.h"
#include "Trace.h"
#include "WndCursorSettings.h"
#include "WndRegistry.h"

namespace {

// The longest pause between two passes while the maker's mouse keeps
// announcing itself.
constexpr DWORD kOwnRepeatPauseMs = 250;

// The objects of one wait, in this order.
enum WaitIndex : DWORD
{
    kWaitStop,
    kWaitReset,
    kWaitOwn,
    kWaitOther,
    kWaitCplOpened,
    kWaitCplClosed,
    kWaitCount,
};

HANDLE MakeEvent(BOOL bManualReset)
{
    return CreateEventA(nullptr, bManualReset, FALSE, nullptr);
}

void TraceFailedWait(const HANDLE (&aWait)[kWaitCount])
{
    for (DWORD i = 0; i < kWaitCount; ++i)
        QD_TRACE_ERROR("Event[%d] = 0x%llX", static_cast<int>(i),
                       static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(aWait[i])));
    QD_TRACE_ERROR("Wait failed. Reason:%d", static_cast<int>(GetLastError()));
}

} // namespace

CCursorCohab::CCursorCohab()
{
    m_hStopEvent = MakeEvent(TRUE);
    m_hOwnActivation = MakeEvent(TRUE);
    m_hOtherActivation = MakeEvent(TRUE);
    m_hResetEvent = MakeEvent(FALSE);
    if (!m_hStopEvent || !m_hOwnActivation || !m_hOtherActivation)
        QD_TRACE_ERROR("Could not create events");
    // The user's first run: when the driver owns the pointer, the user's
    // settings are saved and the system's cleared. Under the system scheme
    // they stay, since nothing would ever give them back.
    DWORD dwType = 0;
    BOOL bFirstTime = FALSE;
    WndGetDriverType(&dwType, &bFirstTime);
    if (bFirstTime && dwType >= MOUSE_SPEED_DRIVER && dwType <= MOUSE_SPEED_COHAB_RAWINPUT)
        WndClearCursorSettings(FALSE);
}

// At process end the main process's exit has stopped the monitor already;
// what is left is only closed, without a line of trace.
CCursorCohab::~CCursorCohab()
{
    m_bPermanentlyStopped.store(true);
    try {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (m_hThread != nullptr)
            EndThread();
    } catch (...) {
    }
    CleanUpHandle(&m_hStopEvent);
    CleanUpHandle(&m_hOwnActivation);
    CleanUpHandle(&m_hOtherActivation);
    CleanUpHandle(&m_hResetEvent);
}

bool CCursorCohab::IsRunning() const
{
    return m_hThread != nullptr && WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT;
}

bool CCursorCohab::IsMonitorThread() const
{
    return m_dwThreadId.load() == GetCurrentThreadId();
}

BOOL CCursorCohab::StartMouseSwitchingMonitor(COHAB_MODE NewMode)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_bPermanentlyStopped.load())
        return TRUE;
    if (m_hThread != nullptr && !IsRunning()) {
        // The thread ended by itself (a failed wait): a new one takes over.
        EndThread();
    }
    if (m_hThread != nullptr) {
        QD_TRACE(TRACE_MAIN, "The thread is already running.\n");
        if (NewMode != COHAB_MODE_KEEP && NewMode != Mode()) {
            QD_TRACE(TRACE_MAIN, "Mode is changed from %d to %d.\n", static_cast<int>(Mode()),
                     static_cast<int>(NewMode));
            m_Mode.store(NewMode);
            SetEvent(m_hResetEvent);
        }
        return TRUE;
    }
    if (NewMode != COHAB_MODE_KEEP)
        m_Mode.store(NewMode);
    ResetEvent(m_hStopEvent);
    m_bEndAfterPass.store(false);
    DWORD dwThreadId = 0;
    m_hThread = CreateThread(nullptr, 0, MonitorThreadProc, this, 0, &dwThreadId);
    if (m_hThread == nullptr) {
        QD_TRACE_WARNING("Could not start the monitor thread. Creation failed with error[%d]",
                         static_cast<int>(GetLastError()));
        return FALSE;
    }
    return TRUE;
}

void CCursorCohab::EndThread()
{
    if (!StopNiceThread(m_hThread, m_hStopEvent))
        QD_TRACE_ERROR("Cursor Monitoring thread had to be terminated.");
    CleanUpHandle(&m_hThread);
    m_dwThreadId.store(0);
    EnableWMINPUT(FALSE);
}

BOOL CCursorCohab::StopMouseSwitchingMonitor(BOOL bPermanent)
{
    if (bPermanent)
        m_bPermanentlyStopped.store(true);
    if (IsMonitorThread()) {
        // The thread cannot wait for itself: it ends after this pass.
        m_bEndAfterPass.store(true);
        return TRUE;
    }
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (m_hThread == nullptr) {
        QD_TRACE(TRACE_MAIN, "Thread was already stopped.\n");
        return TRUE;
    }
    EndThread();
    return TRUE;
}

void CCursorCohab::DisableCohabitation()
{
    StopMouseSwitchingMonitor(TRUE);
    // The maker's settings stay in action for the life of the process.
    QuantrelMouseActivation(TRUE, FALSE);
}

DWORD WINAPI CCursorCohab::MonitorThreadProc(PVOID pContext)
{
    try {
        return static_cast<CCursorCohab*>(pContext)->MiceMonitorThread();
    } catch (...) {
        QD_TRACE_ERROR("unexpected exception.\n");
        return 0;
    }
}

DWORD CCursorCohab::MiceMonitorThread()
{
    m_dwThreadId.store(GetCurrentThreadId());
    while (!RunMonitorLoop()) {
    }
    EnableWMINPUT(FALSE);
    // The id may go to another thread now.
    m_dwThreadId.store(0);
    return 0;
}

// What one run of the loop keeps from one wake-up to the next.
struct CCursorCohab::tMonitorLoop
{
    COHAB_MODE Mode;
    COHAB_STATE State;
    DWORD dwTimeoutMs;
    bool bCplOpen;
    // The switches seen while the panel is open.
    uint32_t ulCplActivations;
    HANDLE aWait[kWaitCount];
};

bool CCursorCohab::RunMonitorLoop()
{
    if (!QD_ASSERT(g_pMain != NULL))
        return true;
    const COHAB_MODE mode = Mode();
    m_bFirstPass = true;
    tMonitorLoop loop = {
        mode,
        COHAB_STATE_NONE,
        CohabInitialTimeout(mode),
        false,
        0,
        {
            m_hStopEvent,
            m_hResetEvent,
            mode == COHAB_MODE_INUSE_EVENT ? g_pMain->hQuantrelMouseInUseEvent : m_hOwnActivation,
            m_hOtherActivation,
            g_pMain->hMouseCPLOpened,
            g_pMain->hMouseCPLClosed,
        },
    };
    // Raw input is registered only where the loop needs it: a switch to the
    // control panel alone takes it away.
    EnableWMINPUT(mode == COHAB_MODE_INUSE_EVENT || mode == COHAB_MODE_RAW_INPUT);

    for (;;) {
        if (m_bEndAfterPass.load())
            return true;
        const DWORD dwStart = GetTickCount();
        const DWORD dwResult = WaitForMultipleObjects(kWaitCount, loop.aWait, FALSE, loop.dwTimeoutMs);
        const DWORD dwElapsed = GetTickCount() - dwStart;
        if (const LoopEnd end = OnWakeUp(&loop, dwResult, dwElapsed); end != LoopEnd::None)
            return end == LoopEnd::Stop;
    }
}

CCursorCohab::LoopEnd CCursorCohab::OnWakeUp(tMonitorLoop* pLoop, DWORD dwResult, DWORD dwElapsed)
{
    tCohabStep step{pLoop->State, false, pLoop->dwTimeoutMs, CohabRawInput::Keep};
    switch (dwResult) {
    case WAIT_TIMEOUT:
        step = CohabNextStep(pLoop->Mode, pLoop->State, CohabSignal::Timeout, pLoop->dwTimeoutMs, dwElapsed);
        break;
    case WAIT_OBJECT_0 + kWaitStop:
        QD_TRACE(TRACE_MAIN, "STOP EVENT Received\n");
        return LoopEnd::Stop;
    case WAIT_OBJECT_0 + kWaitReset:
        QD_TRACE(TRACE_MAIN, "CC_THREAD_RESET_EVENT\n");
        return LoopEnd::Restart;
    case WAIT_OBJECT_0 + kWaitOwn:
        step = CohabNextStep(pLoop->Mode, pLoop->State, CohabSignal::OwnActivation, pLoop->dwTimeoutMs,
                             dwElapsed);
        if (pLoop->State == COHAB_STATE_OWN)
            WaitForSingleObject(m_hStopEvent, kOwnRepeatPauseMs);
        ResetEvent(pLoop->aWait[kWaitOwn]);
        break;
    case WAIT_OBJECT_0 + kWaitOther:
        QD_TRACE(TRACE_MAIN, "CC_THREAD_OTHERACTIVATION_EVENT\n");
        step = CohabNextStep(pLoop->Mode, pLoop->State, CohabSignal::OtherActivation, pLoop->dwTimeoutMs,
                             dwElapsed);
        ResetEvent(m_hOtherActivation);
        break;
    case WAIT_OBJECT_0 + kWaitCplOpened:
        OnPanelOpened(pLoop);
        break;
    case WAIT_OBJECT_0 + kWaitCplClosed:
        OnPanelClosed(pLoop);
        step.bChanged = true;
        break;
    case WAIT_FAILED:
        TraceFailedWait(pLoop->aWait);
        return LoopEnd::Stop;
    default:
        QD_TRACE_ERROR("Monitor thread is exiting for an unknown reason waitResult[%d]. Reason:%d",
                       static_cast<int>(dwResult), static_cast<int>(GetLastError()));
        return LoopEnd::Stop;
    }
    FollowStep(pLoop, step);
    return LoopEnd::None;
}

// A switch made final moves the settings to the mouse that took over; in
// raw-input mode the next wait is a whole time-out again.
void CCursorCohab::FollowStep(tMonitorLoop* pLoop, const tCohabStep& step)
{
    const COHAB_STATE before = pLoop->State;
    pLoop->State = step.State;
    pLoop->dwTimeoutMs = step.dwTimeoutMs;
    if (step.RawInput != CohabRawInput::Keep)
        EnableWMINPUT(step.RawInput == CohabRawInput::On);
    if (!step.bChanged)
        return;
    if (FollowChange(pLoop->State, before, pLoop->bCplOpen) && pLoop->bCplOpen)
        ++pLoop->ulCplActivations;
    if (pLoop->Mode == COHAB_MODE_RAW_INPUT)
        pLoop->dwTimeoutMs = kCohabTimeoutMs;
    m_bFirstPass = false;
}

// While the panel is open the switches are counted, against a snapshot of
// the settings it shows.
void CCursorCohab::OnPanelOpened(tMonitorLoop* pLoop)
{
    QD_TRACE(TRACE_MAIN, "Mouse CPL Opened\n");
    MakeMCPLSnapshot();
    pLoop->bCplOpen = true;
    ResetEvent(pLoop->aWait[kWaitCplOpened]);
}

void CCursorCohab::OnPanelClosed(tMonitorLoop* pLoop)
{
    QD_TRACE(TRACE_MAIN, "Mouse CPL Closed\n");
    if (ExecuteCPLInteractionLogic(pLoop->State, pLoop->ulCplActivations > 0 ? TRUE : FALSE))
        WndClearCursorSettings(TRUE);
    pLoop->bCplOpen = false;
    ResetEvent(pLoop->aWait[kWaitCplClosed]);
    pLoop->ulCplActivations = 0;
}

// While the panel is open the settings stay as the user sees them there;
// the switch is counted instead. TRUE when a mouse took over.
bool CCursorCohab::FollowChange(COHAB_STATE State, COHAB_STATE Before, bool bCplOpen)
{
    if (State == COHAB_STATE_OWN) {
        QuantrelMouseActivation(!bCplOpen, Before == COHAB_STATE_NONE);
        return true;
    }
    if (State == COHAB_STATE_OTHER) {
        OtherMouseActivation(!bCplOpen || m_bFirstPass, FALSE);
        return true;
    }
    return false;
}

CCursorCohab* MainGetCursorCohab()
{
    // Made once, whichever thread asks first; destroyed at process end.
    static CCursorCohab s_Cohab;
    return &s_Cohab;
}
