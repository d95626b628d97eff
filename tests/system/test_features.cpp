// Device features through the shipped library: a client turns a mouse's
// buttons 4 and 5 off, and their presses then reach neither the other
// clients nor the system until it turns them on again, or until it leaves
// or dies.
#include "EventFixture.h"

#include <memory>

namespace {

using namespace events;

constexpr QD_DEVICE_MODEL kTouchMouseModel = 0x01000B11;
constexpr uint32_t kButtonsFeature = 13;
constexpr uint32_t kAnyButton = 0x30000;
constexpr uint64_t kButton4Down = 0x10004;
constexpr uint64_t kButton1Down = 0x10001;

class Features : public SystemTest
{
  protected:
    sys::ScriptedSlot slot{"HidMouse"};

    // The touch mouse, and a watcher registered for every button, which
    // asks the system to get the presses too.
    void SetUpDevices()
    {
        ASSERT_TRUE(slot.IsReady());
        testplugin::tDeviceSpec mouse = sys::ScriptedMouse(0x7801, "FEATURE-MOUSE", {});
        mouse.Model = kTouchMouseModel;
        slot.Declare(mouse, true);
        m_pFolder = std::make_unique<sys::InstallFolder>(sys::InstallOptions{.bScripted = true});
        ASSERT_READY(*m_pFolder);
        m_pWatcher = &User();
        ASSERT_EQ(Ask(*m_pWatcher, Reg("cb", QD_EVENT_MOUSE_BUTTON, kAnyButton,
                                       QD_EVENT_FLAG_ENABLED | QD_EVENT_FLAG_FORWARD))
                      .Status(),
                  QD_SUCCESS);
    }
    // A client whose current device is the mouse.
    sys::ClientProcess& User()
    {
        sys::ClientProcess& client =
            StartClient(*m_pFolder, {sys::Command("find", QD_DEVICETYPE_MOUSE)}, true);
        EXPECT_EQ(NextAnswer(client, "find", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
        return client;
    }
    static QD_STATUS SetFeature(sys::ClientProcess& client, uint32_t ulId, uint32_t ulState)
    {
        return Ask(client, sys::Command("req", QD_SET_DEVICE_FEATURE, 16, ulId, ulState)).Status();
    }
    static uint64_t FeatureState(sys::ClientProcess& client)
    {
        const sys::Answer answer =
            Ask(client, sys::Command("req", QD_GET_DEVICE_FEATURE, 16, kButtonsFeature));
        EXPECT_EQ(answer.Status(), QD_SUCCESS);
        return answer.Number("w2");
    }
    // Presses a button; whether the system is to get the press.
    bool Press(uint64_t Param)
    {
        EXPECT_EQ(slot.Run(testplugin::COMMAND_RAISE_EVENT, 0, QD_EVENT_MOUSE_BUTTON, Param), QD_SUCCESS);
        return slot.Script().bLastForward != 0;
    }
    // The next press the watcher hears.
    uint64_t Heard()
    {
        std::optional<Delivered> event = NextEvent(*m_pWatcher);
        return event ? event->Param : 0;
    }

    std::unique_ptr<sys::InstallFolder> m_pFolder;
    sys::ClientProcess* m_pWatcher = nullptr;
};

TEST_F(Features, ButtonsTurnedOffReachNobodyUntilTurnedOnAgain)
{
    ASSERT_NO_FATAL_FAILURE(SetUpDevices());
    sys::ClientProcess& owner = User();
    EXPECT_TRUE(Press(kButton4Down));
    EXPECT_EQ(Heard(), kButton4Down);

    ASSERT_EQ(SetFeature(owner, kButtonsFeature, 1), QD_SUCCESS);
    EXPECT_EQ(FeatureState(owner), 1u);
    EXPECT_EQ(FeatureState(*m_pWatcher), 1u) << "every client reads the device's state";
    EXPECT_FALSE(Press(kButton4Down)) << "the system does not get it";
    EXPECT_TRUE(Press(kButton1Down)) << "other buttons still flow";
    EXPECT_EQ(Heard(), kButton1Down) << "the watcher never heard button 4";

    ASSERT_EQ(SetFeature(owner, kButtonsFeature, 0), QD_SUCCESS);
    EXPECT_EQ(FeatureState(owner), 0u);
    EXPECT_TRUE(Press(kButton4Down));
    EXPECT_EQ(Heard(), kButton4Down);
}

TEST_F(Features, FeaturesTheDeviceLacksAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(SetUpDevices());
    const struct
    {
        uint32_t ulId;
        QD_STATUS status;
    } cases[] = {{11, QD_DEVICE_NOT_CAPABLE}, {0, QD_INVALID_PARAMETER}, {24, QD_INVALID_PARAMETER}};
    for (const auto& c : cases)
        EXPECT_EQ(SetFeature(*m_pWatcher, c.ulId, 1), c.status) << c.ulId;
}

// The owner's registrations go with it; the state it left must not read as
// off while the presses flow again.
TEST_F(Features, ButtonsTurnedOffByAClientThatLeavesFlowAgain)
{
    ASSERT_NO_FATAL_FAILURE(SetUpDevices());
    for (const bool bKill : {false, true}) {
        SCOPED_TRACE(bKill ? "killed" : "orderly exit");
        sys::ClientProcess& owner = User();
        ASSERT_EQ(SetFeature(owner, kButtonsFeature, 1), QD_SUCCESS);
        EXPECT_EQ(FeatureState(*m_pWatcher), 1u);
        if (bKill)
            owner.Kill();
        else
            owner.Send("exit 0");
        EXPECT_TRUE(owner.WaitExit(sys::kAnswerDeadlineMs).has_value());
        EXPECT_TRUE(sys::WaitUntil([&] { return FeatureState(*m_pWatcher) == 0; }, sys::kLeaveDeadlineMs));
        EXPECT_TRUE(Press(kButton4Down));
        EXPECT_EQ(Heard(), kButton4Down);
    }
}

} // namespace
