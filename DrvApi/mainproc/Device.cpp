// Creation of a device record by a plug-in, or its joining of the record
// that another plug-in made for the same physical device (main process).
#define QD_TRACE_SOURCE ".\\Device"

#include "Device.h"

#include <cstring>
#include <type_traits>

#include "DebugNames.h"
#include "DeviceInternal.h"
#include "SynchMgr.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&DeviceCreate), PFN_DeviceCreate>);

namespace {

// A device index is one a receiver gave when it has this bit.
bool IsReceiverIndex(uint32_t DeviceIndex)
{
    return (DeviceIndex & DEVICE_INDEX_FROM_RECEIVER) != 0;
}

bool IsProbe(const tDevice* pDevice)
{
    return pDevice->bProbeDevice != 0 || OwnCapabilityHas(pDevice, CAP_HIDE, QD_HIDECAP_PROBE);
}

// The record to join: the last one in list order that matches. The caller
// holds the device-list mutex. Records whose removal as a whole is under way
// are passed over: they are leaving the list.
tDevice* FindRecordToJoin(tSearchAncestorInfo* pSearch)
{
    DeviceForEachLocked([&](tDevice* pDevice) {
        if (!IsRemovalPending(QD_DEVICE_LOCK, pDevice))
            CompareDeviceAncestorNode(pDevice, 0, pSearch);
        return true;
    });
    return pSearch->pMatch;
}

// The fields of a new record. The whole record is cleared first: a slot of
// the list is reused, and nothing of the device that held it before (key
// bytes, display limits, minterms, battery state) may show through.
bool InitNewRecord(tDevice* pDevice, QD_POSITION Position, uint32_t DeviceType, uint32_t AncestorInstance,
                   uint32_t DeviceIndex, uint32_t BusType)
{
    std::memset(pDevice, 0, sizeof(*pDevice));
    pDevice->ThisPos = Position;
    pDevice->DUID = Position;
    pDevice->DeviceType = DeviceType;
    pDevice->BusType = BusType;
    pDevice->AncestorInstance = AncestorInstance;
    pDevice->DeviceIndex = DeviceIndex;
    pDevice->Model = DeviceType << 24;
    pDevice->ModelSetByUMD = QD_DEVICE_LOCK;
    pDevice->ParentDevice = QD_INVALID_DUID_VALUE;
    pDevice->MasterDevice = QD_INVALID_DUID_VALUE;
    pDevice->hEnhancedBatteryNotification = QD_INVALID_HANDLE_VALUE;
    pDevice->ClientChangedDeviceSetting[0] = QD_INVALID_POS;
    pDevice->hDeviceUMDStateMutex = CreateMutexA(nullptr, FALSE, nullptr);
    pDevice->hFunctionAndEventListMutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (QD_ASSERT(pDevice->hDeviceUMDStateMutex != NULL)
        && QD_ASSERT(pDevice->hFunctionAndEventListMutex != NULL))
        return true;
    CleanUpHandle(&pDevice->hDeviceUMDStateMutex);
    CleanUpHandle(&pDevice->hFunctionAndEventListMutex);
    return false;
}

// A new item of the list, initialised and handed to its type's Init handler;
// NULL when the list is full. The caller holds the device-list mutex.
tDevice* CreateRecord(uint32_t DeviceType, uint32_t AncestorInstance, uint32_t DeviceIndex, uint32_t BusType)
{
    tList* pList = &g_pMainShare->deviceList;
    const QD_POSITION Position = ListCreate(g_pMainShare, pList);
    auto* pDevice = static_cast<tDevice*>(ListGetAt(g_pMainShare, pList, Position));
    if (!QD_ASSERT(pDevice != NULL))
        return nullptr;
    if (!InitNewRecord(pDevice, Position, DeviceType, AncestorInstance, DeviceIndex, BusType)) {
        ListRemoveAt(g_pMainShare, pList, Position);
        return nullptr;
    }
    if (const DeviceTypeApi* pRow = DeviceTypeRow(pDevice); pRow != nullptr && pRow->Init != nullptr)
        pRow->Init(pDevice);
    pDevice->pModelInfo = nullptr;
    pDevice->bProbeDevice = 0;
    return pDevice;
}

// Makes plug-in DeviceUMD a holder of the record, under its remove lock.
void AttachUmd(tDevice* pDevice, uint32_t DeviceUMD, void* pUMDinfo)
{
    pDevice->UMDcreatedFlag[DeviceUMD] = 1;
    QD_ASSERT(!(pDevice->UMDcreated & (1 << DeviceUMD)));
    QD_ASSERT(!pDevice->pUMDinfo[DeviceUMD]);
    DeviceMaskSet(&pDevice->UMDcreated, UMD_BIT(DeviceUMD));
    pDevice->pUMDinfo[DeviceUMD] = pUMDinfo;
    InterlockedIncrement(&pDevice->RemoveLock[DeviceUMD].lLock);
    InterlockedExchange(&pDevice->RemoveLock[DeviceUMD].lRemovePending, 0);
}

} // namespace

uint32_t CompareDeviceAncestorNode(tDevice* pDevice, uint32_t, void* pContext)
{
    auto* pSAI = static_cast<tSearchAncestorInfo*>(pContext);
    if (pDevice->AncestorInstance != pSAI->AncestorInstance || pDevice->DeviceType != pSAI->DeviceType)
        return TRUE;
    const bool bIndexMatch = pDevice->DeviceIndex == pSAI->DeviceIndex;
    if (!bIndexMatch && pDevice->DeviceIndex != 0 && pSAI->DeviceIndex != 0)
        return TRUE;

    QD_TRACE(TRACE_DEVICE, "  Ancestor Match. %s %s",
             IsReceiverIndex(pDevice->DeviceIndex) && bIndexMatch ? "RQ Index Match." : "Index mismatch.",
             bIndexMatch ? "Legacy Type Match." : "Type mismatch.");
    QD_ASSERT(!pSAI->pMatch);
    const bool bUMDNotCreated = (pDevice->UMDcreated & UMD_BIT(pSAI->UMD)) == 0;
    QD_ASSERT(bUMDNotCreated);
    if (!IsProbe(pDevice)) {
        QD_ASSERT(pDevice->bStarted == FALSE);
        QD_ASSERT(IsUMDInMintermList(pDevice, pSAI->UMD));
    }
    pSAI->pMatch = pDevice;
    return TRUE;
}

tDevice* DeviceCreate(uint32_t ulLockId, uint32_t DeviceType, uint32_t DeviceUMD, uint32_t AncestorInstance,
                      uint32_t DeviceIndex, uint32_t BusType, uint32_t cbUMDinfo)
{
    QD_TRACE(TRACE_DEVICE, "DeviceCreate - Entry - %s - Type:%d UMD:%d Ancestor:0x%X Index:0x%X Bus:%d.\n",
             LockIdToName(ulLockId), static_cast<int>(DeviceType), static_cast<int>(DeviceUMD),
             AncestorInstance, DeviceIndex, static_cast<int>(BusType));
    if (DeviceType >= DEVICE_TYPE_API_ROWS || !IsUmdSlot(DeviceUMD)) {
        QD_TRACE_ERROR("DeviceCreate - Device type %d or UMD slot %d out of range.\n",
                       static_cast<int>(DeviceType), static_cast<int>(DeviceUMD));
        return nullptr;
    }
    if (!QD_ASSERT(g_pMainShare != NULL))
        return nullptr;

    HeapBlock info;
    if (cbUMDinfo != 0) {
        info = HeapBlock::Allocate(cbUMDinfo);
        const void* pUMDinfo = info.Get();
        if (!QD_ASSERT(NULL != pUMDinfo)) {
            QD_ASSERT(FALSE);
            return nullptr;
        }
    }
    CriticalRegionGuard region = EnterDeviceList();
    if (!region) {
        QD_ASSERT(FALSE);
        return nullptr;
    }

    tDevice* pDevice = nullptr;
    if (AncestorInstance != 0) {
        tSearchAncestorInfo search{DeviceType, AncestorInstance, DeviceIndex, DeviceUMD, nullptr};
        pDevice = FindRecordToJoin(&search);
        if (pDevice != nullptr)
            QD_TRACE(TRACE_DEVICE, "DeviceCreate - Found an existing device\n");
    }
    if (pDevice == nullptr)
        pDevice = CreateRecord(DeviceType, AncestorInstance, DeviceIndex, BusType);
    if (pDevice == nullptr)
        return nullptr;

    AttachUmd(pDevice, DeviceUMD, info.Release());
    QD_TRACE(TRACE_DEVICE, "DeviceCreate - Exit - DUID:0x%08X UMDcreated:0x%X.\n", DuidLow(pDevice->DUID),
             pDevice->UMDcreated);
    return pDevice;
}
