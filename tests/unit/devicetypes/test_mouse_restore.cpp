// The restore of a mouse's remembered settings through the main process's
// own requests: what each reason sends, and the button mappings kept across
// a console disconnect and connect.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <map>
#include <vector>

#include "../mainproc/test_device_fixture.h"
#include "ClientMgr.h"
#include "Mouse.h"

namespace {

constexpr uint32_t kSlot = 1;

struct Sent
{
    QD_FUNCTION Function;
    uint32_t aulWords[4];
};

class MouseRestore : public DeviceFixture
{
  protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // This process is the running main process: requests take the
        // in-process road.
        g_hHeap = GetProcessHeap();
        m_gbl.bDelayedInitDone = TRUE;
        m_pShare->lMainProcessState = QD_MAINPROC_RUNNING;
        m_pShare->dwMainProcessId = GetCurrentProcessId();
        std::memset(&m_clientShare, 0, sizeof(m_clientShare));
        m_clientShare.ThisPos = QD_INVALID_POS;
        m_clientShare.bClientInitialized = TRUE;
        m_clientShare.hNotificationThread = GetCurrentThread();
        g_pClientShare = &m_clientShare;
        DeviceTypeApi& row = m_gbl.DeviceTypeApi[QD_DEVICETYPE_MOUSE];
        row.PreDeviceControl = MousePreDeviceControl;
        row.PostDeviceControl = MousePostDeviceControl;
        row.IsEventValid = MouseIsEventValid;
        m_Duid = Create(QD_DEVICETYPE_MOUSE, kSlot);
        ASSERT_NE(m_Duid, QD_INVALID_DUID_VALUE);
        Start(m_Duid, kSlot,
              {QD_SET_MOUSE_BUTTON_MAPPING, QD_SET_MOUSE_SPEED, QD_SET_MOUSE_ORIENTATION,
               QD_SET_MOUSE_REPORT_RATE, QD_SET_MOUSE_SMART_SCROLL, QD_SET_MOUSE_RESOLUTION_BUTTONS,
               QD_LAST_FUNCTION});
        m_pDevice = At(m_Duid);
        ASSERT_NE(m_pDevice, nullptr);
        MouseInit(m_pDevice);
        m_pDevice->CapsList[CAP_BUT] = 5;
        m_pDevice->bCapsLoaded = TRUE;
        m_pShare->dwDriverType = MOUSE_SPEED_DRIVER;
        FakeUmds::Get().SetBehaviour(
            kSlot, [this](tDevice*, QD_FUNCTION Function, void* pParam, uint32_t* pulSize, UMD_PHASE) {
                Sent sent = {Function, {}};
                std::memcpy(sent.aulWords, pParam, std::min<size_t>(*pulSize, sizeof(sent.aulWords)));
                m_sent.push_back(sent);
                return m_failing.count(Function) ? QD_HARDWARE_ERROR : QD_SUCCESS;
            });
    }

    void TearDown() override
    {
        g_pClientShare = nullptr;
        DeviceFixture::TearDown();
    }

    std::vector<QD_FUNCTION> Functions() const
    {
        std::vector<QD_FUNCTION> functions;
        for (const Sent& s : m_sent)
            functions.push_back(s.Function);
        return functions;
    }

    tClientShare m_clientShare{};
    QD_DUID m_Duid = QD_INVALID_DUID_VALUE;
    tDevice* m_pDevice = nullptr;
    std::vector<Sent> m_sent;
    std::map<QD_FUNCTION, bool> m_failing;
};

TEST_F(MouseRestore, EachReasonSendsItsSettings)
{
    tMousePart& mse = m_pDevice->mse;
    mse.ulSpeedX = 71;
    mse.ulSpeedY = 71;
    mse.ulOrientation = 2;
    mse.dwReportRate = 4;
    mse.bSMSEnabled = TRUE;
    mse.mrlFlysettingsButtons = {12, {7, 8, 0}};
    MouseSetSettingFlags(m_pDevice, MSE_SETTING_SPEED | MSE_SETTING_ORIENTATION | MSE_SETTING_REPORT_RATE
                                        | MSE_SETTING_SMART_SCROLL | MSE_SETTING_RESOLUTION_BUTTONS);

    MouseRestoreAllSettings(m_pDevice, RESTORE_SHUTDOWN);
    EXPECT_TRUE(m_sent.empty());

    MouseRestoreAllSettings(m_pDevice, RESTORE_RESUME);
    ASSERT_EQ(Functions(),
              (std::vector<QD_FUNCTION>{QD_SET_MOUSE_SMART_SCROLL, QD_SET_MOUSE_RESOLUTION_BUTTONS,
                                        QD_SET_MOUSE_REPORT_RATE}));
    EXPECT_EQ(m_sent[0].aulWords[1], 1u);
    EXPECT_EQ(m_sent[1].aulWords[1], 7u);
    // Only the plug-in that takes the smart-scroll state sets its bit again.
    EXPECT_EQ(MouseGetSettingFlags(m_pDevice) & MSE_SETTING_SMART_SCROLL, 0u);

    m_sent.clear();
    MouseRestoreAllSettings(m_pDevice, RESTORE_CONSOLE_CONNECT);
    EXPECT_EQ(Functions(),
              (std::vector<QD_FUNCTION>{QD_SET_MOUSE_SPEED, QD_SET_MOUSE_ORIENTATION,
                                        QD_SET_MOUSE_RESOLUTION_BUTTONS, QD_SET_MOUSE_REPORT_RATE}));
    EXPECT_EQ(m_sent[0].aulWords[1], 71u);
    EXPECT_EQ(m_sent[0].aulWords[2], 71u);
}

TEST_F(MouseRestore, MappingsSurviveADisconnectAndAFailedSendIsForgotten)
{
    for (uint32_t b : {2u, 3u}) {
        QD_MOUSE_BUTTON_MAPPING_PARAM mapping = {12, b, 1};
        ASSERT_EQ(QD_DeviceControl(m_Duid, QD_SET_MOUSE_BUTTON_MAPPING, &mapping), QD_SUCCESS);
    }
    ASSERT_EQ(m_pDevice->mse.dwButtonSwappingFlag, 0x6u);
    m_sent.clear();

    MouseRestoreAllSettings(m_pDevice, RESTORE_CONSOLE_DISCONNECT);
    ASSERT_EQ(m_sent.size(), 2u);
    EXPECT_EQ(m_sent[0].aulWords[2], 2u); // identity while disconnected
    EXPECT_EQ(m_sent[1].aulWords[2], 3u);
    EXPECT_EQ(m_pDevice->mse.ulLogicalButton[1], 1u); // still remembered
    EXPECT_EQ(m_pDevice->mse.ulLogicalButton[2], 1u);
    EXPECT_EQ(m_pDevice->mse.dwButtonSwappingFlag, 0x6u);

    m_sent.clear();
    MouseRestoreAllSettings(m_pDevice, RESTORE_CONSOLE_CONNECT);
    ASSERT_EQ(m_sent.size(), 2u);
    EXPECT_EQ(m_sent[0].aulWords[2], 1u);
    EXPECT_EQ(m_sent[1].aulWords[2], 1u);
    EXPECT_EQ(m_pDevice->mse.dwButtonSwappingFlag, 0x6u);

    m_failing[QD_SET_MOUSE_BUTTON_MAPPING] = true;
    MouseRestoreAllSettings(m_pDevice, RESTORE_CONSOLE_CONNECT);
    EXPECT_EQ(m_pDevice->mse.dwButtonSwappingFlag, 0u);
    EXPECT_EQ(m_pDevice->mse.ulLogicalButton[1], 1u);
}

TEST_F(MouseRestore, NoMappingIsSentWithoutCapabilities)
{
    QD_MOUSE_BUTTON_MAPPING_PARAM mapping = {12, 2, 1};
    ASSERT_EQ(QD_DeviceControl(m_Duid, QD_SET_MOUSE_BUTTON_MAPPING, &mapping), QD_SUCCESS);
    m_sent.clear();
    m_pDevice->bCapsLoaded = FALSE;
    MouseRestoreAllSettings(m_pDevice, RESTORE_CONSOLE_CONNECT);
    EXPECT_TRUE(m_sent.empty());
}

} // namespace
