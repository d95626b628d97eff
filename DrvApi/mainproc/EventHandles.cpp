// Event handles and the two lookup tables that they index; the look-ups of
// hardware and software events by handle (main process).
#define QD_TRACE_SOURCE ".\\Event"

#include <cstring>
#include <type_traits>

#include "EventInternal.h"
#include "SynchMgr.h"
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
    const tMainProcess* pOwner;
    tHWEventNode* apNodes[kHardwareEventSlots - HW_EVENT_LOOKUP_SLOTS];
};
HardwareOverflow s_overflow;

// How the two tables differ: where a slot lives, which field holds a
// record's handle, and the table's name in traces.
struct HardwareTable
{
    using Node = tHWEventNode;
    static constexpr const char* kName = "HW";
    static constexpr uint32_t kSlots = kHardwareEventSlots;
    static Node** Slot(uint32_t ulSlot)
    {
        if (ulSlot < HW_EVENT_LOOKUP_SLOTS)
            return &g_pMain->HWEventLookup[ulSlot];
        if (ulSlot >= kSlots)
            return nullptr;
        if (s_overflow.pOwner != g_pMain) {
            std::memset(s_overflow.apNodes, 0, sizeof(s_overflow.apNodes));
            s_overflow.pOwner = g_pMain;
        }
        return &s_overflow.apNodes[ulSlot - HW_EVENT_LOOKUP_SLOTS];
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
        *ppEntry = pNode;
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
    *ppEntry = nullptr;
}

// The record that hEvent names, or NULL. The caller holds hHWListMutex.
template <class Table>
typename Table::Node* FindInTable(QD_HANDLE hEvent)
{
    const uint32_t ulSlot = EventHandleSlot(hEvent);
    typename Table::Node** ppEntry = Table::Slot(ulSlot);
    if (ppEntry == nullptr) {
        QD_TRACE_ERROR("Invalid %s handle index (0x%X).", Table::kName, ulSlot);
        return nullptr;
    }
    typename Table::Node* pNode = *ppEntry;
    if (pNode == nullptr) {
        QD_TRACE_WARNING("HWEvent 0x%X has been removed.", Low32(hEvent));
        return nullptr;
    }
    const QD_HANDLE hStored = Table::Handle(pNode);
    if (hStored != hEvent) {
        QD_TRACE_ERROR("%sEvent at index[%d] is handle 0x%X. We are looking for 0x%X.", Table::kName,
                       static_cast<int>(ulSlot), Low32(hStored), Low32(hEvent));
        return nullptr;
    }
    return pNode;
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
    return FindInTable<SoftwareTable>(hEvent);
}

HWEvent* GetAndLockHardwareEventFromHandle(QD_HANDLE hEvent)
{
    if (!QD_ASSERT(g_pMain != NULL))
        return nullptr;
    // The look-up and the lock happen under the registry's mutex: a removal
    // takes the record out of the table under it, so the record read here
    // is alive until its lock is held.
    CriticalRegionGuard registry = EnterRegistry();
    if (!registry) {
        QD_TRACE_ERROR("Failed to acquire glolbal HWList Mutex 0x%X.", static_cast<unsigned>(GetLastError()));
        return nullptr;
    }
    tHWEventNode* pNode = FindInTable<HardwareTable>(hEvent);
    if (pNode == nullptr)
        return nullptr;
    if (!AcquireRemoveLock(&pNode->Event.Lock)) {
        QD_TRACE_WARNING(
            "HWEvent 0x%X (handle:0x%X @[%d]) is being removed. It should not be in the table anymore.",
            Low32(reinterpret_cast<uintptr_t>(pNode)), Low32(hEvent),
            static_cast<int>(EventHandleSlot(hEvent)));
        return nullptr;
    }
    return &pNode->Event;
}
