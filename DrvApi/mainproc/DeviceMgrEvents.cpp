// The device manager's entry points of event registration: which hardware
// events it provides on the global device, the handles of those that clients
// registered for, and the client that holds exclusive arrivals (main
// process).
#define QD_TRACE_SOURCE ".\\DeviceMgr"

#include "DeviceMgr.h"

#include <type_traits>

#include "DeviceMgrInternal.h"
#include "MainProc.h"
#include "Trace.h"
#include "WndWorkItems.h"

static_assert(
    std::is_same_v<decltype(&DeviceMgrEvaluateEventCompatibility), PFN_UmdEvaluateEventCompatibility>);
static_assert(std::is_same_v<decltype(&DeviceMgrRegisterEvent), PFN_UmdRegisterEvent>);
static_assert(std::is_same_v<decltype(&DeviceMgrUnregisterEvent), PFN_UmdUnregisterEvent>);

namespace {

// Each field is one aligned store, read by the dispatchers without a lock.
void StoreHandle(QD_HANDLE* pField, QD_HANDLE hValue)
{
    __atomic_store_n(pField, hValue, __ATOMIC_RELEASE);
}
void StoreExclusivity(tDeviceMgrPart* pPart, QD_POSITION Client, uint32_t ulFilter)
{
    __atomic_store_n(&pPart->ExclusiveFilter, ulFilter, __ATOMIC_RELEASE);
    __atomic_store_n(&pPart->ExclusiveClient, Client, __ATOMIC_RELEASE);
}

void CheckOwnEvent(tDevice* pDevice, const HWEvent* pHWEvent)
{
    QD_ASSERT(pDevice->DeviceType == QD_DEVICETYPE_GLOBAL);
    QD_ASSERT(pDevice->UMDcreated & (1 << UMD_DEVICE_MGR));
    QD_ASSERT(pHWEvent->EventUMDFlag & (1 << UMD_DEVICE_MGR));
}

void QueueWork(tWorkItemRoutine pfnRoutine, QD_POSITION ClientPos)
{
    if (g_pMain == nullptr
        || !WndQueueWorkItem(&g_pMain->WorkItemList, pfnRoutine, DevMgrFilterArgument(ClientPos)))
        QD_TRACE_ERROR("DeviceMgr - a work item for client 0x%08X was lost.\n", DevMgrLow32(ClientPos));
}

// Exclusive arrivals end: every client gets the arrivals again.
void EndExclusivity(tDeviceMgrPart* pPart)
{
    if (__atomic_load_n(&pPart->ExclusiveClient, __ATOMIC_ACQUIRE) == QD_INVALID_POS)
        return;
    QD_TRACE(TRACE_DEVICE, "DeviceMgr - exclusive arrivals of client 0x%08X end.\n",
             DevMgrLow32(pPart->ExclusiveClient));
    StoreExclusivity(pPart, QD_INVALID_POS, 0);
    QueueWork(DeviceMgrInitialArrivalThread, 0);
}

// The first exclusive arrival registration of the list, preferring the one
// of the client that already holds exclusivity; NULL when there is none.
const SWEvent* ExclusiveRegistration(const tSWEventList* pList, QD_POSITION Holder)
{
    const SWEvent* pFirst = nullptr;
    for (const tSWEventNode* pNode = pList ? pList->pHead : nullptr; pNode != nullptr; pNode = pNode->pNext) {
        const SWEvent& registration = pNode->Event;
        if ((registration.dwFlags & QD_EVENT_FLAG_EXCLUSIVE) == 0)
            continue;
        if (registration.Client == Holder)
            return &registration;
        if (pFirst == nullptr)
            pFirst = &registration;
    }
    return pFirst;
}

// The arrival registrations as they stand now: while the holder keeps an
// exclusive registration nothing changes; else the client of another
// exclusive one takes the devices of its filter, and without one
// exclusivity ends.
void UpdateExclusivity(tDeviceMgrPart* pPart, const tSWEventList* pList)
{
    const QD_POSITION Holder = __atomic_load_n(&pPart->ExclusiveClient, __ATOMIC_ACQUIRE);
    const SWEvent* pExclusive = ExclusiveRegistration(pList, Holder);
    if (pExclusive == nullptr) {
        EndExclusivity(pPart);
        return;
    }
    if (pExclusive->Client == Holder)
        return;
    if (Holder != QD_INVALID_POS)
        QD_TRACE_WARNING("DeviceMgr - client 0x%08X left its exclusive arrivals to client 0x%08X.\n",
                         DevMgrLow32(Holder), DevMgrLow32(pExclusive->Client));
    QD_TRACE(TRACE_DEVICE, "DeviceMgr - client 0x%08X takes the arrivals of filter 0x%08X.\n",
             DevMgrLow32(pExclusive->Client), pExclusive->ulParam);
    StoreExclusivity(pPart, pExclusive->Client, pExclusive->ulParam);
    QueueWork(DeviceMgrExclusiveRemovalThread, pExclusive->Client);
}

} // namespace

BOOL DeviceMgrEvaluateEventCompatibility(tDevice* pDevice, QD_REG_INFO* pRegInfo, HWEvent* pHWEvent,
                                         ULONG_PTR)
{
    if (pDevice == nullptr || pRegInfo == nullptr || pHWEvent == nullptr)
        return FALSE;
    return pHWEvent->DevicePos == pDevice->ThisPos && (pHWEvent->EventUMDFlag & UMD_BIT(UMD_DEVICE_MGR)) != 0
           && pHWEvent->EventType == pRegInfo->EventType;
}

QD_STATUS DeviceMgrRegisterEvent(tDevice* pDevice, HWEvent* pHWEvent, ULONG_PTR)
{
    if (!QD_ASSERT(pHWEvent != NULL) || !QD_ASSERT(pDevice != NULL))
        return QD_INTERNAL_ERROR;
    CheckOwnEvent(pDevice, pHWEvent);
    QD_HANDLE* pHWEventHandle = DevMgrHandleField(pDevice, pHWEvent->EventType);
    if (pHWEventHandle == nullptr) {
        QD_ASSERT(FALSE);
        return QD_SUCCESS;
    }
    if (DevMgrLoadHandle(pHWEventHandle) == QD_INVALID_HANDLE_VALUE)
        StoreHandle(pHWEventHandle, pHWEvent->EventHandle);
    else
        QD_ASSERT(*pHWEventHandle == pHWEvent->EventHandle);
    if (pHWEvent->EventType == QD_EVENT_DEVICE_ARRIVAL)
        UpdateExclusivity(&pDevice->devMgr, pHWEvent->pSWEventList);
    return QD_SUCCESS;
}

QD_STATUS DeviceMgrUnregisterEvent(tDevice* pDevice, HWEvent* pHWEvent, ULONG_PTR)
{
    if (!QD_ASSERT(pHWEvent != NULL) || !QD_ASSERT(pDevice != NULL))
        return QD_INTERNAL_ERROR;
    CheckOwnEvent(pDevice, pHWEvent);
    QD_ASSERT(pHWEvent->pSWEventList == NULL || pHWEvent->pSWEventList->pHead == NULL);
    QD_HANDLE* pHWEventHandle = DevMgrHandleField(pDevice, pHWEvent->EventType);
    if (pHWEventHandle == nullptr) {
        QD_ASSERT(FALSE);
        return QD_INTERNAL_ERROR;
    }
    StoreHandle(pHWEventHandle, QD_INVALID_HANDLE_VALUE);
    if (pHWEvent->EventType == QD_EVENT_DEVICE_ARRIVAL)
        EndExclusivity(&pDevice->devMgr);
    return QD_SUCCESS;
}
