// F-Lock through the shipped library: a client's set reaches every keyboard
// that has the key, and one keyboard's own key reaches the other only.
#include "EventFixture.h"

#include <vector>

namespace {

using namespace events;

using FLock = SystemTest;

testplugin::tDeviceSpec FLockKeyboard(uint32_t AncestorInstance, const char* pszName)
{
    testplugin::tDeviceSpec desc = ScriptedKeyboard(AncestorInstance, pszName);
    desc.Functions[0] = QD_SET_KBD_FLOCK_STATE;
    desc.Functions[1] = QD_LAST_FUNCTION;
    desc.Events[0] = QD_EVENT_KEYBOARD_STATUS;
    desc.Events[1] = QD_EVENT_LAST_EVENT;
    return desc;
}

// The F-Lock requests that the plug-in received, per device.
std::vector<QD_DUID> FLockRequests(sys::ScriptedSlot& slot)
{
    std::vector<QD_DUID> devices;
    const testplugin::tPluginScript& script = slot.Script();
    const LONG lCount = InterlockedCompareExchange(const_cast<LONG*>(&script.lCallCount), 0, 0);
    const LONG lFirst =
        lCount > static_cast<LONG>(testplugin::kMaxCalls) ? lCount - testplugin::kMaxCalls : 0;
    for (LONG i = lFirst; i < lCount; ++i) {
        const testplugin::tCall& call = script.Calls[i % testplugin::kMaxCalls];
        if (call.Entry == testplugin::ENTRY_DEVICE_CONTROL && call.Function == QD_SET_KBD_FLOCK_STATE)
            devices.push_back(call.DUID);
    }
    return devices;
}

size_t CountFor(const std::vector<QD_DUID>& devices, QD_DUID duid)
{
    return static_cast<size_t>(std::count(devices.begin(), devices.end(), duid));
}

TEST_F(FLock, ClientSetAndKeyPressFollowAcrossKeyboards)
{
    sys::ScriptedSlot slot("HidKeyboard");
    ASSERT_TRUE(slot.IsReady());
    const uint32_t first = slot.Declare(FLockKeyboard(0x6601, "FLOCK-KEYS-1"), false);
    const uint32_t second = slot.Declare(FLockKeyboard(0x6602, "FLOCK-KEYS-2"), false);
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client = StartClient(folder, {"count"}, true);
    ASSERT_EQ(NextAnswer(client, "count", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
    ASSERT_EQ(slot.Run(testplugin::COMMAND_ADD_DEVICE, first), QD_SUCCESS);
    ASSERT_EQ(slot.Run(testplugin::COMMAND_ADD_DEVICE, second), QD_SUCCESS);
    const QD_DUID a = slot.Script().Devices[first].DUID;
    const QD_DUID b = slot.Script().Devices[second].DUID;

    // Every keyboard with the key, the addressed one included, gets the
    // state from the main process; the client's answer does not wait.
    client.Send(sys::Command("find", QD_DEVICETYPE_KEYBOARD));
    ASSERT_EQ(NextAnswer(client, "find").Status(), QD_SUCCESS);
    client.Send(sys::Command("set", QD_SET_KBD_FLOCK_STATE, 0));
    EXPECT_EQ(NextAnswer(client, "set").Status(), QD_SUCCESS);
    ASSERT_TRUE(sys::WaitUntil(
        [&] {
            const std::vector<QD_DUID> sent = FLockRequests(slot);
            return CountFor(sent, a) >= 1 && CountFor(sent, b) >= 1;
        },
        sys::kAnswerDeadlineMs))
        << "the set reaches both keyboards";
    client.Send(sys::Command("get", QD_GET_KBD_FLOCK_STATE));
    const sys::Answer state = NextAnswer(client, "get");
    EXPECT_EQ(state.Status(), QD_SUCCESS);
    EXPECT_EQ(state.Number("value"), 0u);

    // Keyboard a's own key turns it on: only b is told.
    const std::vector<QD_DUID> before = FLockRequests(slot);
    ASSERT_EQ(slot.Run(testplugin::COMMAND_RAISE_EVENT, first, QD_EVENT_KEYBOARD_STATUS, 0x10201),
              QD_SUCCESS);
    ASSERT_TRUE(sys::WaitUntil([&] { return CountFor(FLockRequests(slot), b) > CountFor(before, b); },
                               sys::kAnswerDeadlineMs))
        << "the key press reaches the other keyboard";
    EXPECT_EQ(CountFor(FLockRequests(slot), a), CountFor(before, a)) << "the source is not told";
    client.Send(sys::Command("get", QD_GET_KBD_FLOCK_STATE));
    EXPECT_EQ(NextAnswer(client, "get").Number("value"), 1u);
}

} // namespace
