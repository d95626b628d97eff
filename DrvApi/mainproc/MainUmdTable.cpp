// The plug-in table HwApi: loading, checking, initialising and freeing the
// plug-in slots.
#define QD_TRACE_SOURCE ".\\MainProc"

#include <cstdio>

#include "DebugNames.h"
#include "DrvApi.h"
#include "MainProc.h"
#include "MainUmd.h"
#include "Trace.h"

const tUmdLoadEntry kUmdLoadTable[kUmdLoadTableRows] = {
    {UMD_KEYROW, "ZARNKYRW.DLL", "Keyrow", 0, 1},
    {UMD_POINTLANE, "ZARNPN.DLL", "Pointlane", 0, 1},
    {UMD_HIDXP, "ZARNHXP.DLL", "HidXP", 0, 1},
    {UMD_DEBUG, "ZARNDBG.DLL", "Debug", 0, 0},
    {UMD_MOUFILT, "ZARNMOU.DLL", "Mou", 0, 1},
    {UMD_HIDFILT_MOUSE, "ZARNHID.DLL", "HidMouse", 0, 1},
    {UMD_HIDFILT_CC, "ZARNHID.DLL", "HidCc", 0, 1},
    {UMD_HIDFILT_NAV, "ZARNHID.DLL", "HidNav", 0, 1},
    {UMD_HIDFILT_POWER, "ZARNHID.DLL", "HidPower", 0, 1},
    {UMD_HIDFILT_NONCC, "ZARNHID.DLL", "HidKeyboard", 0, 1},
    {12, "ZARNHID.DLL", "HidOther", 0, 1},
    {UMD_USBFILT, "ZARNUSB.DLL", "Usb", 0, 1},
};

namespace {

// The debug plug-in is usually not installed: its absence is no warning.
constexpr QD_UMD_TYPE kQuietlyMissingSlot = UMD_DEBUG;
// Longest exported entry-point name: a prefix and a field name.
constexpr size_t kEntryNameChars = 128;

bool IsSlot(QD_UMD_TYPE ulUMDtype)
{
    return ulUMDtype < UMD_MAX_INDEX;
}

// Finds prefix + field in the library into the row's field; a missing
// mandatory entry point is reported.
template <class PFN>
void BindEntry(QD_UMD_TYPE ulUMDtype, HMODULE hModule, const char* pszPrefix, const char* pszField, PFN* ppfn,
               bool bMandatory)
{
    char szName[kEntryNameChars];
    const int cch = std::snprintf(szName, sizeof(szName), "%s%s", pszPrefix, pszField);
    *ppfn = nullptr;
    if (cch > 0 && static_cast<size_t>(cch) < sizeof(szName))
        *ppfn = reinterpret_cast<PFN>(reinterpret_cast<void*>(GetProcAddress(hModule, szName)));
    if (*ppfn || !bMandatory)
        return;
    char szCondition[kEntryNameChars];
    std::snprintf(szCondition, sizeof(szCondition), "g_pMain->HwApi[ ulUMDtype ].%s != NULL", pszField);
    MainAssertNamed(__func__, __LINE__, szCondition);
    QD_TRACE(TRACE_MAIN, "MainLoadUMD - UMD %u does not export '%s'.\n", ulUMDtype, szName);
}

void BindEntries(QD_UMD_TYPE ulUMDtype, const char* pszPrefix)
{
    HwApi& row = g_pMain->HwApi[ulUMDtype];
    BindEntry(ulUMDtype, row.hModule, pszPrefix, "MainInit", &row.MainInit, true);
    BindEntry(ulUMDtype, row.hModule, pszPrefix, "MainExit", &row.MainExit, true);
    BindEntry(ulUMDtype, row.hModule, pszPrefix, "Control", &row.Control, true);
    BindEntry(ulUMDtype, row.hModule, pszPrefix, "EvaluateEventCompatibility",
              &row.EvaluateEventCompatibility, true);
    BindEntry(ulUMDtype, row.hModule, pszPrefix, "RegisterEvent", &row.RegisterEvent, true);
    BindEntry(ulUMDtype, row.hModule, pszPrefix, "UnregisterEvent", &row.UnregisterEvent, true);
    BindEntry(ulUMDtype, row.hModule, pszPrefix, "DeviceControl", &row.DeviceControl, true);
    BindEntry(ulUMDtype, row.hModule, pszPrefix, "DeviceCleanup", &row.DeviceCleanup, false);
    BindEntry(ulUMDtype, row.hModule, pszPrefix, "DeviceStop", &row.DeviceStop, false);
}

void ReportLoadFailure(QD_UMD_TYPE ulUMDtype, const char* pszPath, DWORD dwError)
{
    if (dwError != ERROR_FILE_NOT_FOUND && dwError != ERROR_MOD_NOT_FOUND) {
        QD_TRACE_ERROR("UMD[%u] '%s' failed to load. Reason:%lu", ulUMDtype, pszPath, dwError);
        return;
    }
    if (ulUMDtype == kQuietlyMissingSlot)
        QD_TRACE_INFO("UMD[%u] file '%s' is not present.", ulUMDtype, pszPath);
    else
        QD_TRACE_WARNING("UMD[%u] file '%s' is not present.", ulUMDtype, pszPath);
}

// The library's folder and the DLL name; false when that is no path.
bool PluginPath(const char* pszDllName, char* pszPath, size_t cchPath)
{
    const int cch = std::snprintf(pszPath, cchPath, "%s%s", g_pGbl->szModulePath, pszDllName);
    return cch > 0 && static_cast<size_t>(cch) < cchPath;
}

// TRUE only for a plug-in that answers the version request with exactly 1
// and the required version.
BOOL HasRequiredVersion(QD_UMD_TYPE ulUMDtype, uint32_t ulMajor, uint32_t ulMinor)
{
    UMD_VERSION version = {};
    const BOOL bAnswer = g_pMain->HwApi[ulUMDtype].Control(UMD_CONTROL_GET_VERSION, &version, 0, 0);
    if (bAnswer == 0)
        return FALSE;
    if (version.ulMajor != ulMajor || version.ulMinor != ulMinor) {
        QD_TRACE(TRACE_MAIN, "MainLoadUMD - UMD %u version mistmatch (%u,%u) <-> (%u,%u).\n", ulUMDtype,
                 ulMajor, ulMinor, version.ulMajor, version.ulMinor);
        QD_ASSERT(version.ulMajor == ulMajor && version.ulMinor == ulMinor);
        return FALSE;
    }
    return bAnswer;
}

} // namespace

BOOL MainTestUMD(QD_UMD_TYPE ulUMDtype)
{
    if (!IsSlot(ulUMDtype))
        return FALSE;
    const HwApi& row = g_pMain->HwApi[ulUMDtype];
    return row.MainInit && row.MainExit && row.Control && row.EvaluateEventCompatibility && row.RegisterEvent
           && row.UnregisterEvent && row.DeviceControl;
}

void MainClearUMD(QD_UMD_TYPE ulUMDtype)
{
    if (!IsSlot(ulUMDtype))
        return;
    g_pMain->HwApi[ulUMDtype] = HwApi{};
}

void MainUnloadUMD(QD_UMD_TYPE ulUMDtype)
{
    if (!IsSlot(ulUMDtype))
        return;
    if (HMODULE hModule = g_pMain->HwApi[ulUMDtype].hModule) {
        QD_TRACE(TRACE_MAIN, "QD_Main - Freing the UMD:%u '%s' library.\n", ulUMDtype, UmdToName(ulUMDtype));
        QD_ASSERT(FreeLibrary(hModule));
    }
    MainClearUMD(ulUMDtype);
}

BOOL MainLoadUMD(QD_UMD_TYPE ulUMDtype, const char* pszDllName, const char* pszPrefix, uint32_t ulMajor,
                 uint32_t ulMinor)
{
    if (!QD_ASSERT(IsSlot(ulUMDtype)) || !pszDllName || !pszPrefix)
        return FALSE;
    char szPath[MAX_PATH];
    if (!PluginPath(pszDllName, szPath, sizeof(szPath))) {
        QD_TRACE_ERROR("UMD[%u] '%s%s': the path is too long.", ulUMDtype, g_pGbl->szModulePath, pszDllName);
        MainClearUMD(ulUMDtype);
        return FALSE;
    }
    HwApi& row = g_pMain->HwApi[ulUMDtype];
    row = HwApi{};
    // Its own dependencies come from its folder too.
    row.hModule = LoadLibraryExA(szPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!row.hModule) {
        ReportLoadFailure(ulUMDtype, szPath, GetLastError());
        MainClearUMD(ulUMDtype);
        return FALSE;
    }
    BindEntries(ulUMDtype, pszPrefix);
    const BOOL bResult = MainTestUMD(ulUMDtype) ? HasRequiredVersion(ulUMDtype, ulMajor, ulMinor) : FALSE;
    if (bResult != 1) {
        QD_TRACE(TRACE_MAIN, "MainClearUMD - UMD %u cleared.\n", ulUMDtype);
        MainUnloadUMD(ulUMDtype);
        return FALSE;
    }
    return TRUE;
}

void MainInitUMDs()
{
    InterlockedExchange(&g_pMain->lPendingRefreshCount, 0);
    for (QD_UMD_TYPE slot = 0; slot < UMD_MAX_INDEX; ++slot) {
        QD_TRACE(TRACE_MAIN, "MainLoadUMDDlls - Starting initialization of UMD %u.\n", slot);
        HwApi& row = g_pMain->HwApi[slot];
        if (!MainTestUMD(slot)) {
            QD_TRACE(TRACE_MAIN, "MainLoadUMDDlls - UMD %u is missing functions.\n", slot);
            if (slot == UMD_DEVICE_MGR)
                QD_ASSERT(MainTestUMD(slot));
            MainUnloadUMD(slot);
            continue;
        }
        if (row.MainInit(&g_pMain->DevMgrApi, 0, 0)) {
            InterlockedIncrement(&g_pMain->lPendingRefreshCount);
            continue;
        }
        QD_TRACE(TRACE_MAIN, "MainLoadUMDDlls - MainInit for UMD %u failed.\n", slot);
        if (row.MainExit) {
            QD_TRACE(TRACE_MAIN, "MainLoadUMDDlls - Performing cleanup for UMD %u.\n", slot);
            row.MainExit(0, 0);
        }
        MainUnloadUMD(slot);
    }
}

void MainLoadUMDDlls()
{
    for (const tUmdLoadEntry& entry : kUmdLoadTable)
        MainLoadUMD(entry.Slot, entry.pszDllName, entry.pszPrefix, entry.ulMajor, entry.ulMinor);
    MainInitUMDs();
}

void MainFreeUMDDlls()
{
    for (QD_UMD_TYPE slot = 0; slot < UMD_MAX_INDEX; ++slot) {
        QD_TRACE(TRACE_MAIN, "QD_Main - Unloading UMD:%u '%s'.\n", slot, UmdToName(slot));
        if (g_pMain->HwApi[slot].hModule)
            MainUnloadUMD(slot);
    }
}
