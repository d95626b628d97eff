#define QD_TRACE_SOURCE ".\\DrvApi"

#include "DrvApiConfig.h"

#include <sddl.h>

#include <cstring>

#include "DrvApi.h"
#include "Guards.h"
#include "Trace.h"
#include "WndRegistryKey.h"

namespace {

char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// One row of the version table: major.minor and the code, or a rule.
DWORD OsCodeOfVersion4(DWORD dwMinor, DWORD dwPlatformId, const char* pszServicePack)
{
    switch (dwMinor) {
    case 0:
        if (dwPlatformId == VER_PLATFORM_WIN32_NT)
            return 6;
        return std::strcmp(pszServicePack, " C") == 0 ? 1 : 0;
    case 10:
        return std::strcmp(pszServicePack, " A") == 0 ? 1 : 2;
    case 90:
        return 4;
    default:
        return 0; // a 4.x the table does not know: no code
    }
}

DWORD OsCodeOfVersion5(DWORD dwMinor, WORD wServicePackMajor)
{
    switch (dwMinor) {
    case 0:
        return 7;
    case 1:
    case 2:
        return wServicePackMajor >= 2 ? 9 : 8;
    default:
        return 0; // a 5.x the table does not know: no code
    }
}

DWORD OsCodeOfVersion6(DWORD dwMinor)
{
    switch (dwMinor) {
    case 0:
        return 10;
    case 1:
        return 11;
    default:
        return kOsCodeUnknownModern; // 6.2 and later
    }
}

} // namespace

ULONG DllProcessTypeFromCommandLine(const char* pszCommandLine)
{
    char szUpper[kProcessTypeCommandChars + 1] = {};
    for (size_t i = 0; pszCommandLine && i < kProcessTypeCommandChars && pszCommandLine[i]; ++i)
        szUpper[i] = AsciiUpper(pszCommandLine[i]);
    if (std::strstr(szUpper, kHostExecutableName))
        return PROCESS_MAIN;
    if (std::strstr(szUpper, kServiceExecutableName))
        return PROCESS_SERVICE;
    return PROCESS_CLIENT;
}

DWORD DllFlagsFrom(bool bReadOk, DWORD dwType, DWORD dwValue, const char* pszCommandLine)
{
    DWORD dwFlags = (bReadOk && dwType == REG_DWORD) ? dwValue : FLAG_DEFAULT;
    if (pszCommandLine && std::strstr(pszCommandLine, kEncryptSwitch))
        dwFlags |= FLAG_ENCRYPT_INI;
    return dwFlags;
}

DWORD DllOsCodeFromVersion(DWORD dwMajor, DWORD dwMinor, DWORD dwPlatformId, const char* pszServicePack,
                           WORD wServicePackMajor)
{
    const char* pszPack = pszServicePack ? pszServicePack : "";
    switch (dwMajor) {
    case 3:
        return dwMinor == 51 ? 5 : kOsCodeUnknownModern;
    case 4:
        return OsCodeOfVersion4(dwMinor, dwPlatformId, pszPack);
    case 5:
        return OsCodeOfVersion5(dwMinor, wServicePackMajor);
    case 6:
        return OsCodeOfVersion6(dwMinor);
    default:
        return kOsCodeUnknownModern; // below 3, or 7 and above
    }
}

void DllGetRegistryConfig()
{
    WndRegDword value;
    bool bReadOk = false;
    RegistryKey key;
    if (WndOpenRegKey(HKEY_LOCAL_MACHINE, kDebugConfigKey, KEY_QUERY_VALUE, &key))
        bReadOk = WndReadRegDword(key.Get(), kFlagsValueName, &value);
    g_pGbl->dwFlags = DllFlagsFrom(bReadOk, value.dwType, value.dwValue, GetCommandLineA());
}

BOOL GetPreciseOsVersion()
{
    OSVERSIONINFOEXA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    const BOOL bResult = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info));
    if (!bResult) {
        g_pGbl->dwOsVersion = kOsCodeUnknownModern;
        QD_TRACE_ERROR("GetVersionExA failed %lu.\n", GetLastError());
        return FALSE;
    }
    info.szCSDVersion[sizeof(info.szCSDVersion) - 1] = '\0';
    g_pGbl->dwOsVersion = DllOsCodeFromVersion(info.dwMajorVersion, info.dwMinorVersion, info.dwPlatformId,
                                               info.szCSDVersion, info.wServicePackMajor);
    QD_TRACE(TRACE_STARTUP, "Windows %lu.%lu '%s' (SP %u) - OS code %u.\n", info.dwMajorVersion,
             info.dwMinorVersion, info.szCSDVersion, info.wServicePackMajor, g_pGbl->dwOsVersion);
    return TRUE;
}

PriorityBoost DllPriorityBoostFromFlags(DWORD dwFlags)
{
    switch ((dwFlags & FLAG_PRIORITY_MASK) >> FLAG_PRIORITY_SHIFT) {
    case 1:
        return PriorityBoost::AboveNormal;
    case 2:
        return PriorityBoost::High;
    case 3:
        return PriorityBoost::Invalid;
    default:
        return PriorityBoost::None;
    }
}

DWORD DllPriorityClassOfBoost(PriorityBoost boost)
{
    switch (boost) {
    case PriorityBoost::AboveNormal:
        return ABOVE_NORMAL_PRIORITY_CLASS;
    case PriorityBoost::High:
        return HIGH_PRIORITY_CLASS;
    default:
        return 0;
    }
}

int DllPriorityClassRank(DWORD dwClass)
{
    switch (dwClass) {
    case IDLE_PRIORITY_CLASS:
        return 0;
    case BELOW_NORMAL_PRIORITY_CLASS:
        return 1;
    case ABOVE_NORMAL_PRIORITY_CLASS:
        return 3;
    case HIGH_PRIORITY_CLASS:
        return 4;
    case REALTIME_PRIORITY_CLASS:
        return 5;
    default:
        return 2; // normal, or a class this table does not know
    }
}

void DllApplyPriorityBoost()
{
    const PriorityBoost boost = DllPriorityBoostFromFlags(g_pGbl->dwFlags);
    if (boost == PriorityBoost::None)
        return;
    UniqueHandle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_SET_INFORMATION, FALSE, GetCurrentProcessId()));
    if (!QD_ASSERT(process.IsValid()))
        return;
    g_pGbl->dwDefaultPriorityClass = GetPriorityClass(process.Get());
    if (boost == PriorityBoost::AboveNormal)
        QD_TRACE(TRACE_STARTUP, "DllProcessInit - PriorityClass: ABOVE NORMAL.\n");
    if (boost == PriorityBoost::High)
        QD_TRACE(TRACE_STARTUP, "DllProcessInit - PriorityClass: HIGH.\n");
    QD_ASSERT(boost != PriorityBoost::Invalid);
    const DWORD dwBoostClass = DllPriorityClassOfBoost(boost);
    if (dwBoostClass != 0
        && DllPriorityClassRank(g_pGbl->dwDefaultPriorityClass) < DllPriorityClassRank(dwBoostClass)) {
        const BOOL bResult = SetPriorityClass(process.Get(), dwBoostClass);
        QD_TRACE(TRACE_STARTUP, "DllProcessInit - PriorityClass BOOSTED to %lX (%d).\n", dwBoostClass,
                 bResult);
    } else {
        g_pGbl->dwDefaultPriorityClass = 0; // nothing to restore
    }
    QD_TRACE(TRACE_STARTUP, "DllProcessInit - DefaultPriorityClass: %X.\n", g_pGbl->dwDefaultPriorityClass);
}

void DllRestorePriorityClass()
{
    if (g_pGbl->dwDefaultPriorityClass == 0)
        return;
    UniqueHandle process(OpenProcess(PROCESS_SET_INFORMATION, FALSE, GetCurrentProcessId()));
    if (!process || !SetPriorityClass(process.Get(), g_pGbl->dwDefaultPriorityClass)) {
        QD_TRACE_ERROR("Failed to restore PriorityClass %X - %lu.\n", g_pGbl->dwDefaultPriorityClass,
                       GetLastError());
        return;
    }
    QD_TRACE_INFO("PriorityClass RESTORED to %X.", g_pGbl->dwDefaultPriorityClass);
    g_pGbl->dwDefaultPriorityClass = 0;
}

BOOL DllBuildServiceSecurity()
{
    HeapBlock attributes = HeapBlock::Allocate(sizeof(SECURITY_ATTRIBUTES));
    if (!QD_ASSERT(attributes.IsValid())) {
        QD_TRACE_ERROR("DllProcessInit - Failed to allocate Security Descriptor.\n");
        return FALSE;
    }
    auto* pAttributes = attributes.As<SECURITY_ATTRIBUTES>();
    pAttributes->nLength = sizeof(SECURITY_ATTRIBUTES);
    pAttributes->bInheritHandle = TRUE;
    const BOOL bStatus = ConvertStringSecurityDescriptorToSecurityDescriptorA(
        kServiceSecurityDescriptor, SDDL_REVISION_1, &pAttributes->lpSecurityDescriptor, nullptr);
    QD_ASSERT(bStatus);
    g_pGbl->pSecurityAttributes = static_cast<SECURITY_ATTRIBUTES*>(attributes.Release());
    return bStatus;
}

void DllFreeServiceSecurity()
{
    SECURITY_ATTRIBUTES* pAttributes = g_pGbl->pSecurityAttributes;
    if (!pAttributes)
        return;
    g_pGbl->pSecurityAttributes = nullptr;
    if (pAttributes->lpSecurityDescriptor)
        LocalFree(pAttributes->lpSecurityDescriptor);
    HeapFree(GetProcessHeap(), 0, pAttributes);
}
