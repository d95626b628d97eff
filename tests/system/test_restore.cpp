// Settings a mouse remembers through the shipped library, and when they go
// back to the device: what a start sets up, what a console connect, a
// console disconnect and a resume send again, and the default resolution
// that comes back when the client that changed it leaves or dies. Windows
// sends the session and power messages to the main window; here the test
// does.
#include "SystemFixture.h"

#include <wtsapi32.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr char kMainWindow[] = "ZARNMainProcessWindow";
constexpr UINT kSendTimeoutMs = 30000;
constexpr QD_DEVICE_MODEL kTunedMouseModel = 0x01000B12;
constexpr QD_DEVICE_MODEL kScriptedReceiverModel = 0x03000B01;
constexpr QD_DEVICE_MODEL kScriptedKeyboardModel = 0x02000B01;

// The codes the scripted mouse serves.
const std::initializer_list<QD_FUNCTION> kMouseFunctions = {
    QD_GET_MOUSE_CHORDING_DELAY,     QD_SET_MOUSE_CHORDING_DELAY, QD_GET_MOUSE_ORIENTATION,
    QD_SET_MOUSE_ORIENTATION,        QD_GET_MOUSE_BUTTON_MAPPING, QD_SET_MOUSE_BUTTON_MAPPING,
    QD_SET_MOUSE_RESOLUTION_LIST,    QD_SET_MOUSE_RESOLUTION,     QD_GET_MOUSE_RESOLUTION,
    QD_SET_MOUSE_RESOLUTION_BUTTONS, QD_SET_MOUSE_REPORT_RATE,
};

// "req <code> <size> words..." of the client program.
template <class... Words>
std::string Req(QD_FUNCTION Function, uint32_t cb, Words... words)
{
    return sys::Command("req", Function, cb, words...);
}

// The requests with this code that reached a device, as {word 1, word 2}.
std::vector<std::pair<uint32_t, uint32_t>> Sent(const sys::ScriptedSlot& slot, QD_FUNCTION Function,
                                                QD_DUID duid)
{
    std::vector<std::pair<uint32_t, uint32_t>> words;
    for (const testplugin::tCall& call : slot.Requests(Function)) {
        if (call.DUID == duid)
            words.emplace_back(call.ulValue, call.ulValue2);
    }
    return words;
}

// A keyboard with the F-Lock key, which the main process sends the shared
// state to.
testplugin::tDeviceSpec FLockKeyboard(uint32_t AncestorInstance, const char* pszName)
{
    testplugin::tDeviceSpec desc = sys::ScriptedMouse(AncestorInstance, pszName, {QD_SET_KBD_FLOCK_STATE});
    desc.DeviceType = QD_DEVICETYPE_KEYBOARD;
    desc.Model = kScriptedKeyboardModel;
    desc.Events[0] = QD_EVENT_KEYBOARD_STATUS;
    desc.Events[1] = QD_EVENT_LAST_EVENT;
    return desc;
}

class Restore : public SystemTest
{
  protected:
    sys::ScriptedSlot slot{"HidMouse"};

    // The install folder, and a client that made the mouse its current device.
    sys::ClientProcess& StartWithMouse(std::initializer_list<testplugin::tDeviceSpec> devices)
    {
        m_pFolder = std::make_unique<sys::InstallFolder>(sys::InstallOptions{.bScripted = true});
        for (const testplugin::tDeviceSpec& desc : devices)
            slot.Declare(desc, true);
        return Client();
    }
    sys::ClientProcess& Client()
    {
        sys::ClientProcess& client =
            StartClient(*m_pFolder, {sys::Command("find", QD_DEVICETYPE_MOUSE)}, true);
        m_Found = NextAnswer(client, "find", sys::kStartDeadlineMs);
        return client;
    }
    QD_DUID Mouse() const { return m_Found.Number("duid"); }
    bool FoundMouse() const { return m_Found.Status() == QD_SUCCESS; }

    // Sends a message to the main window; false when it did not answer.
    static bool ToHost(UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        HWND hWnd = nullptr;
        if (!sys::WaitUntil([&] { return (hWnd = FindWindowA(kMainWindow, kMainWindow)) != nullptr; },
                            sys::kAnswerDeadlineMs))
            return false;
        DWORD_PTR dwResult = 0;
        return SendMessageTimeoutA(hWnd, uMsg, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs, &dwResult) != 0;
    }
    static bool Console(WPARAM wCode)
    {
        return ToHost(WM_WTSSESSION_CHANGE, wCode, static_cast<LPARAM>(WTSGetActiveConsoleSessionId()));
    }

    // Waits until a request with this code and these words reached the device.
    bool WaitMore(QD_FUNCTION Function, QD_DUID duid, size_t after)
    {
        return sys::WaitUntil([&] { return Sent(slot, Function, duid).size() > after; },
                              sys::kAnswerDeadlineMs);
    }
    bool WaitSent(QD_FUNCTION Function, QD_DUID duid, std::pair<uint32_t, uint32_t> words, size_t after = 0)
    {
        return sys::WaitUntil(
            [&] {
                const auto sent = Sent(slot, Function, duid);
                return sent.size() > after
                       && std::find(sent.begin() + after, sent.end(), words) != sent.end();
            },
            sys::kAnswerDeadlineMs);
    }

    std::unique_ptr<sys::InstallFolder> m_pFolder;
    sys::Answer m_Found;
};

TEST_F(Restore, AStartingMouseIsSetUpAsItsCapabilitiesAsk)
{
    testplugin::tDeviceSpec tuned = sys::ScriptedMouse(
        0x7701, "TUNED-MOUSE",
        {QD_SET_MOUSE_REPORT_RATE, QD_SET_MOUSE_REPORT_RATE_ACC, QD_SET_MOUSE_BUTTON_MAPPING,
         QD_SET_MOUSE_WHEEL_FILTER, QD_SET_MOUSE_CHORDING_DELAY, QD_GET_MOUSE_CHORDING_DELAY,
         QD_SET_CHORDING_PARMS, QD_SET_MOUSE_SENSOR_RESOLUTION});
    tuned.Model = kTunedMouseModel;
    ASSERT_TRUE(slot.IsReady());
    sys::ClientProcess& client = StartWithMouse({tuned});
    ASSERT_TRUE(FoundMouse());
    const QD_DUID mouse = Mouse();

    using Words = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(Sent(slot, QD_SET_MOUSE_REPORT_RATE, mouse), (std::vector<Words>{{4, 0}}));
    EXPECT_EQ(Sent(slot, QD_SET_MOUSE_REPORT_RATE_ACC, mouse), (std::vector<Words>{{4, 0}}));
    EXPECT_EQ(Sent(slot, QD_SET_MOUSE_BUTTON_MAPPING, mouse), (std::vector<Words>{{15, 1}}));
    EXPECT_EQ(Sent(slot, QD_SET_MOUSE_WHEEL_FILTER, mouse), (std::vector<Words>{{0, 0}}));
    EXPECT_EQ(Sent(slot, QD_SET_MOUSE_CHORDING_DELAY, mouse), (std::vector<Words>{{50, 0}}));
    EXPECT_EQ(Sent(slot, QD_SET_CHORDING_PARMS, mouse), (std::vector<Words>{{50, 0}}));
    EXPECT_EQ(Sent(slot, QD_SET_MOUSE_SENSOR_RESOLUTION, mouse), (std::vector<Words>{{800, 0}}));

    // What the start set is remembered: a client reads it from the record.
    EXPECT_EQ(Ask(client, Req(QD_GET_MOUSE_CHORDING_DELAY, 8)).Number("w1"), 50u);
    EXPECT_TRUE(Sent(slot, QD_GET_MOUSE_CHORDING_DELAY, mouse).empty());
}

// A console disconnect gives the device its own button layout and tells the
// receiver that the session is gone; the connect sends every remembered
// setting back and wakes the receiver. The record keeps the mapping
// throughout.
TEST_F(Restore, ConsoleDisconnectAndConnectSendTheRememberedSettings)
{
    testplugin::tDeviceSpec receiver = sys::ScriptedMouse(0x7711, "RESTORE-RCV", {QD_SET_RCV_SESSION_ACTIVE});
    receiver.DeviceType = QD_DEVICETYPE_RECEIVER;
    receiver.Model = kScriptedReceiverModel;
    receiver.Events[0] = QD_EVENT_LAST_EVENT;
    ASSERT_TRUE(slot.IsReady());
    sys::ClientProcess& client = StartWithMouse({sys::ScriptedMouse(0x7712, "RESTORE-MOUSE", kMouseFunctions),
                                                 receiver, FLockKeyboard(0x7713, "RESTORE-KEYS")});
    ASSERT_TRUE(FoundMouse());
    const QD_DUID mouse = Mouse();
    const QD_DUID hub = slot.Script().Devices[1].DUID;
    const QD_DUID keys = slot.Script().Devices[2].DUID;
    ASSERT_TRUE(WaitSent(QD_SET_RCV_SESSION_ACTIVE, hub, {1, 0})) << "a receiver's start makes it active";
    ASSERT_TRUE(WaitMore(QD_SET_KBD_FLOCK_STATE, keys, 0)) << "a keyboard's start sends the F-Lock state";

    EXPECT_EQ(Ask(client, Req(QD_SET_MOUSE_CHORDING_DELAY, 8, 70)).Status(), QD_SUCCESS);
    EXPECT_EQ(Ask(client, Req(QD_SET_MOUSE_ORIENTATION, 8, 2)).Status(), QD_SUCCESS);
    EXPECT_EQ(Ask(client, Req(QD_SET_MOUSE_BUTTON_MAPPING, 12, 2, 3)).Status(), QD_SUCCESS);
    const sys::Answer orientation = Ask(client, Req(QD_GET_MOUSE_ORIENTATION, 8));
    EXPECT_EQ(orientation.Status(), QD_SUCCESS);
    EXPECT_EQ(orientation.Number("w1"), 2u);
    EXPECT_TRUE(Sent(slot, QD_GET_MOUSE_ORIENTATION, mouse).empty()) << "answered from the record";

    ASSERT_TRUE(Console(WTS_CONSOLE_DISCONNECT));
    ASSERT_TRUE(WaitSent(QD_SET_RCV_SESSION_ACTIVE, hub, {0, 0}));
    EXPECT_TRUE(WaitSent(QD_SET_MOUSE_BUTTON_MAPPING, mouse, {2, 2})) << "the device's own layout";
    EXPECT_EQ(Ask(client, Req(QD_GET_MOUSE_BUTTON_MAPPING, 12, 2)).Number("w2"), 3u)
        << "the record keeps the mapping";
    const size_t ulDelays = Sent(slot, QD_SET_MOUSE_CHORDING_DELAY, mouse).size();
    EXPECT_EQ(ulDelays, 1u) << "a disconnect sends no remembered value";

    const size_t ulMappings = Sent(slot, QD_SET_MOUSE_BUTTON_MAPPING, mouse).size();
    const size_t ulFLocks = Sent(slot, QD_SET_KBD_FLOCK_STATE, keys).size();
    ASSERT_TRUE(Console(WTS_CONSOLE_CONNECT));
    EXPECT_TRUE(WaitSent(QD_SET_MOUSE_CHORDING_DELAY, mouse, {70, 0}, ulDelays));
    EXPECT_TRUE(WaitSent(QD_SET_MOUSE_ORIENTATION, mouse, {2, 0}, 1));
    EXPECT_TRUE(WaitSent(QD_SET_MOUSE_BUTTON_MAPPING, mouse, {2, 3}, ulMappings));
    EXPECT_TRUE(WaitSent(QD_SET_RCV_SESSION_ACTIVE, hub, {1, 0}, 2));
    EXPECT_TRUE(WaitMore(QD_SET_KBD_FLOCK_STATE, keys, ulFLocks)) << "the F-Lock state is sent again";
    EXPECT_EQ(Ask(client, Req(QD_GET_MOUSE_BUTTON_MAPPING, 12, 2)).Number("w2"), 3u);
}

// A resume sends again what the device itself loses on a power cycle (here
// its resolution list), and not what belongs to the console session.
TEST_F(Restore, AResumeSendsTheDeviceSettingsOnly)
{
    ASSERT_TRUE(slot.IsReady());
    sys::ClientProcess& client = StartWithMouse(
        {sys::ScriptedMouse(0x7721, "RESUME-MOUSE", kMouseFunctions), FLockKeyboard(0x7722, "RESUME-KEYS")});
    ASSERT_TRUE(FoundMouse());
    const QD_DUID mouse = Mouse();
    const QD_DUID keys = slot.Script().Devices[1].DUID;
    ASSERT_TRUE(WaitMore(QD_SET_KBD_FLOCK_STATE, keys, 0));
    const size_t ulFLocks = Sent(slot, QD_SET_KBD_FLOCK_STATE, keys).size();
    EXPECT_EQ(Ask(client, Req(QD_SET_MOUSE_CHORDING_DELAY, 8, 70)).Status(), QD_SUCCESS);
    EXPECT_EQ(Ask(client, Req(QD_SET_MOUSE_RESOLUTION_LIST, 140, 400, 800)).Status(), QD_SUCCESS);
    EXPECT_EQ(Ask(client, Req(QD_SET_MOUSE_RESOLUTION_BUTTONS, 12, 5, 6)).Status(), QD_SUCCESS);

    // A resume-critical without a suspend first suspends the plug-ins.
    ASSERT_TRUE(ToHost(WM_POWERBROADCAST, PBT_APMRESUMECRITICAL, 0));
    EXPECT_TRUE(WaitSent(QD_SET_MOUSE_RESOLUTION_LIST, mouse, {400, 800}, 1));
    EXPECT_TRUE(WaitSent(QD_SET_MOUSE_RESOLUTION_BUTTONS, mouse, {5, 6}, 1));
    EXPECT_EQ(Sent(slot, QD_SET_MOUSE_CHORDING_DELAY, mouse).size(), 1u) << "a console setting";
    EXPECT_TRUE(WaitMore(QD_SET_KBD_FLOCK_STATE, keys, ulFLocks)) << "the F-Lock state is sent again";
    EXPECT_GE(slot.Script().alControlCalls[UMD_CONTROL_SUSPEND], 1);
    EXPECT_GE(slot.Script().alControlCalls[UMD_CONTROL_RESUME], 1);
}

// The first client that changed the resolution leaves, in order or by
// dying: the device goes back to its default resolution (0), while another
// client keeps the main process running.
TEST_F(Restore, TheDefaultResolutionComesBackWhenTheClientThatChangedItLeaves)
{
    ASSERT_TRUE(slot.IsReady());
    sys::ClientProcess& keeper = StartWithMouse({sys::ScriptedMouse(0x7731, "LEAVE-MOUSE", kMouseFunctions)});
    ASSERT_TRUE(FoundMouse());
    const QD_DUID mouse = Mouse();
    for (const bool bCrash : {false, true}) {
        SCOPED_TRACE(bCrash ? "killed" : "orderly exit");
        sys::ClientProcess& changer = Client();
        const size_t ulBefore = Sent(slot, QD_SET_MOUSE_RESOLUTION, mouse).size();
        EXPECT_EQ(Ask(changer, "set-res 1600").Status(), QD_SUCCESS);
        ASSERT_TRUE(WaitSent(QD_SET_MOUSE_RESOLUTION, mouse, {1600, 0}, ulBefore));
        if (bCrash)
            changer.Kill();
        else
            changer.Send("exit 0");
        EXPECT_TRUE(changer.WaitExit(sys::kAnswerDeadlineMs).has_value());
        EXPECT_TRUE(WaitSent(QD_SET_MOUSE_RESOLUTION, mouse, {0, 0}, ulBefore + 1));
    }
    // The keeper's own change is not undone while it stays.
    const size_t ulBefore = Sent(slot, QD_SET_MOUSE_RESOLUTION, mouse).size();
    EXPECT_EQ(Ask(keeper, "set-res 800").Status(), QD_SUCCESS);
    EXPECT_EQ(Sent(slot, QD_SET_MOUSE_RESOLUTION, mouse).size(), ulBefore + 1);
}

// The main process leaves after its last client: before it goes, every
// started receiver is told that the session is no longer active.
TEST_F(Restore, AShutDownTellsTheReceiversTheSessionIsOver)
{
    testplugin::tDeviceSpec receiver =
        sys::ScriptedMouse(0x7741, "SHUTDOWN-RCV", {QD_SET_RCV_SESSION_ACTIVE});
    receiver.DeviceType = QD_DEVICETYPE_RECEIVER;
    receiver.Model = kScriptedReceiverModel;
    receiver.Events[0] = QD_EVENT_LAST_EVENT;
    ASSERT_TRUE(slot.IsReady());
    sys::ClientProcess& client = StartWithMouse({receiver});
    const QD_DUID hub = slot.Script().Devices[0].DUID;
    ASSERT_TRUE(WaitSent(QD_SET_RCV_SESSION_ACTIVE, hub, {1, 0}));

    client.Send("exit 0");
    ASSERT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs));
    using Words = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(Sent(slot, QD_SET_RCV_SESSION_ACTIVE, hub), (std::vector<Words>{{1, 0}, {0, 0}}));
    EXPECT_EQ(slot.Calls(testplugin::ENTRY_MAIN_EXIT), 1) << "the receiver was told before the plug-ins left";
}

} // namespace
