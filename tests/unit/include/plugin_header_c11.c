/* The plug-in header stands alone in strict C11, the language a plug-in may
 * be written in: its records, static assertions and inline helpers. */
#include "ZUDADAZUmd.h"

/* A plug-in's use of the helpers on a record it holds. */
BOOL PluginHeaderUsesDeviceLock(tDevice* pDevice);

BOOL PluginHeaderUsesDeviceLock(tDevice* pDevice)
{
    if (!UmdAcquireDeviceRemoveLock(UMD_KEYROW, pDevice))
        return FALSE;
    pDevice->kdb.bCordless = TRUE;
    return UmdReleaseDeviceRemoveLock(UMD_KEYROW, pDevice);
}
