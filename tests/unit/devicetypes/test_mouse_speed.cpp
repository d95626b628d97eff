// The mouse speed scheme: our speed scale against the system speeds, the
// acceleration levels against the system triples, and the steps that read
// and set the system settings under MOUSE_SPEED_SYSTEM.
//
// The program reroutes its own import of SystemParametersInfoA, so that a
// new pointer speed passed the Windows way reaches a Wine that reads it from
// the other argument. The product makes its calls unchanged.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>

#include "../foundation/test_import_route.h"
#include "DrvApi.h"
#include "Mouse.h"

namespace {

// Our scale and the system speed each value stands for, from the scale's
// definition: system speed 2k for entry k, and 1 for the first.
struct ScalePoint
{
    uint32_t ulSpeed;
    uint32_t ulSystem;
};
constexpr ScalePoint kScale[] = {{9, 1},   {12, 2},   {18, 4},   {25, 6},   {35, 8},  {50, 10},
                                 {71, 12}, {100, 14}, {119, 16}, {141, 18}, {168, 20}};

class MouseSpeed : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_spiRoute.IsRouted());
        ASSERT_TRUE(SystemParametersInfoA(SPI_GETMOUSESPEED, 0, &m_iSavedSpeed, 0));
        ASSERT_TRUE(SystemParametersInfoA(SPI_GETMOUSE, 0, m_aiSavedTriple, 0));

        m_pShare = std::make_unique<tMainShare>();
        std::memset(m_pShare.get(), 0, sizeof(tMainShare));
        m_pDevice = std::make_unique<tDevice>();
        std::memset(m_pDevice.get(), 0, sizeof(tDevice));
        m_pDevice->DeviceType = QD_DEVICETYPE_MOUSE;
        std::memset(&m_gbl, 0, sizeof(m_gbl));
        m_gbl.ulProcessType = PROCESS_MAIN;
        m_gbl.dwOsVersion = 7;
        g_pGbl = &m_gbl;
        g_pMainShare = m_pShare.get();
        MouseInit(m_pDevice.get());
    }
    void TearDown() override
    {
        g_uiFailingAction = 0;
        SystemParametersInfoA(SPI_SETMOUSESPEED, 0,
                              reinterpret_cast<PVOID>(static_cast<INT_PTR>(m_iSavedSpeed)), 0);
        SystemParametersInfoA(SPI_SETMOUSE, 0, m_aiSavedTriple, 0);
        g_pMainShare = nullptr;
        g_pGbl = nullptr;
    }

    static int SystemSpeed()
    {
        int speed = 0;
        SystemParametersInfoA(SPI_GETMOUSESPEED, 0, &speed, 0);
        return speed;
    }

    tDevice* Mouse() { return m_pDevice.get(); }
    void SetScheme(MOUSE_SPEED_SCHEME scheme) { m_pShare->dwDriverType = scheme; }
    tGbl m_gbl{};

  private:
    SpiRoute m_spiRoute;
    int m_iSavedSpeed = 0;
    int m_aiSavedTriple[3] = {};
    std::unique_ptr<tMainShare> m_pShare;
    std::unique_ptr<tDevice> m_pDevice;
};

TEST(MouseSpeedScale, EveryScaleValueSetsTheSystemSpeedItReadsBackFrom)
{
    for (const ScalePoint& p : kScale) {
        EXPECT_EQ(MouseSpeedToSystem(p.ulSpeed), p.ulSystem) << p.ulSpeed;
        EXPECT_EQ(MouseSystemToSpeed(static_cast<int>(p.ulSystem)), p.ulSpeed) << p.ulSystem;
    }
    // Ends of the scale, and speeds too large for 32-bit arithmetic.
    EXPECT_EQ(MouseSpeedToSystem(0), 1u);
    EXPECT_EQ(MouseSpeedToSystem(10), 1u);
    for (uint32_t huge : {1000u, 300000000u, 0xFFFFFFFFu})
        EXPECT_EQ(MouseSpeedToSystem(huge), 20u) << huge;
    // Out-of-range system speeds: below 1 counts as 10, above 20 as 20.
    EXPECT_EQ(MouseSystemToSpeed(0), 50u);
    EXPECT_EQ(MouseSystemToSpeed(-4), 50u);
    EXPECT_EQ(MouseSystemToSpeed(7), 25u);
    EXPECT_EQ(MouseSystemToSpeed(25), 168u);
}

TEST(MouseSpeedScale, AccelerationLevelsAndSystemTriples)
{
    struct Case
    {
        uint32_t ulLevel;
        uint32_t dwOs;
        int triple[3];
        uint32_t ulReadBack;
    };
    const Case cases[] = {
        {0, 7, {0, 0, 0}, 0}, {1, 7, {7, 0, 1}, 1}, {2, 7, {4, 12, 2}, 2},
        {3, 7, {4, 6, 2}, 3}, {0, 9, {0, 0, 0}, 0}, {1, 9, {0, 0, 1}, 1},
        {2, 9, {0, 0, 1}, 1}, {3, 9, {0, 0, 1}, 1}, {7, 9, {0, 0, 1}, 1},
    };
    for (const Case& c : cases) {
        int triple[3] = {-1, -1, -1};
        ASSERT_TRUE(MouseLevelToSystemTriple(c.ulLevel, c.dwOs, triple)) << c.ulLevel << " os " << c.dwOs;
        EXPECT_EQ(std::memcmp(triple, c.triple, sizeof(triple)), 0) << c.ulLevel << " os " << c.dwOs;
        uint32_t level = 99;
        ASSERT_TRUE(MouseSystemTripleToLevel(triple, c.dwOs, &level));
        EXPECT_EQ(level, c.ulReadBack) << c.ulLevel << " os " << c.dwOs;
    }
    int untouched[3] = {-1, -1, -1};
    EXPECT_FALSE(MouseLevelToSystemTriple(4, 7, untouched));
    EXPECT_EQ(untouched[0], -1);
    const int unknown[3] = {0, 0, 5};
    uint32_t level = 0;
    EXPECT_FALSE(MouseSystemTripleToLevel(unknown, 7, &level));
}

TEST_F(MouseSpeed, SystemSchemeSetsAndReadsTheSystemSpeed)
{
    for (const ScalePoint& p : kScale) {
        QD_MOUSE_SPEED_PARAM set = {12, p.ulSpeed, p.ulSpeed};
        uint32_t size = sizeof(set);
        ASSERT_EQ(MouseSetSpeed(Mouse(), &set, &size), QD_SUCCESS);
        EXPECT_EQ(SystemSpeed(), static_cast<int>(p.ulSystem)) << p.ulSpeed;
        QD_MOUSE_SPEED_PARAM get = {12, 0, 0};
        ASSERT_EQ(MouseGetSpeed(Mouse(), &get, &size), QD_SUCCESS);
        EXPECT_EQ(get.ulSpeedX, p.ulSpeed);
        EXPECT_EQ(get.ulSpeedY, p.ulSpeed);
    }

    const int before = SystemSpeed();
    QD_MOUSE_SPEED_PARAM unequal = {12, 50, 51};
    uint32_t size = sizeof(unequal);
    EXPECT_EQ(MouseSetSpeed(Mouse(), &unequal, &size), QD_INVALID_PARAMETER);
    EXPECT_EQ(SystemSpeed(), before);

    g_uiFailingAction = SPI_SETMOUSESPEED;
    QD_MOUSE_SPEED_PARAM refused = {12, 50, 50};
    EXPECT_EQ(MouseSetSpeed(Mouse(), &refused, &size), QD_SYSTEM_ERROR);
    g_uiFailingAction = SPI_GETMOUSESPEED;
    EXPECT_EQ(MouseGetSpeed(Mouse(), &refused, &size), QD_SYSTEM_ERROR);
}

TEST_F(MouseSpeed, SystemSchemeSetsAndReadsTheAcceleration)
{
    for (uint32_t os : {7u, 9u}) {
        m_gbl.dwOsVersion = os;
        for (uint32_t level = 0; level < 4; ++level) {
            QD_VALUE_PARAM set = {8, level};
            uint32_t size = sizeof(set);
            ASSERT_EQ(MouseSetAcceleration(Mouse(), &set, &size), QD_SUCCESS);
            QD_VALUE_PARAM get = {8, 99};
            ASSERT_EQ(MouseGetAcceleration(Mouse(), &get, &size), QD_SUCCESS);
            EXPECT_EQ(get.ulValue, os >= 8 && level > 0 ? 1u : level) << "os " << os << " level " << level;
        }
    }
    m_gbl.dwOsVersion = 7;
    QD_VALUE_PARAM bad = {8, 4};
    uint32_t size = sizeof(bad);
    EXPECT_EQ(MouseSetAcceleration(Mouse(), &bad, &size), QD_INVALID_PARAMETER);
}

TEST_F(MouseSpeed, DriverSchemesLeaveTheSystemAlone)
{
    const int before = SystemSpeed();
    QD_MOUSE_SPEED_PARAM speed = {12, 168, 9};
    QD_VALUE_PARAM level = {8, 3};
    uint32_t size = 0;
    for (MOUSE_SPEED_SCHEME scheme :
         {MOUSE_SPEED_DRIVER, MOUSE_SPEED_COHAB_INUSE, MOUSE_SPEED_COHAB_RAWINPUT}) {
        SetScheme(scheme);
        EXPECT_EQ(MouseSetSpeed(Mouse(), &speed, &size), QD_MORE_PROCESSING_REQUIRED);
        EXPECT_EQ(MouseGetSpeed(Mouse(), &speed, &size), QD_MORE_PROCESSING_REQUIRED);
        EXPECT_EQ(MouseSetAcceleration(Mouse(), &level, &size), QD_MORE_PROCESSING_REQUIRED);
        EXPECT_EQ(MouseGetAcceleration(Mouse(), &level, &size), QD_MORE_PROCESSING_REQUIRED);
    }
    EXPECT_EQ(SystemSpeed(), before);

    // A remembered acceleration answers the read.
    Mouse()->mse.ulAcceleration = 2;
    MouseSetSettingFlags(Mouse(), MSE_SETTING_ACCELERATION);
    QD_VALUE_PARAM get = {8, 0};
    EXPECT_EQ(MouseGetAcceleration(Mouse(), &get, &size), QD_SUCCESS);
    EXPECT_EQ(get.ulValue, 2u);
    EXPECT_EQ(size, 8u);

    // A type that is no scheme is refused.
    SetScheme(MOUSE_CPL_FORGET);
    EXPECT_EQ(MouseSetAcceleration(Mouse(), &level, &size), QD_INTERNAL_ERROR);
    EXPECT_EQ(MouseGetAcceleration(Mouse(), &level, &size), QD_INTERNAL_ERROR);

    QD_MOUSE_DRIVER_TYPE_PARAM type = {};
    EXPECT_EQ(MouseGetDriverType(&type, &size), QD_SUCCESS);
    EXPECT_EQ(type.ulDriverType, static_cast<uint32_t>(MOUSE_CPL_FORGET));
    EXPECT_EQ(size, 12u);
}

} // namespace
