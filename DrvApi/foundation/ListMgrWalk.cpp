// Reading a shared list: look-ups by position and walks from the head.
#define QD_TRACE_SOURCE ".\\ListMgr"

#include "ListMgr.h"

#include "ListMgrSlot.h"
#include "Trace.h"

using namespace listmgr;

namespace {

// The item at a position that a walk stands on. A position that is not live
// (no slot of this list, or a slot freed or taken again since) ends the
// walk: the caller's position becomes QD_INVALID_POS, so that a loop "until
// the position is invalid" cannot spin on it.
tListItem* WalkItem(void* pBase, const tList* pList, QD_POSITION* pPosition)
{
    tListItem* pItem = LookUpSlot(pBase, pList, *pPosition).pItem;
    if (!QD_ASSERT(pItem != NULL) || !QD_ASSERT(pItem->This == *pPosition)) {
        *pPosition = QD_INVALID_POS;
        return nullptr;
    }
    return pItem;
}

} // namespace

QD_POSITION ListGetFirstPosition(const tList* pList)
{
    const QD_POSITION first = pList ? pList->First : QD_INVALID_POS;
    QD_TRACE(TRACE_LIST, "ListGetFirstPosition - %08X.\n", PosBits(first));
    return first;
}

ULONG ListGetCount(const tList* pList)
{
    const ULONG ulCount = pList ? pList->ulItemCount : 0;
    QD_TRACE(TRACE_LIST, "ListGetCount - %d.\n", static_cast<int>(ulCount));
    return ulCount;
}

void* ListGetAt(void* pBase, tList* pList, QD_POSITION position)
{
    if (position == QD_INVALID_POS) {
        QD_TRACE(TRACE_LIST, "ListGetAt - Invalid POS.\n");
        return nullptr;
    }
    const SlotLookup lookup = LookUpSlot(pBase, pList, position);
    if (lookup.state == SlotState::Live) {
        QD_TRACE(TRACE_LIST, "ListGetAt - POS %08X -> @ %08X.\n", PosBits(position), PtrBits(lookup.pItem));
        return ItemData(lookup.pItem);
    }
    if (lookup.state != SlotState::NotLinked) {
        QD_TRACE(TRACE_LEVEL_ERROR, "ListGetAt - Position %08X is not a slot of this list.\n",
                 PosBits(position));
        return nullptr;
    }
    // A slot in use under another position: the caller kept a position from
    // before the slot was freed and taken again.
    const tListItem* pItem = lookup.pItem;
    QD_ASSERT(pItem->This == QD_INVALID_POS);
    QD_TRACE(TRACE_LEVEL_ERROR, "ListGetAt - Position THIS mismatch %X - %X.\n", PosBits(pItem->This),
             PosBits(position));
    return nullptr;
}

void* ListGetFirst(void* pBase, tList* pList, QD_POSITION* pPosition)
{
    if (!QD_ASSERT(pPosition != NULL) || !QD_ASSERT(pList != NULL))
        return nullptr;
    *pPosition = pList->First;
    if (*pPosition == QD_INVALID_POS) {
        QD_TRACE(TRACE_LIST, "ListGetFirst - Invalid POS.\n");
        return nullptr;
    }
    tListItem* pItem = WalkItem(pBase, pList, pPosition);
    if (!pItem)
        return nullptr;
    QD_TRACE(TRACE_LIST, "ListGetFirst - POS %08X -> @ %08X.\n", PosBits(*pPosition), PtrBits(pItem));
    return ItemData(pItem);
}

void* ListGetAtMoveNext(void* pBase, tList* pList, QD_POSITION* pPosition)
{
    if (!QD_ASSERT(pBase != NULL) || !QD_ASSERT(pPosition != NULL))
        return nullptr;
    if (*pPosition == QD_INVALID_POS)
        return nullptr;
    const QD_POSITION position = *pPosition;
    tListItem* pItem = WalkItem(pBase, pList, pPosition);
    if (!pItem)
        return nullptr;
    QD_TRACE(TRACE_LIST, "ListGetAtMoveNext - POS:0x%08X (This:0x%08X) -> Ptr:0x%08X (Next:0x%08X).\n",
             PosBits(position), PosBits(pItem->This), PtrBits(pItem), PosBits(pItem->Next));
    *pPosition = pItem->Next;
    return ItemData(pItem);
}

void* ListGetNext(void* pBase, tList* pList, QD_POSITION* pPosition)
{
    if (!QD_ASSERT(pPosition != NULL) || *pPosition == QD_INVALID_POS)
        return nullptr;
    const tListItem* pCurrent = WalkItem(pBase, pList, pPosition);
    if (!pCurrent)
        return nullptr;
    *pPosition = pCurrent->Next;
    if (*pPosition == QD_INVALID_POS)
        return nullptr;
    tListItem* pNext = WalkItem(pBase, pList, pPosition);
    if (!pNext)
        return nullptr;
    QD_TRACE(TRACE_LIST, "ListGetNext - POS %08X -> @ %08X.\n", PosBits(*pPosition), PtrBits(pNext));
    return ItemData(pNext);
}

QD_POSITION ListGetPos(void* pBase, tList* pList, const void* pData)
{
    if (!QD_ASSERT(pBase != NULL) || !QD_ASSERT(pData != NULL) || !QD_ASSERT(pList != NULL))
        return QD_INVALID_POS;
    const ULONG_PTR ulBase = reinterpret_cast<ULONG_PTR>(pBase);
    const ULONG_PTR ulData = reinterpret_cast<ULONG_PTR>(pData);
    if (!QD_ASSERT_TEXT(ulData >= ulBase, "pData >= pBase") || !QD_ASSERT(ulData - ulBase < BlockSize(pBase)))
        return QD_INVALID_POS;

    // Only a slot boundary of this list can be the data of an item.
    const ULONG ulSlots = UsableSlots(pBase, pList);
    const ULONG_PTR ulInto = ulData - ulBase;
    const ULONG_PTR ulStorage = static_cast<ULONG_PTR>(pList->StoragePos & POS_OFFSET_MASK);
    const ULONG_PTR ulHeader = ulInto - LIST_ITEM_HEADER_SIZE;
    if (ulSlots == 0 || ulInto < LIST_ITEM_HEADER_SIZE || ulHeader < ulStorage
        || (ulHeader - ulStorage) % pList->ulItemSize != 0
        || (ulHeader - ulStorage) / pList->ulItemSize >= ulSlots) {
        QD_TRACE(TRACE_LEVEL_ERROR, "ListGetPos - @ %08X is not the data of a slot of this list.\n",
                 PtrBits(pData));
        return QD_INVALID_POS;
    }
    tListItem* pItem = reinterpret_cast<tListItem*>(static_cast<BYTE*>(pBase) + ulHeader);
    // A fresh position of the header (it consumes a counter value, as every
    // position made in the block does) tells whether the item is linked there:
    // a free slot draws the assertion line and answers its QD_INVALID_POS.
    const QD_POSITION pos = PtrToPos(pBase, pItem);
    QD_ASSERT_TEXT((pos != QD_INVALID_POS) && (((pItem->This ^ pos) & POS_OFFSET_MASK) == 0),
                   "( pos != QD_INVALID_POS ) && ((( pItem->This ^ pos ) & POS_OFFSET_MASK ) == 0 )");
    QD_TRACE(TRACE_LIST, "ListGetPos - @ %08X -> POS %08X.\n", PtrBits(pItem), PosBits(pItem->This));
    return pItem->This;
}
