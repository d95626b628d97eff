// The start-up and shut-down of a process that loads the library.
#define QD_TRACE_SOURCE ".\\DrvApi"

#include "ClientMgr.h"
#include "Device.h"
#include "DeviceCaps.h"
#include "DrvApi.h"
#include "DrvApiConfig.h"
#include "DrvApiProcess.h"
#include "DrvApiShare.h"
#include "DrvApiTypes.h"
#include "MainProc.h"
#include "Trace.h"
#include "WndAppData.h"

namespace {

void ReadModulePath(HMODULE hModule)
{
    char szModule[MAX_PATH] = {};
    const DWORD cchModule = GetModuleFileNameA(hModule, szModule, MAX_PATH);
    // A path that does not fit is cut by the system: use none rather than a wrong one.
    if (cchModule == 0 || cchModule >= MAX_PATH
        || !WndGetModulePath(szModule, g_pGbl->szModulePath, sizeof(g_pGbl->szModulePath))) {
        QD_TRACE_ERROR("DllProcessInit - Failed to get ModulePath %lu.\n", GetLastError());
        QD_ASSERT(FALSE);
        g_pGbl->szModulePath[0] = '\0';
        return;
    }
    QD_TRACE(TRACE_STARTUP, "DllProcessInit - Module Path is '%s'.\n", g_pGbl->szModulePath);
}

void DecideProcessType()
{
    const char* pszCommandLine = GetCommandLineA();
    g_pGbl->ulProcessType = DllProcessTypeFromCommandLine(pszCommandLine);
    switch (g_pGbl->ulProcessType) {
    case PROCESS_MAIN:
        QD_TRACE(TRACE_STARTUP, "DllProcessInit - MAIN PROCESS.\n");
        break;
    case PROCESS_SERVICE:
        QD_TRACE(TRACE_STARTUP, "DllProcessInit - SERVICE.\n");
        break;
    default:
        QD_TRACE(TRACE_STARTUP, "DllProcessInit - CLIENT.\n");
        break;
    }
    QD_TRACE(TRACE_STARTUP, "DllProcessInit - CmdLine:'%.259s' - ulProcessType:%u.\n", pszCommandLine,
             g_pGbl->ulProcessType);
}

} // namespace

BOOL DllProcessInit(HMODULE hModule)
{
    QD_ASSERT(g_pGbl == NULL);
    QD_ASSERT(g_hHeap == INVALID_HANDLE_VALUE);
    g_hHeap = GetProcessHeap();
    if (!g_hHeap) {
        QD_TRACE_ERROR("DllProcessInit - GetProcessHeap failed. Let get out of here. %lu.\n", GetLastError());
        return FALSE;
    }
    g_pGbl = static_cast<tGbl*>(HeapAlloc(g_hHeap, HEAP_ZERO_MEMORY, sizeof(tGbl)));
    if (!g_pGbl) {
        QD_TRACE_ERROR("DllProcessInit - Memory allocation  failed. %lu.\n", GetLastError());
        return FALSE;
    }
    DllGetRegistryConfig();
    ReadModulePath(hModule);
    GetPreciseOsVersion();
    DecideProcessType();

    BOOL bStatus = g_pGbl->ulProcessType == PROCESS_SERVICE ? DllBuildServiceSecurity() : TRUE;
    DllFillDeviceTypeApi(g_pGbl->DeviceTypeApi);
    // Every process reads capabilities, and a device's value may combine
    // with its parents' in the shared device list.
    DeviceCapsSetDeviceLookup(DeviceGetAndLock);
    g_pGbl->dwDefaultPriorityClass = 0;
    if (!DllCreateNamedObjects())
        return FALSE;

    BOOL bSecondInstance = FALSE;
    if (bStatus)
        bStatus = DllMapAndClaim(&bSecondInstance);
    if (bSecondInstance)
        return TRUE; // this process starts nothing; its QD_Main refuses to run
    if (bStatus && DllIsMainProcess()) {
        bStatus = ClientInit() && MainInit();
        __atomic_store_n(&g_pGbl->bDelayedInitDone, TRUE, __ATOMIC_RELEASE);
        g_pGbl->hDelayedInitThread = nullptr;
    } else if (bStatus) {
        ClientInit(); // a failed link shows in the guards, not in the attach
    }
    if (bStatus)
        DllApplyPriorityBoost();
    QD_TRACE(TRACE_STARTUP, "DllProcessInit - Status %d - Exit.\n", bStatus);
    return bStatus;
}

void DllProcessExit()
{
    if (!g_pGbl) {
        QD_TRACE_ERROR("g_pGbl is NULL.");
        return;
    }
    if (!DllIsMainProcess()) {
        DllRestorePriorityClass();
        ClientExit();
    }
    DeviceCapsSetDeviceLookup(nullptr);
    DllCloseNamedObjects();
    if (g_pMainShare && DllIsMainProcess())
        DllReleaseMainProcess();
    DllUnmapMainShare();
    QD_ASSERT(g_pGbl->hClientListMutex == NULL);
    QD_ASSERT(g_pGbl->hDelayedInitThread == NULL);
    QD_ASSERT(g_pGbl->hDeviceListMutex == NULL);
    QD_ASSERT(g_pGbl->hIoFctMainFifoMutex == NULL);
    QD_ASSERT(g_pGbl->hMapFileObject == NULL);
    QD_ASSERT(g_pGbl->hUser32Module == NULL);
    DllFreeServiceSecurity();
    HeapFree(g_hHeap, 0, g_pGbl);
    g_pGbl = nullptr;
    QD_TRACE_INFO("Exit");
}
