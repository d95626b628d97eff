// Walks of the device list with a callback, in every process: over a
// snapshot with each record under a remove lock (DeviceParseList), or under
// the device-list mutex (DeviceParseListQuick).
#define QD_TRACE_SOURCE ".\\Device"

#include <type_traits>

#include "Device.h"
#include "DeviceInternal.h"
#include "DeviceWalk.h"
#include "SynchMgr.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&DeviceParseList), PFN_DeviceParseList>);
static_assert(std::is_same_v<decltype(&DeviceParseListQuick), PFN_DeviceParseListQuick>);

BOOL DeviceSnapshotWhere(tDeviceSnapshot* pSnapshot, BOOL (*pfnKeep)(const tDevice*, uint32_t),
                         uint32_t ulArg)
{
    pSnapshot->ulCount = 0;
    CriticalRegionGuard region = EnterDeviceList();
    const BOOL bGotMutex = region.IsHeld() ? TRUE : FALSE;
    if (!QD_ASSERT(TRUE == bGotMutex))
        return FALSE;
    bool bFull = false;
    DeviceForEachLocked([&](tDevice* pDevice) {
        if (pfnKeep != nullptr && !pfnKeep(pDevice, ulArg))
            return true;
        bFull = pSnapshot->ulCount == MAX_DEVICES;
        if (bFull)
            return false;
        pSnapshot->aDUID[pSnapshot->ulCount++] = pDevice->DUID;
        return true;
    });
    // The list holds no more records than the snapshot.
    QD_ASSERT(!bFull);
    return TRUE;
}

QD_DUID DeviceParseList(PFN_DeviceParseCallback pfnCallback, uint32_t ulParam, void* pContext, uint32_t Owner)
{
    if (!QD_ASSERT(pfnCallback != nullptr))
        return QD_INVALID_DUID_VALUE;
    tDeviceSnapshot snapshot;
    if (!DeviceSnapshotWhere(&snapshot, nullptr, 0))
        return QD_INVALID_DUID_VALUE;

    for (uint32_t i = 0; i < snapshot.ulCount; ++i) {
        DeviceLockGuard device = DeviceLockGuard::Adopt(
            Owner, LOCK_DeviceParseList, DeviceGetAndLock(Owner, LOCK_DeviceParseList, snapshot.aDUID[i]));
        if (!device)
            continue;
        QD_TRACE(TRACE_DEVICE, "Callback called for DUID:%08X '%.*s'.", DuidLow(device->DUID),
                 kModelNameChars, device->sModelName);
        if (pfnCallback(device.Get(), ulParam, pContext) == 0)
            return device->DUID;
    }
    return QD_INVALID_DUID_VALUE;
}

QD_DUID DeviceParseListQuick(PFN_DeviceParseCallback pfnCallback, uint32_t ulParam, void* pContext)
{
    if (!QD_ASSERT(pfnCallback != nullptr))
        return QD_INVALID_DUID_VALUE;
    CriticalRegionGuard region = EnterDeviceList();
    const BOOL bGotMutex = region.IsHeld() ? TRUE : FALSE;
    if (!QD_ASSERT(TRUE == bGotMutex))
        return QD_INVALID_DUID_VALUE;
    QD_DUID Stopped = QD_INVALID_DUID_VALUE;
    DeviceForEachLocked([&](tDevice* pDevice) {
        if (pfnCallback(pDevice, ulParam, pContext) != 0)
            return true;
        Stopped = pDevice->DUID;
        return false;
    });
    return Stopped;
}
