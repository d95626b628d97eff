// Removal of a plug-in's part of a device: the dependants go first, the
// device is stopped and hidden, the plug-in lets go of it, and the record
// leaves the list with its last plug-in (main process).
#define QD_TRACE_SOURCE ".\\Device"

#include <type_traits>

#include "DebugNames.h"
#include "Device.h"
#include "DeviceAnalytics.h"
#include "DeviceInternal.h"
#include "DeviceMgr.h"
#include "Event.h"
#include "SynchMgr.h"
#include "SynchUtil.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&DeviceRemove), PFN_DeviceRemove>);

namespace {

constexpr uint32_t kLockDependant = 14;
constexpr uint32_t kLockFinalRemoval = 114;
// The unlink of a record whose last plug-in left is tried this often: its
// mutexes are already closed, so it cannot wait for a later removal.
constexpr int kUnlinkAttempts = 3;

// A record that names this one as parent or master, with the owner that
// removes it.
struct Dependant
{
    tDevice* pDevice;
    uint32_t Remover;
};

struct Dependants
{
    Dependant aItems[MAX_DEVICES];
    uint32_t ulCount = 0;
};

bool DependsOn(const tDevice* pOther, QD_DUID DUID)
{
    return pOther->ParentDevice == DUID || pOther->MasterDevice == DUID;
}

// The remover of a dependant: the removing plug-in itself when it holds the
// dependant, else the main process (which only stops and hides it).
uint32_t RemoverOf(const tDevice* pDependant, uint32_t DeviceUMD)
{
    if (DeviceUMD != QD_DEVICE_LOCK && (pDependant->UMDcreated & UMD_BIT(DeviceUMD)) != 0)
        return DeviceUMD;
    return QD_DEVICE_LOCK;
}

// Every record that names the device as parent or master, each under its
// remover's lock; one that refuses the lock is left out.
void CollectDependants(const tDevice* pDevice, uint32_t DeviceUMD, Dependants* pOut)
{
    CriticalRegionGuard region = EnterDeviceList();
    if (!region) {
        QD_ASSERT(FALSE);
        return;
    }
    const QD_DUID DUID = pDevice->DUID;
    DeviceForEachLocked([&](tDevice* pOther) {
        if (pOther == pDevice || !DependsOn(pOther, DUID))
            return true;
        const uint32_t Remover = RemoverOf(pOther, DeviceUMD);
        if (AcquireRemoveLock(Remover, kLockDependant, pOther))
            pOut->aItems[pOut->ulCount++] = {pOther, Remover};
        return pOut->ulCount < MAX_DEVICES;
    });
}

void RemoveDependants(const tDevice* pDevice, uint32_t DeviceUMD, uint32_t dwFlags)
{
    Dependants dependants;
    CollectDependants(pDevice, DeviceUMD, &dependants);
    QD_TRACE(TRACE_DEVICE, "DeviceRemove - Device has %d childs.\n", static_cast<int>(dependants.ulCount));
    for (uint32_t i = 0; i < dependants.ulCount; ++i) {
        const Dependant& item = dependants.aItems[i];
        const BOOL bResult = DeviceRemove(kLockDependant, item.Remover, item.pDevice, dwFlags);
        QD_ASSERT(bResult);
    }
}

// Stops and hides the device: any one plug-in's removal does it. TRUE when
// this call stopped it.
bool StopAndHide(tDevice* pDevice, uint32_t dwFlags)
{
    bool bStopped = false;
    if (pDevice->bStarted == 1) {
        QD_TRACE(TRACE_DEVICE, "Device is being stopped.\n");
        if (const DeviceTypeApi* pRow = DeviceTypeRow(pDevice); pRow != nullptr && pRow->Stop != nullptr)
            pRow->Stop(pDevice, dwFlags);
        InterlockedExchange(&pDevice->bStarted, 0);
        // Its registrations go with the stopped device; nobody is told.
        UnregisterAllEvents(pDevice, dwFlags);
        bStopped = true;
    } else {
        QD_TRACE(TRACE_DEVICE, "Device was already stopped.\n");
    }
    // The removal takes its place among the other changes here; it goes out
    // once the record's state mutex is released.
    if (InterlockedCompareExchange(&pDevice->bVisible, 0, 1) == 1) {
        QD_TRACE(TRACE_DEVICE, "Device is now hidden from clients.\n");
        DeviceMgrQueueDeviceEvent(pDevice->DUID, FALSE);
    } else {
        QD_TRACE(TRACE_DEVICE, "Device was already invisible");
    }
    return bStopped;
}

// After the record's state mutex is released: the clients' wheel settings of
// a stopped device go, and the changes queued meanwhile reach the clients.
void AnnounceStop(QD_DUID DUID, bool bStopped)
{
    if (bStopped)
        DeviceMgrRemoveDeviceHiResSettings(DUID);
    DeviceMgrSendDeviceEvents();
}

void ClearRemovePending(tDevice* pDevice, uint32_t DeviceUMD)
{
    DeviceMaskClear(&pDevice->UMDremovePending, UMD_BIT(DeviceUMD));
}

enum class RemovalStage
{
    Finished, // the remover had no part to take away; its lock is released
    Detach,   // the plug-in's part goes next
};

// Stops and hides the device and lets the removing plug-in stop it, under
// the record's state mutex (the steps go on without it when it cannot be had).
RemovalStage StopForRemover(uint32_t ulLockId, uint32_t DeviceUMD, tDevice* pDevice, uint32_t dwFlags,
                            bool* pbStopped)
{
    CriticalRegionGuard state(pDevice->hDeviceUMDStateMutex);
    if (!state)
        QD_TRACE_ERROR("Failed to acquire hDeviceUMDStateMutex (0x%X) in step 2. UMDcreated is 0x%X.",
                       static_cast<unsigned>(GetLastError()), pDevice->UMDcreated);
    *pbStopped = StopAndHide(pDevice, dwFlags);
    if (DeviceUMD == QD_DEVICE_LOCK) {
        ClearRemovePending(pDevice, DeviceUMD);
        ReleaseRemoveLock(QD_DEVICE_LOCK, ulLockId, pDevice);
        return RemovalStage::Finished;
    }
    if ((pDevice->UMDcreated & UMD_BIT(DeviceUMD)) == 0) {
        QD_TRACE_ERROR("DeviceRemove - UMD %s did not start this device", UmdToName(DeviceUMD));
        ClearRemovePending(pDevice, DeviceUMD);
        ReleaseRemoveLock(DeviceUMD, ulLockId, pDevice);
        return RemovalStage::Finished;
    }
    if ((pDevice->UMDstarted & UMD_BIT(DeviceUMD)) != 0) {
        if (HwApi* pRow = UmdRow(DeviceUMD); pRow != nullptr && pRow->DeviceStop != nullptr)
            pRow->DeviceStop(pDevice, dwFlags, 0);
        DeviceMaskClear(&pDevice->UMDstarted, UMD_BIT(DeviceUMD));
    }
    return RemovalStage::Detach;
}

// The plug-in's DeviceCleanup, with its lock count raised around the call so
// that no removal of its part completes meanwhile.
void CleanUpForUmd(tDevice* pDevice, uint32_t DeviceUMD, uint32_t dwFlags)
{
    HwApi* pRow = UmdRow(DeviceUMD);
    if ((dwFlags & DEVREMOVE_NO_CLEANUP) != 0 || pRow == nullptr || pRow->DeviceCleanup == nullptr)
        return;
    QD_TRACE(TRACE_DEVICE, "DeviceRemove - Resources cleanup (pFct=0x%08X).\n",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pRow->DeviceCleanup)));
    InterlockedIncrement(&pDevice->RemoveLock[DeviceUMD].lLock);
    pRow->DeviceCleanup(pDevice, dwFlags, 0);
    InterlockedDecrement(&pDevice->RemoveLock[DeviceUMD].lLock);
}

// Takes the plug-in's entries, block, parent relation and model away. The
// caller holds hDeviceUMDStateMutex when it could be taken.
void DetachUmd(tDevice* pDevice, uint32_t DeviceUMD, uint32_t dwFlags)
{
    ClearRemovePending(pDevice, DeviceUMD);
    CleanUpForUmd(pDevice, DeviceUMD, dwFlags);
    if (CriticalRegionGuard lists(pDevice->hFunctionAndEventListMutex); lists) {
        DeviceRemoveFunctionList(pDevice, DeviceUMD);
        DeviceRemoveEventList(pDevice, DeviceUMD);
    } else {
        QD_TRACE_ERROR("Failed to acquire mutex hFunctionAndEventListMutex");
    }
    DeviceMaskClear(&pDevice->UMDcreated, UMD_BIT(DeviceUMD));
    HeapBlock info(pDevice->pUMDinfo[DeviceUMD]);
    pDevice->pUMDinfo[DeviceUMD] = nullptr;
    if ((pDevice->UMDrelationship & UMD_BIT(DeviceUMD)) != 0) {
        QD_ASSERT(pDevice->ParentDevice != QD_INVALID_DUID_VALUE);
        pDevice->ParentDevice = QD_INVALID_DUID_VALUE;
        DeviceMaskClear(&pDevice->UMDrelationship, UMD_BIT(DeviceUMD));
    }
    if (pDevice->ModelSetByUMD == DeviceUMD) {
        // Told while the record still has the model that its plug-in set.
        DeviceSendAnalyticsEvent(pDevice, "departure");
        pDevice->Model = pDevice->DeviceType << 24;
        pDevice->ModelSetByUMD = QD_DEVICE_LOCK;
    }
}

// Unlinks the record; every record that named it as parent or master loses
// that relation.
BOOL UnlinkRecord(tDevice* pDevice)
{
    for (int attempt = 0; attempt < kUnlinkAttempts; ++attempt) {
        CriticalRegionGuard region = EnterDeviceList();
        if (!region)
            continue;
        const QD_DUID DUID = pDevice->DUID;
        DeviceForEachLocked([&](tDevice* pOther) {
            if (pOther->ParentDevice == DUID)
                pOther->ParentDevice = QD_INVALID_DUID_VALUE;
            if (pOther->MasterDevice == DUID)
                pOther->MasterDevice = QD_INVALID_DUID_VALUE;
            return true;
        });
        const BOOL bResult = ListRemoveAt(g_pMainShare, &g_pMainShare->deviceList, pDevice->ThisPos);
        QD_ASSERT(bResult);
        return bResult;
    }
    QD_ASSERT(FALSE);
    return FALSE;
}

// The record goes when no plug-in holds it any more; a plug-in that joined
// meanwhile revives it.
BOOL DeleteRecordIfUnheld(tDevice* pDevice, uint32_t DeviceUMD)
{
    if (!RequestRemoval(QD_DEVICE_LOCK, pDevice, FALSE, kLockFinalRemoval)) {
        QD_TRACE_INFO(
            "we are not removing the device because it was revived or someone else took over removal");
        InterlockedExchange(&pDevice->RemoveLock[DeviceUMD].lRemovePending, 0);
        return TRUE;
    }
    QD_TRACE(TRACE_DEVICE, "we are now committed to removing the device");
    RequestRemovalAllUMDs(pDevice);
    CleanUpHandle(&pDevice->hDeviceUMDStateMutex);
    CleanUpHandle(&pDevice->hFunctionAndEventListMutex);
    QD_ASSERT(pDevice->pFctList == NULL);
    QD_ASSERT(pDevice->ulFctCount == 0);
    QD_ASSERT(pDevice->pEvtList == NULL);
    QD_ASSERT(pDevice->ulEvtCount == 0);
    return UnlinkRecord(pDevice);
}

} // namespace

BOOL DeviceRemove(uint32_t ulLockId, uint32_t DeviceUMD, tDevice* pDevice, uint32_t dwFlags)
{
    if (pDevice == nullptr) {
        QD_TRACE(TRACE_DEVICE, "DeviceRemove - GOT A NULL POINTER TO REMOVE !!!.\n");
        QD_ASSERT(pDevice != NULL);
        return FALSE;
    }
    if (!QD_ASSERT(DeviceUMD <= QD_DEVICE_LOCK))
        return FALSE;
    QD_TRACE(TRACE_DEVICE, "DeviceRemove - Entry - DUID:0x%08X UMD:%s %s Flags:0x%X.\n",
             DuidLow(pDevice->DUID), UmdToName(DeviceUMD), LockIdToName(ulLockId), dwFlags);
    DeviceMaskSet(&pDevice->UMDremovePending, UMD_BIT(DeviceUMD));
    RemoveDependants(pDevice, DeviceUMD, dwFlags);

    const QD_DUID DUID = pDevice->DUID;
    bool bStopped = false;
    const RemovalStage stage = StopForRemover(ulLockId, DeviceUMD, pDevice, dwFlags, &bStopped);
    AnnounceStop(DUID, bStopped);
    if (stage == RemovalStage::Finished)
        return TRUE;

    if (!RequestRemoval(DeviceUMD, pDevice, TRUE, ulLockId)) {
        QD_TRACE_WARNING("The same UMD (%s) is already being removed by another thread",
                         UmdToName(DeviceUMD));
        return TRUE;
    }
    {
        CriticalRegionGuard state(pDevice->hDeviceUMDStateMutex);
        if (!state)
            QD_TRACE_ERROR("Failed to acquire hDeviceUMDStateMutex (0x%X) in step 5. UMDcreated is 0x%X.",
                           static_cast<unsigned>(GetLastError()), pDevice->UMDcreated);
        DetachUmd(pDevice, DeviceUMD, dwFlags);
    }
    return DeleteRecordIfUnheld(pDevice, DeviceUMD);
}
