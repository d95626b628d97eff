// The cursor monitor: its state machine, the control-panel reports, the
// classification of raw-input mice by their upper filters, and the monitor
// thread itself on the device-manager stage, driven through the global
// events and through mouse moves that this program injects.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <tlhelp32.h>

#include "../foundation/test_wait.h"
#include "../mainproc/test_devicemgr_fixture.h"
#include "CursorCohab.h"
#include "WndCursorSettings.h"
#include "WndRegistry.h"
#include "WndRegistryKey.h"

namespace {

using devmgrtest::Delivery;
using devmgrtest::kDeadlineMs;

// ---- The state machine ----------------------------------------------------------------------

struct StepCase
{
    const char* pszWhat;
    COHAB_MODE Mode;
    COHAB_STATE State;
    CohabSignal Signal;
    DWORD dwTimeoutMs;
    DWORD dwElapsedMs;
    tCohabStep Expected;
};

constexpr auto kOn = CohabRawInput::On;
constexpr auto kOff = CohabRawInput::Off;
constexpr auto kKeep = CohabRawInput::Keep;
constexpr auto kQuiet = CohabSignal::Timeout;
constexpr auto kOwn = CohabSignal::OwnActivation;
constexpr auto kOther = CohabSignal::OtherActivation;

const StepCase kSteps[] = {
    // Raw input.
    {"raw: first own move",
     COHAB_MODE_RAW_INPUT,
     COHAB_STATE_NONE,
     kOwn,
     1000,
     5,
     {COHAB_STATE_OWN, true, 1000, kKeep}},
    {"raw: first other move",
     COHAB_MODE_RAW_INPUT,
     COHAB_STATE_NONE,
     kOther,
     1000,
     5,
     {COHAB_STATE_OTHER, true, 1000, kKeep}},
    {"raw: other moves while own active",
     COHAB_MODE_RAW_INPUT,
     COHAB_STATE_OWN,
     kOther,
     1000,
     5,
     {COHAB_STATE_PENDING, false, 1000, kKeep}},
    {"raw: other keeps moving: the wait shrinks",
     COHAB_MODE_RAW_INPUT,
     COHAB_STATE_PENDING,
     kOther,
     1000,
     300,
     {COHAB_STATE_PENDING, false, 700, kKeep}},
    {"raw: the wait never goes below 0",
     COHAB_MODE_RAW_INPUT,
     COHAB_STATE_PENDING,
     kOther,
     200,
     300,
     {COHAB_STATE_PENDING, false, 0, kKeep}},
    {"raw: own moves again: cancelled, no change",
     COHAB_MODE_RAW_INPUT,
     COHAB_STATE_PENDING,
     kOwn,
     700,
     5,
     {COHAB_STATE_OWN, false, 700, kKeep}},
    {"raw: quiet while pending: other is final",
     COHAB_MODE_RAW_INPUT,
     COHAB_STATE_PENDING,
     kQuiet,
     700,
     700,
     {COHAB_STATE_OTHER, true, 1000, kKeep}},
    {"raw: quiet while own",
     COHAB_MODE_RAW_INPUT,
     COHAB_STATE_OWN,
     kQuiet,
     1000,
     1000,
     {COHAB_STATE_OWN, false, 1000, kKeep}},
    {"raw: own after other",
     COHAB_MODE_RAW_INPUT,
     COHAB_STATE_OTHER,
     kOwn,
     1000,
     5,
     {COHAB_STATE_OWN, true, 1000, kKeep}},
    {"raw: other while other",
     COHAB_MODE_RAW_INPUT,
     COHAB_STATE_OTHER,
     kOther,
     1000,
     5,
     {COHAB_STATE_OTHER, false, 1000, kKeep}},
    // In-use event.
    {"inuse: the event while nothing seen",
     COHAB_MODE_INUSE_EVENT,
     COHAB_STATE_NONE,
     kOwn,
     100,
     5,
     {COHAB_STATE_OWN, true, 100, kOff}},
    {"inuse: own goes quiet: raw input on",
     COHAB_MODE_INUSE_EVENT,
     COHAB_STATE_OWN,
     kQuiet,
     100,
     100,
     {COHAB_STATE_PENDING, false, 100, kOn}},
    {"inuse: other moves while in doubt",
     COHAB_MODE_INUSE_EVENT,
     COHAB_STATE_PENDING,
     kOther,
     100,
     5,
     {COHAB_STATE_OTHER, true, INFINITE, kOff}},
    {"inuse: the event again while in doubt",
     COHAB_MODE_INUSE_EVENT,
     COHAB_STATE_PENDING,
     kOwn,
     100,
     5,
     {COHAB_STATE_OWN, false, 100, kOff}},
    {"inuse: first other move",
     COHAB_MODE_INUSE_EVENT,
     COHAB_STATE_NONE,
     kOther,
     100,
     5,
     {COHAB_STATE_OTHER, true, INFINITE, kOff}},
    {"inuse: the event after other",
     COHAB_MODE_INUSE_EVENT,
     COHAB_STATE_OTHER,
     kOwn,
     INFINITE,
     5,
     {COHAB_STATE_OWN, true, 100, kOff}},
    {"inuse: other move while own",
     COHAB_MODE_INUSE_EVENT,
     COHAB_STATE_OWN,
     kOther,
     100,
     5,
     {COHAB_STATE_OWN, false, 100, kKeep}},
    {"inuse: quiet before any mouse",
     COHAB_MODE_INUSE_EVENT,
     COHAB_STATE_NONE,
     kQuiet,
     100,
     100,
     {COHAB_STATE_NONE, false, 100, kKeep}},
    // Control panel only: mouse moves change nothing.
    {"cpl: other move",
     COHAB_MODE_CPL_ONLY,
     COHAB_STATE_NONE,
     kOther,
     1000,
     5,
     {COHAB_STATE_NONE, false, 1000, kKeep}},
    {"cpl: quiet",
     COHAB_MODE_CPL_ONLY,
     COHAB_STATE_NONE,
     kQuiet,
     1000,
     1000,
     {COHAB_STATE_NONE, false, 1000, kKeep}},
};

TEST(CursorCohabSteps, EverySignalMovesTheStateAsTheModeWants)
{
    for (const StepCase& c : kSteps) {
        const tCohabStep step = CohabNextStep(c.Mode, c.State, c.Signal, c.dwTimeoutMs, c.dwElapsedMs);
        EXPECT_EQ(step.State, c.Expected.State) << c.pszWhat;
        EXPECT_EQ(step.bChanged, c.Expected.bChanged) << c.pszWhat;
        EXPECT_EQ(step.dwTimeoutMs, c.Expected.dwTimeoutMs) << c.pszWhat;
        EXPECT_EQ(step.RawInput, c.Expected.RawInput) << c.pszWhat;
    }
    EXPECT_EQ(CohabInitialTimeout(COHAB_MODE_INUSE_EVENT), 100u);
    EXPECT_EQ(CohabInitialTimeout(COHAB_MODE_RAW_INPUT), 1000u);
    EXPECT_EQ(CohabInitialTimeout(COHAB_MODE_CPL_ONLY), 1000u);
}

// ---- Control-panel reports ------------------------------------------------------------------

TEST(CursorCohabReports, TheRecordCarriesEveryDeltaAndItsBit)
{
    tCursorSettings diff{};
    diff.Sensitivity = -4;
    diff.VertScroll = 2;
    diff.ButtonSwap = 1;
    diff.Threshold1 = 7; // not reported
    const QD_CURSOR_SETT_CHANGE change = CohabMakeChange(CURSOR_CHANGE_CPL, 0x1234, &diff);
    EXPECT_EQ(change.ulKind, static_cast<uint32_t>(CURSOR_CHANGE_CPL));
    EXPECT_EQ(change.ulReserved, 0u);
    EXPECT_EQ(change.DUID, 0x1234u);
    EXPECT_EQ(change.lSensitivityDelta, -4);
    EXPECT_EQ(change.lSpeedDelta, 0);
    EXPECT_EQ(change.lVertScrollDelta, 2);
    EXPECT_EQ(change.lHorizScrollDelta, 0);
    EXPECT_EQ(change.lButtonSwapDelta, 1);
    EXPECT_EQ(change.dwChangedMask,
              static_cast<uint32_t>(QD_CURSOR_DELTA_SENSITIVITY | QD_CURSOR_DELTA_VERT_SCROLL
                                    | QD_CURSOR_DELTA_BUTTON_SWAP));

    const QD_CURSOR_SETT_CHANGE restored = CohabMakeChange(CURSOR_CHANGE_RESTORED, 0, nullptr);
    EXPECT_EQ(restored.dwChangedMask, 0u);
    EXPECT_EQ(restored.lSensitivityDelta, 0);

    EXPECT_EQ(CohabCplKind(COHAB_MODE_CPL_ONLY, true), static_cast<uint32_t>(CURSOR_CHANGE_CPL_DRIVER));
    EXPECT_EQ(CohabCplKind(COHAB_MODE_RAW_INPUT, true), static_cast<uint32_t>(CURSOR_CHANGE_CPL_SWITCHED));
    EXPECT_EQ(CohabCplKind(COHAB_MODE_INUSE_EVENT, false), static_cast<uint32_t>(CURSOR_CHANGE_CPL));
}

// ---- Raw-input devices ----------------------------------------------------------------------

constexpr char kEnumRoot[] = "SYSTEM\\CurrentControlSet\\Enum\\QDTEST";

// A device key below HKLM with its "UpperFilters", for one test.
class EnumKey
{
  public:
    EnumKey(const std::string& path, DWORD dwType, const char* pData, DWORD cbData)
        : m_path(std::string("SYSTEM\\CurrentControlSet\\Enum\\") + path)
    {
        HKEY hKey = nullptr;
        m_bMade = RegCreateKeyExA(HKEY_LOCAL_MACHINE, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &hKey, nullptr)
                  == ERROR_SUCCESS;
        if (m_bMade && pData != nullptr)
            m_bMade =
                RegSetValueExA(hKey, "UpperFilters", 0, dwType, reinterpret_cast<const BYTE*>(pData), cbData)
                == ERROR_SUCCESS;
        if (hKey)
            RegCloseKey(hKey);
    }
    ~EnumKey() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, m_path.c_str()); }
    bool IsMade() const { return m_bMade; }

  private:
    std::string m_path;
    bool m_bMade = false;
};

TEST(CursorCohabDevices, TheUpperFiltersTellTheMakersMice)
{
    static const char kOursList[] = "mouclass\0QMouFlt\0";
    static const char kOthersList[] = "mouclass\0kbdhid\0";
    EnumKey ours("QDTEST\\VID_0AB1&PID_7001\\1&2f&0", REG_MULTI_SZ, kOursList, sizeof(kOursList));
    EnumKey single("QDTEST\\VID_0AB1&PID_7002\\1&30&0", REG_SZ, "xQMou", 6);
    EnumKey others("QDTEST\\VID_0AB1&PID_7003\\1&31&0", REG_MULTI_SZ, kOthersList, sizeof(kOthersList));
    EnumKey bare("QDTEST\\VID_0AB1&PID_7004\\1&32&0", REG_SZ, nullptr, 0);
    ASSERT_TRUE(ours.IsMade() && single.IsMade() && others.IsMade() && bare.IsMade());

    struct
    {
        const char* pszName;
        BOOL bOurs;
    } const cases[] = {
        {"\\\\?\\QDTEST#VID_0AB1&PID_7001#1&2f&0#{4d1e55b2-f16f-11cf-88cb-001111000030}", TRUE},
        {"\\\\?\\QDTEST#VID_0AB1&PID_7002#1&30&0", TRUE},
        {"\\\\?\\QDTEST#VID_0AB1&PID_7003#1&31&0#{guid}", FALSE},
        {"\\\\?\\QDTEST#VID_0AB1&PID_7004#1&32&0#{guid}", FALSE}, // no UpperFilters
        {"\\\\?\\QDTEST#VID_0AB1&PID_7099#1&33&0#{guid}", FALSE}, // no key
        {"\\\\?\\QDTEST#VID_0AB1&PID_7001", FALSE},               // two parts only
        {"\\\\?\\", FALSE},
        {"", FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCursorCohab::IsQuantrelDriver(c.pszName), c.bOurs) << c.pszName;

    // A name whose parts do not fit the key path is no maker's mouse.
    std::string longName = "\\\\?\\QDTEST#" + std::string(300, 'A') + "#1#x";
    EXPECT_FALSE(CCursorCohab::IsQuantrelDriver(longName.c_str()));
}

TEST(CursorCohabDevices, AFilterListIsReadWithinItsBytes)
{
    // No terminator at the end of the bytes: the mark must lie within them.
    const char unterminated[] = {'a', 'Q', 'M', 'o', 'u', 'Q', 'M', 'o'};
    EXPECT_TRUE(CohabFiltersMarkOurs(REG_MULTI_SZ, unterminated, 5));
    EXPECT_FALSE(CohabFiltersMarkOurs(REG_MULTI_SZ, unterminated, 4));
    EXPECT_FALSE(CohabFiltersMarkOurs(REG_SZ, unterminated + 5, 3));
    // An empty string ends the list.
    const char afterEnd[] = "a\0\0QMou\0";
    EXPECT_FALSE(CohabFiltersMarkOurs(REG_MULTI_SZ, afterEnd, sizeof(afterEnd)));
    EXPECT_FALSE(CohabFiltersMarkOurs(REG_MULTI_SZ, nullptr, 4));
}

// ---- The monitor thread ---------------------------------------------------------------------

std::atomic<CCursorCohab*> g_pForward{nullptr};

// The main window's stand-in: a window on a thread of its own that hands
// raw input to the monitor under test and notes the name of the device
// that moved.
class InputWindow
{
  public:
    InputWindow()
    {
        m_thread = std::thread([this] { Run(); });
        WaitForSingleObject(m_hReady, kDeadlineMs);
    }
    ~InputWindow()
    {
        PostThreadMessageA(m_dwThreadId, WM_QUIT, 0, 0);
        m_thread.join();
        CloseHandle(m_hReady);
    }
    HWND Get() const { return m_hWnd; }
    std::string DeviceName()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_name;
    }

  private:
    static LRESULT CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        if (uMsg == WM_INPUT) {
            NoteName(reinterpret_cast<HRAWINPUT>(lParam));
            if (CCursorCohab* pCohab = g_pForward.load())
                pCohab->ProcessRawInput(reinterpret_cast<HRAWINPUT>(lParam));
        }
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }
    static void NoteName(HRAWINPUT hInput)
    {
        RAWINPUT input{};
        UINT cb = sizeof(input);
        if (GetRawInputData(hInput, RID_INPUT, &input, &cb, sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1))
            return;
        char szName[256] = {};
        UINT cch = sizeof(szName) - 1;
        if (GetRawInputDeviceInfoA(input.header.hDevice, RIDI_DEVICENAME, szName, &cch)
            == static_cast<UINT>(-1))
            return;
        std::lock_guard<std::mutex> lock(s_mutex);
        s_name = szName;
    }
    void Run()
    {
        m_dwThreadId = GetCurrentThreadId();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QdCohabInputWindow";
        RegisterClassA(&wc);
        m_hWnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                 nullptr);
        SetEvent(m_hReady);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        DestroyWindow(m_hWnd);
    }

    static inline std::mutex s_mutex;
    static inline std::string s_name;
    HANDLE m_hReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD m_dwThreadId = 0;
    HWND m_hWnd = nullptr;
    std::thread m_thread;
};

using testwait::WaitUntil;

void MoveMouse()
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = 3;
    input.mi.dy = 2;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &input, sizeof(input));
}

UINT WheelLines()
{
    UINT uiLines = 0;
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &uiLines, 0);
    return uiLines;
}

void SetSwapped(BOOL bSwapped)
{
    SystemParametersInfoA(SPI_SETMOUSEBUTTONSWAP, bSwapped, nullptr, 0);
}

int CountThreadsOf(DWORD dwProcessId)
{
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL bMore = Thread32First(hSnapshot, &entry); bMore; bMore = Thread32Next(hSnapshot, &entry))
        count += entry.th32OwnerProcessID == dwProcessId;
    CloseHandle(hSnapshot);
    return count;
}

bool SnapshotTaken()
{
    RegistryKey key;
    WndRegDword value;
    return WndOpenRegKey(HKEY_CURRENT_USER, kWndMouseCplKeyPath, KEY_QUERY_VALUE, &key)
           && WndReadRegDword(key.Get(), "MouseVerticalScroll", &value);
}

class CursorMonitor : public devmgrtest::DeviceMgrFixture
{
  protected:
    void SetUp() override
    {
        DeviceMgrFixture::SetUp();
        // The user has run the product before: a new monitor leaves the
        // settings alone until a mouse is seen.
        RegDeleteTreeA(HKEY_CURRENT_USER, kWndZarnKeyPath);
        EXPECT_TRUE(WndSetDriverType(MOUSE_SPEED_COHAB_RAWINPUT));
        m_uiLines = WheelLines();
        m_pMain->hQuantrelMouseInUseEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_pMain->hMouseCPLOpened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_pMain->hMouseCPLClosed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_pMain->hMainWindow = m_window.Get();
        Watch(QD_EVENT_CURSOR_SETT_CHANGED, m_own.ThisPos);
    }
    void TearDown() override
    {
        g_pForward.store(nullptr);
        m_pCohab.reset();
        SystemParametersInfoA(SPI_SETWHEELSCROLLLINES, m_uiLines, nullptr, 0);
        CloseHandle(m_pMain->hQuantrelMouseInUseEvent);
        CloseHandle(m_pMain->hMouseCPLOpened);
        CloseHandle(m_pMain->hMouseCPLClosed);
        DeviceMgrFixture::TearDown();
    }

    // A new monitor; the one before is gone first, so that its removal of
    // raw input cannot undo the new one's registration.
    CCursorCohab& Start(COHAB_MODE Mode)
    {
        g_pForward.store(nullptr);
        m_pCohab.reset();
        m_pCohab = std::make_unique<CCursorCohab>();
        g_pForward.store(m_pCohab.get());
        EXPECT_TRUE(m_pCohab->StartMouseSwitchingMonitor(Mode));
        return *m_pCohab;
    }

    // The next cursor-settings report, by its kind.
    std::optional<uint64_t> NextKind()
    {
        std::optional<uint64_t> kind;
        WaitUntil([&] {
            for (const Delivery& d : Take())
                m_pending.push_back(d);
            if (m_pending.empty())
                return false;
            kind = m_pending.front().ulData;
            m_pending.erase(m_pending.begin());
            return true;
        });
        return kind;
    }

    static constexpr std::optional<uint64_t> Kind(CURSOR_CHANGE_KIND kind) { return kind; }

    InputWindow m_window;
    std::unique_ptr<CCursorCohab> m_pCohab;
    std::vector<Delivery> m_pending;
    UINT m_uiLines = 0;
};

TEST_F(CursorMonitor, APanelVisitReportsItsChangesAndClearsAgain)
{
    CCursorCohab& cohab = Start(COHAB_MODE_CPL_ONLY);
    EXPECT_FALSE(cohab.IsRawInputRegistered()) << "the panel alone needs no raw input";

    // A visit without changes reports nothing, yet the settings are cleared.
    SetSwapped(TRUE);
    SetEvent(m_pMain->hMouseCPLOpened);
    ASSERT_TRUE(WaitUntil(SnapshotTaken));
    SetEvent(m_pMain->hMouseCPLClosed);
    ASSERT_TRUE(WaitUntil([] { return GetSystemMetrics(SM_SWAPBUTTON) == 0; }));

    // A visit that changes the wheel lines and the buttons reports them.
    RegDeleteTreeA(HKEY_CURRENT_USER, kWndMouseCplKeyPath);
    SetEvent(m_pMain->hMouseCPLOpened);
    ASSERT_TRUE(WaitUntil(SnapshotTaken));
    SystemParametersInfoA(SPI_SETWHEELSCROLLLINES, m_uiLines + 2, nullptr, 0);
    SetSwapped(TRUE);
    SetEvent(m_pMain->hMouseCPLClosed);
    EXPECT_EQ(NextKind(), Kind(CURSOR_CHANGE_CPL_DRIVER)) << "the first visit changed nothing";
    EXPECT_TRUE(WaitUntil([] { return GetSystemMetrics(SM_SWAPBUTTON) == 0; }))
        << "the maker's settings come back after the visit";
}

TEST_F(CursorMonitor, TheInUseEventAndAnotherMouseTakeTurns)
{
    CCursorCohab& cohab = Start(COHAB_MODE_INUSE_EVENT);
    SetSwapped(TRUE);
    SetEvent(m_pMain->hQuantrelMouseInUseEvent);
    EXPECT_EQ(NextKind(), Kind(CURSOR_CHANGE_CLEARED));
    EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 0);

    // The event stops coming: raw input watches who moves next.
    ASSERT_TRUE(WaitUntil([&] { return cohab.IsRawInputRegistered(); }));
    MoveMouse();
    EXPECT_EQ(NextKind(), Kind(CURSOR_CHANGE_RESTORED));
    EXPECT_NE(GetSystemMetrics(SM_SWAPBUTTON), 0) << "the user's settings are back";
    EXPECT_TRUE(WaitUntil([&] { return !cohab.IsRawInputRegistered(); }));

    SetEvent(m_pMain->hQuantrelMouseInUseEvent);
    EXPECT_EQ(NextKind(), Kind(CURSOR_CHANGE_CLEARED));
    SetSwapped(FALSE);
}

TEST_F(CursorMonitor, ASwitchWhileThePanelIsOpenWaitsForItsClose)
{
    CCursorCohab& cohab = Start(COHAB_MODE_INUSE_EVENT);
    SetSwapped(TRUE);
    SetEvent(m_pMain->hQuantrelMouseInUseEvent);
    EXPECT_EQ(NextKind(), Kind(CURSOR_CHANGE_CLEARED));
    ASSERT_TRUE(WaitUntil([&] { return cohab.IsRawInputRegistered(); }));
    MoveMouse();
    EXPECT_EQ(NextKind(), Kind(CURSOR_CHANGE_RESTORED));
    ASSERT_NE(GetSystemMetrics(SM_SWAPBUTTON), 0);

    // The maker's mouse takes over while the panel is open: the panel keeps
    // showing the user's settings, and nothing is reported yet.
    SetEvent(m_pMain->hMouseCPLOpened);
    ASSERT_TRUE(WaitUntil(SnapshotTaken));
    SetEvent(m_pMain->hQuantrelMouseInUseEvent);
    ASSERT_TRUE(
        WaitUntil([&] { return WaitForSingleObject(m_pMain->hQuantrelMouseInUseEvent, 0) == WAIT_TIMEOUT; }));
    EXPECT_NE(GetSystemMetrics(SM_SWAPBUTTON), 0);

    // The close reports the change as made across a switch, then clears.
    SystemParametersInfoA(SPI_SETWHEELSCROLLLINES, m_uiLines + 2, nullptr, 0);
    SetEvent(m_pMain->hMouseCPLClosed);
    EXPECT_EQ(NextKind(), Kind(CURSOR_CHANGE_CPL_SWITCHED));
    EXPECT_TRUE(WaitUntil([] { return GetSystemMetrics(SM_SWAPBUTTON) == 0; }));
    SetSwapped(FALSE);
}

TEST_F(CursorMonitor, AMonitorThatEndedByItselfIsReplacedOnTheNextStart)
{
    // A failed wait ends the thread: here one of its events is no handle.
    const HANDLE hOpened = m_pMain->hMouseCPLOpened;
    m_pMain->hMouseCPLOpened = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0xDEAD0));
    CCursorCohab& cohab = Start(COHAB_MODE_CPL_ONLY);
    EXPECT_TRUE(WaitUntil([&] { return !cohab.IsRunning(); }));
    m_pMain->hMouseCPLOpened = hOpened;

    EXPECT_TRUE(cohab.StartMouseSwitchingMonitor(COHAB_MODE_CPL_ONLY));
    EXPECT_TRUE(cohab.IsRunning());
    SetEvent(m_pMain->hMouseCPLOpened);
    EXPECT_TRUE(WaitUntil(SnapshotTaken)) << "the new thread follows the panel";
}

TEST_F(CursorMonitor, RawInputTellsTheMakersMouseByItsFilter)
{
    CCursorCohab& cohab = Start(COHAB_MODE_RAW_INPUT);
    ASSERT_TRUE(WaitUntil([&] { return cohab.IsRawInputRegistered(); }));
    MoveMouse();
    EXPECT_EQ(NextKind(), Kind(CURSOR_CHANGE_RESTORED)) << "the injected moves carry no filter of ours";
    ASSERT_TRUE(WaitUntil([&] { return !m_window.DeviceName().empty(); }));
    const std::string name = m_window.DeviceName();

    // The same device with our filter, for a monitor that has not met it.
    std::string parts[3];
    size_t from = 4;
    for (std::string& part : parts) {
        const size_t to = name.find('#', from);
        part = name.substr(from, to == std::string::npos ? std::string::npos : to - from);
        from = to == std::string::npos ? name.size() : to + 1;
    }
    static const char kFilters[] = "QMouFlt\0";
    EnumKey key(parts[0] + "\\" + parts[1] + "\\" + parts[2], REG_MULTI_SZ, kFilters, sizeof(kFilters));
    ASSERT_TRUE(key.IsMade());
    SetSwapped(TRUE);
    CCursorCohab& ours = Start(COHAB_MODE_RAW_INPUT);
    ASSERT_TRUE(WaitUntil([&] { return ours.IsRawInputRegistered(); }));
    MoveMouse();
    EXPECT_EQ(NextKind(), Kind(CURSOR_CHANGE_CLEARED)) << name;
    EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 0);

    // A permanent stop removes raw input, and no start is taken after it.
    EXPECT_TRUE(ours.StopMouseSwitchingMonitor(TRUE));
    EXPECT_FALSE(ours.IsRawInputRegistered());
    EXPECT_TRUE(ours.StartMouseSwitchingMonitor(COHAB_MODE_RAW_INPUT));
    EXPECT_FALSE(ours.IsRunning());
    SetSwapped(FALSE);
}

TEST_F(CursorMonitor, AFirstRunClearsOnlyWhenTheDriverOwnsThePointer)
{
    constexpr char kMachineKey[] = "SOFTWARE\\Quantrel\\ZARN";
    struct
    {
        const char* pszWhat;
        std::optional<DWORD> MachineType;
        bool bCleared;
    } const cases[] = {
        {"no type anywhere: the system's", std::nullopt, false},
        {"the machine's type is the driver's", MOUSE_SPEED_COHAB_RAWINPUT, true},
    };
    for (const auto& c : cases) {
        RegDeleteTreeA(HKEY_CURRENT_USER, kWndZarnKeyPath);
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kMachineKey, "DriverType");
        if (c.MachineType) {
            const DWORD dwType = *c.MachineType;
            ASSERT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, kMachineKey, "DriverType", REG_DWORD, &dwType,
                                      sizeof(dwType)),
                      ERROR_SUCCESS);
        }
        SetSwapped(TRUE);
        CCursorCohab cohab;
        EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON) == 0, c.bCleared) << c.pszWhat;
        EXPECT_EQ(WndAreCursorSettingsCleared() != FALSE, c.bCleared) << c.pszWhat;
        if (c.bCleared) {
            EXPECT_TRUE(WndRestoreCursorSettings(FALSE, FALSE) && GetSystemMetrics(SM_SWAPBUTTON) != 0)
                << "the user's settings were saved before the clear";
        }
    }
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kMachineKey, "DriverType");
    SetSwapped(FALSE);
}

TEST_F(CursorMonitor, SwitchingToThePanelAloneRemovesRawInput)
{
    CCursorCohab& cohab = Start(COHAB_MODE_RAW_INPUT);
    ASSERT_TRUE(WaitUntil([&] { return cohab.IsRawInputRegistered(); }));
    EXPECT_TRUE(cohab.StartMouseSwitchingMonitor(COHAB_MODE_CPL_ONLY));
    EXPECT_EQ(cohab.Mode(), COHAB_MODE_CPL_ONLY);
    EXPECT_TRUE(WaitUntil([&] { return !cohab.IsRawInputRegistered(); }));
    EXPECT_TRUE(cohab.IsRunning());
    EXPECT_TRUE(cohab.StartMouseSwitchingMonitor(COHAB_MODE_KEEP));
    EXPECT_EQ(cohab.Mode(), COHAB_MODE_CPL_ONLY);
}

TEST_F(CursorMonitor, MiceStartingTogetherMakeOneMonitorThread)
{
    m_pCohab = std::make_unique<CCursorCohab>();
    CCursorCohab* pCohab = m_pCohab.get();
    const int threadsBefore = CountThreadsOf(GetCurrentProcessId());
    HANDLE hGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    constexpr int kStarters = 8;
    std::vector<std::thread> starters;
    starters.reserve(kStarters);
    std::atomic<int> started{0};
    for (int i = 0; i < kStarters; ++i)
        starters.emplace_back([&] {
            WaitForSingleObject(hGo, kDeadlineMs);
            if (pCohab->StartMouseSwitchingMonitor(COHAB_MODE_CPL_ONLY))
                ++started;
        });
    SetEvent(hGo);
    for (std::thread& t : starters)
        t.join();
    EXPECT_EQ(started.load(), kStarters);
    CloseHandle(hGo);
    EXPECT_EQ(CountThreadsOf(GetCurrentProcessId()) - threadsBefore, 1)
        << "each start beyond the first must find the running thread";
    EXPECT_TRUE(pCohab->StopMouseSwitchingMonitor(FALSE));
    EXPECT_FALSE(pCohab->IsRunning());
}

} // namespace
