// CursorCohab: the system cursor settings while the maker's mice and other
// mice are used in turn.
//
// While the maker's drivers own the pointer (driver types 1..3), the system
// cursor settings (speed, acceleration, button swap) stay cleared while the
// maker's mouse is in use and come back while another mouse is in use.
// Changes made in the system's mouse control panel meanwhile are reported to
// the clients as QD_EVENT_CURSOR_SETT_CHANGED. One object of the main
// process does this, with a monitor thread that waits on:
//   - the global mouse-in-use event, or raw mouse input (the main window's
//     WM_INPUT, classified by the device's upper filter drivers), to tell
//     which mouse is in use;
//   - the two global control-panel events, opened and closed.
// The settings are switched through the cursor-settings store
// (WndCursorSettings.h); the events go out through the device manager.
//
// Start, stop and transition calls are serialised against one another, so
// two mice that start together make one monitor thread. The monitor thread
// and the window thread share only events and one atomic word.
//
// Main process only. Nothing here throws.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "ZUDADAZUmd.h"

// How the monitor tells the maker's mouse from the others.
enum COHAB_MODE : uint32_t
{
    // The maker's mouse announces itself through the global mouse-in-use
    // event; raw input only while in doubt; 100 ms time-out.
    COHAB_MODE_INUSE_EVENT = 0,
    // Raw input always; 1000 ms time-out.
    COHAB_MODE_RAW_INPUT = 1,
    // No raw input; only the control panel is followed; 1000 ms time-out.
    COHAB_MODE_CPL_ONLY = 2,
    // Argument only: start or restart with the current mode.
    COHAB_MODE_KEEP = 3,
};

// The monitor loop's view of which mouse is in use.
enum COHAB_STATE : uint32_t
{
    COHAB_STATE_NONE = 0,    // no mouse seen since the loop (re)started
    COHAB_STATE_OWN = 1,     // the maker's mouse is the active one
    COHAB_STATE_OTHER = 2,   // another mouse is active
    COHAB_STATE_PENDING = 3, // a switch to another mouse is under way
};

// ---- The state machine of the monitor loop --------------------------------------------------

// What ended one wait of the loop, among the mouse signals.
enum class CohabSignal
{
    Timeout,
    OwnActivation,
    OtherActivation,
};

enum class CohabRawInput
{
    Keep,
    On,
    Off,
};

inline constexpr DWORD kCohabInUseTimeoutMs = 100;
inline constexpr DWORD kCohabTimeoutMs = 1000;

// One pass of the loop: the state, whether the switch is now final (the
// settings follow it), the next wait's time-out and the raw input wanted.
struct tCohabStep
{
    COHAB_STATE State;
    bool bChanged;
    DWORD dwTimeoutMs;
    CohabRawInput RawInput;
};

// The pass that a signal makes in a mode and state. dwTimeoutMs is the
// current time-out, dwElapsedMs the time this pass waited. A switch to
// another mouse in raw-input mode becomes final only after a whole time-out
// without a movement of the maker's mouse.
tCohabStep CohabNextStep(COHAB_MODE Mode, COHAB_STATE State, CohabSignal Signal, DWORD dwTimeoutMs,
                         DWORD dwElapsedMs);

// The time-out that a loop in this mode starts with.
DWORD CohabInitialTimeout(COHAB_MODE Mode);

// ---- Control-panel reports ------------------------------------------------------------------

// The kind that a control-panel visit with changes reports.
CURSOR_CHANGE_KIND CohabCplKind(COHAB_MODE Mode, bool bMouseSwitched);

// The record of QD_EVENT_CURSOR_SETT_CHANGED for a kind, the mouse used
// last and the settings' difference to the snapshot (NULL: no deltas, as
// the kinds CURSOR_CHANGE_CLEARED and CURSOR_CHANGE_RESTORED carry).
QD_CURSOR_SETT_CHANGE CohabMakeChange(CURSOR_CHANGE_KIND Kind, QD_DUID DUID, const tCursorSettings* pDiff);

// ---- Raw-input devices ----------------------------------------------------------------------

// The maker's mice carry an upper filter driver whose name contains this.
inline constexpr char kCohabFilterMark[] = "QMou";
// The device's key below HKLM, from the enumerator, device and instance.
inline constexpr char kCohabEnumKeyFormat[] = "SYSTEM\\CurrentControlSet\\Enum\\%s\\%s\\%s";

// The main window's raw-input records are read into this many bytes.
inline constexpr UINT kCohabRawInputBytes = 48;
// Device names are read into this many bytes.
inline constexpr UINT kCohabDeviceNameBytes = 256;
// "UpperFilters" is read into this many bytes.
inline constexpr DWORD kCohabFiltersBytes = 260;

// TRUE when an "UpperFilters" value (REG_MULTI_SZ: string by string; any
// other type: as one string) names a filter that contains kCohabFilterMark.
// cbData bytes at pData; the strings need no terminator within them.
BOOL CohabFiltersMarkOurs(DWORD dwType, const char* pData, DWORD cbData);

// ---- The object ------------------------------------------------------------------------------

class CCursorCohab
{
  public:
    // Mode COHAB_MODE_RAW_INPUT, the four events made, nothing running. On
    // the user's first run (no "DriverType" of their own yet) with a driver
    // type of 1..3 the system cursor settings are saved and cleared.
    CCursorCohab();
    // A permanent stop; the events are closed.
    ~CCursorCohab();
    CCursorCohab(const CCursorCohab&) = delete;
    CCursorCohab& operator=(const CCursorCohab&) = delete;

    // Starts the monitor in a mode (COHAB_MODE_KEEP: the current one). A
    // running monitor given another mode restarts its loop in that mode
    // without ending the thread. After a permanent stop: TRUE, nothing
    // done. FALSE when the thread cannot be created.
    BOOL StartMouseSwitchingMonitor(COHAB_MODE Mode);
    // Ends the monitor thread and removes raw input. bPermanent: no later
    // start is accepted. TRUE.
    BOOL StopMouseSwitchingMonitor(BOOL bPermanent);
    // Called before a driver type is stored. FALSE when the new value was
    // an action on the control panel's changes (MOUSE_CPL_FORGET,
    // MOUSE_CPL_CONFIRM while the type is 2 or 3): the type must not change.
    // Between types 0 and 1 the settings are switched at once, and a change
    // from cohabitation (2 or 3) to 0 gives cleared settings back.
    BOOL PrepareForTransition(uint32_t ulOldType, uint32_t ulNewType);
    // The main window's WM_INPUT (lParam): a moving mouse sets the own or
    // the other activation. Window thread.
    void ProcessRawInput(HRAWINPUT hRawInput);

    // What tests and traces may look at.
    COHAB_MODE Mode() const { return static_cast<COHAB_MODE>(m_Mode.load()); }
    bool IsRunning() const;
    bool IsPermanentlyStopped() const { return m_bPermanentlyStopped.load(); }
    bool IsRawInputRegistered() const { return m_bRawInputRegistered.load(); }
    // Whether a raw-input device's name marks the maker's mouse.
    static BOOL IsQuantrelDriver(const char* pszDeviceName);

  private:
    static DWORD WINAPI MonitorThreadProc(PVOID pContext);
    DWORD MiceMonitorThread();
    struct tMonitorLoop;
    // How a wake-up ends the loop: not at all, with the thread, or for a
    // new run in the current mode.
    enum class LoopEnd
    {
        None,
        Stop,
        Restart,
    };
    // One run of the loop in the current mode; TRUE when the thread stops.
    bool RunMonitorLoop();
    // One wake-up of the loop's wait (dwResult), after dwElapsed ms of it.
    LoopEnd OnWakeUp(tMonitorLoop* pLoop, DWORD dwResult, DWORD dwElapsed);
    void FollowStep(tMonitorLoop* pLoop, const tCohabStep& step);
    void OnPanelOpened(tMonitorLoop* pLoop);
    void OnPanelClosed(tMonitorLoop* pLoop);
    bool FollowChange(COHAB_STATE State, COHAB_STATE Before, bool bCplOpen);
    void EnableWMINPUT(BOOL bEnable);
    void ProbeForHang(DWORD dwStart);
    void QuantrelMouseActivation(BOOL bChangeSettings, BOOL bFirstTime);
    void OtherMouseActivation(BOOL bChangeSettings, BOOL bFirstTime);
    void DisableCohabitation();
    BOOL ExecuteCPLInteractionLogic(COHAB_STATE State, BOOL bMouseSwitched);
    void MakeMCPLSnapshot();
    void RaiseChange(const QD_CURSOR_SETT_CHANGE& Change);
    // Ends the thread (the caller holds m_Lock) and removes raw input.
    void EndThread();
    bool IsMonitorThread() const;

    HANDLE m_hThread = nullptr;
    std::atomic<uint32_t> m_Mode{COHAB_MODE_RAW_INPUT};
    HANDLE m_hStopEvent = nullptr;
    HANDLE m_hOwnActivation = nullptr;
    HANDLE m_hOtherActivation = nullptr;
    HANDLE m_hResetEvent = nullptr;
    // Raw-input device -> TRUE for the maker's mouse; window thread only.
    std::map<HANDLE, BOOL> m_Devices;
    std::atomic<HANDLE> m_hLastMovedDevice{nullptr};
    uint32_t m_ulHangCount = 0;
    std::atomic<bool> m_bPermanentlyStopped{false};
    std::atomic<bool> m_bRawInputRegistered{false};
    bool m_bFirstPass = false;
    std::atomic<QD_DUID> m_LastUsedDUID{0};
    // The monitor thread ends after its current pass (cohabitation was
    // switched off from the thread itself).
    std::atomic<bool> m_bEndAfterPass{false};
    std::atomic<DWORD> m_dwThreadId{0};
    // Serialises start, stop and transition.
    std::recursive_mutex m_Lock;
};

// The single object of the main process, made on first use (whichever
// thread comes first) and destroyed when the process ends.
CCursorCohab* MainGetCursorCohab();
