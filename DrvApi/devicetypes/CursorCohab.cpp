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

bool CCursorCohab::RunMonitorLoop()
{
    if (!QD_ASSERT(g_pMain != NULL))
        return true;
    const COHAB_MODE mode = Mode();
    COHAB_STATE state = COHAB_STATE_NONE;
    m_bFirstPass = true;
    bool bCplOpen = false;
    uint32_t ulCplActivations = 0;
    const HANDLE aWait[kWaitCount] = {
        m_hStopEvent,
        m_hResetEvent,
        mode == COHAB_MODE_INUSE_EVENT ? g_pMain->hQuantrelMouseInUseEvent : m_hOwnActivation,
        m_hOtherActivation,
        g_pMain->hMouseCPLOpened,
        g_pMain->hMouseCPLClosed,
    };
    DWORD dwTimeoutMs = CohabInitialTimeout(mode);
    // Raw input is registered only where the loop needs it: a switch to the
    // control panel alone takes it away.
    EnableWMINPUT(mode == COHAB_MODE_INUSE_EVENT || mode == COHAB_MODE_RAW_INPUT);

    for (;;) {
        if (m_bEndAfterPass.load())
            return true;
        const COHAB_STATE before = state;
        const DWORD dwStart = GetTickCount();
        const DWORD dwResult = WaitForMultipleObjects(kWaitCount, aWait, FALSE, dwTimeoutMs);
        const DWORD dwElapsed = GetTickCount() - dwStart;
        bool bChanged = false;
        tCohabStep step{state, false, dwTimeoutMs, CohabRawInput::Keep};
        switch (dwResult) {
        case WAIT_TIMEOUT:
            step = CohabNextStep(mode, state, CohabSignal::Timeout, dwTimeoutMs, dwElapsed);
            break;
        case WAIT_OBJECT_0 + kWaitStop:
            QD_TRACE(TRACE_MAIN, "STOP EVENT Received\n");
            return true;
        case WAIT_OBJECT_0 + kWaitReset:
            QD_TRACE(TRACE_MAIN, "CC_THREAD_RESET_EVENT\n");
            return false;
        case WAIT_OBJECT_0 + kWaitOwn:
            step = CohabNextStep(mode, state, CohabSignal::OwnActivation, dwTimeoutMs, dwElapsed);
            if (state == COHAB_STATE_OWN)
                WaitForSingleObject(m_hStopEvent, kOwnRepeatPauseMs);
            ResetEvent(aWait[kWaitOwn]);
            break;
        case WAIT_OBJECT_0 + kWaitOther:
            QD_TRACE(TRACE_MAIN, "CC_THREAD_OTHERACTIVATION_EVENT\n");
            step = CohabNextStep(mode, state, CohabSignal::OtherActivation, dwTimeoutMs, dwElapsed);
            ResetEvent(m_hOtherActivation);
            break;
        case WAIT_OBJECT_0 + kWaitCplOpened:
            QD_TRACE(TRACE_MAIN, "Mouse CPL Opened\n");
            MakeMCPLSnapshot();
            bCplOpen = true;
            ResetEvent(aWait[kWaitCplOpened]);
            break;
        case WAIT_OBJECT_0 + kWaitCplClosed:
            QD_TRACE(TRACE_MAIN, "Mouse CPL Closed\n");
            OnPanelClosed(state, ulCplActivations > 0);
            bCplOpen = false;
            ResetEvent(aWait[kWaitCplClosed]);
            ulCplActivations = 0;
            bChanged = true;
            break;
        case WAIT_FAILED:
            for (DWORD i = 0; i < kWaitCount; ++i)
                QD_TRACE_ERROR("Event[%d] = 0x%llX", static_cast<int>(i),
                               static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(aWait[i])));
            QD_TRACE_ERROR("Wait failed. Reason:%d", static_cast<int>(GetLastError()));
            return true;
        default:
            QD_TRACE_ERROR("Monitor thread is exiting for an unknown reason waitResult[%d]. Reason:%d",
                           static_cast<int>(dwResult), static_cast<int>(GetLastError()));
            return true;
        }
        state = step.State;
        dwTimeoutMs = step.dwTimeoutMs;
        bChanged = bChanged || step.bChanged;
        if (step.RawInput != CohabRawInput::Keep)
            EnableWMINPUT(step.RawInput == CohabRawInput::On);
        if (!bChanged)
            continue;
        if (FollowChange(state, before, bCplOpen) && bCplOpen)
            ++ulCplActivations;
        if (mode == COHAB_MODE_RAW_INPUT)
            dwTimeoutMs = kCohabTimeoutMs;
        m_bFirstPass = false;
    }
}

void CCursorCohab::OnPanelClosed(COHAB_STATE State, bool bMouseSwitched)
{
    if (ExecuteCPLInteractionLogic(State, bMouseSwitched ? TRUE : FALSE))
        WndClearCursorSettings(TRUE);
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
