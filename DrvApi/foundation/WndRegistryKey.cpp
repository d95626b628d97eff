#include "WndRegistryKey.h"

bool WndOpenRegKey(HKEY hRoot, const char* pszSubKey, REGSAM samDesired, RegistryKey* pKey)
{
    LONG lError = RegOpenKeyExA(hRoot, pszSubKey, 0, samDesired, pKey->Put());
    if (lError == ERROR_SUCCESS)
        return true;
    pKey->Release();
    SetLastError(static_cast<DWORD>(lError));
    return false;
}

bool WndCreateRegKey(HKEY hRoot, const char* pszSubKey, RegistryKey* pKey)
{
    LONG lError = RegCreateKeyExA(hRoot, pszSubKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                                  pKey->Put(), NULL);
    if (lError == ERROR_SUCCESS)
        return true;
    pKey->Release();
    SetLastError(static_cast<DWORD>(lError));
    return false;
}

bool WndReadRegDword(HKEY hKey, const char* pszValue, WndRegDword* pValue)
{
    WndRegDword value;
    DWORD cbData = sizeof(value.dwValue);
    LONG lError = RegQueryValueExA(hKey, pszValue, NULL, &value.dwType,
                                   reinterpret_cast<BYTE*>(&value.dwValue), &cbData);
    if (lError != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(lError));
        return false;
    }
    *pValue = value;
    return true;
}

bool WndWriteRegDword(HKEY hKey, const char* pszValue, DWORD dwValue)
{
    LONG lError = RegSetValueExA(hKey, pszValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                                 sizeof(dwValue));
    if (lError == ERROR_SUCCESS)
        return true;
    SetLastError(static_cast<DWORD>(lError));
    return false;
}
