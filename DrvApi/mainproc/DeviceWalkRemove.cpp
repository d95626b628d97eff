// Removal of one plug-in from many devices at once (main process).
#define QD_TRACE_SOURCE ".\\Device"

#include <type_traits>

#include "Device.h"
#include "DeviceInternal.h"
#include "DeviceWalk.h"
#include "SynchMgr.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&DeviceParseListRemoveUmd), PFN_DeviceParseListRemoveUmd>);

namespace {

BOOL HeldByUmd(const tDevice* pDevice, uint32_t DeviceUMD)
{
    return (pDevice->UMDcreated & UMD_BIT(DeviceUMD)) != 0;
}

} // namespace

void DeviceParseListRemoveUmd(PFN_DeviceParseCallback pfnCallback, uint32_t ulParam, void* pContext,
                              uint32_t DeviceUMD, uint32_t dwFlags)
{
    if (!QD_ASSERT(IsUmdSlot(DeviceUMD)))
        return;
    tDeviceSnapshot snapshot;
    if (!DeviceSnapshotWhere(&snapshot, HeldByUmd, DeviceUMD))
        return;

    for (uint32_t i = 0; i < snapshot.ulCount; ++i) {
        tDevice* pDevice = DeviceGetAndLock(DeviceUMD, LOCK_DeviceParseList, snapshot.aDUID[i]);
        if (pDevice == nullptr)
            continue;
        if (pfnCallback != nullptr && pfnCallback(pDevice, ulParam, pContext) == 0) {
            ReleaseRemoveLock(DeviceUMD, LOCK_DeviceParseList, pDevice);
            continue;
        }
        // DeviceRemove releases the lock.
        DeviceRemove(LOCK_DeviceParseList, DeviceUMD, pDevice, dwFlags);
    }
}
