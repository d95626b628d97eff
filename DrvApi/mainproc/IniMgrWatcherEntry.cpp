// The main process's INI repository watcher on the devices folder, and the
// on-demand reload that plug-ins call through the service table.
#define QD_TRACE_SOURCE ".\\IniMgr"

#include "IniMgr.h"
#include "DrvApi.h"
#include "MainProc.h"
#include "MainUmd.h"
#include "Trace.h"
#include "WndAppData.h"

namespace {

void BroadcastToPlugins(void*, UMD_CONTROL Code)
{
    MainAPIBroadcastControl(Code, nullptr, 0, 0, TRUE);
}

// The configuration over g_pMain; false when the devices folder has no name.
bool MainWatcherConfig(char (&szFolder)[MAX_PATH], tIniWatcherConfig* pConfig)
{
    if (!g_pMain || !WndGetDevicesFolder(szFolder, MAX_PATH, FALSE, nullptr)) {
        QD_TRACE_ERROR("Unable to get the Device ini PATH");
        return false;
    }
    pConfig->pszFolder = szFolder;
    pConfig->hStopEvent = g_pMain->hStopMainProcessThreadEvent;
    pConfig->store = {&g_pMain->ModelTable, &g_pMain->ulModelCount, &g_pMain->pUnsupportedList,
                      &g_pMain->ulUnsupportedCount};
    pConfig->dwFlags = g_pGbl->dwFlags;
    pConfig->pdwLastReloadTick = &g_pMain->dwLastIniReloadTick;
    pConfig->pfnBroadcast = BroadcastToPlugins;
    pConfig->pBroadcastContext = nullptr;
    return true;
}

} // namespace

void StartIniRepositoryWatcher()
{
    char szFolder[MAX_PATH] = {};
    tIniWatcherConfig config = {};
    if (MainWatcherConfig(szFolder, &config))
        IniWatcherStart(&g_pMain->hIniWatcherThread, &config);
}

void StopIniRepositoryWatcher()
{
    if (g_pMain)
        IniWatcherStop(&g_pMain->hIniWatcherThread, g_pMain->hStopMainProcessThreadEvent);
}

BOOL ReloadIniFiles()
{
    char szFolder[MAX_PATH] = {};
    tIniWatcherConfig config = {};
    return MainWatcherConfig(szFolder, &config) && IniReloadFolder(&config);
}
