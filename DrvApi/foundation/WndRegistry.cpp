#define QD_TRACE_SOURCE ".\\WndMgr"

#include "WndRegistry.h"

#include "Trace.h"
#include "WndRegistryKey.h"

namespace {

constexpr char kDriverTypeValue[] = "DriverType";
constexpr char kFLockModeValue[] = "FMode";
constexpr ULONG kFLockOn = 1;
constexpr ULONG kFLockOff = 0;

// The hives that per-user settings are read from, in the order they are tried.
const HKEY kReadRoots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};

// Reads one value of the library's key under one hive.
bool ReadZarnDword(HKEY hRoot, const char* pszValue, WndRegDword* pValue)
{
    RegistryKey key;
    if (!WndOpenRegKey(hRoot, kWndZarnKeyPath, KEY_QUERY_VALUE, &key))
        return false;
    return WndReadRegDword(key.Get(), pszValue, pValue);
}

} // namespace

BOOL WndGetDriverType(DWORD* pDriverType, BOOL* pbFirstTimeQuantrel)
{
    DWORD dwDriverType = 0;
    // Set as soon as one hive lacks the value, so it tells whether the
    // per-user hive, tried first, holds it.
    BOOL bMissing = FALSE;
    for (HKEY hRoot : kReadRoots) {
        WndRegDword value;
        if (ReadZarnDword(hRoot, kDriverTypeValue, &value)) {
            // A value of another type still counts, with its first four bytes.
            const DWORD dwDataType = value.dwType;
            QD_ASSERT(dwDataType == REG_DWORD);
            dwDriverType = value.dwValue;
            break;
        }
        bMissing = TRUE;
    }
    QD_TRACE(TRACE_MAIN, "DriverType %u (missing under HKCU: %d).\n", static_cast<unsigned>(dwDriverType),
             bMissing);

    if (pDriverType)
        *pDriverType = dwDriverType;
    if (pbFirstTimeQuantrel) {
        *pbFirstTimeQuantrel = bMissing;
        if (bMissing)
            WndSetDriverType(static_cast<LONG>(dwDriverType));
    }
    return TRUE;
}

BOOL WndSetDriverType(LONG lDriverType)
{
    if (!QD_ASSERT(lDriverType >= 0 && lDriverType <= kWndMaxStoredDriverType))
        return FALSE;
    RegistryKey key;
    if (!QD_ASSERT(WndCreateRegKey(HKEY_CURRENT_USER, kWndZarnKeyPath, &key)))
        return FALSE;
    BOOL bStatus = WndWriteRegDword(key.Get(), kDriverTypeValue, static_cast<DWORD>(lDriverType));
    QD_ASSERT(bStatus);
    QD_TRACE(TRACE_MAIN, "DriverType set to %ld: %d.\n", static_cast<long>(lDriverType), bStatus);
    return bStatus;
}

ULONG WndLoadFLockState()
{
    for (HKEY hRoot : kReadRoots) {
        RegistryKey key;
        if (!WndOpenRegKey(hRoot, kWndZarnKeyPath, KEY_QUERY_VALUE, &key)) {
            QD_TRACE(TRACE_MAIN, "WndLoadFLockState - Branch Not Found.\n");
            continue;
        }
        WndRegDword value;
        if (!WndReadRegDword(key.Get(), kFLockModeValue, &value)) {
            QD_TRACE(TRACE_MAIN, "WndLoadFLockState - KEY Not Found.\n");
            continue;
        }
        // The first hive that holds the value decides; a value of another
        // type leaves the default.
        if (!QD_ASSERT(value.dwType == REG_DWORD))
            return kFLockOn;
        return value.dwValue != 0 ? kFLockOn : kFLockOff;
    }
    return kFLockOn;
}

void WndSaveFLockState(ULONG ulFLockState)
{
    RegistryKey key;
    if (!QD_ASSERT(WndCreateRegKey(HKEY_CURRENT_USER, kWndZarnKeyPath, &key)))
        return;
    QD_ASSERT(WndWriteRegDword(key.Get(), kFLockModeValue, ulFLockState));
}
