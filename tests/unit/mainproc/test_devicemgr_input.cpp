// Input injection: mouse and keyboard records for the system, and the
// auto-repeat of an injected key, as the system's raw input shows them.
#include "test_devicemgr_fixture.h"

#include <algorithm>

#include "system/SysRawInput.h"

namespace {

using namespace devmgrtest;

using rawinput::Key;
using InputWatcher = rawinput::Watcher;

class DeviceMgrInput : public DeviceMgrFixture
{
  protected:
    QD_STATUS Send(const QD_SEND_INPUT_PARAM& input)
    {
        QD_SEND_INPUT_PARAM param = input;
        uint32_t ulSize = sizeof(param);
        const QD_STATUS status =
            DeviceMgrDeviceControl(m_pGlobal, QD_SEND_INPUT, &param, &ulSize, UMD_PHASE_EXECUTE, nullptr);
        EXPECT_EQ(ulSize, 0u) << "input injection answers nothing";
        return status;
    }
    static QD_SEND_INPUT_PARAM KeyInput(USHORT uVk, uint32_t dwFlags)
    {
        QD_SEND_INPUT_PARAM input = {};
        input.ulSize = sizeof(input);
        input.ulType = QD_SEND_INPUT_KEYBOARD;
        input.Input.Keyboard.wVk = uVk;
        input.Input.Keyboard.dwFlags = dwFlags;
        return input;
    }
};

TEST(DeviceMgrRepeat, DelayAndPeriodFollowTheSystemSettings)
{
    struct Case
    {
        uint32_t ulDelaySetting, ulDelayMs, ulSpeedSetting, ulPeriodMs;
    };
    const Case cases[] = {{0, 250, 0, 400}, {1, 500, 31, 33}, {3, 1000, 15, 223}, {4, 500, 32, 50}};
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceMgrRepeatDelayMs(c.ulDelaySetting), c.ulDelayMs) << c.ulDelaySetting;
        EXPECT_EQ(DeviceMgrRepeatPeriodMs(c.ulSpeedSetting), c.ulPeriodMs) << c.ulSpeedSetting;
    }
}

// A key pressed with the repeat flag is released and pressed again until
// its key-up with the repeat flag; nothing of the repetition follows that.
TEST_F(DeviceMgrInput, ARepeatedKeyRepeatsUntilItsKeyUp)
{
    InputWatcher watcher;
    ASSERT_TRUE(watcher.IsReady());
    constexpr USHORT kKey = 'Q';
    constexpr USHORT kMarker = VK_F24;
    ASSERT_EQ(Send(KeyInput(kKey, QD_KEYBOARD_INPUT_AUTO_REPEAT)), QD_SUCCESS);
    const auto repeats = [](const std::vector<Key>& keys) { return keys.size() >= 5; };
    std::vector<Key> keys = watcher.KeysWhen(repeats);
    ASSERT_GE(keys.size(), 5u) << "no repetition came";
    EXPECT_EQ(keys[0], (Key{kKey, false}));
    for (size_t i = 1; i + 1 < keys.size(); i += 2) {
        EXPECT_EQ(keys[i], (Key{kKey, true})) << i;
        EXPECT_EQ(keys[i + 1], (Key{kKey, false})) << i + 1;
    }

    ASSERT_EQ(Send(KeyInput(kKey, QD_KEYBOARD_INPUT_AUTO_REPEAT | QD_KEYBOARD_INPUT_KEY_UP)), QD_SUCCESS);
    ASSERT_EQ(Send(KeyInput(kMarker, 0)), QD_SUCCESS);
    keys = watcher.KeysWhen(
        [](const std::vector<Key>& seen) { return !seen.empty() && seen.back().uVk == kMarker; });
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys.back(), (Key{kMarker, false}));
    EXPECT_EQ(keys[keys.size() - 2], (Key{kKey, true})) << "the key-up comes last, with nothing after it";
    const size_t ulKeyDowns = std::count(keys.begin(), keys.end(), Key{kKey, false});
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Key{kKey, true}), static_cast<ptrdiff_t>(ulKeyDowns));
}

TEST_F(DeviceMgrInput, MouseInputMovesAndUnknownInputIsRefused)
{
    InputWatcher watcher;
    ASSERT_TRUE(watcher.IsReady());
    QD_SEND_INPUT_PARAM mouse = {};
    mouse.ulSize = sizeof(mouse);
    mouse.ulType = QD_SEND_INPUT_MOUSE;
    mouse.Input.Mouse.dx = 5;
    mouse.Input.Mouse.dy = 0x10; // the keyboard's repeat bit means nothing here
    mouse.Input.Mouse.dwFlags = QD_MOUSE_INPUT_MOVE;
    EXPECT_EQ(Send(mouse), QD_SUCCESS);
    EXPECT_EQ(watcher.MouseMoves(), 1);
    EXPECT_EQ(watcher.KeyCount(), 0u);

    QD_SEND_INPUT_PARAM other = mouse;
    other.ulType = 2;
    EXPECT_EQ(Send(other), QD_NOT_IMPLEMENTED);
}

} // namespace
