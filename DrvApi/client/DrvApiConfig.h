// What start-up decides from the process's surroundings: the process type
// from the command line, the OS code from the reported version, the priority
// boost from the registry flags, and the service's security attributes. The
// deciding functions take their inputs as arguments so that each rule can be
// checked on its own.
#pragma once

#include <windows.h>

#include "ZUDADAZUmd.h"

// The host executable and the service, as they appear in a command line.
inline constexpr char kHostExecutableName[] = "VAREZEZI.EXE";
inline constexpr char kServiceExecutableName[] = "ZEDAZEZ.EXE";
// The switch that puts the host into its encrypt mode (case-sensitive).
inline constexpr char kEncryptSwitch[] = "/ECRPT";
// The registry value of the machine-wide flags, under kDebugConfigKey (Trace.h).
inline constexpr char kFlagsValueName[] = "Flags";
// Characters of the command line that decide the process type.
inline constexpr size_t kProcessTypeCommandChars = 259;
// DACL of every object of the link created by the service.
inline constexpr char kServiceSecurityDescriptor[] =
    "D:(D;OICI;GA;;;BG)(D;OICI;GA;;;AN)(A;OICI;GRGWGX;;;AU)(A;OICI;GA;;;BA)";

// OS codes that readers compare against.
inline constexpr DWORD kOsCodeUnknownModern = 12; // also any version this table does not know above 6.1

// PROCESS_MAIN when the first kProcessTypeCommandChars characters of the
// command line, upper-cased, contain the host's name; else PROCESS_SERVICE
// when they contain the service's name; else PROCESS_CLIENT.
ULONG DllProcessTypeFromCommandLine(const char* pszCommandLine);

// The flags word: the registry value when it is a REG_DWORD (bReadOk), else
// FLAG_DEFAULT; FLAG_ENCRYPT_INI added when the raw command line contains
// "/ECRPT".
DWORD DllFlagsFrom(bool bReadOk, DWORD dwType, DWORD dwValue, const char* pszCommandLine);

// The OS code of a reported version. pszServicePack is the service-pack text.
DWORD DllOsCodeFromVersion(DWORD dwMajor, DWORD dwMinor, DWORD dwPlatformId, const char* pszServicePack,
                           WORD wServicePackMajor);

// The boost that the flags ask for.
enum class PriorityBoost
{
    None,
    AboveNormal,
    High,
    Invalid, // both bits set: an error, and no boost
};
PriorityBoost DllPriorityBoostFromFlags(DWORD dwFlags);
// The class of a boost (0 for None and Invalid).
DWORD DllPriorityClassOfBoost(PriorityBoost boost);
// Rank of a priority class in idle < below normal < normal < above normal <
// high < real-time; an unknown class ranks as normal.
int DllPriorityClassRank(DWORD dwClass);

// Applies the flags' boost to this process and records the class it had in
// g_pGbl->dwDefaultPriorityClass (0 when nothing changed).
void DllApplyPriorityBoost();
// Gives a client back the class it had before the boost.
void DllRestorePriorityClass();

// Builds g_pGbl->pSecurityAttributes of the service from
// kServiceSecurityDescriptor. FALSE when it cannot be allocated or converted.
BOOL DllBuildServiceSecurity();
// Frees what DllBuildServiceSecurity built.
void DllFreeServiceSecurity();
