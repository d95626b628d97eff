// Positions: making them, resolving them, and telling whether one is live in
// a list.
#define QD_TRACE_SOURCE ".\\ListMgr"

#include "ListMgr.h"

#include "ListMgrSlot.h"
#include "Trace.h"

using namespace listmgr;

namespace {

constexpr ULONG kSequenceMask = 0xFFFu;

ULONG_PTR OffsetOf(QD_POSITION position)
{
    return static_cast<ULONG_PTR>(position & POS_OFFSET_MASK);
}

// Offset of the list's storage in the block; QD_INVALID_POS never lands in a block.
bool StorageOffset(const tList* pList, ULONG_PTR* pulOffset)
{
    if (pList->StoragePos == QD_INVALID_POS || (pList->StoragePos >> 32) != 0)
        return false;
    *pulOffset = OffsetOf(pList->StoragePos);
    return true;
}

} // namespace

namespace listmgr {

ULONG UsableSlots(const void* pBase, const tList* pList)
{
    ULONG_PTR ulStorage = 0;
    if (pList->ulItemSize < LIST_ITEM_HEADER_SIZE || !StorageOffset(pList, &ulStorage))
        return 0;
    const ULONG ulBlock = BlockSize(pBase);
    if (ulStorage >= ulBlock)
        return 0;
    const ULONG ulFit = static_cast<ULONG>((ulBlock - ulStorage) / pList->ulItemSize);
    return pList->ulMaxItems < ulFit ? pList->ulMaxItems : ulFit;
}

tListItem* SlotAt(void* pBase, const tList* pList, ULONG ulIndex)
{
    const ULONG_PTR ulOffset =
        OffsetOf(pList->StoragePos) + static_cast<ULONG_PTR>(ulIndex) * pList->ulItemSize;
    return reinterpret_cast<tListItem*>(static_cast<BYTE*>(pBase) + ulOffset);
}

SlotLookup LookUpSlot(void* pBase, const tList* pList, QD_POSITION position)
{
    if (!pBase || !pList || position == QD_INVALID_POS)
        return {SlotState::NoPosition, nullptr};
    const ULONG_PTR ulOffset = OffsetOf(position);
    if (ulOffset + LIST_ITEM_HEADER_SIZE > BlockSize(pBase))
        return {SlotState::OutsideBlock, nullptr};

    // UsableSlots is 0 unless the storage and the item size make sense, so
    // the divisions below are safe.
    const ULONG ulSlots = UsableSlots(pBase, pList);
    ULONG_PTR ulStorage = 0;
    if (ulSlots == 0 || (position >> 32) != 0 || !StorageOffset(pList, &ulStorage) || ulOffset < ulStorage)
        return {SlotState::NotASlot, nullptr};
    const ULONG_PTR ulInto = ulOffset - ulStorage;
    if (ulInto % pList->ulItemSize != 0 || ulInto / pList->ulItemSize >= ulSlots)
        return {SlotState::NotASlot, nullptr};

    tListItem* pItem = reinterpret_cast<tListItem*>(static_cast<BYTE*>(pBase) + ulOffset);
    return {pItem->This == position ? SlotState::Live : SlotState::NotLinked, pItem};
}

} // namespace listmgr

QD_POSITION PtrToPos(void* pBase, const void* p)
{
    if (!QD_ASSERT_TEXT(pBase != NULL, "base"))
        return QD_INVALID_POS;
    const ULONG_PTR ulBase = reinterpret_cast<ULONG_PTR>(pBase);
    const ULONG_PTR ulPointer = reinterpret_cast<ULONG_PTR>(p);
    if (ulPointer < ulBase)
        return QD_INVALID_POS;

    const LONG lSequence = InterlockedIncrement(&static_cast<shareHeader*>(pBase)->lCounter);
    const ULONG_PTR offset = ulPointer - ulBase;
    // An offset beyond 20 bits would be cut to another place: refuse it.
    if (!QD_ASSERT(offset <= POS_OFFSET_MASK)
        || !QD_ASSERT_TEXT(offset <= BlockSize(pBase), "offset <= *plSize"))
        return QD_INVALID_POS;
    const ULONG ulSequence = static_cast<ULONG>(lSequence) & kSequenceMask;
    return static_cast<QD_POSITION>(static_cast<ULONG>(offset) | (ulSequence << POS_SEQUENCE_SHIFT));
}

void* PosToPtr(void* pBase, QD_POSITION position)
{
    if (!pBase || position == QD_INVALID_POS)
        return nullptr;
    return static_cast<BYTE*>(pBase) + OffsetOf(position);
}

BOOL ListAssertPosition(void* pBase, const tList* pList, QD_POSITION position)
{
    switch (LookUpSlot(pBase, pList, position).state) {
    case SlotState::Live:
        return TRUE;
    case SlotState::NoPosition:
        QD_TRACE(TRACE_LEVEL_ERROR, "ListAssertPosition - Base or Position is NULL.\n");
        return FALSE;
    case SlotState::OutsideBlock:
        QD_TRACE(TRACE_LEVEL_ERROR, "ListAssertPosition - Position is TOO LARGE.\n");
        return FALSE;
    case SlotState::NotASlot:
        QD_TRACE(TRACE_LEVEL_ERROR, "ListAssertPosition - Position %08X is not a slot of this list.\n",
                 PosBits(position));
        return FALSE;
    case SlotState::NotLinked:
        QD_TRACE_INFO("Position is OBSOLETE");
        return FALSE;
    }
    return FALSE;
}
