// Ring FIFO: adds and takes under the caller's mutex.
#define QD_TRACE_SOURCE ".\\FifoMgr"

#include "FifoMgr.h"

#include <cstring>

#include "Guards.h"
#include "ListMgr.h"
#include "ListMgrBlock.h"
#include "Trace.h"

using namespace listmgr;

namespace {

constexpr LONG kNotAdded = -1;

// Elements queued between Out and In of a ring of ulFifoSize slots.
LONG QueuedCount(ULONG ulIn, ULONG ulOut, ULONG ulFifoSize)
{
    LONG lCount = static_cast<LONG>(ulIn - ulOut);
    if (lCount < 0)
        lCount += static_cast<LONG>(ulFifoSize);
    return lCount;
}

// The storage of a FIFO whose words describe a sound ring inside the block,
// else NULL: the words live in shared memory, and an index or size that went
// wrong must not send a copy outside the storage.
BYTE* FifoStorage(void* pBase, const tFifo* pFifo)
{
    if (!pBase || pFifo->ulFifoSize < 2 || pFifo->ulElementSize == 0 || pFifo->In >= pFifo->ulFifoSize
        || pFifo->Out >= pFifo->ulFifoSize || pFifo->StoragePos == QD_INVALID_POS)
        return nullptr;
    const ULONGLONG ullBytes = static_cast<ULONGLONG>(pFifo->ulFifoSize) * pFifo->ulElementSize;
    BYTE* pStorage = static_cast<BYTE*>(PosToPtr(pBase, pFifo->StoragePos));
    if (ullBytes > pFifo->ulStorageSize || !RangeInBlock(pBase, pStorage, ullBytes))
        return nullptr;
    return pStorage;
}

BYTE* Slot(BYTE* pStorage, const tFifo* pFifo, ULONG ulIndex)
{
    return pStorage + static_cast<ULONG_PTR>(ulIndex) * pFifo->ulElementSize;
}

// Copies the element in; the add's answer (see FifoMgr.h). Runs under the mutex.
LONG AddLocked(void* pBase, tFifo* pFifo, const void* pElement)
{
    BYTE* pStorage = FifoStorage(pBase, pFifo);
    if (!QD_ASSERT(pStorage != NULL))
        return kNotAdded;
    const LONG fifoCount = QueuedCount(pFifo->In, pFifo->Out, pFifo->ulFifoSize);
    QD_ASSERT(fifoCount >= 0);
    QD_TRACE(TRACE_FIFO, "FifoAdd - Entry - Fifo %08X - In:%d / Fifo Out:%d ( Count:%d, Max:%d ).\n",
             PosBits(pFifo->StoragePos), static_cast<int>(pFifo->In), static_cast<int>(pFifo->Out),
             static_cast<int>(fifoCount), static_cast<int>(pFifo->ulFifoSize));
    if (static_cast<ULONG>(fifoCount) >= pFifo->ulFifoSize - 1) {
        QD_TRACE(TRACE_FIFO, "FifoAdd - Fifo is FULL.\n");
        QD_TRACE(TRACE_FIFO, "FifoAdd - Exit. New Fifo Count:%d.\n", static_cast<int>(kNotAdded));
        return kNotAdded;
    }

    BYTE* pSlot = Slot(pStorage, pFifo, pFifo->In);
    QD_TRACE(TRACE_FIFO, "FifoAdd - About to copy %d bytes from @%08X to @%08X.\n",
             static_cast<int>(pFifo->ulElementSize), PtrBits(pElement), PtrBits(pSlot));
    memcpy(pSlot, pElement, pFifo->ulElementSize);
    pFifo->In = (pFifo->In + 1) % pFifo->ulFifoSize;
    QD_TRACE(TRACE_FIFO, "FifoAdd - Exit. New Fifo Count:%d.\n", static_cast<int>(fifoCount + 1));
    // A consumer that gave up on the mutex sleeps with elements queued: the
    // caller must wake it, as for a FIFO that was empty.
    if (InterlockedCompareExchange(&pFifo->lTakeMissed, 0, 0) != 0)
        return 1;
    return fifoCount + 1;
}

// Copies the oldest element out; the number queued before. Runs under the
// mutex, or unguarded for a caller that named none.
LONG GetLocked(void* pBase, tFifo* pFifo, void* pElement)
{
    BYTE* pStorage = FifoStorage(pBase, pFifo);
    if (!QD_ASSERT(pStorage != NULL))
        return 0;
    const LONG fifoCount = QueuedCount(pFifo->In, pFifo->Out, pFifo->ulFifoSize);
    QD_ASSERT(fifoCount >= 0);
    QD_TRACE(TRACE_FIFO, "FifoGet - Fifo %08X - In:%d / Fifo Out:%d ( Count:%d, Max:%d ).\n",
             PosBits(pFifo->StoragePos), static_cast<int>(pFifo->In), static_cast<int>(pFifo->Out),
             static_cast<int>(fifoCount), static_cast<int>(pFifo->ulFifoSize));
    if (fifoCount <= 0) {
        // The consumer that finds the FIFO empty has caught up: from here on
        // the add that finds it empty again is the one that wakes.
        InterlockedExchange(&pFifo->lTakeMissed, 0);
        return 0;
    }

    const BYTE* pSlot = Slot(pStorage, pFifo, pFifo->Out);
    QD_TRACE(TRACE_FIFO, "FifoGet - About to copy %d bytes from @%08X to @%08X.\n",
             static_cast<int>(pFifo->ulElementSize), PtrBits(pSlot), PtrBits(pElement));
    memcpy(pElement, pSlot, pFifo->ulElementSize);
    pFifo->Out = (pFifo->Out + 1) % pFifo->ulFifoSize;
    return fifoCount;
}

} // namespace

void FifoInit(void* pBase, tFifo* pFifo, void* pStorage, ULONG ulStorageSize, ULONG ulElementSize)
{
    if (!QD_ASSERT(pBase != NULL) || !QD_ASSERT(pFifo != NULL))
        return;
    const bool bFits = QD_ASSERT(RangeInBlock(pBase, pStorage, ulStorageSize));
    QD_ASSERT(ulElementSize != 0);
    pFifo->StoragePos = bFits ? PtrToPos(pBase, pStorage) : QD_INVALID_POS;
    pFifo->ulStorageSize = ulStorageSize;
    pFifo->ulElementSize = ulElementSize;
    pFifo->ulFifoSize = bFits && ulElementSize ? ulStorageSize / ulElementSize : 0;
    pFifo->In = 0;
    pFifo->Out = 0;
    InterlockedExchange(&pFifo->lTakeMissed, 0);
    QD_TRACE(TRACE_FIFO, "FifoInit - Storage %d. Elements %d -> FifoSize %d Elements.\n",
             static_cast<int>(ulStorageSize), static_cast<int>(ulElementSize),
             static_cast<int>(pFifo->ulFifoSize));
}

LONG FifoAdd(void* pBase, tFifo* pFifo, const void* pElement, HANDLE hMutex)
{
    if (!hMutex) {
        QD_TRACE(TRACE_FIFO, "FifoAdd - NULL mutex handle!\n");
        QD_ASSERT(FALSE);
        return kNotAdded;
    }
    if (!QD_ASSERT(pFifo != NULL) || !QD_ASSERT(pElement != NULL))
        return kNotAdded;
    CriticalRegionGuard region(hMutex);
    if (!region) {
        QD_TRACE(TRACE_FIFO, "FifoAdd - Couldn't acquire mutex!\n");
        QD_ASSERT(FALSE);
        return kNotAdded;
    }
    return AddLocked(pBase, pFifo, pElement);
}

LONG FifoGet(void* pBase, tFifo* pFifo, void* pElement, HANDLE hMutex)
{
    if (!QD_ASSERT(pFifo != NULL) || !QD_ASSERT(pElement != NULL))
        return 0;
    CriticalRegionGuard region;
    if (hMutex) {
        region = CriticalRegionGuard(hMutex);
        const bool bGotMutex = region.IsHeld();
        if (!QD_ASSERT(bGotMutex)) {
            // Take nothing: other consumers may be running. Flag the miss, so
            // that the next add wakes a consumer for what is still queued.
            InterlockedExchange(&pFifo->lTakeMissed, 1);
            return 0;
        }
    } else {
        QD_TRACE(TRACE_FIFO, "FifoGet - WARNING : NO MUTEX protection.\n");
    }
    const LONG lCount = GetLocked(pBase, pFifo, pElement);
    QD_TRACE(TRACE_FIFO, "FifoGet - Exit. %d.\n", static_cast<int>(lCount));
    return lCount;
}

LONG FifoCount(const tFifo* pFifo)
{
    if (!pFifo || pFifo->ulFifoSize == 0)
        return 0;
    const ULONG ulIn = pFifo->In;
    const ULONG ulOut = pFifo->Out;
    if (ulIn >= pFifo->ulFifoSize || ulOut >= pFifo->ulFifoSize)
        return 0;
    return QueuedCount(ulIn, ulOut, pFifo->ulFifoSize);
}
