// The device manager's two work items: the full picture of the devices for
// one client (or every client), and the devices that an exclusive client
// takes from the others (main process, on the WorkItemList worker).
#define QD_TRACE_SOURCE ".\\DeviceMgr"

#include "DeviceMgr.h"

#include <algorithm>

#include "ClientMgr.h"
#include "ClientMgrNotify.h"
#include "DeviceMgrInternal.h"
#include "Dispatch.h"
#include "DrvApi.h"
#include "ListMgr.h"
#include "MainProc.h"
#include "Trace.h"

namespace {

// Devices of the list, parents before children.
struct tVisibleDevices
{
    QD_DUID aDUID[MAX_DEVICES];
    uint32_t ulCount = 0;
};

// The unknown-device keys reported so far.
struct tUnknownKeys
{
    uint32_t aKey[UNKNOWN_DEVICE_SLOTS];
    uint32_t ulCount = 0;
};

bool AlreadyCollected(const QD_DUID* aDUID, uint32_t ulCount, QD_DUID DUID)
{
    return std::find(aDUID, aDUID + ulCount, DUID) != aDUID + ulCount;
}

void CollectBelow(QD_DUID* aDUID, uint32_t* pulCount, QD_DUID ParentDUID, uint32_t ulDepth)
{
    if (ulDepth >= MAX_DEVICES)
        return;
    tList* pList = &g_pMainShare->deviceList;
    QD_POSITION Position = ListGetFirstPosition(pList);
    while (Position != QD_INVALID_POS && *pulCount < MAX_DEVICES) {
        const auto* pDevice = static_cast<const tDevice*>(ListGetAtMoveNext(g_pMainShare, pList, &Position));
        if (pDevice == nullptr)
            return;
        if (pDevice->ParentDevice != ParentDUID || pDevice->bVisible != 1
            || AlreadyCollected(aDUID, *pulCount, pDevice->DUID))
            continue;
        aDUID[(*pulCount)++] = pDevice->DUID;
        CollectBelow(aDUID, pulCount, pDevice->DUID, ulDepth + 1);
    }
}

// The visible devices and the unknown keys, read together under the
// device-list mutex; nothing when it cannot be taken.
void Snapshot(tVisibleDevices* pDevices, tUnknownKeys* pKeys)
{
    CriticalRegionGuard region(g_pGbl->hDeviceListMutex);
    if (!region) {
        QD_TRACE_ERROR("DeviceMgr - the device list could not be read (%lu).\n", GetLastError());
        return;
    }
    DeviceMgrCollectVisibleDevices(pDevices->aDUID, &pDevices->ulCount, QD_INVALID_DUID_VALUE);
    if (pKeys == nullptr)
        return;
    pKeys->ulCount = std::min<uint32_t>(g_pMain->ulUnknownDeviceCount, UNKNOWN_DEVICE_SLOTS);
    std::copy(g_pMain->UnknownDeviceList, g_pMain->UnknownDeviceList + pKeys->ulCount, pKeys->aKey);
}

// The hardware event of one of the global device's fields, when somebody
// registered for it.
HardwareEventHold HoldEvent(const QD_HANDLE& field)
{
    const QD_HANDLE hEvent = DevMgrLoadHandle(&field);
    return hEvent == QD_INVALID_HANDLE_VALUE ? HardwareEventHold() : HardwareEventHold(hEvent);
}

void SendEach(tDevice* pGlobal, const QD_HANDLE& field, const uint64_t* aData, uint32_t ulCount,
              QD_POSITION Target)
{
    HardwareEventHold event = HoldEvent(field);
    for (uint32_t i = 0; event && i < ulCount; ++i)
        DeviceDispatchEvent(pGlobal, event.Get(), aData[i], DevMgrFilterArgument(Target), 0);
}

void SendArrivals(tDevice* pGlobal, const tVisibleDevices& devices, const tUnknownKeys& keys,
                  QD_POSITION Target)
{
    // An arrival carries the low 32 bits of the DUID, as every arrival does.
    uint64_t aData[MAX_DEVICES + UNKNOWN_DEVICE_SLOTS];
    std::transform(devices.aDUID, devices.aDUID + devices.ulCount, aData,
                   [](QD_DUID DUID) { return uint64_t{DevMgrLow32(DUID)}; });
    SendEach(pGlobal, pGlobal->devMgr.DeviceEventArrival, aData, devices.ulCount, Target);
    std::copy(keys.aKey, keys.aKey + keys.ulCount, aData);
    SendEach(pGlobal, pGlobal->devMgr.UnknownDeviceEvent, aData, keys.ulCount, Target);
}

// Once every plug-in finished its first enumeration: the dump and the
// enumeration-complete event for the target.
void SendEndOfEnumeration(tDevice* pGlobal, QD_POSITION Target)
{
    if (InterlockedCompareExchange(&g_pMain->lPendingRefreshCount, 0, 0) >= 1)
        return;
    if (HardwareEventHold dump = HoldEvent(pGlobal->devMgr.DeviceEventDump); dump)
        DeviceMgrDump(pGlobal, dump.Get(), Target);
    const uint64_t ulNoData = 0;
    SendEach(pGlobal, pGlobal->devMgr.EnumerationCompleteEvent, &ulNoData, 1, Target);
}

// The client records that lose a device to the exclusive client: every one
// but the exclusive client's own and this process's (whose registrations are
// the library's own, such as the battery log).
bool LosesDevices(const tClient& client, QD_POSITION Exclusive)
{
    const QD_POSITION Own = g_pClientShare ? g_pClientShare->ThisPos : QD_INVALID_POS;
    return client.ClientPos != Exclusive && client.ClientPos != Own;
}

void TakeFromOtherClients(QD_DUID DUID, QD_POSITION Exclusive)
{
    CriticalRegionGuard region(g_pGbl->hClientListMutex);
    if (!region) {
        QD_TRACE_ERROR("DeviceMgrExclusiveRemovalThread - the client list could not be read (%lu).\n",
                       GetLastError());
        return;
    }
    tList* pList = &g_pMainShare->clientList;
    QD_POSITION Position = ListGetFirstPosition(pList);
    while (Position != QD_INVALID_POS) {
        auto* pClient = static_cast<tClient*>(ListGetAtMoveNext(g_pMainShare, pList, &Position));
        if (pClient == nullptr || !LosesDevices(*pClient, Exclusive))
            continue;
        ClientUnregisterAllEvents(pClient, TRUE, DUID);
        ClientRestoreOriginalDeviceSettings(pClient, DUID);
    }
}

DWORD RunInitialArrivals(QD_POSITION Target)
{
    QD_TRACE(TRACE_DEVICE, "UpdateDeviceListThread - Entry.\n");
    tVisibleDevices devices;
    tUnknownKeys keys;
    Snapshot(&devices, &keys);
    if (DeviceLockGuard global = DevMgrHoldGlobalDevice(kLockInitialArrival); global) {
        SendArrivals(global.Get(), devices, keys, Target);
        SendEndOfEnumeration(global.Get(), Target);
    }
    QD_TRACE(TRACE_DEVICE, "UpdateDeviceListThread - Exit.\n");
    return 0;
}

DWORD RunExclusiveRemoval(QD_POSITION Exclusive)
{
    QD_TRACE(TRACE_DEVICE, "DeviceMgrExclusiveRemovalThread - Entry.\n");
    tVisibleDevices devices;
    Snapshot(&devices, nullptr);
    DeviceLockGuard global = DevMgrHoldGlobalDevice(kLockExclusiveRemoval);
    tDevice* pGlobal = global.Get();
    HardwareEventHold removal = pGlobal ? HoldEvent(pGlobal->devMgr.DeviceEventRemoval) : HardwareEventHold();
    // A client that no longer holds exclusivity takes nothing: the work item
    // of its successor, or the arrivals for every client, follow.
    if (removal && __atomic_load_n(&pGlobal->devMgr.ExclusiveClient, __ATOMIC_ACQUIRE) == Exclusive) {
        const uint32_t ulFilter = __atomic_load_n(&pGlobal->devMgr.ExclusiveFilter, __ATOMIC_ACQUIRE);
        for (uint32_t i = devices.ulCount; i-- > 0;) {
            const QD_DUID DUID = devices.aDUID[i];
            if (!DeviceMgrMatchModelFilter(DUID, ulFilter))
                continue;
            TakeFromOtherClients(DUID, Exclusive);
            DeviceDispatchEvent(pGlobal, removal.Get(), DevMgrLow32(DUID), DevMgrFilterArgument(Exclusive),
                                0);
        }
    }
    QD_TRACE(TRACE_DEVICE, "DeviceMgrExclusiveRemovalThread - Exit.\n");
    return 0;
}

} // namespace

void DeviceMgrCollectVisibleDevices(QD_DUID* aDUID, uint32_t* pulCount, QD_DUID ParentDUID)
{
    if (!QD_ASSERT(aDUID != NULL) || !QD_ASSERT(pulCount != NULL) || g_pMainShare == nullptr)
        return;
    CollectBelow(aDUID, pulCount, ParentDUID, 0);
}

DWORD WINAPI DeviceMgrInitialArrivalThread(PVOID pClientPos)
{
    try {
        if (!QD_ASSERT(g_pMain != NULL) || !QD_ASSERT(g_pGbl != NULL))
            return 0;
        return RunInitialArrivals(DevMgrFilterOf(pClientPos));
    } catch (...) {
        QD_TRACE_ERROR("UpdateDeviceListThread - unexpected exception.\n");
        return 0;
    }
}

DWORD WINAPI DeviceMgrExclusiveRemovalThread(PVOID pExclusiveClientPos)
{
    try {
        if (!QD_ASSERT(g_pMain != NULL) || !QD_ASSERT(g_pGbl != NULL))
            return 0;
        return RunExclusiveRemoval(DevMgrFilterOf(pExclusiveClientPos));
    } catch (...) {
        QD_TRACE_ERROR("DeviceMgrExclusiveRemovalThread - unexpected exception.\n");
        return 0;
    }
}
