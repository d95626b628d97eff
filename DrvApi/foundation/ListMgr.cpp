// Shared lists: laying a list out, linking and unlinking items, reordering.
#define QD_TRACE_SOURCE ".\\ListMgr"

#include "ListMgr.h"

#include <cstring>
#include <utility>

#include "ListMgrSlot.h"
#include "Trace.h"

using namespace listmgr;

namespace {

constexpr ULONG kNoSlot = 0xFFFFFFFFu;

// Clears the storage and marks every slot free (all three positions invalid).
void MarkAllSlotsFree(void* pBase, const tList* pList, void* pStorage)
{
    memset(pStorage, 0, pList->ulStorageSize);
    for (ULONG i = 0; i < pList->ulMaxItems; i++)
        memset(SlotAt(pBase, pList, i), 0xFF, sizeof(tListItem));
}

// The first free slot from ulNextIndex on, wrapping; kNoSlot when none is.
ULONG FindFreeSlot(void* pBase, const tList* pList)
{
    const ULONG ulSlots = UsableSlots(pBase, pList);
    for (ULONG i = 0; i < ulSlots; i++) {
        const ULONG ulIndex = static_cast<ULONG>((static_cast<ULONGLONG>(pList->ulNextIndex) + i) % ulSlots);
        if (SlotAt(pBase, pList, ulIndex)->This == QD_INVALID_POS)
            return ulIndex;
    }
    return kNoSlot;
}

// The item a new one is linked after (NULL for an empty list); false when the
// list's ends do not describe a sound chain.
bool ResolveTail(void* pBase, const tList* pList, tListItem** ppTail)
{
    *ppTail = nullptr;
    if (pList->Last == QD_INVALID_POS)
        return QD_ASSERT(pList->First == QD_INVALID_POS);
    tListItem* pPrev = LiveItem(pBase, pList, pList->Last);
    if (!QD_ASSERT(pPrev != NULL) || !QD_ASSERT(pPrev->Next == QD_INVALID_POS))
        return false;
    *ppTail = pPrev;
    return true;
}

// The live neighbours of a live item; NULL where the item is the head or the
// tail. False when a neighbour is not live or does not point back at the item.
struct Neighbours
{
    tListItem* pPrevious;
    tListItem* pNext;
};

bool ResolveNeighbours(void* pBase, const tList* pList, const tListItem* pItem, Neighbours* pNeighbours)
{
    *pNeighbours = {nullptr, nullptr};
    if (pItem->Previous == QD_INVALID_POS) {
        if (!QD_ASSERT(pList->First == pItem->This))
            return false;
    } else {
        tListItem* pPrevious = LookUpSlot(pBase, pList, pItem->Previous).pItem;
        if (!QD_ASSERT(pPrevious != NULL) || !QD_ASSERT(pPrevious->This == pItem->Previous)
            || !QD_ASSERT(pPrevious->Next == pItem->This))
            return false;
        pNeighbours->pPrevious = pPrevious;
    }
    if (pItem->Next == QD_INVALID_POS)
        return QD_ASSERT(pList->Last == pItem->This);
    tListItem* pNext = LookUpSlot(pBase, pList, pItem->Next).pItem;
    if (!QD_ASSERT(pNext != NULL) || !QD_ASSERT(pNext->This == pItem->Next)
        || !QD_ASSERT(pNext->Previous == pItem->This))
        return false;
    pNeighbours->pNext = pNext;
    return true;
}

// Points the link that leads into a place (the previous item's Next, or First)
// at position.
void SetLinkBefore(tList* pList, tListItem* pPrevious, QD_POSITION position)
{
    (pPrevious ? pPrevious->Next : pList->First) = position;
}

// Points the link that leads back into a place (the next item's Previous, or
// Last) at position.
void SetLinkAfter(tList* pList, tListItem* pNext, QD_POSITION position)
{
    (pNext ? pNext->Previous : pList->Last) = position;
}

} // namespace

void ListInit(void* pBase, tList* pList, void* pStorage, ULONG ulStorageSize, ULONG ulDataSize,
              BOOL bSharedStorage)
{
    QD_TRACE(TRACE_LIST, "ListInit - Entry.\n");
    if (!QD_ASSERT(pBase != NULL) || !QD_ASSERT(pList != NULL))
        return;

    const bool bFits = QD_ASSERT(RangeInBlock(pBase, pStorage, ulStorageSize));
    const ULONGLONG ullItemSize = static_cast<ULONGLONG>(ulDataSize) + LIST_ITEM_HEADER_SIZE;
    pList->StoragePos = bFits ? PtrToPos(pBase, pStorage) : QD_INVALID_POS;
    pList->ulStorageSize = ulStorageSize;
    pList->ulDataSize = ulDataSize;
    pList->ulItemSize = ullItemSize <= 0xFFFFFFFFull ? static_cast<ULONG>(ullItemSize) : 0;
    pList->ulNextIndex = 0;
    pList->bSharedStorage = bSharedStorage ? TRUE : FALSE;
    // A list without sound storage gets no slots, so nothing is ever written there.
    pList->ulMaxItems = bFits && pList->ulItemSize ? static_cast<ULONG>(ulStorageSize / ullItemSize) : 0;
    memset(pList->abAlignment0, 0, sizeof(pList->abAlignment0));
    if (pList->ulItemSize)
        QD_ASSERT(ulStorageSize % pList->ulItemSize == 0);

    pList->First = QD_INVALID_POS;
    pList->Last = QD_INVALID_POS;
    pList->ulItemCount = 0;
    QD_TRACE(TRACE_LIST, "ListInit - Item size %d. Max list size %d.\n", static_cast<int>(pList->ulItemSize),
             static_cast<int>(pList->ulMaxItems));

    if (!pList->bSharedStorage && pList->StoragePos != QD_INVALID_POS)
        MarkAllSlotsFree(pBase, pList, pStorage);
    QD_TRACE(TRACE_LIST, "ListInit - Exit.\n");
}

QD_POSITION ListCreate(void* pBase, tList* pList)
{
    if (!QD_ASSERT(pBase != NULL) || !QD_ASSERT(pList != NULL))
        return QD_INVALID_POS;
    // A full list is an ordinary answer for its callers: no trace line.
    if (!pList->bSharedStorage && pList->ulItemCount >= pList->ulMaxItems)
        return QD_INVALID_POS;

    tListItem* pTail = nullptr;
    if (!ResolveTail(pBase, pList, &pTail))
        return QD_INVALID_POS;
    const ULONG ulIndex = FindFreeSlot(pBase, pList);
    if (ulIndex == kNoSlot) {
        if (!pList->bSharedStorage)
            QD_ASSERT(pList->bSharedStorage == TRUE);
        QD_TRACE(TRACE_LIST, "ListCreate - List is FULL. ItemCount %d. ListSize %d. Shared %d.\n",
                 static_cast<int>(pList->ulItemCount), static_cast<int>(pList->ulMaxItems),
                 static_cast<int>(pList->bSharedStorage));
        return QD_INVALID_POS;
    }

    tListItem* pItem = SlotAt(pBase, pList, ulIndex);
    const QD_POSITION position = PtrToPos(pBase, pItem);
    if (!QD_ASSERT(position != QD_INVALID_POS))
        return QD_INVALID_POS;
    QD_TRACE(TRACE_LIST, "ListCreate - New Item Idx %d - POS %08X @ %08X.\n", static_cast<int>(ulIndex),
             PosBits(position), PtrBits(pItem));

    SetLinkBefore(pList, pTail, position);
    pItem->Previous = pList->Last;
    pItem->Next = QD_INVALID_POS;
    pItem->This = position;
    pList->Last = position;
    pList->ulItemCount++;
    pList->ulNextIndex = (ulIndex + 1) % UsableSlots(pBase, pList);
    QD_TRACE(TRACE_LIST, "ListCreate - 0x%08X - Exit.\n", PosBits(position));
    return position;
}

BOOL ListRemoveAt(void* pBase, tList* pList, QD_POSITION position)
{
    QD_TRACE(TRACE_LIST, "ListRemoveAt - 0x%08X - Entry.\n", PosBits(position));
    if (!QD_ASSERT(pBase != NULL) || !QD_ASSERT(pList != NULL))
        return FALSE;
    if (position == QD_INVALID_POS) {
        QD_TRACE(TRACE_LIST, "ListRemoveAt - Invalid Position (%08X).\n", PosBits(position));
        return FALSE;
    }

    tListItem* pItem = LookUpSlot(pBase, pList, position).pItem;
    Neighbours neighbours{};
    if (!QD_ASSERT(pItem != NULL) || !QD_ASSERT(pItem->This == position)
        || !ResolveNeighbours(pBase, pList, pItem, &neighbours))
        return FALSE;

    SetLinkBefore(pList, neighbours.pPrevious, pItem->Next);
    SetLinkAfter(pList, neighbours.pNext, pItem->Previous);
    pList->ulItemCount--;
    // Previous and Next keep their values until the slot is taken again.
    pItem->This = QD_INVALID_POS;
    QD_TRACE(TRACE_LIST, "ListRemoveAt - Exit.\n");
    return TRUE;
}

BOOL ListSwap(void* pBase, tList* pList, QD_POSITION posA, QD_POSITION posB)
{
    if (!QD_ASSERT(pBase != NULL) || !QD_ASSERT(pList != NULL) || !QD_ASSERT(posA != QD_INVALID_POS)
        || !QD_ASSERT(posB != QD_INVALID_POS))
        return FALSE;
    tListItem* pItemA = LookUpSlot(pBase, pList, posA).pItem;
    tListItem* pItemB = LookUpSlot(pBase, pList, posB).pItem;
    if (!QD_ASSERT(pItemA != NULL) || !QD_ASSERT(pItemB != NULL) || !QD_ASSERT(pItemA->This == posA)
        || !QD_ASSERT(pItemB->This == posB))
        return FALSE;
    Neighbours a{};
    Neighbours b{};
    if (!ResolveNeighbours(pBase, pList, pItemA, &a) || !ResolveNeighbours(pBase, pList, pItemB, &b))
        return FALSE;
    if (posA == posB)
        return TRUE;

    // All four outer links first, then the items' own: this order also holds
    // when A and B are adjacent (a neighbour of one is the other).
    SetLinkBefore(pList, a.pPrevious, posB);
    SetLinkAfter(pList, a.pNext, posB);
    SetLinkBefore(pList, b.pPrevious, posA);
    SetLinkAfter(pList, b.pNext, posA);
    std::swap(pItemA->Previous, pItemB->Previous);
    std::swap(pItemA->Next, pItemB->Next);
    QD_TRACE(TRACE_LIST, "ListSwap - %08X(%08X) <-> %08X(%08X).\n", PosBits(posA), PtrBits(pItemA),
             PosBits(posB), PtrBits(pItemB));
    return TRUE;
}
