// The system libraries of the main process, whose functions the plug-ins
// receive through DevMgrApi, and the maker's Bluetooth library.
#define QD_TRACE_SOURCE ".\\MainProc"

#include <cstdio>
#include <cstring>

#include "DrvApi.h"
#include "Guards.h"
#include "MainProc.h"
#include "MainUmd.h"
#include "Trace.h"
#include "WndRegistryKey.h"

PFN_WTSRegisterSessionNotification pfnWTSRegisterSessionNotification = nullptr;
PFN_WTSUnRegisterSessionNotification pfnWTSUnRegisterSessionNotification = nullptr;
PFN_WTSGetActiveConsoleSessionId pfnWTSGetActiveConsoleSessionId = nullptr;

namespace {

// OS codes (tGbl.dwOsVersion) from which a library or function is there.
constexpr DWORD kFirstOsWithTerminalServices = 8;
constexpr DWORD kFirstOsWithInstallEventsWait = 9;

constexpr char kBluetoothKey[] = "SOFTWARE\\Quantrel\\Bluetooth";
constexpr char kBluetoothPathValue[] = "Path";
constexpr char kBluetoothWinlogonKey[] =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Notify\\QBTServ";
constexpr char kBluetoothWinlogonValue[] = "DllName";
constexpr char kBluetoothDllName[] = "QBTServ.dll";

// Longest assertion condition: a system function's name and " != NULL".
constexpr size_t kConditionChars = 96;

// A system library from the system folder, never from the application's
// folder or the current directory, where anybody could have put one.
HMODULE LoadSystemLibrary(const char* pszName)
{
    HMODULE hModule = LoadLibraryExA(pszName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!hModule)
        QD_TRACE(TRACE_MAIN, "MainLoadSystemDll - '%s' not loaded (%lu).\n", pszName, GetLastError());
    return hModule;
}

PFN_SystemFunction FindFunction(HMODULE hModule, const char* pszName, bool bReport = true)
{
    auto pfn = reinterpret_cast<PFN_SystemFunction>(
        reinterpret_cast<void*>(hModule ? GetProcAddress(hModule, pszName) : nullptr));
    if (!pfn && bReport) {
        char szCondition[kConditionChars];
        std::snprintf(szCondition, sizeof(szCondition), "%s != NULL", pszName);
        MainAssertNamed(__func__, __LINE__, szCondition);
    }
    return pfn;
}

template <class PFN>
PFN FindTyped(HMODULE hModule, const char* pszName)
{
    return reinterpret_cast<PFN>(reinterpret_cast<void*>(FindFunction(hModule, pszName)));
}

void FreeSystemLibrary(HMODULE* phModule)
{
    if (*phModule)
        QD_ASSERT(FreeLibrary(*phModule));
    *phModule = nullptr;
}

void LoadTerminalServices()
{
    if (g_pGbl->dwOsVersion < kFirstOsWithTerminalServices)
        return;
    g_pMain->hWtsApi32 = LoadSystemLibrary("wtsapi32.dll");
    if (!QD_ASSERT(g_pMain->hWtsApi32 != NULL && g_pMain->hKernel32 != NULL))
        return;
    auto pfnRegister =
        FindTyped<PFN_WTSRegisterSessionNotification>(g_pMain->hWtsApi32, "WTSRegisterSessionNotification");
    auto pfnUnregister = FindTyped<PFN_WTSUnRegisterSessionNotification>(g_pMain->hWtsApi32,
                                                                         "WTSUnRegisterSessionNotification");
    auto pfnConsole =
        FindTyped<PFN_WTSGetActiveConsoleSessionId>(g_pMain->hKernel32, "WTSGetActiveConsoleSessionId");
    if (!pfnRegister || !pfnUnregister || !pfnConsole)
        return;
    pfnWTSRegisterSessionNotification = pfnRegister;
    pfnWTSUnRegisterSessionNotification = pfnUnregister;
    pfnWTSGetActiveConsoleSessionId = pfnConsole;
    g_pMain->dwConsoleSessionId = pfnConsole();
}

// A REG_SZ value, terminated within cchText characters; false otherwise.
bool ReadText(const char* pszKey, const char* pszValue, char* pszText, DWORD cchText)
{
    RegistryKey key;
    if (!WndOpenRegKey(HKEY_LOCAL_MACHINE, pszKey, KEY_READ, &key))
        return false;
    DWORD dwType = REG_NONE;
    DWORD cbText = cchText - 1;
    if (RegQueryValueExA(key.Get(), pszValue, nullptr, &dwType, reinterpret_cast<BYTE*>(pszText), &cbText)
            != ERROR_SUCCESS
        || dwType != REG_SZ)
        return false;
    pszText[cbText < cchText ? cbText : cchText - 1] = '\0';
    return true;
}

void LoadBluetooth()
{
    DevMgrApi& api = g_pMain->DevMgrApi;
    api.pBTIsDeviceConnected = nullptr;
    api.pBTGetDeviceConnectInfo = nullptr;
    api.pBTRegisterNotifications = nullptr;
    api.pBTUnregisterNotifications = nullptr;
    char szPath[MAX_PATH];
    if (!MainFindBluetoothDll(szPath, sizeof(szPath)))
        return;
    QD_TRACE(TRACE_MAIN, "QD_Main - Loading '%s'.\n", szPath);
    g_pMain->hBluetoothDll = LoadLibraryExA(szPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!g_pMain->hBluetoothDll) {
        QD_TRACE(TRACE_MAIN, "QD_Main - Failed to LOAD QBTSERV.DLL.\n");
        return;
    }
    QD_TRACE(TRACE_MAIN, "QD_Main - Bluetooth DLL succesfully loaded.\n");
    HMODULE hModule = g_pMain->hBluetoothDll;
    api.pBTIsDeviceConnected = FindFunction(hModule, "QNBT_IsDeviceConnected", false);
    api.pBTGetDeviceConnectInfo = FindFunction(hModule, "QNBT_GetDeviceConnectInfo", false);
    api.pBTRegisterNotifications = FindFunction(hModule, "QNBT_RegisterNotifications");
    api.pBTUnregisterNotifications = FindFunction(hModule, "QNBT_UnRegisterNotifications");
}

void LoadConfigurationManager()
{
    DevMgrApi& api = g_pMain->DevMgrApi;
    g_pMain->hCfgMgr32 = LoadSystemLibrary("cfgmgr32.dll");
    HMODULE hModule = g_pMain->hCfgMgr32;
    if (!hModule)
        return;
    api.pCM_Get_Parent = FindFunction(hModule, "CM_Get_Parent");
    api.pCM_Get_Depth = FindFunction(hModule, "CM_Get_Depth");
    api.pCM_Get_Device_ID = FindFunction(hModule, "CM_Get_Device_IDA");
    api.pCM_Locate_DevNode = FindFunction(hModule, "CM_Locate_DevNodeA");
    if (g_pGbl->dwOsVersion >= kFirstOsWithInstallEventsWait)
        api.pCMP_WaitNoPendingInstallEvents = FindFunction(hModule, "CMP_WaitNoPendingInstallEvents");
    else
        QD_ASSERT(FALSE && "WaitNoPendingInstallEvent NOT AVAILABLE.");
}

void LoadAdvapi()
{
    g_pMain->hAdvapi32 = LoadSystemLibrary("advapi32.dll");
    if (g_pMain->hAdvapi32)
        g_pMain->DevMgrApi.pConvertStringSecurityDescriptorToSecurityDescriptorA =
            FindFunction(g_pMain->hAdvapi32, "ConvertStringSecurityDescriptorToSecurityDescriptorA");
}

void LoadHid()
{
    DevMgrApi& api = g_pMain->DevMgrApi;
    g_pMain->hHid = LoadSystemLibrary("hid.dll");
    HMODULE hModule = g_pMain->hHid;
    if (!hModule) {
        QD_TRACE(TRACE_MAIN, "KeyrowMainInit - HIDDLL COULD NOT BE LOADED.\n");
        QD_ASSERT(g_pMain->hHid != NULL);
        return;
    }
    api.pHidD_GetPreparsedData = FindFunction(hModule, "HidD_GetPreparsedData");
    api.pHidD_FreePreparsedData = FindFunction(hModule, "HidD_FreePreparsedData");
    api.pHidD_GetAttributes = FindFunction(hModule, "HidD_GetAttributes");
    api.pHidD_GetSerialNumberString = FindFunction(hModule, "HidD_GetSerialNumberString", false);
    api.pHidD_GetHidGuid = FindFunction(hModule, "HidD_GetHidGuid");
    api.pHidP_GetCaps = FindFunction(hModule, "HidP_GetCaps");
    api.pHidP_GetButtonCaps = FindFunction(hModule, "HidP_GetButtonCaps");
    api.pHidP_GetValueCaps = FindFunction(hModule, "HidP_GetValueCaps");
    api.pHidP_GetUsages = FindFunction(hModule, "HidP_GetUsages");
    api.pHidP_SetUsages = FindFunction(hModule, "HidP_SetUsages");
    api.pHidP_UnsetUsages = FindFunction(hModule, "HidP_UnsetUsages");
    api.pHidP_GetUsagesEx = FindFunction(hModule, "HidP_GetUsagesEx");
    api.pHidP_GetUsageValue = FindFunction(hModule, "HidP_GetUsageValue");
    api.pHidP_GetLinkCollectionNodes = FindFunction(hModule, "HidP_GetLinkCollectionNodes");
    api.pHidP_GetSpecificButtonCaps = FindFunction(hModule, "HidP_GetSpecificButtonCaps");
    api.pHidP_TranslateUsagesToI8042ScanCodes = FindFunction(hModule, "HidP_TranslateUsagesToI8042ScanCodes");
}

} // namespace

BOOL MainFindBluetoothDll(char* pszPath, size_t cchPath)
{
    if (!pszPath || cchPath == 0)
        return FALSE;
    pszPath[0] = '\0';
    char szText[MAX_PATH];
    if (ReadText(kBluetoothKey, kBluetoothPathValue, szText, sizeof(szText))) {
        const size_t cchFolder = std::strlen(szText);
        const char* pszSeparator = (cchFolder == 0 || szText[cchFolder - 1] == '\\') ? "" : "\\";
        const int cch = std::snprintf(pszPath, cchPath, "%s%s%s", szText, pszSeparator, kBluetoothDllName);
        if (cch > 0 && static_cast<size_t>(cch) < cchPath && static_cast<size_t>(cch) < MAX_PATH)
            return TRUE;
        QD_TRACE_ERROR("MainFindBluetoothDll - the path '%s' is too long.\n", szText);
        pszPath[0] = '\0';
        return FALSE;
    }
    if (!ReadText(kBluetoothWinlogonKey, kBluetoothWinlogonValue, szText, sizeof(szText)))
        return FALSE;
    const size_t cchText = std::strlen(szText);
    if (cchText + 1 > cchPath)
        return FALSE;
    std::memcpy(pszPath, szText, cchText + 1);
    return TRUE;
}

void MainLoadSystemDll()
{
    if (!QD_ASSERT(g_pMain != NULL && g_pGbl != NULL))
        return;
    g_pMain->hKernel32 = LoadSystemLibrary("kernel32.dll");
    g_pGbl->hUser32Module = LoadSystemLibrary("user32.dll");
    if (!g_pGbl->hUser32Module) {
        QD_TRACE(TRACE_MAIN, "QD_Main - Loading User32 failed. %lu.\n", GetLastError());
        QD_ASSERT(g_pGbl->hUser32Module != NULL);
    }
    LoadTerminalServices();
    LoadBluetooth();
    LoadConfigurationManager();
    LoadAdvapi();
    LoadHid();
}

void MainFreeSystemDll()
{
    if (!g_pMain || !g_pGbl)
        return;
    QD_TRACE(TRACE_MAIN, "MainExit - Unloading system Dlls.\n");
    pfnWTSRegisterSessionNotification = nullptr;
    pfnWTSUnRegisterSessionNotification = nullptr;
    pfnWTSGetActiveConsoleSessionId = nullptr;
    FreeSystemLibrary(&g_pMain->hAdvapi32);
    FreeSystemLibrary(&g_pMain->hWtsApi32);
    FreeSystemLibrary(&g_pMain->hKernel32);
    FreeSystemLibrary(&g_pGbl->hUser32Module);
    FreeSystemLibrary(&g_pMain->hCfgMgr32);
    FreeSystemLibrary(&g_pMain->hHid);
    QD_TRACE(TRACE_MAIN, "MainExit - Unloading QBTServ.\n");
    FreeSystemLibrary(&g_pMain->hBluetoothDll);
}
