// The ordering of a new registration among those of its hardware event:
// exclusive ones before the plain ones, non-maskable ones first, and no two
// exclusive ones that would receive the same events (main process).
//
// Judging a conflict runs the CompareEvent handlers, and a handler may look
// devices up (the device manager's model filter does), which takes the
// device-list mutex. That mutex is never requested while the registry's
// mutex is held, so the conflict test works on copies of the exclusive
// registrations taken beforehand, outside every registry mutex. Exclusive
// registrations are judged and placed one at a time, under a lock of their
// own that comes before every other lock of the registry and the device
// list, so that no exclusive registration can arrive between the test and
// the placement.
#define QD_TRACE_SOURCE ".\\Event"

#include <utility>

#include "EventInternal.h"
#include "Trace.h"

namespace {

bool IsExclusive(const SWEvent& event)
{
    return (event.dwFlags & QD_EVENT_FLAG_EXCLUSIVE) != 0;
}

bool IsNonMaskable(const SWEvent& event)
{
    return (event.dwFlags & QD_EVENT_FLAG_NON_MASKABLE) != 0;
}

// The CompareEvent handler of an event type's class (its top byte); NULL for
// a class outside the table or without one.
PFN_DeviceTypeCompareEvent CompareHandlerOf(QD_EVENT_TYPE EventType)
{
    const uint32_t ulRow = EventType >> 24;
    if (ulRow >= DEVICE_TYPE_API_ROWS) {
        QD_TRACE_ERROR("DeviceRegisterExclusiveEvent - Event type 0x%08X has no handler row.\n", EventType);
        return nullptr;
    }
    return g_pGbl->DeviceTypeApi[ulRow].CompareEvent;
}

// TRUE when the exclusive registration already in place would be delivered
// what the new one asks for.
bool WouldReceiveTheSame(tDevice* pDevice, const SWEvent& existing, uint32_t ulAddedParam)
{
    PFN_DeviceTypeCompareEvent pfnCompare = CompareHandlerOf(existing.EventType);
    if (pfnCompare == nullptr)
        return false;
    SWEvent copy = existing;
    return pfnCompare(pDevice, &copy, ulAddedParam, nullptr) == COMPARE_MATCH_NOTIFY;
}

// The lock of exclusive registrations, made once for the process.
HANDLE ExclusiveRegistrationMutex()
{
    static HANDLE s_hMutex = nullptr;
    HANDLE hMutex = __atomic_load_n(&s_hMutex, __ATOMIC_ACQUIRE);
    if (hMutex != nullptr)
        return hMutex;
    HANDLE hCreated = CreateMutexA(nullptr, FALSE, nullptr);
    if (hCreated == nullptr)
        return nullptr;
    HANDLE hExpected = nullptr;
    if (__atomic_compare_exchange_n(&s_hMutex, &hExpected, hCreated, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE))
        return hCreated;
    CloseHandle(hCreated); // another thread made it first
    return hExpected;
}

} // namespace

CriticalRegionGuard EnterExclusiveRegistrations()
{
    return CriticalRegionGuard(ExclusiveRegistrationMutex());
}

bool tExclusiveSnapshot::Add(const SWEvent& event)
{
    if (ulCount == ulCapacity) {
        const uint32_t ulGrown = ulCapacity == 0 ? 8 : ulCapacity * 2;
        HeapBlock grown = HeapBlock::Allocate(ulGrown * sizeof(SWEvent));
        if (!grown)
            return false;
        for (uint32_t i = 0; i < ulCount; ++i)
            grown.As<SWEvent>()[i] = block.As<SWEvent>()[i];
        block = std::move(grown);
        ulCapacity = ulGrown;
    }
    block.As<SWEvent>()[ulCount++] = event;
    return true;
}

bool SnapshotExclusives(const tSWEventList* pList, tExclusiveSnapshot* pSnapshot)
{
    for (const tSWEventNode* pNode = pList->pHead; pNode != nullptr; pNode = pNode->pNext) {
        if (IsExclusive(pNode->Event) && !pSnapshot->Add(pNode->Event))
            return false;
    }
    return true;
}

QD_STATUS FindExclusiveConflict(tDevice* pDevice, const tExclusiveSnapshot& snapshot, uint32_t ulAddedParam)
{
    for (uint32_t i = 0; i < snapshot.ulCount; ++i) {
        if (WouldReceiveTheSame(pDevice, snapshot.block.As<SWEvent>()[i], ulAddedParam)) {
            QD_TRACE(TRACE_DEVICE, "DeviceRegisterExclusiveEvent - Exclusive mode conflict detected.\n");
            return QD_EXCLUSIVE_CONFLICT;
        }
    }
    return QD_SUCCESS;
}

QD_STATUS DeviceRegisterExclusiveEvent(tDevice* pDevice, HWEvent* pHWEvent, SWEvent* pSWEvent)
{
    if (!QD_ASSERT(pDevice != NULL) || !QD_ASSERT(pHWEvent != NULL) || !QD_ASSERT(pSWEvent != NULL))
        return QD_INTERNAL_ERROR;
    if (pDevice->DeviceType >= DEVICE_TYPE_API_ROWS
        || g_pGbl->DeviceTypeApi[pDevice->DeviceType].CompareEvent == nullptr) {
        QD_TRACE_ERROR("DeviceRegisterExclusiveEvent - CompareEvent function missing for device type %d.\n",
                       static_cast<int>(pDevice->DeviceType));
        return QD_INTERNAL_ERROR;
    }
    tSWEventList* pList = pHWEvent->pSWEventList;
    auto* pAdded = reinterpret_cast<tSWEventNode*>(pSWEvent);
    if (IsExclusive(*pSWEvent)) {
        tSWEventNode* pFirstPlain = nullptr;
        for (tSWEventNode* pNode = pList->pHead; pNode != nullptr && pFirstPlain == nullptr;
             pNode = pNode->pNext) {
            if (pNode != pAdded && !IsExclusive(pNode->Event) && !IsNonMaskable(pNode->Event))
                pFirstPlain = pNode;
        }
        if (pFirstPlain != nullptr) {
            QD_TRACE(TRACE_DEVICE, "DeviceRegisterExclusiveEvent - Swapping exclusive event.\n");
            SWEventListSwap(pList, pAdded, pFirstPlain);
        }
        QD_TRACE(TRACE_DEVICE, "DeviceRegisterExclusiveEvent - Event successfully registered exclusive.\n");
    }
    if (IsNonMaskable(*pSWEvent) && pList->ulCount > 1) {
        QD_TRACE(TRACE_DEVICE,
                 "DeviceRegisterExclusiveEvent - Pushing Non Maskable event at the begining.\n");
        SWEventListSwap(pList, pAdded, pList->pHead);
    }
    return QD_SUCCESS;
}
