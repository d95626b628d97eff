// Remove locks of device records: one lock per owner, taken and released by
// interlocked operations, and the removal of one owner's part.
#define QD_TRACE_SOURCE ".\\SynchMgr"

#include "SynchMgr.h"

#include <atomic>

#include "DebugNames.h"
#include "Guards.h"
#include "SynchMgrWait.h"
#include "Trace.h"

namespace {

constexpr ULONG kLockRequestRemovalAllUMDs = 114;

std::atomic<HANDLE> s_hDeviceListMutex{nullptr};

// The RemoveLock indices [first, end) that an owner stands for.
struct LockRange
{
    uint32_t first = 0;
    uint32_t end = 0;
};

bool RangeOf(ULONG DeviceUMD, LockRange* pRange)
{
    return UmdRemoveLockRange(DeviceUMD, &pRange->first, &pRange->end) != FALSE;
}

LONG ReadShared(const volatile LONG* plValue)
{
    return InterlockedCompareExchange(const_cast<volatile LONG*>(plValue), 0, 0);
}

// How many of the remove locks that DeviceUMD stands for pass test; -1
// (asserted) for an owner that stands for none.
template <class Test>
int CountLocks(ULONG DeviceUMD, const tDevice* pDevice, Test test)
{
    LockRange range;
    if (!QD_ASSERT(RangeOf(DeviceUMD, &range)))
        return -1;
    int count = 0;
    for (uint32_t i = range.first; i < range.end; i++)
        count += test(pDevice->RemoveLock[i]) ? 1 : 0;
    return count;
}

bool IsPluginSlot(ULONG DeviceUMD)
{
    return DeviceUMD >= 1 && DeviceUMD < UMD_MAX_INDEX;
}

// A plug-in slot may lock only a device it created or joined.
bool SlotHoldsDevice(ULONG DeviceUMD, const tDevice* pDevice)
{
    if (!IsPluginSlot(DeviceUMD) || (pDevice->UMDcreated & UMD_BIT(DeviceUMD)) != 0)
        return true;
    QD_ASSERT_TEXT(pDevice->pUMDinfo[DeviceUMD] == NULL, "pDevice->pUMDinfo[ DeviceUMD ] == NULL");
    QD_TRACE_INFO("Device 0x%08X %s was not created by UMD:%s.", static_cast<unsigned>(pDevice->DUID),
                  DeviceLogName(pDevice), UmdToName(DeviceUMD));
    return false;
}

// Gives back the holds of slots [first, last], last first.
void DropHolds(tDevice* pDevice, uint32_t first, uint32_t last)
{
    for (uint32_t j = last + 1; j-- > first;)
        InterlockedDecrement(&pDevice->RemoveLock[j].lLock);
}

// The device-list mutex around the QD_DEVICE_LOCK removal test. The request
// goes on without it when it cannot be had: refusing would leave the device
// for good.
CriticalRegionGuard EnterDeviceList()
{
    CriticalRegionGuard region(s_hDeviceListMutex.load());
    if (!region)
        QD_TRACE_ERROR("couldn't acquire mutex pDevice->hDeviceListMutex");
    return region;
}

// n, the number of removal requests of the owner after this one; 0 when a
// plug-in still holds the device (QD_DEVICE_LOCK only) and nothing changed.
LONG CountRemovalRequest(ULONG DeviceUMD, tDevice* pDevice, BOOL bReleaseRemoveLock)
{
    if (DeviceUMD != QD_DEVICE_LOCK)
        return InterlockedIncrement(&pDevice->RemoveLock[DeviceUMD].lRemovePending);

    CriticalRegionGuard region = EnterDeviceList();
    if (pDevice->UMDcreated != 0) {
        QD_TRACE_INFO(
            "there is still a UMD created, or a new UMD just attached to this device and revived it");
        QD_ASSERT(bReleaseRemoveLock == FALSE);
        return 0;
    }
    return InterlockedIncrement(&pDevice->RemoveLock[DeviceUMD].lRemovePending);
}

} // namespace

void SynchSetDeviceListMutex(HANDLE hDeviceListMutex)
{
    s_hDeviceListMutex.store(hDeviceListMutex);
}

BOOL AcquireRemoveLock(ULONG DeviceUMD, ULONG ulLockId, tDevice* pDevice)
{
    if (!pDevice) {
        QD_TRACE_ERROR("pDevice is NULL - DeviceUMD:%d - ulLockId:%s.", static_cast<int>(DeviceUMD),
                       LockIdToName(ulLockId));
        return FALSE;
    }
    LockRange range;
    if (!QD_ASSERT(RangeOf(DeviceUMD, &range)) || !SlotHoldsDevice(DeviceUMD, pDevice))
        return FALSE;

    QD_TRACE(TRACE_LOCK, "AquireRemoveLock - Locking UMDs %d to %d.\n", static_cast<int>(range.first),
             static_cast<int>(range.end));
    for (uint32_t i = range.first; i < range.end; i++) {
        const LONG lLock = InterlockedIncrement(&pDevice->RemoveLock[i].lLock);
        QD_ASSERT_TEXT(lLock > 0, "pDevice->RemoveLock[ i ].lLock > 0");
        // The hold is counted before the test, so a remover that marks the
        // slot after it waits for this holder.
        if (ReadShared(&pDevice->RemoveLock[i].lRemovePending) > 0) {
            QD_TRACE(TRACE_LOCK, "AcquireRemoveLock - REMOVAL is pending for UMD %d.\n", static_cast<int>(i));
            DropHolds(pDevice, range.first, i);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL ReleaseRemoveLock(ULONG DeviceUMD, ULONG ulLockId, tDevice* pDevice)
{
    if (!pDevice) {
        QD_TRACE(TRACE_LOCK, "ReleaseRemoveLock - pDevice is NULL - DeviceUMD:%d - ulLockId:%s.\n",
                 static_cast<int>(DeviceUMD), LockIdToName(ulLockId));
        QD_ASSERT(FALSE);
        return FALSE;
    }
    LockRange range;
    if (!QD_ASSERT(RangeOf(DeviceUMD, &range)))
        return FALSE;

    QD_TRACE(TRACE_LOCK, "ReleaseRemoveLock - UN-locking UMDs %d to %d.\n", static_cast<int>(range.first),
             static_cast<int>(range.end));
    for (uint32_t i = range.first; i < range.end; i++) {
        const LONG lLock = InterlockedDecrement(&pDevice->RemoveLock[i].lLock);
        QD_ASSERT_TEXT(lLock >= 0, "pDevice->RemoveLock[ i ].lLock >= 0");
    }
    return TRUE;
}

BOOL RequestRemoval(ULONG DeviceUMD, tDevice* pDevice, BOOL bReleaseRemoveLock, ULONG ulLockId)
{
    QD_TRACE(TRACE_DEVICE, "RequestRemoval - Entry.\n");
    // One owner's lock: QD_ALL_UMDS is requested slot by slot.
    if (!QD_ASSERT(pDevice != NULL) || !QD_ASSERT(DeviceUMD <= QD_DEVICE_LOCK))
        return FALSE;

    const LONG lRequests = CountRemovalRequest(DeviceUMD, pDevice, bReleaseRemoveLock);
    if (lRequests == 0)
        return FALSE;
    if (bReleaseRemoveLock) {
        QD_ASSERT(DeviceUMD != QD_DEVICE_LOCK);
        ReleaseRemoveLock(DeviceUMD, ulLockId, pDevice);
    }
    if (lRequests != 1) {
        QD_TRACE_INFO("Device is already being removed by someone else");
        return FALSE;
    }

    WaitForHolders(&pDevice->RemoveLock[DeviceUMD].lLock, 0);
    QD_TRACE(TRACE_DEVICE, "RequestRemoval - Exit TRUE.\n");
    return TRUE;
}

void RequestRemovalAllUMDs(tDevice* pDevice)
{
    for (ULONG slot = 0; slot < UMD_MAX_INDEX; slot++)
        RequestRemoval(slot, pDevice, FALSE, kLockRequestRemovalAllUMDs);
}

BOOL IsRemovalPending(ULONG DeviceUMD, const tDevice* pDevice)
{
    if (!pDevice) {
        QD_TRACE(TRACE_LOCK, "IsRemovalPending - pDevice is NULL.\n");
        QD_ASSERT(FALSE);
        return FALSE;
    }
    const auto isPending = [](const auto& lock) { return ReadShared(&lock.lRemovePending) > 0; };
    return CountLocks(DeviceUMD, pDevice, isPending) > 0;
}

BOOL IsRemoveLockOwned(ULONG DeviceUMD, const tDevice* pDevice)
{
    if (!pDevice) {
        QD_TRACE(TRACE_LOCK, "IsRemoveLockOwned - pDevice is NULL.\n");
        QD_ASSERT(FALSE);
        return FALSE;
    }
    const auto isFree = [](const auto& lock) { return ReadShared(&lock.lLock) == 0; };
    return CountLocks(DeviceUMD, pDevice, isFree) == 0;
}
