// The cursor monitor of the host, as a client sees it: the driver type that
// sets it going, the control-panel report with its record, and the maker's
// mouse and another one taking turns. The global events are the ones other
// programs set; here the test does, and its injected mouse moves are the
// other mouse.
#include "EventFixture.h"
#include "SysRawInput.h"

namespace {

using namespace events;

constexpr char kCplOpenedEvent[] = "Global\\QuantrelXylocartMouseCPLOpened";
constexpr char kCplClosedEvent[] = "Global\\QuantrelXylocartMouseCPLClosed";
constexpr char kInUseEvent[] = "Global\\QuantrelXylocartQuelMouseInUse";
constexpr char kSnapshotKey[] = "SOFTWARE\\Quantrel\\ZARN\\LastMouseCPLInteraction";
// The last of the snapshot's values to be written.
constexpr char kLastSnapshotValue[] = "MouseButtonSwapping";
constexpr DWORD kMovePauseMs = 100;

// One report of QD_EVENT_CURSOR_SETT_CHANGED: the event line and its record.
struct Report
{
    uint64_t Param = 0;
    uint64_t ExtraSize = 0;
    sys::Answer Record;
};

class CursorCohab : public SystemTest
{
  protected:
    void TearDown() override
    {
        for (HANDLE h : {m_hCplOpened, m_hCplClosed, m_hInUse})
            if (h)
                CloseHandle(h);
        SystemTest::TearDown();
    }

    // A client registered for the reports, once the host made its events.
    sys::ClientProcess& Registered(const sys::InstallFolder& folder)
    {
        sys::ClientProcess& client =
            StartClient(folder, {"count", Reg("cb", QD_EVENT_CURSOR_SETT_CHANGED, 0)}, true);
        EXPECT_EQ(NextAnswer(client, "count", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
        EXPECT_EQ(NextAnswer(client, "reg").Status(), QD_SUCCESS);
        m_hCplOpened = OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, kCplOpenedEvent);
        m_hCplClosed = OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, kCplClosedEvent);
        m_hInUse = OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, kInUseEvent);
        EXPECT_TRUE(m_hCplOpened && m_hCplClosed && m_hInUse) << "the host makes the global events";
        return client;
    }

    static QD_STATUS SetType(sys::ClientProcess& client, uint32_t ulType)
    {
        EXPECT_TRUE(client.Send("drvtype-set " + std::to_string(ulType)));
        return NextAnswer(client, "drvtype-set").Status();
    }
    static uint64_t GetType(sys::ClientProcess& client)
    {
        EXPECT_TRUE(client.Send("drvtype-get"));
        const sys::Answer answer = NextAnswer(client, "drvtype-get");
        EXPECT_EQ(answer.Status(), QD_SUCCESS);
        return answer.Number("value");
    }

    // The next report, within the deadline.
    static std::optional<Report> NextReport(sys::ClientProcess& client,
                                            DWORD dwDeadlineMs = sys::kAnswerDeadlineMs)
    {
        std::optional<sys::Answer> event = client.WaitAnswer("event", dwDeadlineMs);
        if (!event)
            return std::nullopt;
        Report report{event->Number("param"), event->Number("extra"), {}};
        std::optional<sys::Answer> record = client.WaitAnswer("cursor");
        EXPECT_TRUE(record) << "the report came without its record:\n" << client.Output();
        if (record)
            report.Record = *record;
        return report;
    }

    // The control panel opens; the host's snapshot is complete.
    void OpenPanel()
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, kSnapshotKey);
        SetEvent(m_hCplOpened);
        EXPECT_TRUE(sys::WaitUntil([] { return ReadSnapshot(kLastSnapshotValue).has_value(); },
                                   sys::kAnswerDeadlineMs))
            << "no snapshot when the panel opened";
    }

    static std::optional<DWORD> ReadSnapshot(const char* pszValue)
    {
        DWORD dwValue = 0;
        DWORD cb = sizeof(dwValue);
        if (RegGetValueA(HKEY_CURRENT_USER, kSnapshotKey, pszValue, RRF_RT_REG_DWORD, nullptr, &dwValue, &cb)
            != ERROR_SUCCESS)
            return std::nullopt;
        return dwValue;
    }
    static void WriteSnapshot(const char* pszValue, DWORD dwValue)
    {
        EXPECT_EQ(
            RegSetKeyValueA(HKEY_CURRENT_USER, kSnapshotKey, pszValue, REG_DWORD, &dwValue, sizeof(dwValue)),
            ERROR_SUCCESS);
    }

    // Moves the mouse until a report comes (raw input is registered by the
    // host's monitor thread, some time after the mode asked for it).
    static std::optional<Report> MoveUntilReport(sys::ClientProcess& client)
    {
        const ULONGLONG ullStart = GetTickCount64();
        while (GetTickCount64() - ullStart < sys::kAnswerDeadlineMs) {
            INPUT input{};
            input.type = INPUT_MOUSE;
            input.mi.dx = 4;
            input.mi.dy = 1;
            input.mi.dwFlags = MOUSEEVENTF_MOVE;
            SendInput(1, &input, sizeof(input));
            if (std::optional<Report> report = NextReport(client, kMovePauseMs))
                return report;
        }
        return std::nullopt;
    }

    HANDLE m_hCplOpened = nullptr;
    HANDLE m_hCplClosed = nullptr;
    HANDLE m_hInUse = nullptr;
};

TEST_F(CursorCohab, TheDriverTypeAndThePanelReportThroughTheHost)
{
    sys::InstallFolder folder({.bSimulator = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client = Registered(folder);
    EXPECT_EQ(GetType(client), static_cast<uint64_t>(MOUSE_SPEED_SYSTEM));

    // The driver takes the pointer: the system settings are cleared.
    ASSERT_EQ(SetType(client, MOUSE_SPEED_DRIVER), QD_SUCCESS);
    std::optional<Report> report = NextReport(client);
    ASSERT_TRUE(report) << client.Output();
    EXPECT_EQ(report->Param, static_cast<uint64_t>(CURSOR_CHANGE_CLEARED));
    EXPECT_EQ(report->ExtraSize, sizeof(QD_CURSOR_SETT_CHANGE));
    EXPECT_EQ(report->Record.Number("mask"), 0u);
    EXPECT_EQ(GetType(client), static_cast<uint64_t>(MOUSE_SPEED_DRIVER));

    // A panel visit in which the wheel lines went up by 2 and the buttons
    // were swapped: the deltas against the snapshot, and the kind of the
    // driver-only mode.
    OpenPanel();
    const std::optional<DWORD> lines = ReadSnapshot("MouseVerticalScroll");
    const std::optional<DWORD> swapped = ReadSnapshot(kLastSnapshotValue);
    ASSERT_TRUE(lines && swapped);
    WriteSnapshot("MouseVerticalScroll", *lines - 2);
    WriteSnapshot(kLastSnapshotValue, *swapped ? 0 : 1);
    SetEvent(m_hCplClosed);
    report = NextReport(client);
    ASSERT_TRUE(report) << client.Output();
    EXPECT_EQ(report->Param, static_cast<uint64_t>(CURSOR_CHANGE_CPL_DRIVER));
    EXPECT_EQ(report->ExtraSize, sizeof(QD_CURSOR_SETT_CHANGE));
    const sys::Answer& record = report->Record;
    EXPECT_EQ(record.Number("kind"), static_cast<uint64_t>(CURSOR_CHANGE_CPL_DRIVER));
    EXPECT_EQ(record.Number("reserved"), 0u);
    EXPECT_EQ(record.Text("vert"), "2");
    EXPECT_EQ(record.Text("swap"), "1");
    EXPECT_EQ(record.Text("sensitivity"), "0");
    EXPECT_EQ(record.Text("speed"), "0");
    EXPECT_EQ(record.Text("horiz"), "0");
    EXPECT_EQ(record.Number("mask"),
              static_cast<uint64_t>(QD_CURSOR_DELTA_VERT_SCROLL | QD_CURSOR_DELTA_BUTTON_SWAP));

    // The maker's mouse announces itself; when it goes quiet, another mouse
    // moves and gets the user's settings back.
    ASSERT_EQ(SetType(client, MOUSE_SPEED_COHAB_INUSE), QD_SUCCESS);
    SetEvent(m_hInUse);
    report = NextReport(client);
    ASSERT_TRUE(report) << client.Output();
    EXPECT_EQ(report->Param, static_cast<uint64_t>(CURSOR_CHANGE_CLEARED));
    report = MoveUntilReport(client);
    ASSERT_TRUE(report) << "no switch to the other mouse:\n" << client.Output();
    EXPECT_EQ(report->Param, static_cast<uint64_t>(CURSOR_CHANGE_RESTORED));
    EXPECT_EQ(report->Record.Number("duid"), 0u);

    // A panel visit while the other mouse is in use reports no change of
    // the panel; the maker's mouse then takes over again.
    OpenPanel();
    SetEvent(m_hCplClosed);
    SetEvent(m_hInUse);
    for (;;) {
        report = NextReport(client);
        ASSERT_TRUE(report) << client.Output();
        EXPECT_LT(report->Param, static_cast<uint64_t>(CURSOR_CHANGE_CPL))
            << "the other mouse's settings are the user's own";
        if (report->Param == CURSOR_CHANGE_CLEARED)
            break;
    }

    // Forget and Confirm are actions: the type stays.
    EXPECT_EQ(SetType(client, MOUSE_CPL_FORGET), QD_SUCCESS);
    EXPECT_EQ(SetType(client, MOUSE_CPL_CONFIRM), QD_SUCCESS);
    EXPECT_EQ(GetType(client), static_cast<uint64_t>(MOUSE_SPEED_COHAB_INUSE));
    EXPECT_EQ(SetType(client, 12), QD_REGISTRY_ERROR);

    ASSERT_EQ(SetType(client, MOUSE_SPEED_SYSTEM), QD_SUCCESS);
    EXPECT_EQ(GetType(client), static_cast<uint64_t>(MOUSE_SPEED_SYSTEM));
    ASSERT_TRUE(client.Send("exit"));
    EXPECT_EQ(client.WaitExit(sys::kAnswerDeadlineMs), 0u);
    EXPECT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs))
        << "the host did not leave after its client";
}

// Raw input tells the maker's mouse by its upper filter: the injected
// moves come from a device that this test gives our filter.
TEST_F(CursorCohab, RawInputTellsTheMakersMouseInTheHost)
{
    std::string name;
    {
        rawinput::Watcher watcher;
        ASSERT_TRUE(watcher.IsReady());
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dx = 2;
        input.mi.dwFlags = MOUSEEVENTF_MOVE;
        SendInput(1, &input, sizeof(input));
        name = watcher.MouseName();
    }
    ASSERT_GT(name.size(), 4u) << "the injected moves name no device";
    std::string parts[3];
    size_t from = 4;
    for (std::string& part : parts) {
        const size_t to = name.find('#', from);
        part = name.substr(from, to == std::string::npos ? std::string::npos : to - from);
        from = to == std::string::npos ? name.size() : to + 1;
    }
    const std::string key =
        "SYSTEM\\CurrentControlSet\\Enum\\" + parts[0] + "\\" + parts[1] + "\\" + parts[2];
    static const char kFilters[] = "mouhid\0QMouFilter\0";
    ASSERT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), "UpperFilters", REG_MULTI_SZ, kFilters,
                              sizeof(kFilters)),
              ERROR_SUCCESS);

    sys::InstallFolder folder({.bSimulator = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client = Registered(folder);
    ASSERT_EQ(SetType(client, MOUSE_SPEED_COHAB_RAWINPUT), QD_SUCCESS);
    std::optional<Report> report = MoveUntilReport(client);
    ASSERT_TRUE(report) << "the maker's mouse was not seen:\n" << client.Output();
    EXPECT_EQ(report->Param, static_cast<uint64_t>(CURSOR_CHANGE_CLEARED)) << name;
    EXPECT_EQ(report->Record.Number("kind"), static_cast<uint64_t>(CURSOR_CHANGE_CLEARED));

    // Back to the system's scheme: the user's settings return.
    ASSERT_EQ(SetType(client, MOUSE_SPEED_SYSTEM), QD_SUCCESS);
    report = NextReport(client);
    ASSERT_TRUE(report) << client.Output();
    EXPECT_EQ(report->Param, static_cast<uint64_t>(CURSOR_CHANGE_RESTORED));
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
}

// A mouse's start applies the stored driver type again: with the driver
// owning the pointer, the monitor follows the control panel from the start,
// without any client asking for it.
TEST_F(CursorCohab, AMouseStartAppliesTheStoredDriverType)
{
    const DWORD dwDriver = MOUSE_SPEED_DRIVER;
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, "SOFTWARE\\Quantrel\\ZARN", "DriverType", REG_DWORD,
                              &dwDriver, sizeof(dwDriver)),
              ERROR_SUCCESS);
    sys::InstallFolder folder({.bSimulator = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client = Registered(folder);
    EXPECT_EQ(GetType(client), static_cast<uint64_t>(MOUSE_SPEED_DRIVER));

    OpenPanel();
    const std::optional<DWORD> lines = ReadSnapshot("MouseVerticalScroll");
    ASSERT_TRUE(lines);
    WriteSnapshot("MouseVerticalScroll", *lines - 1);
    SetEvent(m_hCplClosed);
    const std::optional<Report> report = NextReport(client);
    ASSERT_TRUE(report) << "the monitor did not follow the panel:\n" << client.Output();
    EXPECT_EQ(report->Param, static_cast<uint64_t>(CURSOR_CHANGE_CPL_DRIVER));
    EXPECT_EQ(report->Record.Number("mask"), static_cast<uint64_t>(QD_CURSOR_DELTA_VERT_SCROLL));
}

} // namespace
