#include "Trace.h"
#include "TraceConfig.h"

#include <cstdio>
#include <cstring>

DWORD g_dwDebugLevel = kDefaultDebugLevel;
DWORD g_dwDebugFlags = kDefaultDebugFlags;
// Both gates stay open until the viewer flags are read at the first line that
// reaches the viewer sink.
volatile BOOL g_bTraceInfo = TRUE;
volatile BOOL g_bTraceWarning = TRUE;

namespace {

constexpr size_t kModuleNameBytes = 64;

char g_szModuleName[kModuleNameBytes] = "MODULE";
char g_szLogFileName[kTraceLogNameBytes] = "trace.txt";

void CopyBounded(char* pszTarget, size_t cbTarget, const char* pszSource)
{
    snprintf(pszTarget, cbTarget, "%s", pszSource ? pszSource : "");
}

// A REG_DWORD value of the configuration key, or the default when it is
// missing or of another type.
DWORD ReadConfigWord(const char* pszValue, DWORD dwDefault)
{
    DWORD dwValue = 0;
    DWORD cbValue = sizeof(dwValue);
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kDebugConfigKey, pszValue, RRF_RT_REG_DWORD, nullptr, &dwValue,
                     &cbValue)
        != ERROR_SUCCESS)
        return dwDefault;
    return dwValue;
}

// The log file name: a string value of at most kTraceLogNameBytes bytes with
// its terminator; anything else keeps the default.
void ReadConfigLogFileName()
{
    char szName[kTraceLogNameBytes] = {};
    DWORD cbName = sizeof(szName);
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kDebugConfigKey, "DebugLogFile", RRF_RT_REG_SZ, nullptr, szName,
                     &cbName)
        != ERROR_SUCCESS)
        return;
    szName[sizeof(szName) - 1] = '\0';
    CopyBounded(g_szLogFileName, sizeof(g_szLogFileName), szName);
}

} // namespace

const char* TraceModuleName()
{
    return g_szModuleName;
}

const char* TraceLogFileName()
{
    return g_szLogFileName;
}

void TraceStoreWord(DWORD* pWord, DWORD dwValue)
{
    InterlockedExchange(reinterpret_cast<volatile LONG*>(pWord), static_cast<LONG>(dwValue));
}

void TraceInit(const char* pszModuleName)
{
    CopyBounded(g_szModuleName, sizeof(g_szModuleName), pszModuleName);
    CopyBounded(g_szLogFileName, sizeof(g_szLogFileName), kDefaultLogFileName);
    TraceStoreWord(&g_dwDebugLevel, ReadConfigWord("DebugLevel", kDefaultDebugLevel));
    TraceStoreWord(&g_dwDebugFlags, ReadConfigWord("DebugFlags", kDefaultDebugFlags));
    ReadConfigLogFileName();
}
