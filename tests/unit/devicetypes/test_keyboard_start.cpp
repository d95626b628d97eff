// A keyboard's start registers its F-Lock key once; its stop drops that
// registration and the feature-disable ones, so that a restart follows the
// key again and no feature reads as turned off while input flows.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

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

// The navigation wheel is registered when the parent offers it (\INAV bit
// 0x4) and the keyboard has one of its own; an F-Lock key anywhere up the
// chain (\FKEY combined with OR) wakes the F-Lock thread, a keyboard
// without its own key included.
TEST_F(KeyboardStartStop, WheelAndFLockWakeUpFollowTheCapabilityChain)
{
    struct Case
    {
        uint32_t ulParentInav;
        uint32_t ulOwnInav;
        uint32_t ulParentFKey;
        bool bWheel;
        bool bWoken;
    } const cases[] = {
        {0x4, 0x1, 0, true, false}, {0x4, 0, 0, false, false}, {0x3, 0x1, 0, false, false},
        {0, 0, 1, false, true},     {0, 0, 0, false, false},
    };
    const HANDLE hConfig = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_gbl.hKeyboardConfigChangeEvent = hConfig;
    for (const Case& c : cases) {
        tDevice* pParent = Device(QD_DEVICETYPE_RECEIVER, {kFirstSlot}, {});
        pParent->CapsList[CAP_INAV] = c.ulParentInav;
        pParent->CapsList[CAP_FKEY] = c.ulParentFKey;
        pParent->bCapsLoaded = TRUE;
        tDevice* pDevice = Keyboard(0);
        pDevice->CapsList[CAP_INAV] = c.ulOwnInav;
        pDevice->ParentDevice = pParent->DUID;

        KeyboardStart(pDevice);
        std::vector<SWEvent> wheel;
        for (HWEvent* pHWEvent : HardwareEvents(pDevice)) {
            for (const SWEvent& event : Registrations(pHWEvent)) {
                if (event.EventType == QD_EVENT_KEYBOARD_WHEEL)
                    wheel.push_back(event);
            }
        }
        ASSERT_EQ(wheel.size(), c.bWheel ? 1u : 0u) << std::hex << c.ulParentInav << " " << c.ulOwnInav;
        if (c.bWheel) {
            EXPECT_EQ(wheel[0].dwFlags,
                      QD_EVENT_FLAG_ENABLED | QD_EVENT_FLAG_FORWARD | QD_EVENT_FLAG_DEFAULT);
        }
        EXPECT_EQ(WaitForSingleObject(hConfig, 0) == WAIT_OBJECT_0, c.bWoken) << c.ulParentFKey;
        EXPECT_EQ(pDevice->kdb.hFLockNotification, QD_INVALID_HANDLE_VALUE) << "no key of its own";
    }
    m_gbl.hKeyboardConfigChangeEvent = nullptr;
    CloseHandle(hConfig);
}

} // namespace
