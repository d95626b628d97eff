// Slot look-up shared by the list functions: where a position lands in a
// list's storage, and whether it is live there.
#pragma once

#include "ListMgr.h"
#include "ListMgrBlock.h"

namespace listmgr {

// Why a position is, or is not, live in a list.
enum class SlotState
{
    Live,         // a slot of the list, linked under exactly this position
    NoPosition,   // NULL base or list, or QD_INVALID_POS
    OutsideBlock, // the slot header would reach beyond the block's lSize
    NotASlot,     // not a slot boundary inside this list's storage
    NotLinked,    // a slot of the list, but free or linked under another position
};

struct SlotLookup
{
    SlotState state;
    tListItem* pItem; // the slot header for Live and NotLinked, else NULL
};

// Number of whole slots of the list that lie inside the block (0 for a list
// whose storage lies outside it, or that was never laid out).
ULONG UsableSlots(const void* pBase, const tList* pList);

// The header of slot ulIndex (below UsableSlots).
tListItem* SlotAt(void* pBase, const tList* pList, ULONG ulIndex);

SlotLookup LookUpSlot(void* pBase, const tList* pList, QD_POSITION position);

// The item at a live position, or NULL.
inline tListItem* LiveItem(void* pBase, const tList* pList, QD_POSITION position)
{
    const SlotLookup lookup = LookUpSlot(pBase, pList, position);
    return lookup.state == SlotState::Live ? lookup.pItem : nullptr;
}

inline void* ItemData(tListItem* pItem)
{
    return reinterpret_cast<BYTE*>(pItem) + LIST_ITEM_HEADER_SIZE;
}

} // namespace listmgr
