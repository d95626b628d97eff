#include "TraceSlots.h"

namespace {

tTraceThreadSlot g_aTraceSlots[kTraceThreadSlots];
// Stamps order the slots by last use; a race on them only changes which slot
// is taken next.
std::atomic<DWORD> g_dwTraceUseCounter{0};

tTraceThreadSlot* FindOwnSlot(DWORD dwThreadId)
{
    for (tTraceThreadSlot& slot : g_aTraceSlots) {
        if (slot.dwThreadId.load(std::memory_order_relaxed) == dwThreadId)
            return &slot;
    }
    return nullptr;
}

tTraceThreadSlot* LeastRecentlyUsedSlot()
{
    tTraceThreadSlot* pOldest = &g_aTraceSlots[0];
    for (tTraceThreadSlot& slot : g_aTraceSlots) {
        if (slot.dwStamp.load(std::memory_order_relaxed) < pOldest->dwStamp.load(std::memory_order_relaxed))
            pOldest = &slot;
    }
    return pOldest;
}

// Takes the least recently used slot from its owner; a slot that changes
// owner meanwhile is given up and the choice made again.
tTraceThreadSlot* ClaimSlot(DWORD dwThreadId)
{
    for (;;) {
        tTraceThreadSlot* pSlot = LeastRecentlyUsedSlot();
        DWORD dwOwner = pSlot->dwThreadId.load(std::memory_order_relaxed);
        if (!pSlot->dwThreadId.compare_exchange_strong(dwOwner, dwThreadId))
            continue;
        pSlot->pszFunction.store(nullptr, std::memory_order_relaxed);
        pSlot->dwReentry.store(0, std::memory_order_relaxed);
        return pSlot;
    }
}

} // namespace

tTraceThreadSlot* TraceGetThreadSlot(BOOL bCreate)
{
    const DWORD dwStamp = g_dwTraceUseCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    const DWORD dwThreadId = GetCurrentThreadId();

    tTraceThreadSlot* pSlot = FindOwnSlot(dwThreadId);
    if (!pSlot && bCreate)
        pSlot = ClaimSlot(dwThreadId);
    if (pSlot)
        pSlot->dwStamp.store(dwStamp, std::memory_order_relaxed);
    return pSlot;
}
