// MainAPIBroadcastControl: one control code to every plug-in slot.
#define QD_TRACE_SOURCE ".\\MainProc"

#include "Guards.h"
#include "MainProc.h"
#include "MainUmd.h"
#include "Trace.h"

void MainAPIBroadcastControl(UMD_CONTROL Code, void* /*pArgument*/, ULONG_PTR /*Reserved1*/,
                             ULONG_PTR /*Reserved2*/, BOOL bContinue)
{
    QD_TRACE(TRACE_MAIN, "MainAPIBroadcastControl - Entry - %d.\n", static_cast<int>(Code));
    if (!QD_ASSERT(g_pMain != NULL))
        return;
    // One broadcast at a time; a mutex that cannot be had does not stop it.
    CriticalRegionGuard broadcast(g_pMain->hBroadcastMutex);
    BOOL bResult = TRUE;
    for (QD_UMD_TYPE slot = 0; slot < UMD_MAX_INDEX; ++slot) {
        const PFN_UmdControl pfnControl = g_pMain->HwApi[slot].Control;
        if (!pfnControl)
            continue;
        QD_TRACE(TRACE_MAIN, "Control( %d ) at UMD %u.\n", static_cast<int>(Code), slot);
        if (!pfnControl(Code, nullptr, 0, 0)) {
            bResult = FALSE;
            if (!bContinue)
                break;
        }
    }
    QD_TRACE(TRACE_MAIN, "MainAPIBroadcastControl - Exit %d.\n", bResult);
}
