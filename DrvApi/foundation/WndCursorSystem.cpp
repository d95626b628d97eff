// Single cursor settings: each is cleared to its neutral value or restored
// from a saved snapshot in an open registry key.
#define QD_TRACE_SOURCE ".\\WndMgr"

#include "WndCursorSettings.h"

#include "Trace.h"
#include "WndCursorValues.h"
#include "WndRegistryKey.h"

namespace {

// Every change is written to the user profile, and broadcast by no one.
constexpr UINT kSaveToProfile = SPIF_UPDATEINIFILE;

// Acceleration as SPI_GETMOUSE and SPI_SETMOUSE see it: two thresholds and a level.
using tAcceleration = int[3];

bool SetMouseSpeed(int iSpeed)
{
    // The speed travels in the pointer argument itself.
    return SystemParametersInfoA(SPI_SETMOUSESPEED, 0, reinterpret_cast<PVOID>(static_cast<INT_PTR>(iSpeed)),
                                 kSaveToProfile);
}

bool SetMouseAcceleration(int iThreshold1, int iThreshold2, int iSpeed)
{
    tAcceleration acceleration = {iThreshold1, iThreshold2, iSpeed};
    return SystemParametersInfoA(SPI_SETMOUSE, 0, acceleration, kSaveToProfile);
}

bool SetUintSetting(UINT uiAction, UINT uiValue)
{
    return SystemParametersInfoA(uiAction, uiValue, NULL, kSaveToProfile);
}

// The key of an operation that takes an open key by address.
HKEY KeyOf(HKEY* phKey)
{
    return phKey != NULL ? *phKey : NULL;
}

// Reads a saved value; a missing value is reported.
bool ReadSaved(HKEY hKey, const char* pszValue, WndRegDword* pValue)
{
    bool bRead = hKey != NULL && WndReadRegDword(hKey, pszValue, pValue);
    if (!bRead)
        QD_TRACE_ERROR("Saved cursor value '%s' not found.\n", pszValue);
    return bRead;
}

// Reads a saved value that must be a REG_DWORD; a missing or mistyped value is reported.
bool ReadSavedDword(HKEY hKey, const char* pszValue, DWORD* pdwValue)
{
    WndRegDword value;
    if (!ReadSaved(hKey, pszValue, &value) || !QD_ASSERT(value.dwType == REG_DWORD))
        return false;
    *pdwValue = value.dwValue;
    return true;
}

} // namespace

BOOL WndClearMouseSpeedAndAccel()
{
    bool bSpeed = SetMouseSpeed(kWndNeutralMouseSpeed);
    bool bAcceleration = SetMouseAcceleration(0, 0, 0);
    QD_ASSERT(bSpeed);
    QD_ASSERT(bAcceleration);
    return bSpeed && bAcceleration;
}

BOOL WndClearMouseButtonsSwitch()
{
    return QD_ASSERT(SetUintSetting(SPI_SETMOUSEBUTTONSWAP, FALSE));
}

BOOL WndClearVerticalScrolling()
{
    return QD_ASSERT(SetUintSetting(SPI_SETWHEELSCROLLLINES, kWndNeutralWheelLines));
}

BOOL WndClearHorizontalScrolling()
{
    // Systems without horizontal wheel settings refuse the call; the neutral
    // value is then what they use anyway.
    SetUintSetting(SPI_SETWHEELSCROLLCHARS, kWndNeutralWheelChars);
    return TRUE;
}

BOOL WndRestoreMouseSpeedAndAccel(HKEY* phKey)
{
    HKEY hKey = KeyOf(phKey);
    DWORD dwSensitivity = 0;
    bool bSpeed = ReadSavedDword(hKey, kWndSensitivityValue, &dwSensitivity)
                  && QD_ASSERT(SetMouseSpeed(static_cast<int>(dwSensitivity)));

    WndRegDword threshold1;
    WndRegDword threshold2;
    WndRegDword speed;
    bool bAccelerationSaved = ReadSaved(hKey, kWndThreshold1Value, &threshold1)
                              && ReadSaved(hKey, kWndThreshold2Value, &threshold2)
                              && ReadSaved(hKey, kWndSpeedValue, &speed);
    if (!bAccelerationSaved)
        return bSpeed;
    bool bAcceleration =
        SetMouseAcceleration(static_cast<int>(threshold1.dwValue), static_cast<int>(threshold2.dwValue),
                             static_cast<int>(speed.dwValue));
    QD_ASSERT(bAcceleration);
    return bSpeed && bAcceleration;
}

BOOL WndRestoreMouseButtonsSwitch(HKEY* phKey)
{
    DWORD dwSwap = 0;
    if (!ReadSavedDword(KeyOf(phKey), kWndButtonSwapValue, &dwSwap))
        return FALSE;
    return QD_ASSERT(SetUintSetting(SPI_SETMOUSEBUTTONSWAP, dwSwap != 0 ? TRUE : FALSE));
}

BOOL WndRestoreVerticalScrolling(HKEY* phKey)
{
    DWORD dwLines = 0;
    if (!ReadSavedDword(KeyOf(phKey), kWndVertScrollValue, &dwLines))
        return FALSE;
    return QD_ASSERT(SetUintSetting(SPI_SETWHEELSCROLLLINES, dwLines));
}

BOOL WndRestoreHorizontalScrolling(HKEY* phKey)
{
    DWORD dwChars = 0;
    if (!ReadSavedDword(KeyOf(phKey), kWndHorizScrollValue, &dwChars))
        return FALSE;
    // As when clearing, a system without the setting has nothing to restore.
    SetUintSetting(SPI_SETWHEELSCROLLCHARS, dwChars);
    return TRUE;
}
