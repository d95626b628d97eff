// The cursor-settings store: snapshots of the seven settings in the registry,
// and the clear and restore of the system settings around them.
#define QD_TRACE_SOURCE ".\\WndMgr"

#include "WndCursorSettings.h"

#include "Trace.h"
#include "WndCursorValues.h"
#include "WndRegistryKey.h"

namespace {

constexpr DWORD kSettingsCleared = 1;
constexpr DWORD kSettingsRestored = 0;

// Saves the user's current settings into the main key. Nothing is saved when
// they cannot be read, so a snapshot never holds values the system did not give.
bool SaveUserSettings(HKEY hKey)
{
    tCursorSettings current = {};
    if (!WndGetCurrentCursorSettings(&current)) {
        QD_TRACE_ERROR("Could not read the current cursor settings; nothing is cleared.\n");
        return false;
    }
    if (!WndSaveCursorSettings(&hKey, &current)) {
        QD_TRACE_ERROR("Could not save the current cursor settings; nothing is cleared.\n");
        return false;
    }
    return true;
}

bool ClearSystemSettings(HKEY hKey)
{
    bool bSpeed = WndClearMouseSpeedAndAccel();
    bool bButtons = WndClearMouseButtonsSwitch();
    bool bFlag = WndWriteRegDword(hKey, kWndMouseSettingsCleared, kSettingsCleared);
    if (!bFlag)
        QD_TRACE_ERROR("RegSetValueEx( QD_REG_MOUSE_SETTINGS_CLEARED ) failed. Reason:%d\n",
                       static_cast<int>(GetLastError()));
    return bSpeed && bButtons && bFlag;
}

} // namespace

BOOL WndClearCursorSettings(BOOL bForceAndDontSave)
{
    RegistryKey key;
    if (!WndCreateRegKey(HKEY_CURRENT_USER, kWndZarnKeyPath, &key)) {
        QD_TRACE_ERROR("RegCreateKeyEx( QD_REG_ZARN_PATH ) failed. Reason:%d\n",
                       static_cast<int>(GetLastError()));
        return FALSE;
    }
    HKEY hKey = key.Get();
    if (bForceAndDontSave)
        return ClearSystemSettings(hKey);
    // Already cleared: the saved settings are the user's and must stay.
    if (WndIsMouseSettingsCleared(&hKey)) {
        QD_TRACE(TRACE_MAIN, "Cursor settings are already cleared.\n");
        return TRUE;
    }
    if (!SaveUserSettings(hKey))
        return FALSE;
    return ClearSystemSettings(hKey);
}

BOOL WndRestoreCursorSettings(BOOL bForce, BOOL bToLastMCPLSnapshot)
{
    const char* pszKey = bToLastMCPLSnapshot ? kWndMouseCplKeyPath : kWndZarnKeyPath;
    RegistryKey key;
    if (!WndOpenRegKey(HKEY_CURRENT_USER, pszKey, KEY_ALL_ACCESS, &key)) {
        QD_TRACE(TRACE_MAIN, "Key '%s' cannot be opened (%d).\n", pszKey, static_cast<int>(GetLastError()));
        return FALSE;
    }
    HKEY hKey = key.Get();
    if (!bForce && !WndIsMouseSettingsCleared(&hKey))
        return TRUE;

    bool bSpeed = WndRestoreMouseSpeedAndAccel(&hKey);
    bool bButtons = WndRestoreMouseButtonsSwitch(&hKey);
    bool bFlag = QD_ASSERT(WndWriteRegDword(hKey, kWndMouseSettingsCleared, kSettingsRestored));
    QD_TRACE(TRACE_MAIN, "Restored from '%s': speed %d, buttons %d, flag %d.\n", pszKey, bSpeed, bButtons,
             bFlag);
    return bSpeed && bButtons && bFlag;
}

BOOL WndAreCursorSettingsCleared()
{
    RegistryKey key;
    if (!WndCreateRegKey(HKEY_CURRENT_USER, kWndZarnKeyPath, &key))
        return FALSE;
    HKEY hKey = key.Get();
    return WndIsMouseSettingsCleared(&hKey);
}

BOOL WndGetCursorSettingsVariation(tCursorSettings* pDiff)
{
    tCursorSettings current = {};
    bool bCurrent = WndGetCurrentCursorSettings(&current);

    RegistryKey key;
    if (!QD_ASSERT(WndOpenRegKey(HKEY_CURRENT_USER, kWndMouseCplKeyPath, KEY_QUERY_VALUE, &key)))
        return FALSE;
    HKEY hKey = key.Get();
    tCursorSettings snapshot = {};
    if (!QD_ASSERT(WndRetrieveCursorSettings(&hKey, &snapshot)))
        return FALSE;
    bool bDiff = WndDiffCursorSettings(&current, &snapshot, pDiff);
    return bCurrent && bDiff;
}

BOOL WndGetCurrentCursorSettings(tCursorSettings* pSettings)
{
    if (!QD_ASSERT(pSettings != NULL))
        return FALSE;

    int iSensitivity = 0;
    bool bSpeed = QD_ASSERT(SystemParametersInfoA(SPI_GETMOUSESPEED, 0, &iSensitivity, 0));
    int acceleration[3] = {};
    bool bAcceleration = QD_ASSERT(SystemParametersInfoA(SPI_GETMOUSE, 0, acceleration, 0));
    UINT uiLines = 0;
    bool bLines = QD_ASSERT(SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &uiLines, 0));

    pSettings->Sensitivity = iSensitivity;
    pSettings->Threshold1 = acceleration[0];
    pSettings->Threshold2 = acceleration[1];
    pSettings->Speed = acceleration[2];
    pSettings->ButtonSwap = GetSystemMetrics(SM_SWAPBUTTON);
    pSettings->VertScroll = static_cast<int32_t>(uiLines);
    pSettings->HorizScroll = kWndReportedHorizScroll;
    return bSpeed && bAcceleration && bLines;
}

BOOL WndSaveCursorSettings(HKEY* phKey, const tCursorSettings* pSettings)
{
    if (!QD_ASSERT(phKey != NULL && *phKey != NULL && pSettings != NULL))
        return FALSE;
    bool bStatus = true;
    for (const tWndCursorValue& value : kWndCursorValues) {
        DWORD dwValue = static_cast<DWORD>(pSettings->*value.pField);
        if (!WndWriteRegDword(*phKey, value.pszName, dwValue)) {
            QD_TRACE_ERROR("Writing '%s' failed. Reason:%d\n", value.pszName,
                           static_cast<int>(GetLastError()));
            bStatus = false;
        }
    }
    return bStatus;
}

BOOL WndRetrieveCursorSettings(HKEY* phKey, tCursorSettings* pSettings)
{
    if (!QD_ASSERT(phKey != NULL && *phKey != NULL && pSettings != NULL))
        return FALSE;
    bool bStatus = true;
    for (const tWndCursorValue& value : kWndCursorValues) {
        WndRegDword saved;
        if (!WndReadRegDword(*phKey, value.pszName, &saved)) {
            QD_TRACE_ERROR("Reading '%s' failed. Reason:%d\n", value.pszName,
                           static_cast<int>(GetLastError()));
            bStatus = false;
            continue;
        }
        pSettings->*value.pField = static_cast<int32_t>(saved.dwValue);
    }
    return bStatus;
}

BOOL WndDiffCursorSettings(const tCursorSettings* pCurrent, const tCursorSettings* pSnapshot,
                           tCursorSettings* pDiff)
{
    if (pCurrent == NULL || pSnapshot == NULL || pDiff == NULL)
        return FALSE;
    bool bCurrentSwapped = pCurrent->ButtonSwap != 0;
    bool bSnapshotSwapped = pSnapshot->ButtonSwap != 0;
    pDiff->ButtonSwap = bCurrentSwapped != bSnapshotSwapped ? 1 : 0;
    // Differences wrap as 32-bit values, as the event record carries them.
    auto difference = [](int32_t current, int32_t snapshot) {
        return static_cast<int32_t>(static_cast<uint32_t>(current) - static_cast<uint32_t>(snapshot));
    };
    pDiff->Sensitivity = difference(pCurrent->Sensitivity, pSnapshot->Sensitivity);
    pDiff->VertScroll = difference(pCurrent->VertScroll, pSnapshot->VertScroll);
    pDiff->HorizScroll = difference(pCurrent->HorizScroll, pSnapshot->HorizScroll);
    pDiff->Speed = difference(pCurrent->Speed, pSnapshot->Speed);
    return TRUE;
}

BOOL WndIsMouseSettingsCleared(HKEY* phKey)
{
    if (!QD_ASSERT(phKey != NULL && *phKey != NULL))
        return FALSE;
    WndRegDword cleared;
    if (!WndReadRegDword(*phKey, kWndMouseSettingsCleared, &cleared))
        return FALSE;
    return cleared.dwValue != 0;
}
