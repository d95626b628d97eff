// The mouse driver type as the device manager serves it: the get answered
// in the calling process, the set with the cursor settings and the cursor
// monitor following, and the control panel's Forget and Confirm actions
// that leave the type as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include "../mainproc/test_devicemgr_fixture.h"
#include "CursorCohab.h"
#include "MainWindow.h"
#include "Mouse.h"
#include "WndCursorSettings.h"
#include "WndRegistry.h"
#include "WndRegistryKey.h"

namespace {

using devmgrtest::Delivery;

void SetSwapped(BOOL bSwapped)
{
    SystemParametersInfoA(SPI_SETMOUSEBUTTONSWAP, bSwapped, nullptr, 0);
}

bool IsSwapped()
{
    return GetSystemMetrics(SM_SWAPBUTTON) != 0;
}

DWORD StoredDriverType()
{
    DWORD dwType = 0xFFFF;
    WndGetDriverType(&dwType, nullptr);
    return dwType;
}

class DriverType : public devmgrtest::DeviceMgrFixture
{
  protected:
    void SetUp() override
    {
        DeviceMgrFixture::SetUp();
        RegDeleteTreeA(HKEY_CURRENT_USER, kWndZarnKeyPath);
        m_pMain->hQuantrelMouseInUseEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_pMain->hMouseCPLOpened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_pMain->hMouseCPLClosed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_pMain->hBroadcastMutex = CreateMutexA(nullptr, FALSE, nullptr);
        Watch(QD_EVENT_CURSOR_SETT_CHANGED, m_own.ThisPos);
        SetType(MOUSE_SPEED_SYSTEM);
    }
    void TearDown() override
    {
        MainGetCursorCohab()->StopMouseSwitchingMonitor(FALSE);
        SetSwapped(FALSE);
        CloseHandle(m_pMain->hQuantrelMouseInUseEvent);
        CloseHandle(m_pMain->hMouseCPLOpened);
        CloseHandle(m_pMain->hMouseCPLClosed);
        DeviceMgrFixture::TearDown();
        CloseHandle(m_pMain->hBroadcastMutex);
    }

    // The type as if it had been set before.
    void SetType(uint32_t ulType)
    {
        ASSERT_TRUE(WndSetDriverType(static_cast<LONG>(ulType)));
        m_pShare->dwDriverType = ulType;
    }

    // QD_SET_MOUSE_DRIVER_TYPE as the device manager's slot serves it.
    QD_STATUS Set(uint32_t ulValue, uint32_t ulSize = sizeof(QD_MOUSE_DRIVER_TYPE_PARAM))
    {
        QD_MOUSE_DRIVER_TYPE_PARAM record{};
        record.ulSize = sizeof(record);
        record.ulDriverType = ulValue;
        return DeviceMgrDeviceControl(m_pGlobal, QD_SET_MOUSE_DRIVER_TYPE, &record, &ulSize, UMD_PHASE_DIRECT,
                                      nullptr);
    }

    // The kinds of the cursor-settings reports delivered so far.
    std::vector<uint64_t> Kinds()
    {
        std::vector<uint64_t> kinds;
        for (const Delivery& d : Take())
            kinds.push_back(d.ulData);
        return kinds;
    }

    std::vector<UmdCall> DriverTypeCalls()
    {
        std::vector<UmdCall> calls;
        for (const UmdCall& call : FakeUmds::Get().Calls())
            if (call.Function == QD_SET_MOUSE_DRIVER_TYPE)
                calls.push_back(call);
        return calls;
    }
};

TEST_F(DriverType, TheGetIsAnsweredInTheCallingProcess)
{
    m_pShare->dwDriverType = MOUSE_SPEED_COHAB_INUSE;
    QD_MOUSE_DRIVER_TYPE_PARAM record{};
    void* pParam = &record;
    uint32_t ulSize = 0;
    EXPECT_EQ(DeviceMgrPreDeviceControl(m_pGlobal, QD_GET_MOUSE_DRIVER_TYPE, &pParam, &ulSize), QD_SUCCESS);
    EXPECT_EQ(ulSize, sizeof(record));
    EXPECT_EQ(record.ulDriverType, static_cast<uint32_t>(MOUSE_SPEED_COHAB_INUSE));
}

TEST_F(DriverType, ActionsAndRefusedValuesLeaveTheType)
{
    struct
    {
        uint32_t ulOld;
        uint32_t ulNew;
        QD_STATUS Status;
    } const cases[] = {
        {MOUSE_SPEED_COHAB_INUSE, MOUSE_CPL_FORGET, QD_SUCCESS},
        {MOUSE_SPEED_COHAB_RAWINPUT, MOUSE_CPL_CONFIRM, QD_SUCCESS},
        {MOUSE_SPEED_SYSTEM, MOUSE_CPL_FORGET, QD_REGISTRY_ERROR},
        {MOUSE_SPEED_DRIVER, MOUSE_CPL_CONFIRM, QD_REGISTRY_ERROR},
        {MOUSE_SPEED_DRIVER, 12, QD_REGISTRY_ERROR},
        {MOUSE_SPEED_COHAB_RAWINPUT, 0xFFFFFFFF, QD_REGISTRY_ERROR},
    };
    for (const auto& c : cases) {
        SetType(c.ulOld);
        EXPECT_EQ(Set(c.ulNew), c.Status) << c.ulOld << " -> " << c.ulNew;
        EXPECT_EQ(m_pShare->dwDriverType, c.ulOld) << c.ulOld << " -> " << c.ulNew;
        EXPECT_EQ(StoredDriverType(), c.ulOld) << c.ulOld << " -> " << c.ulNew;
    }
    EXPECT_TRUE(DriverTypeCalls().empty()) << "no plug-in hears of a type that was not stored";
    EXPECT_FALSE(MainGetCursorCohab()->IsRunning());
    EXPECT_EQ(Set(MOUSE_SPEED_DRIVER, 8), QD_INVALID_SIZE);
}

TEST_F(DriverType, ForgetBringsThePanelSnapshotBackAndConfirmClears)
{
    // The panel opened while the buttons were swapped; the user then chose
    // to forget what was done in it.
    SetSwapped(TRUE);
    {
        RegistryKey key;
        ASSERT_TRUE(WndCreateRegKey(HKEY_CURRENT_USER, kWndMouseCplKeyPath, &key));
        tCursorSettings snapshot{};
        ASSERT_TRUE(WndGetCurrentCursorSettings(&snapshot));
        HKEY hKey = key.Get();
        ASSERT_TRUE(WndSaveCursorSettings(&hKey, &snapshot));
    }
    SetSwapped(FALSE);
    SetType(MOUSE_SPEED_COHAB_RAWINPUT);
    EXPECT_EQ(Set(MOUSE_CPL_FORGET), QD_SUCCESS);
    EXPECT_TRUE(IsSwapped());

    // Confirm: the settings are cleared again.
    EXPECT_EQ(Set(MOUSE_CPL_CONFIRM), QD_SUCCESS);
    EXPECT_FALSE(IsSwapped());
    EXPECT_TRUE(WndAreCursorSettingsCleared());
    EXPECT_EQ(m_pShare->dwDriverType, static_cast<uint32_t>(MOUSE_SPEED_COHAB_RAWINPUT));
}

TEST_F(DriverType, TheDriverTakesTheSettingsAndGivesThemBack)
{
    const QD_DUID mouse = Plug(devmgrtest::kMouseModel);
    MouseSetSettingFlags(At(mouse), MSE_SETTING_SPEED | MSE_SETTING_ACCELERATION);
    SetSwapped(TRUE);

    EXPECT_EQ(Set(MOUSE_SPEED_DRIVER), QD_SUCCESS);
    EXPECT_EQ(m_pShare->dwDriverType, static_cast<uint32_t>(MOUSE_SPEED_DRIVER));
    EXPECT_EQ(StoredDriverType(), static_cast<DWORD>(MOUSE_SPEED_DRIVER));
    EXPECT_FALSE(IsSwapped()) << "the driver owns the pointer: the system settings are cleared";
    EXPECT_EQ(Kinds(), (std::vector<uint64_t>{CURSOR_CHANGE_CLEARED}));
    CCursorCohab* pCohab = MainGetCursorCohab();
    EXPECT_TRUE(pCohab->IsRunning());
    EXPECT_EQ(pCohab->Mode(), COHAB_MODE_CPL_ONLY);
    const std::vector<UmdCall> calls = DriverTypeCalls();
    ASSERT_EQ(calls.size(), 1u) << "of the plug-ins installed, the pointer plug-in applies the type";
    EXPECT_EQ(calls[0].ulSlot, static_cast<uint32_t>(UMD_POINTLANE));
    EXPECT_EQ(calls[0].Phase, UMD_PHASE_DIRECT);

    EXPECT_EQ(Set(MOUSE_SPEED_COHAB_RAWINPUT), QD_SUCCESS);
    EXPECT_EQ(pCohab->Mode(), COHAB_MODE_RAW_INPUT) << "the running monitor changes its mode";
    EXPECT_TRUE(Kinds().empty());

    SetType(MOUSE_SPEED_DRIVER);
    EXPECT_EQ(Set(MOUSE_SPEED_SYSTEM), QD_SUCCESS);
    EXPECT_TRUE(IsSwapped()) << "the user's own settings are back";
    EXPECT_EQ(Kinds(), (std::vector<uint64_t>{CURSOR_CHANGE_RESTORED}));
    EXPECT_FALSE(pCohab->IsRunning());
    EXPECT_EQ(MouseGetSettingFlags(At(mouse)) & (MSE_SETTING_SPEED | MSE_SETTING_ACCELERATION), 0u)
        << "no mouse keeps a speed of the driver's";
    EXPECT_EQ(m_pShare->dwDriverType, static_cast<uint32_t>(MOUSE_SPEED_SYSTEM));
}

TEST_F(DriverType, LeavingCohabitationForTheSystemGivesTheUserSettingsBack)
{
    for (uint32_t ulType : {MOUSE_SPEED_COHAB_INUSE, MOUSE_SPEED_COHAB_RAWINPUT}) {
        // The maker's mouse was in use: the settings are cleared.
        SetSwapped(TRUE);
        ASSERT_TRUE(WndClearCursorSettings(FALSE));
        ASSERT_FALSE(IsSwapped());
        SetType(ulType);
        EXPECT_EQ(Set(MOUSE_SPEED_SYSTEM), QD_SUCCESS);
        EXPECT_TRUE(IsSwapped()) << ulType;
        EXPECT_EQ(Kinds(), (std::vector<uint64_t>{CURSOR_CHANGE_RESTORED})) << ulType;
    }
    // Another mouse was in use: nothing to give back, nothing reported.
    SetType(MOUSE_SPEED_COHAB_RAWINPUT);
    EXPECT_EQ(Set(MOUSE_SPEED_SYSTEM), QD_SUCCESS);
    EXPECT_TRUE(Kinds().empty());
}

TEST_F(DriverType, TheDriverKeepsTheSettingsOfAnotherMouseForTheSystem)
{
    // Under cohabitation another mouse was in use: the system settings are
    // the user's own when the driver takes the pointer.
    SetSwapped(TRUE);
    SetType(MOUSE_SPEED_COHAB_RAWINPUT);
    ASSERT_FALSE(WndAreCursorSettingsCleared());
    EXPECT_EQ(Set(MOUSE_SPEED_DRIVER), QD_SUCCESS);
    EXPECT_FALSE(IsSwapped());
    EXPECT_EQ(Set(MOUSE_SPEED_SYSTEM), QD_SUCCESS);
    EXPECT_TRUE(IsSwapped()) << "the system scheme gives the user's settings back";
}

TEST_F(DriverType, AMouseStartAppliesTheStoredTypeAgain)
{
    // The process was restarted: the shared word holds the stored type, yet
    // nothing runs for it.
    SetType(MOUSE_SPEED_COHAB_INUSE);
    CCursorCohab* pCohab = MainGetCursorCohab();
    ASSERT_FALSE(pCohab->IsRunning());
    EXPECT_EQ(MouseApplyStoredDriverType(), QD_SUCCESS);
    EXPECT_TRUE(pCohab->IsRunning());
    EXPECT_EQ(pCohab->Mode(), COHAB_MODE_INUSE_EVENT);
    const std::vector<UmdCall> calls = DriverTypeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ulSlot, static_cast<uint32_t>(UMD_POINTLANE));

    ASSERT_TRUE(WndSetDriverType(MOUSE_SPEED_SYSTEM));
    EXPECT_EQ(MouseApplyStoredDriverType(), QD_SUCCESS);
    EXPECT_FALSE(pCohab->IsRunning());
    EXPECT_EQ(m_pShare->dwDriverType, static_cast<uint32_t>(MOUSE_SPEED_SYSTEM));
}

TEST_F(DriverType, TheConsoleTakesTheMonitorAwayAndBringsItBackInItsMode)
{
    CCursorCohab* pCohab = MainGetCursorCohab();
    ASSERT_EQ(Set(MOUSE_SPEED_COHAB_INUSE), QD_SUCCESS);
    ASSERT_TRUE(pCohab->IsRunning());

    MainOnConsoleDisconnectThread(nullptr);
    EXPECT_FALSE(pCohab->IsRunning()) << "nobody at the console moves a mouse";
    EXPECT_FALSE(pCohab->IsRawInputRegistered());
    MainOnConsoleConnectThread(nullptr);
    EXPECT_TRUE(pCohab->IsRunning());
    EXPECT_EQ(pCohab->Mode(), COHAB_MODE_INUSE_EVENT);

    // Without cohabitation in the stored type, the console brings nothing back.
    MainOnConsoleDisconnectThread(nullptr);
    ASSERT_TRUE(WndSetDriverType(MOUSE_SPEED_DRIVER));
    MainOnConsoleConnectThread(nullptr);
    EXPECT_FALSE(pCohab->IsRunning());
}

} // namespace
