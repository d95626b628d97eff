// A keyboard's start registers its F-Lock key once; its stop drops that
// registration and the feature-disable ones, so that a restart follows the
// key again and no feature reads as turned off while input flows.
#include <gtest/gtest.h>

#include <windows.h>

#include "../mainproc/test_event_fixture.h"
#include "Keyboard.h"

namespace {

using namespace eventtest;

class KeyboardStartStop : public EventFixture
{
  protected:
    tDevice* Keyboard(uint32_t ulFKey)
    {
        tDevice* pDevice = Device(QD_DEVICETYPE_KEYBOARD, {kFirstSlot},
                                  {QD_EVENT_KEYBOARD_STATUS, QD_EVENT_KEYBOARD_KEY, QD_EVENT_KEYBOARD_WHEEL});
        KeyboardInit(pDevice);
        pDevice->CapsList[CAP_FKEY] = ulFKey;
        pDevice->bCapsLoaded = TRUE;
        return pDevice;
    }
    size_t RegistrationCount(const tDevice* pDevice)
    {
        size_t n = 0;
        for (HWEvent* pHWEvent : HardwareEvents(pDevice))
            n += Registrations(pHWEvent).size();
        return n;
    }
};

TEST_F(KeyboardStartStop, FLockKeyIsRegisteredOnceAndAgainAfterARestart)
{
    tDevice* pDevice = Keyboard(1);
    KeyboardStart(pDevice);
    const QD_HANDLE hFirst = pDevice->kdb.hFLockNotification;
    ASSERT_NE(hFirst, QD_INVALID_HANDLE_VALUE);
    ASSERT_EQ(HardwareEvents(pDevice).size(), 1u);
    const std::vector<SWEvent> registrations = Registrations(HardwareEvents(pDevice)[0]);
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].EventType, QD_EVENT_KEYBOARD_STATUS);
    EXPECT_EQ(registrations[0].ulParam, kKeyboardStatusFLock);

    KeyboardStart(pDevice); // a second start of the same record
    EXPECT_EQ(pDevice->kdb.hFLockNotification, hFirst);
    EXPECT_EQ(RegistrationCount(pDevice), 1u);

    KeyboardStop(pDevice, 0);
    EXPECT_EQ(pDevice->kdb.hFLockNotification, QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(RegistrationCount(pDevice), 0u);
    EXPECT_EQ(Unregister(hFirst), QD_INVALID_HANDLE) << "the registration is gone";

    KeyboardStart(pDevice);
    EXPECT_NE(pDevice->kdb.hFLockNotification, QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(RegistrationCount(pDevice), 1u);
}

TEST_F(KeyboardStartStop, KeyboardWithoutFLockRegistersNothing)
{
    tDevice* pDevice = Keyboard(0);
    KeyboardStart(pDevice);
    EXPECT_EQ(pDevice->kdb.hFLockNotification, QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(RegistrationCount(pDevice), 0u);
}

TEST_F(KeyboardStartStop, StopDropsFeatureDisableRegistrations)
{
    tDevice* pDevice = Keyboard(0);
    pDevice->kdb.hFeatureDisable[2] = Register(pDevice, Record(pDevice, QD_EVENT_KEYBOARD_KEY, 0x03F00008));
    ASSERT_NE(pDevice->kdb.hFeatureDisable[2], QD_INVALID_HANDLE_VALUE);

    KeyboardStop(pDevice, 0);
    for (QD_HANDLE hHandle : pDevice->kdb.hFeatureDisable)
        EXPECT_EQ(hHandle, QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(RegistrationCount(pDevice), 0u);
}

} // namespace
