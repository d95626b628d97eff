// MainRestoreAllSettings: every started device re-applies its settings.
#define QD_TRACE_SOURCE ".\\MainProc"

#include "Device.h"
#include "DrvApi.h"
#include "MainWindow.h"
#include "Trace.h"

namespace {

constexpr uint32_t kContinueWalk = 1;

} // namespace

uint32_t MainRestoreSettingsCallback(tDevice* pDevice, uint32_t ulReason, void* /*pContext*/)
{
    if (!pDevice || !pDevice->bStarted || pDevice->DeviceType >= DEVICE_TYPE_API_ROWS)
        return kContinueWalk;
    const PFN_DeviceTypeRestoreAllSettings pfnRestore =
        g_pGbl->DeviceTypeApi[pDevice->DeviceType].RestoreAllSettings;
    if (pfnRestore)
        pfnRestore(pDevice, static_cast<RESTORE_REASON>(ulReason));
    return kContinueWalk;
}

void MainRestoreAllSettings(RESTORE_REASON Reason)
{
    QD_TRACE(TRACE_MAIN, "MainRestoreAllSettings - Entry - Reason:%d.\n", static_cast<int>(Reason));
    if (!g_pGbl || !g_pMainShare)
        return;
    DeviceParseList(MainRestoreSettingsCallback, static_cast<uint32_t>(Reason), nullptr, QD_DEVICE_LOCK);
    if (Reason != RESTORE_CONSOLE_CONNECT && Reason != RESTORE_RESUME)
        return;
    QD_TRACE(TRACE_MAIN, "MainRestoreAllSettings - FLock:%u (Event Triggered).\n",
             g_pMainShare->dwFLockState);
    if (g_pGbl->hFLockChangeEvent)
        SetEvent(g_pGbl->hFLockChangeEvent);
}
