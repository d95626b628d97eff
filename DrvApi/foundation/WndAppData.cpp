#define QD_TRACE_SOURCE ".\\WndMgr"

#include "WndAppData.h"

#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "Trace.h"
#include "WndPathText.h"

namespace {

constexpr char kDevicesFolder[] = "\\Quantrel\\ZARN\\Devices";
constexpr char kCacheFolder[] = "\\Quantrel\\ZARN\\Cache";

// Copies pszText into pszPath (cchPath characters) when it fits, else leaves
// pszPath empty and answers false.
bool CopyPath(char* pszPath, ULONG cchPath, const char* pszText)
{
    size_t cchText = strnlen(pszText, kWndMaxPathChars + 1);
    if (cchPath == 0)
        return false;
    if (cchText > kWndMaxPathChars || cchText >= cchPath) {
        pszPath[0] = '\0';
        return false;
    }
    std::memcpy(pszPath, pszText, cchText + 1);
    return true;
}

// Creates one folder; an existing folder counts as created.
bool CreateOneFolder(const char* pszFolder, LPSECURITY_ATTRIBUTES lpSecurityAttributes)
{
    return CreateDirectoryA(pszFolder, lpSecurityAttributes) || GetLastError() == ERROR_ALREADY_EXISTS;
}

BOOL GetAppDataFolder(const char* pszSuffix, char* pszPath, ULONG cchPath, BOOL bCreate,
                      LPSECURITY_ATTRIBUTES lpSecurityAttributes)
{
    if (!WndGetCommonAppDataPath(pszSuffix, pszPath, cchPath))
        return FALSE;
    if (bCreate && lpSecurityAttributes)
        return WndCreateDirectoryPath(pszPath, lpSecurityAttributes);
    return TRUE;
}

} // namespace

BOOL WndGetCommonAppDataFolder(tWndPath& szFolder)
{
    szFolder[0] = '\0';
    if (SHGetSpecialFolderPathA(NULL, szFolder, CSIDL_COMMON_APPDATA, TRUE))
        return TRUE;
    QD_TRACE_ERROR("SHGetSpecialFolderPath failed. Reason:%d\n", static_cast<int>(GetLastError()));
    return FALSE;
}

BOOL WndGetCommonAppDataPath(const char* pszSuffix, char* pszPath, ULONG cchPath)
{
    tWndPath szFolder;
    if (!WndGetCommonAppDataFolder(szFolder))
        return FALSE;
    tWndPath szPath;
    int cch = std::snprintf(szPath, sizeof(szPath), "%s%s", szFolder, pszSuffix);
    if (cch < 0 || static_cast<size_t>(cch) > kWndMaxPathChars)
        return FALSE;
    return CopyPath(pszPath, cchPath, szPath);
}

BOOL WndGetModulePath(const char* pszModuleFile, char* pszPath, ULONG cchPath)
{
    if (!QD_ASSERT(pszModuleFile != NULL && pszPath != NULL))
        return FALSE;
    size_t cchModule = strnlen(pszModuleFile, kWndMaxPathChars + 1);
    if (!QD_ASSERT(cchModule >= 1 && cchModule <= kWndMaxPathChars && cchModule < cchPath))
        return FALSE;
    if (pszPath != pszModuleFile)
        std::memcpy(pszPath, pszModuleFile, cchModule + 1);
    WndCutToFolder(pszPath);
    return TRUE;
}

BOOL WndGetDevicesFolder(char* pszPath, ULONG cchPath, BOOL bCreate,
                         LPSECURITY_ATTRIBUTES lpSecurityAttributes)
{
    return GetAppDataFolder(kDevicesFolder, pszPath, cchPath, bCreate, lpSecurityAttributes);
}

BOOL WndGetCacheFolder(char* pszPath, ULONG cchPath, BOOL bCreate, LPSECURITY_ATTRIBUTES lpSecurityAttributes)
{
    return GetAppDataFolder(kCacheFolder, pszPath, cchPath, bCreate, lpSecurityAttributes);
}

BOOL WndCreateDirectoryPath(const char* pszPath, LPSECURITY_ATTRIBUTES lpSecurityAttributes)
{
    tWndPath szPath;
    if (!QD_ASSERT(pszPath != NULL) || !CopyPath(szPath, sizeof(szPath), pszPath))
        return FALSE;

    // The first component (a drive, as a rule) is never created; each folder
    // up to a further separator is.
    char* pszFirst = std::strchr(szPath, '\\');
    char* pszSeparator = pszFirst != NULL ? std::strchr(pszFirst + 1, '\\') : NULL;
    for (; pszSeparator != NULL; pszSeparator = std::strchr(pszSeparator + 1, '\\')) {
        *pszSeparator = '\0';
        bool bCreated = CreateOneFolder(szPath, lpSecurityAttributes);
        *pszSeparator = '\\';
        if (!bCreated)
            return FALSE;
    }
    return CreateOneFolder(szPath, lpSecurityAttributes);
}
