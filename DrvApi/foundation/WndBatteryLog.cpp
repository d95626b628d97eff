#define QD_TRACE_SOURCE ".\\WndMgr"

#include "WndBatteryLog.h"

#include <cstring>

#include "Trace.h"
#include "WndAppData.h"
#include "WndPathText.h"

static_assert(kWndPersistentNameBytes == sizeof(tDevice::sPersitentName),
              "the battery log name reads the whole persistent name field");

namespace {

constexpr char kBatteryFolder[] = "\\Quantrel\\ZARN\\Battery\\";
// The battery folder chain, created one step after the other.
constexpr const char* kBatteryFolderSteps[] = {"\\Quantrel", "\\ZARN", "\\Battery"};

// Appends pszStep to szFolder and creates that folder. ERROR_SUCCESS when it
// was created, ERROR_ALREADY_EXISTS when it was there, else the failure.
DWORD CreateFolderStep(tWndPath& szFolder, const char* pszStep, LPSECURITY_ATTRIBUTES lpSecurityAttributes)
{
    if (strlen(szFolder) + strlen(pszStep) > kWndMaxPathChars)
        return ERROR_FILENAME_EXCED_RANGE;
    strcat(szFolder, pszStep);
    return CreateDirectoryA(szFolder, lpSecurityAttributes) ? ERROR_SUCCESS : GetLastError();
}

HANDLE OpenForWriting(const char* pszFile, LPSECURITY_ATTRIBUTES lpSecurityAttributes)
{
    return CreateFileA(pszFile, GENERIC_WRITE, FILE_SHARE_READ, lpSecurityAttributes, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

// A reader lets the writer in, so that holding the log never costs the writer
// its sample.
HANDLE OpenForReading(const char* pszFile)
{
    return CreateFileA(pszFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

} // namespace

BOOL WndCreateBatteryLogFolder(LPSECURITY_ATTRIBUTES lpSecurityAttributes)
{
    tWndPath szFolder;
    if (!QD_ASSERT(WndGetCommonAppDataFolder(szFolder)))
        return FALSE;

    DWORD dwLastError = ERROR_SUCCESS;
    for (const char* pszStep : kBatteryFolderSteps) {
        dwLastError = CreateFolderStep(szFolder, pszStep, lpSecurityAttributes);
        if (dwLastError != ERROR_SUCCESS && dwLastError != ERROR_ALREADY_EXISTS)
            break;
    }
    // The last step decides: the battery folder must be new.
    if (dwLastError != ERROR_SUCCESS) {
        QD_TRACE(TRACE_BATTERY, "WndCreateBatteryLogFolder - CreateDirectory '%s' Failed or Exists.\n",
                 szFolder);
        QD_ASSERT(dwLastError == ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    QD_TRACE(TRACE_BATTERY, "WndCreateBatteryLogFolder - Directory '%s' was created.\n", szFolder);
    return TRUE;
}

BOOL WndGetBatteryLogFileName(const tDevice* pDevice, char* pszPath, ULONG cchPath)
{
    if (!QD_ASSERT(pDevice != NULL && pszPath != NULL))
        return FALSE;
    tWndPath szFolder;
    if (!QD_ASSERT(WndGetCommonAppDataPath(kBatteryFolder, szFolder, sizeof(szFolder))))
        return FALSE;
    return WndFormatBatteryLogPath(pszPath, cchPath, szFolder, pDevice->Model, pDevice->sPersitentName);
}

HANDLE WndOpenBatteryLogFile(const tDevice* pDevice, LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                             BOOL* pbNewFile)
{
    if (pbNewFile)
        *pbNewFile = FALSE;
    tWndPath szFile;
    if (!WndGetBatteryLogFileName(pDevice, szFile, sizeof(szFile)))
        return INVALID_HANDLE_VALUE;

    HANDLE hFile = INVALID_HANDLE_VALUE;
    if (lpSecurityAttributes) {
        hFile = OpenForWriting(szFile, lpSecurityAttributes);
        if (hFile == INVALID_HANDLE_VALUE && WndCreateBatteryLogFolder(lpSecurityAttributes))
            hFile = OpenForWriting(szFile, lpSecurityAttributes);
        // An open of an existing file leaves ERROR_ALREADY_EXISTS.
        if (pbNewFile && hFile != INVALID_HANDLE_VALUE)
            *pbNewFile = GetLastError() != ERROR_ALREADY_EXISTS;
    } else {
        hFile = OpenForReading(szFile);
    }
    QD_TRACE(TRACE_BATTERY, "WndOpenBatteryLogFile - hFile:%08X (GetLastError:%d).\n",
             static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hFile)), static_cast<int>(GetLastError()));
    return hFile;
}
