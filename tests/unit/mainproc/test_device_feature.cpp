// Features that turn input of a device's mouse or keyboard part off: the set
// stands as exclusive registrations on the child, the get reads them, and a
// set back to on takes them away again.
#include "test_event_fixture.h"

namespace {

using eventtest::EventFixture;
using eventtest::kFirstSlot;

constexpr uint32_t kButtonsFeature = 13;
constexpr uint32_t kFirstButtons = 0x30004;
constexpr uint32_t kSecondButtons = 0x30005;

class DeviceFeatureTest : public EventFixture
{
  protected:
    void SetUp() override
    {
        EventFixture::SetUp();
        // The main process itself asks, through the exports in process.
        m_ownShare.bClientInitialized = TRUE;
        m_pShare->dwMainProcessId = GetCurrentProcessId();
        m_pShare->GlobalDUID = Device(QD_DEVICETYPE_GLOBAL, {UMD_DEVICE_MGR}, {})->DUID;
    }

    // A receiver with a mouse child whose buttons kFirstSlot provides (or not).
    void MakeReceiverWithMouse(bool bButtonsProvided)
    {
        m_pReceiver = Device(QD_DEVICETYPE_RECEIVER, {kFirstSlot}, {});
        std::vector<QD_EVENT_TYPE> events;
        if (bButtonsProvided)
            events.push_back(QD_EVENT_MOUSE_BUTTON);
        m_pMouse = Device(QD_DEVICETYPE_MOUSE, {kFirstSlot}, events);
        ASSERT_TRUE(DeviceSetRelationship(kFirstSlot, m_pMouse, m_pReceiver->DUID, RELATIONSHIP_PARENT));
        for (QD_HANDLE& h : m_pMouse->mse.hFeatureDisable)
            h = QD_INVALID_HANDLE_VALUE;
    }

    std::pair<QD_STATUS, uint32_t> Feature(BOOL bGet, uint32_t ulState = 0)
    {
        QD_DEVICE_FEATURE_PARAM param{sizeof(param), kButtonsFeature, ulState, 0};
        uint32_t ulSize = sizeof(param);
        const QD_STATUS status = DeviceGetSetFeature(m_pReceiver, &param, &ulSize, bGet);
        return {status, param.ulState};
    }

    QD_HANDLE& Handle(uint32_t i) { return m_pMouse->mse.hFeatureDisable[i]; }

    tDevice* m_pReceiver = nullptr;
    tDevice* m_pMouse = nullptr;
};

TEST_F(DeviceFeatureTest, ButtonsTurnedOffStandAsTwoExclusiveRegistrationsOnTheMouseChild)
{
    MakeReceiverWithMouse(true);
    EXPECT_EQ(Feature(TRUE), std::make_pair(QD_STATUS{QD_SUCCESS}, 0u));

    ASSERT_EQ(Feature(FALSE, 1).first, QD_SUCCESS);
    ASSERT_NE(Handle(3), QD_INVALID_HANDLE_VALUE);
    ASSERT_NE(Handle(4), QD_INVALID_HANDLE_VALUE);
    const std::vector<HWEvent*> hardware = HardwareEvents(m_pMouse);
    ASSERT_EQ(hardware.size(), 1u);
    const std::vector<SWEvent> list = Registrations(hardware[0]);
    ASSERT_EQ(list.size(), 2u);
    for (const SWEvent& registration : list) {
        EXPECT_EQ(registration.dwFlags & (QD_EVENT_FLAG_EXCLUSIVE | QD_EVENT_FLAG_CALLBACK),
                  static_cast<uint32_t>(QD_EVENT_FLAG_EXCLUSIVE | QD_EVENT_FLAG_CALLBACK));
        EXPECT_EQ(registration.pfnCallback, nullptr) << "the input goes nowhere";
    }
    EXPECT_EQ((std::vector<uint32_t>{list[0].ulParam, list[1].ulParam}),
              (std::vector<uint32_t>{kFirstButtons, kSecondButtons}));
    EXPECT_EQ(Feature(TRUE), std::make_pair(QD_STATUS{QD_SUCCESS}, 1u));
    EXPECT_EQ(Feature(FALSE, 1).first, QD_SUCCESS) << "already off: nothing to change";
    EXPECT_EQ(UsedSoftwareSlots(), 2u);

    EXPECT_EQ(Feature(FALSE, 0).first, QD_SUCCESS);
    EXPECT_EQ(Handle(3), QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(Handle(4), QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(UsedSoftwareSlots(), 0u);
    EXPECT_EQ(Feature(TRUE), std::make_pair(QD_STATUS{QD_SUCCESS}, 0u));
    EXPECT_EQ(m_pMouse->RemoveLock[QD_DEVICE_LOCK].lLock, 0) << "the child's lock is released";
}

TEST_F(DeviceFeatureTest, ARefusedSuppressionAnswersItsStatusAndRegistersNothingFurther)
{
    MakeReceiverWithMouse(false);
    const QD_STATUS status = Feature(FALSE, 1).first;
    EXPECT_NE(status, QD_SUCCESS);
    EXPECT_NE(status, QD_MORE_PROCESSING_REQUIRED);
    EXPECT_EQ(Handle(3), QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(Handle(4), QD_INVALID_HANDLE_VALUE) << "the second follows only a first that stood";
    EXPECT_EQ(UsedSoftwareSlots(), 0u);
}

// The registrations went with their client: the handles that named them no
// longer read as turned off, and a handle that names another stays.
TEST_F(DeviceFeatureTest, HandlesOfRegistrationsThatWentNoLongerCount)
{
    MakeReceiverWithMouse(true);
    ASSERT_EQ(Feature(FALSE, 1).first, QD_SUCCESS);
    const QD_HANDLE gone[] = {Handle(3), Handle(4)};
    const QD_HANDLE kOtherHandle = 0x7777;
    Handle(0) = kOtherHandle;
    for (QD_HANDLE hEvent : gone)
        EXPECT_EQ(Unregister(hEvent), QD_SUCCESS);
    EXPECT_EQ(Feature(TRUE).second, 1u) << "the stale handles still read as off";

    DeviceForgetFeatureHandles(gone, std::size(gone));
    EXPECT_EQ(Feature(TRUE), std::make_pair(QD_STATUS{QD_SUCCESS}, 0u));
    EXPECT_EQ(Handle(0), kOtherHandle);
    Handle(0) = QD_INVALID_HANDLE_VALUE;
    ASSERT_EQ(Feature(FALSE, 1).first, QD_SUCCESS) << "input can be turned off again";
    EXPECT_EQ(UsedSoftwareSlots(), 2u);
}

} // namespace
