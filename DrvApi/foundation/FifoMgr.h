// Ring FIFO of equal-size elements in a storage area inside a block
// addressed by positions (ListMgr.h).
//
// Producers and consumers in different processes and threads share one
// FIFO; every add, and every take that names a mutex, runs entirely under
// that mutex. Elements are copied in and out by value. The ring keeps one
// slot free, so a FIFO of n slots holds at most n - 1 elements.
//
// Wake-up rule for the callers: a consumer takes until FifoGet answers 0 and
// then sleeps on its wake-up event; a producer sets that event when
// FifoAddWakesConsumer says so for the answer of its FifoAdd.
#pragma once

#include <windows.h>

#include "ZUDADAZUmd.h"

// Lays out an empty FIFO over ulStorageSize bytes at pStorage, in slots of
// ulElementSize bytes; the storage is not cleared. A FIFO whose storage does
// not lie inside the block, or that has room for no element, refuses every
// add.
void FifoInit(void* pBase, tFifo* pFifo, void* pStorage, ULONG ulStorageSize, ULONG ulElementSize);

// Copies one element in, under hMutex (at most kCriticalRegionWaitMs).
// The number of queued elements after the add, or -1 when nothing was added
// (a NULL mutex, the mutex not taken, a full or unsound FIFO).
// 1 means "wake the consumer": the FIFO was empty before, or a consumer gave
// up on the mutex since a consumer last found the FIFO empty, and so may be
// asleep with elements still queued. The consumer then serves them all.
LONG FifoAdd(void* pBase, tFifo* pFifo, const void* pElement, HANDLE hMutex);

// The producer's half of the wake-up rule: whether to set the consumer's
// wake-up event after FifoAdd answered lAddResult. The add that answers 1
// wakes it, and so does every refused add (-1): a consumer that gave up on
// the mutex while the FIFO was full sleeps with every slot taken, so no add
// can succeed to wake it, and only a refusal can. A wake-up with nothing to
// take costs the consumer one empty take.
inline bool FifoAddWakesConsumer(LONG lAddResult)
{
    return lAddResult == 1 || lAddResult < 0;
}

// Copies the oldest element out and removes it. The number of queued
// elements before the call: 0 when nothing was taken (the FIFO was empty, or
// the mutex could not be taken, in which case the FIFO is left untouched and
// the next add, taken or refused, tells its producer to wake the consumer).
// With a NULL mutex the FIFO is read unguarded; every caller of the library
// names the FIFO's mutex.
LONG FifoGet(void* pBase, tFifo* pFifo, void* pElement, HANDLE hMutex);

// The number of queued elements, read without any lock.
LONG FifoCount(const tFifo* pFifo);
