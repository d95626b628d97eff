// Removal of every registration and hardware event of a device that goes
// away (main process).
#define QD_TRACE_SOURCE ".\\Event"

#include <cstdio>
#include <new>

#include "DebugNames.h"
#include "EventInternal.h"
#include "SynchMgr.h"
#include "Trace.h"

namespace {

// The remove lock a provider holds on the device while it is told that a
// hardware event goes.
constexpr ULONG kLockProviderUnregister = LOCK_Unknown49;

// The device's hardware events, each under its Lock.
struct Collected
{
    tHWEventNode* apNodes[kHardwareEventSlots];
    uint32_t ulCount = 0;
};

void Collect(const tDevice* pDevice, Collected* pOut)
{
    CriticalRegionGuard registry = EnterRegistry();
    if (!registry) {
        QD_TRACE_ERROR("Failed to acquire hEventListMutex (0x%X).", static_cast<unsigned>(GetLastError()));
        QD_ASSERT(FALSE);
        return;
    }
    for (tHWEventNode* pNode = g_pMain->HWEventList.pHead;
         pNode != nullptr && pOut->ulCount < kHardwareEventSlots; pNode = pNode->pNext) {
        if (pNode->Event.DevicePos != pDevice->ThisPos || !AcquireRemoveLock(&pNode->Event.Lock))
            continue;
        QD_TRACE(TRACE_DEVICE, "Removing HW event @%08X.", Low32(reinterpret_cast<uintptr_t>(pNode)));
        pOut->apNodes[pOut->ulCount++] = pNode;
    }
}

// Takes every registration out of the hardware event. The caller holds both
// mutexes. TRUE when the list is empty afterwards.
bool EmptyList(const tDevice* pDevice, tHWEventNode* pHardware)
{
    tSWEventList* pList = pHardware->Event.pSWEventList;
    while (pList->pHead != nullptr) {
        tSWEventNode* pSoftware = pList->pHead;
        QD_TRACE(TRACE_DEVICE, "DeviceRemove - Removing SW event @%08X.\n",
                 Low32(reinterpret_cast<uintptr_t>(pSoftware)));
        QD_ASSERT(pSoftware->Event.DUID == pDevice->DUID);
        if (!TakeOutSoftwareEvent(pHardware, pSoftware)) {
            QD_TRACE_ERROR("Failed to remove SWEvent 0x%X from HWEvent 0x%X.",
                           Low32(pSoftware->Event.hSWEvent), Low32(pHardware->Event.EventHandle));
            return false;
        }
    }
    return true;
}

// Tells each provider that the hardware event goes, under the provider's
// own remove lock on the device unless that lock has holders already.
QD_STATUS TellProvidersItGoes(tDevice* pDevice, HWEvent* pHWEvent, QD_STATUS lastStatus)
{
    QD_STATUS status = lastStatus;
    for (uint32_t ulSlot = 0; ulSlot < UMD_MAX_INDEX; ++ulSlot) {
        PFN_UmdUnregisterEvent pfnUnregister = g_pMain->HwApi[ulSlot].UnregisterEvent;
        if (!HasSlot(pHWEvent->EventUMDFlag, ulSlot) || pfnUnregister == nullptr)
            continue;
        const bool bLock = !IsRemoveLockOwned(ulSlot, pDevice)
                           && AcquireRemoveLock(ulSlot, kLockProviderUnregister, pDevice);
        status = pfnUnregister(pDevice, pHWEvent, 0);
        if (bLock)
            ReleaseRemoveLock(ulSlot, kLockProviderUnregister, pDevice);
    }
    return status;
}

// Empties one hardware event, takes it out of the table and the list, waits
// for its other holders and frees it. The caller's hold on its Lock ends
// here. *pStatus is the status of the last UnregisterEvent call.
void RemoveHardwareEvent(tDevice* pDevice, tHWEventNode* pHardware, uint32_t dwFlags, QD_STATUS* pStatus)
{
    RemoveLockGuard hold = RemoveLockGuard::Adopt(&pHardware->Event.Lock);
    {
        CriticalRegionGuard registry = EnterRegistry();
        CriticalRegionGuard list =
            registry ? CriticalRegionGuard(pHardware->Event.hEventListMutex) : CriticalRegionGuard();
        if (!list) {
            QD_TRACE_WARNING("Failed to acquire hEventListMutex(0x%X). UMDcreated is 0x%X.",
                             static_cast<unsigned>(GetLastError()), pDevice->UMDcreated);
            QD_ASSERT(pDevice->UMDcreated == 0);
            return;
        }
        if (!EmptyList(pDevice, pHardware)) {
            QD_TRACE_WARNING("One hardware event wasn't removed.");
            return;
        }
        if (!SignalRemoval(&pHardware->Event.Lock)) {
            QD_TRACE(TRACE_DEVICE, "Event already being removed by another Thread.");
            return;
        }
        // Out of reach before the wait: no look-up and no registration can
        // find it any more.
        RemoveHardwareEventFromLookupTable(pHardware->Event.EventHandle);
        HWEventListUnlink(&g_pMain->HWEventList, pHardware);
    }
    // Look-ups that read the slot before it was cleared end first; then the
    // holders they and others got leave.
    const bool bUnreached = WaitForHardwareLookups();
    WaitForLocks(&pHardware->Event.Lock);
    if ((dwFlags & DEVREMOVE_UNREGISTER) != 0)
        *pStatus = TellProvidersItGoes(pDevice, &pHardware->Event, *pStatus);
    hold.Reset();
    if (!bUnreached || InterlockedCompareExchange(&pHardware->Event.Lock.lLock, 0, 0) != 0) {
        // A holder that never left may still use the record: it is not freed.
        QD_TRACE_ERROR("HWEvent 0x%X is still held; it is left allocated.",
                       Low32(pHardware->Event.EventHandle));
        return;
    }
    DestroyHardwareEvent(pHardware);
}

} // namespace

QD_STATUS UnregisterAllEvents(tDevice* pDevice, uint32_t dwFlags)
{
    if (!QD_ASSERT(pDevice != NULL) || !QD_ASSERT(g_pMain != NULL))
        return QD_SUCCESS;
    QD_TRACE(TRACE_DEVICE, "Entry (DUID:0x%X (%s), dwFlags:0x%X).", Low32(pDevice->DUID),
             DeviceLogName(pDevice), dwFlags);
    HeapBlock block = HeapBlock::Allocate(sizeof(Collected));
    if (!QD_ASSERT(block.IsValid()))
        return QD_SUCCESS;
    auto* pCollected = new (block.Get()) Collected;
    Collect(pDevice, pCollected);
    QD_TRACE(TRACE_DEVICE, "Found %d events.", static_cast<int>(pCollected->ulCount));
    QD_STATUS status = QD_SUCCESS;
    for (uint32_t i = 0; i < pCollected->ulCount; ++i)
        RemoveHardwareEvent(pDevice, pCollected->apNodes[i], dwFlags, &status);
    QD_TRACE(TRACE_DEVICE, "Exit - 0x%X.", static_cast<unsigned>(status));
    return status;
}
