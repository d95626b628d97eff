// The model table of the main process: its start-up load and its free.
#define QD_TRACE_SOURCE ".\\DeviceCaps"

#include "IniMgr.h"
#include "DrvApi.h"
#include "MainProc.h"
#include "Trace.h"

namespace {

tIniModelStore MainStore()
{
    return {&g_pMain->ModelTable, &g_pMain->ulModelCount, &g_pMain->pUnsupportedList,
            &g_pMain->ulUnsupportedCount};
}

} // namespace

uint32_t DeviceLoadModelTable()
{
    QD_TRACE(TRACE_DEVICE, "DeviceLoadModelTable - Entry.\n");
    if (!QD_ASSERT(g_pGbl != NULL) || !QD_ASSERT(g_pGbl->ulProcessType != PROCESS_CLIENT)
        || !QD_ASSERT(g_pMain != NULL))
        return 0;
    QD_ASSERT(g_pMain->ModelTable == NULL);
    g_pMain->ulModelCount = 0;
    g_pMain->ModelTable = NULL;
    const uint32_t ulCount = IniLoadModelRepository(MainStore(), g_pGbl->dwFlags, g_pGbl->szModulePath);
    QD_ASSERT(g_pMain->ulModelCount > 0);
    QD_TRACE(TRACE_DEVICE, "DeviceLoadModelTable - Exit - %d.\n", static_cast<int>(ulCount));
    return ulCount;
}

void DeviceFreeModelTable()
{
    if (!QD_ASSERT(g_pMain != NULL))
        return;
    QD_TRACE(TRACE_MAIN, "DeviceFreeModelTable - Cleaning up the device table.\n");
    IniFreeModelStore(MainStore());
}
