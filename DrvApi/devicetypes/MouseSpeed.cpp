// The speed and acceleration steps of the mouse Pre handler: with the
// system scheme they read and set the system mouse settings, otherwise the
// plug-ins own the values and the remembered ones answer the reads.
#define QD_TRACE_SOURCE ".\\Mouse"

#include <array>

#include "DrvApi.h"
#include "Mouse.h"
#include "Trace.h"

namespace {

// Our speed scale, indexed by half the system speed.
constexpr std::array<uint32_t, 11> kSpeedScale = {9, 12, 18, 25, 35, 50, 71, 100, 119, 141, 168};
constexpr int kSystemSpeedMax = 20;
constexpr int kSystemSpeedDefault = 10;
// From this OS code on the system has a single acceleration switch.
constexpr uint32_t kOsCodeSingleAcceleration = 8;
// A second threshold of at least this reads as level 2, below as level 3.
constexpr int kLevelTwoThreshold = 10;
constexpr uint32_t kAccelerationLevels = 4;

constexpr int kTriples[kAccelerationLevels][3] = {{0, 0, 0}, {7, 0, 1}, {4, 12, 2}, {4, 6, 2}};

MOUSE_SPEED_SCHEME CurrentScheme()
{
    return static_cast<MOUSE_SPEED_SCHEME>(
        InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&g_pMainShare->dwDriverType), 0, 0));
}

bool IsDriverScheme(MOUSE_SPEED_SCHEME scheme)
{
    return scheme >= MOUSE_SPEED_DRIVER && scheme <= MOUSE_SPEED_COHAB_RAWINPUT;
}

} // namespace

uint32_t MouseSpeedToSystem(uint32_t ulSpeed)
{
    // Wide arithmetic: the largest speed times 10 times 70 fits in 64 bits.
    uint64_t v = static_cast<uint64_t>(ulSpeed) * 10;
    uint32_t s = 0;
    while (s < kSystemSpeedMax && v > 100) {
        v = s < 14 ? (v * 70 + 35) / 99 : (v * 37 + 19) / 44;
        s += 2;
    }
    return s == 0 ? 1 : s;
}

uint32_t MouseSystemToSpeed(int iSystemSpeed)
{
    if (iSystemSpeed < 1)
        iSystemSpeed = kSystemSpeedDefault;
    if (iSystemSpeed > kSystemSpeedMax)
        iSystemSpeed = kSystemSpeedMax;
    return kSpeedScale[static_cast<size_t>(iSystemSpeed / 2)];
}

BOOL MouseLevelToSystemTriple(uint32_t ulLevel, uint32_t dwOsVersion, int aiTriple[3])
{
    if (dwOsVersion >= kOsCodeSingleAcceleration) {
        aiTriple[0] = 0;
        aiTriple[1] = 0;
        aiTriple[2] = ulLevel == 0 ? 0 : 1;
        return TRUE;
    }
    if (ulLevel >= kAccelerationLevels)
        return FALSE;
    for (int i = 0; i < 3; ++i)
        aiTriple[i] = kTriples[ulLevel][i];
    return TRUE;
}

BOOL MouseSystemTripleToLevel(const int aiTriple[3], uint32_t dwOsVersion, uint32_t* pulLevel)
{
    const int acceleration = aiTriple[2];
    if (dwOsVersion >= kOsCodeSingleAcceleration) {
        *pulLevel = acceleration != 0 ? 1 : 0;
        return TRUE;
    }
    switch (acceleration) {
    case 0:
        *pulLevel = 0;
        return TRUE;
    case 1:
        *pulLevel = 1;
        return TRUE;
    case 2:
        *pulLevel = aiTriple[1] >= kLevelTwoThreshold ? 2 : 3;
        return TRUE;
    default:
        return FALSE;
    }
}

QD_STATUS MouseSetSpeed(tDevice*, QD_MOUSE_SPEED_PARAM* pRecord, uint32_t*)
{
    if (CurrentScheme() != MOUSE_SPEED_SYSTEM)
        return QD_MORE_PROCESSING_REQUIRED;
    if (pRecord->ulSpeedX != pRecord->ulSpeedY)
        return QD_INVALID_PARAMETER;
    const uint32_t s = MouseSpeedToSystem(pRecord->ulSpeedX);
    // Windows takes the new speed from pvParam.
    if (!QD_ASSERT(SystemParametersInfoA(
            SPI_SETMOUSESPEED, 0, reinterpret_cast<PVOID>(static_cast<UINT_PTR>(s)), SPIF_UPDATEINIFILE)))
        return QD_SYSTEM_ERROR;
    return QD_SUCCESS;
}

QD_STATUS MouseGetSpeed(tDevice* pDevice, QD_MOUSE_SPEED_PARAM* pRecord, uint32_t* pulSize)
{
    if (CurrentScheme() != MOUSE_SPEED_SYSTEM) {
        if (!(MouseGetSettingFlags(pDevice) & MSE_SETTING_SPEED))
            return QD_MORE_PROCESSING_REQUIRED;
        pRecord->ulSpeedX = pDevice->mse.ulSpeedX;
        pRecord->ulSpeedY = pDevice->mse.ulSpeedY;
        *pulSize = sizeof(QD_MOUSE_SPEED_PARAM);
        return QD_SUCCESS;
    }
    int speed = 0;
    if (!SystemParametersInfoA(SPI_GETMOUSESPEED, 0, &speed, 0))
        return QD_SYSTEM_ERROR;
    pRecord->ulSpeedX = pRecord->ulSpeedY = MouseSystemToSpeed(speed);
    *pulSize = sizeof(QD_MOUSE_SPEED_PARAM);
    return QD_SUCCESS;
}

QD_STATUS MouseSetAcceleration(tDevice*, QD_VALUE_PARAM* pRecord, uint32_t*)
{
    const MOUSE_SPEED_SCHEME scheme = CurrentScheme();
    if (IsDriverScheme(scheme))
        return QD_MORE_PROCESSING_REQUIRED;
    if (scheme != MOUSE_SPEED_SYSTEM) {
        QD_TRACE_ERROR("MouseSetAcceleration - Unknown mouse speed scheme: %d\n", static_cast<int>(scheme));
        QD_ASSERT(FALSE);
        return QD_INTERNAL_ERROR;
    }
    int triple[3] = {};
    if (!MouseLevelToSystemTriple(pRecord->ulValue, g_pGbl->dwOsVersion, triple))
        return QD_INVALID_PARAMETER;
    if (!QD_ASSERT(SystemParametersInfoA(SPI_SETMOUSE, 0, triple, SPIF_UPDATEINIFILE)))
        return QD_SYSTEM_ERROR;
    return QD_SUCCESS;
}

QD_STATUS MouseGetAcceleration(tDevice* pDevice, QD_VALUE_PARAM* pRecord, uint32_t* pulSize)
{
    const MOUSE_SPEED_SCHEME scheme = CurrentScheme();
    if (IsDriverScheme(scheme)) {
        if (!(MouseGetSettingFlags(pDevice) & MSE_SETTING_ACCELERATION))
            return QD_MORE_PROCESSING_REQUIRED;
        pRecord->ulValue = pDevice->mse.ulAcceleration;
        *pulSize = sizeof(QD_VALUE_PARAM);
        return QD_SUCCESS;
    }
    if (!QD_ASSERT(scheme == MOUSE_SPEED_SYSTEM))
        return QD_INTERNAL_ERROR;
    int triple[3] = {};
    if (!QD_ASSERT(SystemParametersInfoA(SPI_GETMOUSE, 0, triple, 0)))
        return QD_SYSTEM_ERROR;
    uint32_t level = 0;
    if (!MouseSystemTripleToLevel(triple, g_pGbl->dwOsVersion, &level))
        return QD_SYSTEM_ERROR;
    pRecord->ulValue = level;
    *pulSize = sizeof(QD_VALUE_PARAM);
    return QD_SUCCESS;
}

QD_STATUS MouseGetDriverType(QD_MOUSE_DRIVER_TYPE_PARAM* pRecord, uint32_t* pulSize)
{
    *pulSize = sizeof(QD_MOUSE_DRIVER_TYPE_PARAM);
    pRecord->ulDriverType = CurrentScheme();
    return QD_SUCCESS;
}

uint32_t MouseClearQuelSpeedCallback(tDevice* pDevice, uint32_t, void*)
{
    if (!QD_ASSERT(DllIsMainProcess()))
        return 1;
    if (pDevice && pDevice->DeviceType == QD_DEVICETYPE_MOUSE)
        MouseClearSettingFlags(pDevice, MSE_SETTING_SPEED | MSE_SETTING_ACCELERATION);
    return 1;
}
