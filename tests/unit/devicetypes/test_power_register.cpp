// The battery-status registration of a starting mouse or keyboard: the
// status event of its type, the status code and callback of its reporting,
// and nothing for devices without a battery or of other types.
#include <gtest/gtest.h>

#include <windows.h>

#include "../mainproc/test_event_fixture.h"
#include "PowerMgr.h"

namespace {

using namespace eventtest;

class BatteryRegistration : public EventFixture
{
  protected:
    tDevice* WithBattery(uint32_t DeviceType, QD_EVENT_TYPE StatusEvent, uint32_t ulBat)
    {
        tDevice* pDevice = Device(DeviceType, {kFirstSlot}, {StatusEvent});
        pDevice->CapsList[kBatCapabilityIndex] = ulBat;
        pDevice->bCapsLoaded = TRUE;
        return pDevice;
    }
};

TEST_F(BatteryRegistration, TheStatusEventAndCallbackFollowTheReporting)
{
    struct Case
    {
        uint32_t DeviceType;
        QD_EVENT_TYPE StatusEvent;
        uint32_t ulBat;
        uint32_t ulParam;
        QD_EVENT_CALLBACK pfnCallback;
    };
    const Case cases[] = {
        {QD_DEVICETYPE_MOUSE, QD_EVENT_MOUSE_STATUS, 0x8100000E, 5, OnEnhancedBatteryStatusChange},
        {QD_DEVICETYPE_MOUSE, QD_EVENT_MOUSE_STATUS, 0x0000000E, 1, OnLegacyBatteryStatusChange},
        {QD_DEVICETYPE_KEYBOARD, QD_EVENT_KEYBOARD_STATUS, 0x04000000, 5, OnEnhancedBatteryStatusChange},
        {QD_DEVICETYPE_KEYBOARD, QD_EVENT_KEYBOARD_STATUS, 0x00000F0E, 1, OnLegacyBatteryStatusChange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.DeviceType << " BAT 0x" << std::hex << c.ulBat);
        tDevice* pDevice = WithBattery(c.DeviceType, c.StatusEvent, c.ulBat);
        ASSERT_TRUE(DeviceRegisterBatteryStatus(pDevice));
        ASSERT_NE(pDevice->hEnhancedBatteryNotification, QD_INVALID_HANDLE_VALUE);
        ASSERT_EQ(HardwareEvents(pDevice).size(), 1u);
        const std::vector<SWEvent> registrations = Registrations(HardwareEvents(pDevice)[0]);
        ASSERT_EQ(registrations.size(), 1u);
        EXPECT_EQ(registrations[0].EventType, c.StatusEvent);
        EXPECT_EQ(registrations[0].ulParam, c.ulParam);
        EXPECT_EQ(registrations[0].pfnCallback, c.pfnCallback);
        EXPECT_EQ(registrations[0].hSWEvent, pDevice->hEnhancedBatteryNotification);
        EXPECT_EQ(registrations[0].dwFlags & 0x20005u, 0x20005u) << "enabled, non-maskable callback";
    }
}

TEST_F(BatteryRegistration, NoBatteryOrAnotherTypeRegistersNothing)
{
    tDevice* pNoBattery = WithBattery(QD_DEVICETYPE_MOUSE, QD_EVENT_MOUSE_STATUS, 0);
    tDevice* pUnknown = Device(QD_DEVICETYPE_KEYBOARD, {kFirstSlot}, {QD_EVENT_KEYBOARD_STATUS});
    tDevice* pReceiver = WithBattery(QD_DEVICETYPE_RECEIVER, QD_EVENT_RECEIVER_STATUS, 0x0E);
    for (tDevice* pDevice : {pNoBattery, pUnknown, pReceiver}) {
        EXPECT_FALSE(DeviceRegisterBatteryStatus(pDevice));
        EXPECT_EQ(pDevice->hEnhancedBatteryNotification, QD_INVALID_HANDLE_VALUE);
        EXPECT_TRUE(HardwareEvents(pDevice).empty());
    }
}

} // namespace
