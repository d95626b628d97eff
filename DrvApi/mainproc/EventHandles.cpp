// Event handles and the two lookup tables that they index; the look-ups of
// hardware and software events by handle (main process).
//
// The tables change only under hHWListMutex. Software events are looked up
// under it too. Hardware events are looked up without it, by plug-in and
// device-manager threads that may hold locks of their own: such a look-up
// counts itself in s_lLookupsInFlight while it reads a slot and takes the
// record's Lock, and a removal that has cleared the slot waits until no
// look-up is in flight before the record can be freed.
#define QD_TRACE_SOURCE ".\\Event"

#include <cstring>
#include <type_traits>

#include "EventInternal.h"
#include "SynchMgr.h"
#include "Timeouts.h"
#include "Trace.h"

static_assert(
    std::is_same_v<decltype(&GetAndLockHardwareEventFromHandle), PFN_GetAndLockHardwareEventFromHandle>);
static_assert(kHardwareEventSlots >= HW_EVENT_LOOKUP_SLOTS && kHardwareEventSlots <= 0x10000u);
static_assert(kSoftwareEventSlots <= 0x10000u);

namespace {

constexpr uint32_t kGenerationShift = 16;

// The hardware slots beyond those of tMainProcess. They belong to the
// main-process block they were filled for: a new block finds them empty.
struct HardwareOverflow
{
    const tMainProcess* volatile pOwner;
    tHWEventNode* apNodes[kHardwareEventSlots - HW_EVENT_LOOKUP_SLOTS];
};
HardwareOverflow s_overflow;

// Hardware look-ups between their slot read and their lock.
volatile LONG s_lLookupsInFlight = 0;

template <class Node>
Node* ReadSlot(Node* const* ppEntry)
{
    return static_cast<Node*>(InterlockedCompareExchangePointer(
        reinterpret_cast<PVOID volatile*>(const_cast<Node**>(ppEntry)), nullptr, nullptr));
}

template <class Node>
void WriteSlot(Node** ppEntry, Node* pNode)
{
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(ppEntry), pNode);
}

// How the two tables differ: where a slot lives, which field holds a
// record's handle, and the table's name in traces.
struct HardwareTable
{
    using Node = tHWEventNode;
    static constexpr const char* kName = "HW";
    static constexpr uint32_t kSlots = kHardwareEventSlots;
    // For a writer, which holds hHWListMutex: the overflow slots are made
    // the current block's first.
    static Node** Slot(uint32_t ulSlot)
    {
        if (ulSlot < HW_EVENT_LOOKUP_SLOTS)
            return &g_pMain->HWEventLookup[ulSlot];
        if (ulSlot >= kSlots)
            return nullptr;
        if (s_overflow.pOwner != g_pMain) {
            std::memset(s_overflow.apNodes, 0, sizeof(s_overflow.apNodes));
            MemoryBarrier();
            s_overflow.pOwner = g_pMain;
        }
        return &s_overflow.apNodes[ulSlot - HW_EVENT_LOOKUP_SLOTS];
    }
    // For a reader without the mutex: overflow slots of another block are empty.
    static Node* Read(uint32_t ulSlot)
    {
        if (ulSlot < HW_EVENT_LOOKUP_SLOTS)
            return ReadSlot(&g_pMain->HWEventLookup[ulSlot]);
        if (ulSlot >= kSlots || s_overflow.pOwner != g_pMain)
            return nullptr;
        MemoryBarrier();
        return ReadSlot(&s_overflow.apNodes[ulSlot - HW_EVENT_LOOKUP_SLOTS]);
    }
    static QD_HANDLE& Handle(Node* pNode) { return pNode->Event.EventHandle; }
};

struct SoftwareTable
{
    using Node = tSWEventNode;
    static constexpr const char* kName = "SW";
    static constexpr uint32_t kSlots = kSoftwareEventSlots;
    static Node** Slot(uint32_t ulSlot)
    {
        return ulSlot < kSlots ? &g_pMain->SWEventLookup[ulSlot] : nullptr;
    }
    static QD_HANDLE& Handle(Node* pNode) { return pNode->Event.hSWEvent; }
};

// A new handle for a slot: the generation counter that both tables share
// goes up (never to 0), its low 16 bits go above the slot, and the 32-bit
// value is sign-extended. The slot is below 0x10000, so no handle is all
// ones.
QD_HANDLE NewHandle(uint32_t ulSlot)
{
    uint32_t ulGeneration = ++g_pMain->ulHandleGeneration;
    if (ulGeneration == 0)
        ulGeneration = g_pMain->ulHandleGeneration = 1;
    const uint32_t ulValue = (ulGeneration << kGenerationShift) | (ulSlot & 0xFFFFu);
    return static_cast<QD_HANDLE>(static_cast<int32_t>(ulValue));
}

template <class Table>
BOOL AddToTable(typename Table::Node* pNode)
{
    for (uint32_t ulSlot = 0; ulSlot < Table::kSlots; ++ulSlot) {
        typename Table::Node** ppEntry = Table::Slot(ulSlot);
        if (*ppEntry != nullptr)
            continue;
        Table::Handle(pNode) = NewHandle(ulSlot);
        WriteSlot(ppEntry, pNode);
        return TRUE;
    }
    return FALSE;
}

template <class Table>
void RemoveFromTable(QD_HANDLE hEvent)
{
    const uint32_t ulSlot = EventHandleSlot(hEvent);
    typename Table::Node** ppEntry = Table::Slot(ulSlot);
    if (ppEntry == nullptr) {
        QD_TRACE_ERROR("Invalid %s handle index (0x%X).", Table::kName, ulSlot);
        return;
    }
    if (*ppEntry == nullptr) {
        QD_TRACE_ERROR("Handle lookup entry [%d] is already NULL.", static_cast<int>(ulSlot));
        return;
    }
    const QD_HANDLE hStored = Table::Handle(*ppEntry);
    if (hStored != hEvent) {
        // Another record has the slot now: it stays.
        QD_TRACE_ERROR("%sEvent at index[%d] is handle 0x%X. We are looking for 0x%X.", Table::kName,
                       static_cast<int>(ulSlot), Low32(hStored), Low32(hEvent));
        return;
    }
    WriteSlot<typename Table::Node>(ppEntry, nullptr);
}

// What a look-up found.
enum class Found
{
    Record,
    NoSuchSlot,
    EmptySlot,
    OtherRecord, // the slot holds a record with another handle
    BeingRemoved,
};

// Reports a look-up that found nothing.
void TraceMiss(Found found, const char* pszKind, QD_HANDLE hEvent, QD_HANDLE hStored)
{
    const uint32_t ulSlot = EventHandleSlot(hEvent);
    switch (found) {
    case Found::NoSuchSlot:
        QD_TRACE_ERROR("Invalid %s handle index (0x%X).", pszKind, ulSlot);
        break;
    case Found::EmptySlot:
        QD_TRACE_WARNING("HWEvent 0x%X has been removed.", Low32(hEvent));
        break;
    case Found::OtherRecord:
        QD_TRACE_ERROR("%sEvent at index[%d] is handle 0x%X. We are looking for 0x%X.", pszKind,
                       static_cast<int>(ulSlot), Low32(hStored), Low32(hEvent));
        break;
    case Found::BeingRemoved:
        QD_TRACE_WARNING(
            "HWEvent 0x%X (handle:0x%X @[%d]) is being removed. It should not be in the table anymore.",
            Low32(hStored), Low32(hEvent), static_cast<int>(ulSlot));
        break;
    case Found::Record:
        break;
    }
}

// The hardware event that hEvent names, under its Lock; counted in flight
// from before the slot is read until the lock is held or refused. No trace
// and no wait happens in between. *phDetail is what a miss reports.
Found LockHardwareSlot(QD_HANDLE hEvent, tHWEventNode** ppNode, QD_HANDLE* phDetail)
{
    const uint32_t ulSlot = EventHandleSlot(hEvent);
    if (ulSlot >= kHardwareEventSlots)
        return Found::NoSuchSlot;
    InterlockedIncrement(&s_lLookupsInFlight);
    Found found = Found::Record;
    tHWEventNode* pNode = HardwareTable::Read(ulSlot);
    if (pNode == nullptr) {
        found = Found::EmptySlot;
    } else if (pNode->Event.EventHandle != hEvent) {
        found = Found::OtherRecord;
        *phDetail = pNode->Event.EventHandle;
    } else if (!AcquireRemoveLock(&pNode->Event.Lock)) {
        found = Found::BeingRemoved;
        *phDetail = static_cast<QD_HANDLE>(reinterpret_cast<uintptr_t>(pNode));
    } else {
        *ppNode = pNode;
    }
    InterlockedDecrement(&s_lLookupsInFlight);
    return found;
}

} // namespace

BOOL AddHardwareEventToLookupTable(tHWEventNode* pNode)
{
    if (AddToTable<HardwareTable>(pNode))
        return TRUE;
    QD_TRACE_ERROR("Hardware event handle lookup table is full.");
    return FALSE;
}

BOOL AddSoftwareEventToLookupTable(tSWEventNode* pNode)
{
    if (AddToTable<SoftwareTable>(pNode))
        return TRUE;
    QD_TRACE_ERROR("Software event handle lookup table is full.");
    return FALSE;
}

void RemoveHardwareEventFromLookupTable(QD_HANDLE hEvent)
{
    RemoveFromTable<HardwareTable>(hEvent);
}

void RemoveSoftwareEventFromLookupTable(QD_HANDLE hEvent)
{
    RemoveFromTable<SoftwareTable>(hEvent);
}

tSWEventNode* GetSoftwareEventFromHandle(QD_HANDLE hEvent)
{
    if (!QD_ASSERT(g_pMain != NULL))
        return nullptr;
    const uint32_t ulSlot = EventHandleSlot(hEvent);
    tSWEventNode** ppEntry = SoftwareTable::Slot(ulSlot);
    tSWEventNode* pNode = ppEntry != nullptr ? *ppEntry : nullptr;
    const Found found = ppEntry == nullptr                ? Found::NoSuchSlot
                        : pNode == nullptr                ? Found::EmptySlot
                        : pNode->Event.hSWEvent != hEvent ? Found::OtherRecord
                                                          : Found::Record;
    if (found == Found::Record)
        return pNode;
    TraceMiss(found, SoftwareTable::kName, hEvent, pNode != nullptr ? pNode->Event.hSWEvent : 0);
    return nullptr;
}

HWEvent* GetAndLockHardwareEventFromHandle(QD_HANDLE hEvent)
{
    if (!QD_ASSERT(g_pMain != NULL))
        return nullptr;
    tHWEventNode* pNode = nullptr;
    QD_HANDLE hDetail = 0;
    const Found found = LockHardwareSlot(hEvent, &pNode, &hDetail);
    if (found == Found::Record)
        return &pNode->Event;
    TraceMiss(found, HardwareTable::kName, hEvent, hDetail);
    return nullptr;
}

bool WaitForHardwareLookups()
{
    const ULONGLONG ullDeadline =
        GetTickCount64() + static_cast<ULONGLONG>(kRemovalPollCount) * kRemovalPollIntervalMs;
    while (InterlockedCompareExchange(&s_lLookupsInFlight, 0, 0) != 0) {
        if (GetTickCount64() > ullDeadline)
            return false;
        SwitchToThread();
    }
    return true;
}
