// F-Lock through the shipped library: a client's set reaches every keyboard
// and receiver that has the key, one keyboard's own key reaches the others
// only, a receiver whose keyboard has no key is always sent "on", and a key
// pressed while the state is being sent is not undone by that sending.
#include "EventFixture.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace events;

constexpr QD_DEVICE_MODEL kPlainKeyboardModel = 0x02000B02;
constexpr QD_DEVICE_MODEL kFLockReceiverModel = 0x03000B02;
constexpr uint64_t kKeyOn = 0x10201;

testplugin::tDeviceSpec FLockKeyboard(uint32_t AncestorInstance, const char* pszName)
{
    testplugin::tDeviceSpec desc = ScriptedKeyboard(AncestorInstance, pszName);
    desc.Functions[0] = QD_SET_KBD_FLOCK_STATE;
    desc.Functions[1] = QD_LAST_FUNCTION;
    desc.Events[0] = QD_EVENT_KEYBOARD_STATUS;
    desc.Events[1] = QD_EVENT_LAST_EVENT;
    return desc;
}

testplugin::tDeviceSpec FLockReceiver(uint32_t AncestorInstance, const char* pszName)
{
    testplugin::tDeviceSpec desc = ScriptedKeyboard(AncestorInstance, pszName);
    desc.DeviceType = QD_DEVICETYPE_RECEIVER;
    desc.Model = kFLockReceiverModel;
    desc.Functions[0] = QD_SET_RCV_FLOCK_STATE;
    desc.Functions[1] = QD_SET_RCV_SESSION_ACTIVE;
    desc.Functions[2] = QD_LAST_FUNCTION;
    desc.Events[0] = QD_EVENT_LAST_EVENT;
    return desc;
}

// The F-Lock states that reached one device, in order, keyboards and
// receivers alike.
std::vector<uint32_t> StatesSentTo(const sys::ScriptedSlot& slot, QD_DUID duid)
{
    std::vector<uint32_t> states;
    for (const testplugin::tCall& call : slot.RecordedCalls()) {
        const bool bFLock =
            call.Function == QD_SET_KBD_FLOCK_STATE || call.Function == QD_SET_RCV_FLOCK_STATE;
        if (call.Entry == testplugin::ENTRY_DEVICE_CONTROL && bFLock && call.DUID == duid)
            states.push_back(call.ulValue);
    }
    return states;
}

// True once the device was sent this state after the first `after` states.
bool SentAfter(const sys::ScriptedSlot& slot, QD_DUID duid, size_t after, uint32_t ulState)
{
    const std::vector<uint32_t> states = StatesSentTo(slot, duid);
    return states.size() > after && std::find(states.begin() + after, states.end(), ulState) != states.end();
}

class FLockTest : public SystemTest
{
  protected:
    sys::ScriptedSlot slot{"HidKeyboard"};

    // Starts the client and adds the declared devices in order.
    void Start(const std::vector<uint32_t>& devices)
    {
        ASSERT_TRUE(slot.IsReady());
        m_pFolder = std::make_unique<sys::InstallFolder>(sys::InstallOptions{.bScripted = true});
        ASSERT_READY(*m_pFolder);
        m_pClient = &StartClient(*m_pFolder, {"count"}, true);
        ASSERT_EQ(NextAnswer(*m_pClient, "count", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
        for (uint32_t device : devices)
            ASSERT_EQ(slot.Run(testplugin::COMMAND_ADD_DEVICE, device), QD_SUCCESS);
        m_pClient->Send(sys::Command("find", QD_DEVICETYPE_KEYBOARD));
        ASSERT_EQ(NextAnswer(*m_pClient, "find").Status(), QD_SUCCESS);
    }
    QD_DUID Duid(uint32_t device) { return slot.Script().Devices[device].DUID; }
    QD_STATUS Set(uint32_t ulState)
    {
        m_pClient->Send(sys::Command("set", QD_SET_KBD_FLOCK_STATE, ulState));
        return NextAnswer(*m_pClient, "set").Status();
    }
    uint64_t Get()
    {
        m_pClient->Send(sys::Command("get", QD_GET_KBD_FLOCK_STATE));
        return NextAnswer(*m_pClient, "get").Number("value");
    }
    QD_STATUS Press(uint32_t device)
    {
        return slot.Run(testplugin::COMMAND_RAISE_EVENT, device, QD_EVENT_KEYBOARD_STATUS, kKeyOn);
    }
    // Waits until each device was sent the state after its first `after` states.
    bool AllSent(const std::vector<QD_DUID>& devices, uint32_t ulState, const std::vector<size_t>& after)
    {
        return sys::WaitUntil(
            [&] {
                for (size_t i = 0; i < devices.size(); ++i) {
                    if (!SentAfter(slot, devices[i], after[i], ulState))
                        return false;
                }
                return true;
            },
            sys::kAnswerDeadlineMs);
    }

  private:
    std::unique_ptr<sys::InstallFolder> m_pFolder;
    sys::ClientProcess* m_pClient = nullptr;
};

TEST_F(FLockTest, ClientSetAndKeyPressFollowAcrossKeyboards)
{
    const uint32_t first = slot.Declare(FLockKeyboard(0x6601, "FLOCK-KEYS-1"), false);
    const uint32_t second = slot.Declare(FLockKeyboard(0x6602, "FLOCK-KEYS-2"), false);
    ASSERT_NO_FATAL_FAILURE(Start({first, second}));
    const QD_DUID a = Duid(first);
    const QD_DUID b = Duid(second);

    // Every keyboard with the key, the addressed one included, gets the
    // state from the main process; the client's answer does not wait.
    EXPECT_EQ(Set(0), QD_SUCCESS);
    ASSERT_TRUE(AllSent({a, b}, 0, {0, 0})) << "the set reaches both keyboards";
    EXPECT_EQ(Get(), 0u);

    // Keyboard a's own key turns it on: b is told, a is never sent the state
    // it reported itself.
    const size_t ulBeforeA = StatesSentTo(slot, a).size();
    const size_t ulBeforeB = StatesSentTo(slot, b).size();
    ASSERT_EQ(Press(first), QD_SUCCESS);
    ASSERT_TRUE(AllSent({b}, 1, {ulBeforeB})) << "the key press reaches the other keyboard";
    EXPECT_FALSE(SentAfter(slot, a, ulBeforeA, 1)) << "the source is not told";
    EXPECT_EQ(Get(), 1u);
}

TEST_F(FLockTest, ReceiversFollowAndOneWithAKeylessKeyboardIsAlwaysOn)
{
    const uint32_t keyboard = slot.Declare(FLockKeyboard(0x6611, "FLOCK-KEYS"), false);
    const uint32_t plain = slot.Declare(FLockReceiver(0x6612, "FLOCK-RCV-PLAIN"), false);
    const uint32_t forced = slot.Declare(FLockReceiver(0x6613, "FLOCK-RCV-FORCED"), false);
    testplugin::tDeviceSpec keyless = FLockKeyboard(0x6613, "FLOCK-KEYLESS");
    keyless.Model = kPlainKeyboardModel;
    keyless.DeviceIndex = 1;
    keyless.lParent = static_cast<int32_t>(forced);
    const uint32_t child = slot.Declare(keyless, false);
    ASSERT_NO_FATAL_FAILURE(Start({keyboard, plain, forced, child}));
    const QD_DUID k = Duid(keyboard);
    const QD_DUID r = Duid(plain);
    const QD_DUID f = Duid(forced);

    const size_t ulBeforeF = StatesSentTo(slot, f).size();
    EXPECT_EQ(Set(0), QD_SUCCESS);
    ASSERT_TRUE(AllSent({k, r}, 0, {0, 0})) << "keyboards and receivers share the state";
    ASSERT_TRUE(AllSent({f}, 1, {ulBeforeF})) << "the receiver of a keyboard without the key is sent on";
    EXPECT_EQ(StatesSentTo(slot, f).back(), 1u) << "and is not sent off after that";
    EXPECT_TRUE(StatesSentTo(slot, Duid(child)).empty()) << "the keyless keyboard takes no part";

    const size_t ulBeforeR = StatesSentTo(slot, r).size();
    ASSERT_EQ(Press(keyboard), QD_SUCCESS);
    EXPECT_TRUE(AllSent({r}, 1, {ulBeforeR})) << "a key press reaches the receivers";
}

// The plug-in holds the first F-Lock request of a propagation while the
// user presses the key of the keyboard that comes next: that keyboard keeps
// the state it reported, and the others follow it.
TEST_F(FLockTest, AKeyPressedDuringAPropagationIsNotUndone)
{
    const uint32_t first = slot.Declare(FLockKeyboard(0x6621, "FLOCK-HELD-1"), false);
    const uint32_t second = slot.Declare(FLockKeyboard(0x6622, "FLOCK-HELD-2"), false);
    ASSERT_NO_FATAL_FAILURE(Start({first, second}));
    const QD_DUID a = Duid(first);
    const QD_DUID b = Duid(second);
    EXPECT_EQ(Set(0), QD_SUCCESS);
    ASSERT_TRUE(AllSent({a, b}, 0, {0, 0}));

    slot.AddRule(QD_SET_KBD_FLOCK_STATE, testplugin::RULE_STALL);
    EXPECT_EQ(Set(0), QD_SUCCESS);
    ASSERT_TRUE(slot.WaitStalled(1, sys::kAnswerDeadlineMs)) << "the propagation is held at a";
    ASSERT_EQ(Press(second), QD_SUCCESS);
    ASSERT_TRUE(sys::WaitUntil([&] { return Get() == 1; }, sys::kAnswerDeadlineMs));
    const size_t ulBeforeA = StatesSentTo(slot, a).size();
    const size_t ulBeforeB = StatesSentTo(slot, b).size();
    slot.ReleaseStalled();

    ASSERT_TRUE(AllSent({a}, 1, {ulBeforeA})) << "the new state reaches a";
    EXPECT_EQ(StatesSentTo(slot, b).size(), ulBeforeB) << "b is sent neither the old state nor its own";
    EXPECT_EQ(Get(), 1u);
}

} // namespace
