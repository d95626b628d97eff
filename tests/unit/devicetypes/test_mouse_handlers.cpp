// The mouse handler row: defaults of a record, which registrations are valid
// and which events they want, what a request answers in the calling process
// and what the shared record remembers afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "CapsParse.h"
#include "ClientMgr.h"
#include "DrvApi.h"
#include "HOTMgr.h"
#include "Mouse.h"
#include "test_row_calls.h"

namespace {

constexpr uint32_t kPress = 0x10000;
constexpr uint32_t kRelease = 0x20000;

// One mouse record beside a private shared block and process block.
class MouseRecord : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_pShare = std::make_unique<tMainShare>();
        std::memset(m_pShare.get(), 0, sizeof(tMainShare));
        m_pDevice = std::make_unique<tDevice>();
        std::memset(m_pDevice.get(), 0, sizeof(tDevice));
        std::memset(&m_gbl, 0, sizeof(m_gbl));
        m_gbl.ulProcessType = PROCESS_MAIN;
        g_pGbl = &m_gbl;
        g_pMainShare = m_pShare.get();
        m_pDevice->DeviceType = QD_DEVICETYPE_MOUSE;
        m_pDevice->ClientChangedDeviceSetting[0] = QD_INVALID_POS;
        MouseInit(m_pDevice.get());
    }
    void TearDown() override
    {
        g_pMainShare = nullptr;
        g_pGbl = nullptr;
    }

    tDevice* Mouse() { return m_pDevice.get(); }
    void SetCapability(uint32_t ulIndex, uint32_t ulValue)
    {
        m_pDevice->CapsList[ulIndex] = ulValue;
        m_pDevice->bCapsLoaded = TRUE;
    }
    void SetScheme(MOUSE_SPEED_SCHEME scheme) { m_pShare->dwDriverType = scheme; }

    // Pre, then (when the request goes on) the answer a plug-in would give,
    // then Post: the road of one request in the calling process.
    template <typename T>
    QD_STATUS Request(QD_FUNCTION Function, T& record, QD_STATUS plugin = QD_SUCCESS)
    {
        void* pParam = &record;
        uint32_t ulSize = sizeof(T);
        QD_STATUS status = MousePreDeviceControl(Mouse(), Function, &pParam, &ulSize);
        if (status == QD_MORE_PROCESSING_REQUIRED) {
            ++m_iForwarded;
            status = plugin;
        }
        MousePostDeviceControl(Mouse(), Function, &pParam, &status);
        EXPECT_EQ(pParam, &record);
        return status;
    }

    int m_iForwarded = 0;

  private:
    std::unique_ptr<tMainShare> m_pShare;
    std::unique_ptr<tDevice> m_pDevice;
    tGbl m_gbl{};
};

TEST_F(MouseRecord, InitGivesDefaultsAndStopDropsFeatureHandles)
{
    EXPECT_STREQ(Mouse()->sModelName, "Generic Mouse");
    EXPECT_EQ(Mouse()->mse.dwSettingsFlags, 0u);
    EXPECT_EQ(Mouse()->mse.dwButtonSwappingFlag, 0u);
    for (uint32_t i = 0; i < MOUSE_PHYSICAL_BUTTONS; ++i)
        EXPECT_EQ(Mouse()->mse.ulLogicalButton[i], i + 1);
    for (QD_HANDLE handle : Mouse()->mse.hFeatureDisable)
        EXPECT_EQ(handle, QD_INVALID_HANDLE_VALUE);

    // A registration dropped with the stopped device no longer counts.
    Mouse()->mse.hFeatureDisable[0] = 0x1234;
    Mouse()->mse.hFeatureDisable[4] = 0x5678;
    MouseStop(Mouse(), 0);
    for (QD_HANDLE handle : Mouse()->mse.hFeatureDisable)
        EXPECT_EQ(handle, QD_INVALID_HANDLE_VALUE);
}

TEST_F(MouseRecord, CompareEventJudgesButtonsWheelAndStatus)
{
    struct Case
    {
        QD_EVENT_TYPE type;
        uint32_t ulReg;
        uint32_t ulData;
        COMPARE_RESULT expected;
    };
    const Case cases[] = {
        {QD_EVENT_MOUSE_BUTTON, kPress | 3, kPress | 3, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_MOUSE_BUTTON, kPress | 3, kRelease | 3, COMPARE_MATCH_SILENT},
        {QD_EVENT_MOUSE_BUTTON, kPress | 3, kPress | 4, COMPARE_NO_MATCH},
        {QD_EVENT_MOUSE_BUTTON, kPress, kPress | 9, COMPARE_MATCH_NOTIFY},          // button 0: any
        {QD_EVENT_MOUSE_BUTTON, kRelease, kPress | 9, COMPARE_MATCH_SILENT},        // no overlap
        {QD_EVENT_MOUSE_BUTTON, kPress | 0x01000001, kPress | 1, COMPARE_NO_MATCH}, // high part counts
        {QD_EVENT_MOUSE_EXTRA_BUTTONS, kPress | 0x01000001, kPress | 0x01000001, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_MOUSE_WHEEL, 0x10005, 0x20005, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_MOUSE_WHEEL, 5, 6, COMPARE_NO_MATCH},
        {QD_EVENT_MOUSE_STATUS, 0, 7, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_MOUSE_STATUS, 7, 0, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_MOUSE_STATUS, 7, 8, COMPARE_NO_MATCH},
        {QD_EVENT_MOUSE_MOVE, 1, 2, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_TOUCHMOUSE_6120, 1, 2, COMPARE_MATCH_NOTIFY},
        {QD_EVENT_KEYBOARD_STATUS, 0, 0, COMPARE_NO_MATCH},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareWith(MouseCompareEvent, Mouse(), c.type, c.ulReg, c.ulData), c.expected)
            << std::hex << c.type << " " << c.ulReg << " " << c.ulData;
    }
}

TEST_F(MouseRecord, IsEventValidChecksParametersAndCapabilities)
{
    SetCapability(CAP_BUT, 5);
    SetCapability(CAP_MROL, 0x1);
    struct Case
    {
        QD_EVENT_TYPE type;
        uint32_t ulParam;
        QD_STATUS expected;
    };
    const Case cases[] = {
        {QD_EVENT_MOUSE_BUTTON, 3, QD_INVALID_PARAMETER}, // no transition asked for
        {QD_EVENT_MOUSE_BUTTON, kPress | 5, QD_SUCCESS},
        {QD_EVENT_MOUSE_BUTTON, kRelease | 9, QD_DEVICE_NOT_CAPABLE},
        {QD_EVENT_MOUSE_BUTTON, 9, QD_DEVICE_NOT_CAPABLE}, // the capability result wins
        {QD_EVENT_MOUSE_WHEEL, 0, QD_SUCCESS},
        {QD_EVENT_MOUSE_H_SCROLL, 0, QD_DEVICE_NOT_CAPABLE},
        {QD_EVENT_TOUCHPAD_MODELESS_XY, 0, QD_DEVICE_NOT_CAPABLE},
        {QD_EVENT_MOUSE_MOVE, 0, QD_SUCCESS},
        {QD_EVENT_MOUSE_EXTRA_BUTTONS, kPress, QD_INVALID_EVENT},
        {0x01000007, 0, QD_INVALID_EVENT},
    };
    for (const Case& c : cases) {
        QD_REG_INFO reg = {};
        reg.EventType = c.type;
        reg.ulParam = c.ulParam;
        EXPECT_EQ(MouseIsEventValid(Mouse(), &reg, nullptr), c.expected)
            << std::hex << c.type << " " << c.ulParam;
    }

    QD_REG_INFO read = {};
    read.EventType = QD_EVENT_READ_COMPLETE;
    EXPECT_EQ(MouseIsEventValid(Mouse(), &read, nullptr), QD_SUCCESS);
    EXPECT_EQ(read.ulParam, 3u);

    SetCapability(CAP_BUT, 0); // no count: any button passes
    QD_REG_INFO any = {};
    any.EventType = QD_EVENT_MOUSE_BUTTON;
    any.ulParam = kPress | 31;
    EXPECT_EQ(MouseIsEventValid(Mouse(), &any, nullptr), QD_SUCCESS);

    Mouse()->DeviceType = QD_DEVICETYPE_KEYBOARD;
    EXPECT_EQ(MouseIsEventValid(Mouse(), &any, nullptr), QD_INTERNAL_ERROR);
}

TEST_F(MouseRecord, ButtonMappingIsRememberedAndAnsweredFromTheRecord)
{
    QD_MOUSE_BUTTON_MAPPING_PARAM set = {12, 2, 1};
    ASSERT_EQ(Request(QD_SET_MOUSE_BUTTON_MAPPING, set), QD_SUCCESS);
    EXPECT_EQ(Mouse()->mse.ulLogicalButton[1], 1u);
    EXPECT_EQ(Mouse()->mse.dwButtonSwappingFlag, 0x2u);

    const int forwarded = m_iForwarded;
    QD_MOUSE_BUTTON_MAPPING_PARAM get = {12, 2, 0};
    EXPECT_EQ(Request(QD_GET_MOUSE_BUTTON_MAPPING, get), QD_SUCCESS);
    EXPECT_EQ(get.ulLogicalButton, 1u);
    EXPECT_EQ(m_iForwarded, forwarded); // answered without the plug-ins

    // Buttons outside 1..32 are never answered from the record nor stored.
    for (uint32_t b : {0u, 33u}) {
        QD_MOUSE_BUTTON_MAPPING_PARAM outside = {12, b, 7};
        EXPECT_EQ(Request(QD_GET_MOUSE_BUTTON_MAPPING, outside), QD_SUCCESS);
    }
    EXPECT_EQ(m_iForwarded, forwarded + 2);
    EXPECT_EQ(Mouse()->mse.dwButtonSwappingFlag, 0x2u);

    // A failed request changes nothing.
    QD_MOUSE_BUTTON_MAPPING_PARAM failed = {12, 3, 1};
    for (QD_STATUS status : {QD_INVALID_SIZE, QD_INVALID_POINTER, QD_HARDWARE_ERROR})
        EXPECT_EQ(Request(QD_SET_MOUSE_BUTTON_MAPPING, failed, status), status);
    EXPECT_EQ(Mouse()->mse.dwButtonSwappingFlag, 0x2u);
    EXPECT_EQ(Mouse()->mse.ulLogicalButton[2], 3u);
}

TEST_F(MouseRecord, ValuesAndResolutionRecordsAreRemembered)
{
    QD_VALUE_PARAM delay = {8, 0};
    EXPECT_EQ(Request(QD_GET_MOUSE_CHORDING_DELAY, delay, QD_SUCCESS), QD_SUCCESS);
    EXPECT_EQ(m_iForwarded, 1);
    delay.ulValue = 75;
    ASSERT_EQ(Request(QD_SET_MOUSE_CHORDING_DELAY, delay), QD_SUCCESS);
    QD_VALUE_PARAM readBack = {8, 0};
    EXPECT_EQ(Request(QD_GET_MOUSE_CHORDING_DELAY, readBack), QD_SUCCESS);
    EXPECT_EQ(readBack.ulValue, 75u);
    EXPECT_EQ(m_iForwarded, 2);

    QD_MOUSE_RESOLUTION_BUTTONS_PARAM shortRecord = {12, {0x11, 0x22, 0x33}};
    ASSERT_EQ(Request(QD_SET_MOUSE_RESOLUTION_BUTTONS, shortRecord), QD_SUCCESS);
    const QD_MOUSE_RESOLUTION_BUTTONS_PARAM& kept = Mouse()->mse.mrlFlysettingsButtons;
    EXPECT_EQ(kept.ulSize, 12u);
    EXPECT_EQ(kept.aulButtons[0], 0x11u);
    EXPECT_EQ(kept.aulButtons[1], 0x22u);
    EXPECT_EQ(kept.aulButtons[2], 0u);
    QD_MOUSE_RESOLUTION_BUTTONS_PARAM fullRecord = {16, {0x44, 0x55, 0x66}};
    ASSERT_EQ(Request(QD_SET_MOUSE_RESOLUTION_BUTTONS, fullRecord), QD_SUCCESS);
    EXPECT_EQ(std::memcmp(&kept, &fullRecord, sizeof(kept)), 0);

    QD_MOUSE_RESOLUTION_LIST_PARAM list = {};
    list.ulSize = sizeof(list);
    list.ulResolutionCount = 2;
    list.ulResolutionX[1] = 1600;
    ASSERT_EQ(Request(QD_SET_MOUSE_RESOLUTION_LIST, list), QD_SUCCESS);
    EXPECT_EQ(std::memcmp(&Mouse()->mse.mrlFlysettings, &list, sizeof(list)), 0);
    EXPECT_EQ(
        Mouse()->mse.dwSettingsFlags
            & (MSE_SETTING_CHORDING_DELAY | MSE_SETTING_RESOLUTION_LIST | MSE_SETTING_RESOLUTION_BUTTONS),
        MSE_SETTING_CHORDING_DELAY | MSE_SETTING_RESOLUTION_LIST | MSE_SETTING_RESOLUTION_BUTTONS);
}

TEST_F(MouseRecord, SpeedIsRememberedOnlyUnderADriverScheme)
{
    QD_MOUSE_SPEED_PARAM speed = {12, 71, 71};
    SetScheme(MOUSE_SPEED_DRIVER);
    ASSERT_EQ(Request(QD_SET_MOUSE_SPEED, speed), QD_SUCCESS);
    EXPECT_EQ(Mouse()->mse.ulSpeedX, 71u);
    QD_MOUSE_SPEED_PARAM get = {12, 0, 0};
    const int forwarded = m_iForwarded;
    EXPECT_EQ(Request(QD_GET_MOUSE_SPEED, get), QD_SUCCESS);
    EXPECT_EQ(get.ulSpeedY, 71u);
    EXPECT_EQ(m_iForwarded, forwarded);

    // Under the system scheme an answered request leaves nothing behind.
    MouseClearQuelSpeedCallback(Mouse(), 0, nullptr);
    EXPECT_EQ(Mouse()->mse.dwSettingsFlags & (MSE_SETTING_SPEED | MSE_SETTING_ACCELERATION), 0u);
    SetScheme(MOUSE_SPEED_SYSTEM);
    QD_VALUE_PARAM level = {8, 2};
    void* pParam = &level;
    QD_STATUS status = QD_SUCCESS;
    MousePostDeviceControl(Mouse(), QD_SET_MOUSE_ACCELERATION, &pParam, &status);
    EXPECT_EQ(Mouse()->mse.dwSettingsFlags & MSE_SETTING_ACCELERATION, 0u);
}

TEST_F(MouseRecord, CapabilityGatesAnswerInTheCallingProcess)
{
    QD_MOUSE_WHEEL_RESOLUTION_PARAM wheel = {12, 0, 0};
    EXPECT_EQ(Request(QD_GET_MOUSE_WHEEL_RESOLUTION, wheel), QD_DEVICE_NOT_CAPABLE);
    SetCapability(CAP_TGW, 0x00180000);
    EXPECT_EQ(Request(QD_GET_MOUSE_WHEEL_RESOLUTION, wheel, QD_SUCCESS), QD_SUCCESS);
    EXPECT_EQ(wheel.ulWheelResolution, 0x18u);

    uint8_t data20[20] = {20};
    EXPECT_EQ(Request(QD_GET_3GWHEEL_STATE, data20), QD_DEVICE_NOT_CAPABLE);
    uint8_t data28[28] = {28};
    EXPECT_EQ(Request(QD_SET_POWER_STATUS, data28), QD_DEVICE_NOT_CAPABLE);
    SetCapability(CAP_BAT, 0x10000);
    EXPECT_EQ(Request(QD_SET_POWER_STATUS, data28), QD_SUCCESS);

    // In the main process the wheel resolution goes on and is kept.
    QD_MOUSE_WHEEL_RESOLUTION_PARAM set = {12, QD_WHEEL_SETTING(3, 1), 0};
    EXPECT_EQ(Request(QD_SET_MOUSE_WHEEL_RESOLUTION, set), QD_SUCCESS);
    EXPECT_EQ(Mouse()->mse.ulWheelResolution, set.ulSetting);
}

// The first process to change the resolution is remembered, whichever of
// the three requests it sends; a later one does not take its place, and
// other requests claim nothing.
TEST_F(MouseRecord, FirstResolutionChangerIsRemembered)
{
    constexpr QD_POSITION kFirst = 0x100040;
    constexpr QD_POSITION kSecond = 0x200080;
    tClientShare share = {};
    g_pClientShare = &share;
    const QD_POSITION& claimed = Mouse()->ClientChangedDeviceSetting[0];

    share.ThisPos = kFirst;
    QD_VALUE_PARAM rate = {8, 4};
    Request(QD_SET_MOUSE_REPORT_RATE, rate);
    EXPECT_EQ(claimed, QD_INVALID_POS);
    for (QD_FUNCTION Function :
         {QD_SET_MOUSE_RESOLUTION, QD_SET_MOUSE_RESOLUTION_XY, QD_SET_MOUSE_RESOLUTION_LIST}) {
        Mouse()->ClientChangedDeviceSetting[0] = QD_INVALID_POS;
        share.ThisPos = kFirst;
        QD_MOUSE_RESOLUTION_LIST_PARAM record = {};
        record.ulSize = sizeof(record);
        Request(Function, record);
        EXPECT_EQ(claimed, kFirst) << std::hex << Function;
        share.ThisPos = kSecond;
        Request(Function, record);
        EXPECT_EQ(claimed, kFirst) << std::hex << Function;
    }
    g_pClientShare = nullptr;
}

// The block that stands for the caller's register record goes back, and the
// answer reaches the caller, whatever the status.
TEST_F(MouseRecord, RegisterBlockIsGivenBackWhateverTheStatus)
{
    for (QD_STATUS answer : {QD_SUCCESS, QD_INVALID_SIZE, QD_INVALID_POINTER, QD_HARDWARE_ERROR})
        ExpectRegisterReadGivenBack(MousePreDeviceControl, MousePostDeviceControl, Mouse(), answer,
                                    {0x11, 0x22, 0x33, 0x44});
}

TEST_F(MouseRecord, ConcurrentSettingUpdatesLoseNoBit)
{
    // Each thread sets and clears its own bit; a plain read-modify-write of
    // the shared word would let one thread's clear undo another's set.
    const uint32_t bits[] = {MSE_SETTING_SPEED, MSE_SETTING_ACCELERATION, MSE_SETTING_CHORDING_DELAY,
                             MSE_SETTING_ORIENTATION};
    std::vector<std::thread> threads;
    for (uint32_t bit : bits)
        threads.emplace_back([this, bit] {
            for (int i = 0; i < 20000; ++i) {
                MouseClearSettingFlags(Mouse(), bit);
                MouseSetSettingFlags(Mouse(), bit);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(MouseGetSettingFlags(Mouse()), 0xFu);
}

// \RATE fixes the start's report rate only with a default (bits 8-11) that
// is not below the lowest rate (bits 0-3); otherwise the start reads it.
TEST(MouseStartRate, DefaultRateIsUsedOnlyWhenItIsNotBelowTheLowest)
{
    struct Case
    {
        uint32_t ulRate;
        BOOL bFixed;
        uint32_t ulValue;
    } const cases[] = {
        {0x0402, TRUE, 4},  {0x0404, TRUE, 4},  {0x0F01, TRUE, 15}, {0x0204, FALSE, 0},
        {0x0008, FALSE, 0}, {0xF0F3, FALSE, 0}, {0x10801, TRUE, 8},
    };
    for (const Case& c : cases) {
        uint32_t ulValue = 0;
        EXPECT_EQ(MouseStartReportRate(c.ulRate, &ulValue), c.bFixed) << std::hex << c.ulRate;
        EXPECT_EQ(ulValue, c.ulValue) << std::hex << c.ulRate;
    }
}

} // namespace
