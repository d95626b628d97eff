// The life of a hardware event: made by the first registration that finds
// none to share, freed with its device; and the taking out of one of its
// registrations (main process).
#define QD_TRACE_SOURCE ".\\Event"

#include <utility>

#include "DebugNames.h"
#include "EventInternal.h"
#include "SynchUtil.h"
#include "Trace.h"

namespace {

// Gives a block of the process heap back and clears the pointer to it.
template <class T>
void FreeHeapBlock(T*& p)
{
    HeapBlock block(std::exchange(p, nullptr));
}

// What a new hardware event owns before it is linked: the list header and
// the mutex. Given back on every early return.
struct HardwareParts
{
    HeapBlock list = HeapBlock::Allocate(sizeof(tSWEventList));
    UniqueHandle mutex{CreateMutexA(nullptr, FALSE, nullptr)};

    bool IsComplete() const { return list.IsValid() && mutex.IsValid(); }
};

} // namespace

tHWEventNode* DeviceCreateHardwareEvent(tDevice* pDevice, QD_EVENT_TYPE EventType, uint32_t ulProviders)
{
    if (!QD_ASSERT(pDevice != NULL) || !QD_ASSERT(g_pMain != NULL))
        return nullptr;
    HardwareParts parts;
    QD_ASSERT(parts.list.IsValid());
    QD_ASSERT(parts.mutex.IsValid());
    if (!parts.IsComplete()) {
        QD_TRACE_ERROR("Failed to allocate new HWEvent.");
        return nullptr;
    }

    HWEvent record = {};
    record.DevicePos = pDevice->ThisPos;
    record.EventHandle = QD_INVALID_HANDLE_VALUE;
    record.EventType = EventType;
    record.EventUMDFlag = ulProviders;
    record.pSWEventList = parts.list.As<tSWEventList>();
    record.hEventListMutex = parts.mutex.Get();
    // The creating thread holds the new record until its registration is done.
    record.Lock.lLock = 1;
    record.Lock.lRemovePending = 0;
    tHWEventNode* pNode = HWEventListAdd(&g_pMain->HWEventList, &record, FALSE);
    if (pNode == nullptr) {
        QD_TRACE_ERROR("Failed to allocate new HWEvent.");
        return nullptr;
    }
    // Every hardware event has a handle, so that its registrations can be
    // unregistered and the device manager can reach it. Entered last: a
    // look-up may find it from then on.
    if (!AddHardwareEventToLookupTable(pNode)) {
        QD_TRACE_ERROR("Failed to add new HW event to loopup table");
        HWEventListRemove(&g_pMain->HWEventList, pNode);
        return nullptr;
    }
    parts.list.Release();
    parts.mutex.Release();
    return pNode;
}

void DestroyHardwareEvent(tHWEventNode* pNode)
{
    HWEvent& event = pNode->Event;
    QD_ASSERT(event.pSWEventList == NULL || event.pSWEventList->ulCount == 0);
    for (void*& pBlock : event.pUMDdata)
        FreeHeapBlock(pBlock);
    FreeHeapBlock(event.pSWEventList);
    CleanUpHandle(&event.hEventListMutex);
    HeapBlock node(pNode);
}

bool TakeOutSoftwareEvent(tHWEventNode* pHardware, tSWEventNode* pSoftware)
{
    tSWEventList* pList = pHardware->Event.pSWEventList;
    const QD_HANDLE hSoftware = pSoftware->Event.hSWEvent;
    const void* pAddress = pSoftware;
    // The table entry goes first: the node is freed by the list removal.
    bool bInList = false;
    for (const tSWEventNode* pNode = pList->pHead; pNode != nullptr && !bInList; pNode = pNode->pNext)
        bInList = pNode == pSoftware;
    if (!bInList)
        return false;
    RemoveSoftwareEventFromLookupTable(hSoftware);
    SWEventListRemove(pList, pSoftware);
    QD_TRACE(TRACE_DEVICE, "SWEvent Removed @0x%08X - Remaining:%d.\n",
             Low32(reinterpret_cast<uintptr_t>(pAddress)), static_cast<int>(pList->ulCount));
    return true;
}
