// Positions and shared lists.
//
// Blocks that several processes map at different addresses (the main shared
// memory, each client share, the main-process block) refer to places inside
// themselves by QD_POSITION values: the byte offset from the block start in
// bits 0-19 and, in bits 20-31, the low 12 bits of the block's counter when
// the position was made. A slot that is freed and taken again gets a new
// position, so a position kept from before is recognised as stale.
//
// The lists are doubly linked chains of fixed-size items in a storage area
// laid out once inside such a block. A position is live for a list only when
// it addresses a slot boundary inside that list's storage and the slot is
// linked under exactly that position; any other value (0, a position of
// another list, a freed or retaken slot) is refused, and an operation on it
// changes nothing.
//
// pBase is the address of the block (its shareHeader) in the calling
// process. Nothing here locks: every caller holds the mutex that guards the
// list, reads included. The only shared word changed here outside the list is
// the block's counter, by an interlocked increment.
#pragma once

#include <windows.h>

#include "ZUDADAZUmd.h"

// A new position for pointer p in the block: every call consumes one counter
// value. QD_INVALID_POS for a NULL base or a pointer outside the block (below
// it, beyond its lSize, or beyond the 1 MiB that 20 offset bits reach).
QD_POSITION PtrToPos(void* pBase, const void* p);

// The address that the position's offset names (the sequence bits are
// ignored); NULL for QD_INVALID_POS or a NULL base. It says nothing about
// whether the position is live.
void* PosToPtr(void* pBase, QD_POSITION position);

// Lays out an empty list over ulStorageSize bytes at pStorage, in slots of
// LIST_ITEM_HEADER_SIZE + ulDataSize bytes. Storage that is not shared is
// cleared and every slot marked free; shared storage is left as it is. A list
// whose storage does not lie inside the block gets no slots: every
// ListCreate on it fails.
void ListInit(void* pBase, tList* pList, void* pStorage, ULONG ulStorageSize, ULONG ulDataSize,
              BOOL bSharedStorage);

// Links a new item at the tail, in the first free slot from ulNextIndex on;
// its data is left for the caller to fill. The new item's position, or
// QD_INVALID_POS when the list is full or its chain is damaged.
QD_POSITION ListCreate(void* pBase, tList* pList);

// First (QD_INVALID_POS for a NULL or empty list).
QD_POSITION ListGetFirstPosition(const tList* pList);

// Number of linked items (0 for a NULL list).
ULONG ListGetCount(const tList* pList);

// TRUE when the position is live in this list.
BOOL ListAssertPosition(void* pBase, const tList* pList, QD_POSITION position);

// The data of the item at a live position of this list, or NULL.
void* ListGetAt(void* pBase, tList* pList, QD_POSITION position);

// Walk: *pPosition = ListGetFirstPosition(list), then ListGetAtMoveNext until
// *pPosition is QD_INVALID_POS. Returns the data at *pPosition and advances it
// to the next item. NULL for QD_INVALID_POS (position unchanged), and NULL for
// a position that is not live, which also ends the walk (*pPosition becomes
// QD_INVALID_POS) rather than leaving the caller on it.
void* ListGetAtMoveNext(void* pBase, tList* pList, QD_POSITION* pPosition);

// Walk: ListGetFirst, then ListGetNext until it returns NULL.
// ListGetFirst stores First in *pPosition and returns the first item's data.
void* ListGetFirst(void* pBase, tList* pList, QD_POSITION* pPosition);
// Advances *pPosition to the next item and returns that item's data; NULL at
// the end, and NULL with *pPosition = QD_INVALID_POS when a position on the
// way is not live.
void* ListGetNext(void* pBase, tList* pList, QD_POSITION* pPosition);

// Unlinks the item at a live position and frees its slot. FALSE, with nothing
// changed, for a position that is not live or an item whose neighbours do not
// point back at it.
BOOL ListRemoveAt(void* pBase, tList* pList, QD_POSITION position);

// Exchanges the places of two live items in the chain; they keep their
// positions and data. FALSE, with nothing changed, when either is not live.
BOOL ListSwap(void* pBase, tList* pList, QD_POSITION posA, QD_POSITION posB);

// The position of the item whose data begins at pData (QD_INVALID_POS for a
// free slot, or an address that is not the data of a slot of this list).
QD_POSITION ListGetPos(void* pBase, tList* pList, const void* pData);
