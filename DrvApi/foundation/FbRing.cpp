#include "FbRing.h"

#include <atomic>
#include <cstring>

namespace {

constexpr uint32_t kLevelError = 0x08000000;
constexpr uint32_t kLevelWarning = 0x04000000;

// The writer yields the processor from this attempt on...
constexpr uint32_t kYieldFromAttempt = 11;
// ...and at this one stops the ring for every writer.
constexpr uint32_t kStopAtAttempt = 56;
// Wait for a record that another writer is still filling.
constexpr uint32_t kBusyRecordSleepMs = 30;
// Wait once for a viewer that is being started.
constexpr uint32_t kLaunchingSleepMs = 10;

std::atomic_ref<uint32_t> Word(const uint32_t& dwWord)
{
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(dwWord));
}

std::atomic_ref<uint8_t> RingByte(const tFbSharedMemory* pShared, uint32_t dwOffset)
{
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(pShared->abRing[dwOffset % kFbRingBytes]));
}

bool IsKind(uint8_t bKind)
{
    return bKind == kFbKindError || bKind == kFbKindWarning || bKind == kFbKindOther;
}

void PutBytes(tFbSharedMemory* pShared, uint32_t dwOffset, uint64_t qwValue, uint32_t cbValue)
{
    for (uint32_t i = 0; i < cbValue; ++i)
        RingByte(pShared, dwOffset + i)
            .store(static_cast<uint8_t>(qwValue >> (8 * i)), std::memory_order_relaxed);
}

uint64_t GetBytes(const tFbSharedMemory* pShared, uint32_t dwOffset, uint32_t cbValue)
{
    uint64_t qwValue = 0;
    for (uint32_t i = 0; i < cbValue; ++i)
        qwValue |= static_cast<uint64_t>(RingByte(pShared, dwOffset + i).load(std::memory_order_relaxed))
                   << (8 * i);
    return qwValue;
}

// Records passed over from tail to make room, counted by kind.
struct tDropScan
{
    uint32_t dwNewTail = 0;
    uint32_t dwOther = 0;
    uint32_t dwWarning = 0;
    uint32_t dwError = 0;
    bool bPassedOver = false; // the ring had not enough room as it was
    bool bBlocked = false;    // a record in the way is still being written
    bool bCorrupt = false;
};

void CountDropped(tDropScan& scan, uint8_t bKind)
{
    if (bKind == kFbKindError)
        ++scan.dwError;
    else if (bKind == kFbKindWarning)
        ++scan.dwWarning;
    else
        ++scan.dwOther;
}

// Walks from tail over the oldest records until a record of cbNeeded bytes
// fits. With head and tail inside the ring the walk stops long before head:
// it ends as soon as more than cbNeeded bytes are free, and no record is
// longer than that.
tDropScan ScanOldRecords(const tFbSharedMemory* pShared, uint32_t dwHead, uint32_t dwTail, uint32_t cbNeeded)
{
    tDropScan scan;
    scan.dwNewTail = dwTail;
    for (;;) {
        const int64_t cbFree = FbRingFreeBytes(dwHead, scan.dwNewTail);
        if (cbFree < 0 || cbFree > kFbRingBytes) {
            scan.bCorrupt = true;
            return scan;
        }
        if (cbFree > cbNeeded)
            return scan;
        scan.bPassedOver = true;
        const uint8_t bLength =
            RingByte(pShared, scan.dwNewTail + FB_RECORD_LENGTH).load(std::memory_order_acquire);
        const uint8_t bKind =
            RingByte(pShared, scan.dwNewTail + FB_RECORD_KIND).load(std::memory_order_relaxed);
        if (bLength == 0 || !IsKind(bKind)) {
            scan.bBlocked = true;
            return scan;
        }
        CountDropped(scan, bKind);
        scan.dwNewTail = (scan.dwNewTail + bLength + kFbRecordOverhead) % kFbRingBytes;
    }
}

void AddDropped(tFbSharedMemory* pShared, const tDropScan& scan)
{
    Word(pShared->dwDroppedOther).fetch_add(scan.dwOther, std::memory_order_relaxed);
    Word(pShared->dwDroppedWarning).fetch_add(scan.dwWarning, std::memory_order_relaxed);
    Word(pShared->dwDroppedError).fetch_add(scan.dwError, std::memory_order_relaxed);
}

enum class Reserve
{
    Placed,
    Blocked,  // a record in the way is still being written
    LostRace, // another writer moved head or tail first
    Corrupt
};

// One attempt to reserve cbRecord bytes at head, dropping old records first
// when they are in the way.
Reserve TryReserve(tFbSharedMemory* pShared, uint32_t cbRecord, const tFbWriterHooks& hooks,
                   uint32_t* pdwPlace)
{
    uint32_t dwHead = Word(pShared->dwHead).load(std::memory_order_acquire);
    uint32_t dwTail = Word(pShared->dwTail).load(std::memory_order_acquire);
    // The viewer moves tail: neither offset is trusted before it is bounded.
    if (dwHead >= kFbRingBytes || dwTail >= kFbRingBytes)
        return Reserve::Corrupt;

    const tDropScan scan = ScanOldRecords(pShared, dwHead, dwTail, cbRecord);
    if (scan.bCorrupt)
        return Reserve::Corrupt;
    if (scan.bBlocked) {
        hooks.pfnSleep(kBusyRecordSleepMs);
        return Reserve::Blocked;
    }
    if (scan.bPassedOver) {
        if (!Word(pShared->dwTail).compare_exchange_strong(dwTail, scan.dwNewTail))
            return Reserve::LostRace;
        AddDropped(pShared, scan);
    }
    if (!Word(pShared->dwHead).compare_exchange_strong(dwHead, (dwHead + cbRecord) % kFbRingBytes))
        return Reserve::LostRace;
    *pdwPlace = dwHead;
    return Reserve::Placed;
}

// Fills the reserved place; the length byte, written last, commits the record.
void FillRecord(tFbSharedMemory* pShared, uint32_t dwPlace, char chKind, const char* pszText, uint32_t cbText,
                const tFbWriterHooks& hooks)
{
    RingByte(pShared, dwPlace + FB_RECORD_LENGTH).store(0, std::memory_order_relaxed);
    RingByte(pShared, dwPlace + FB_RECORD_KIND)
        .store(static_cast<uint8_t>(chKind), std::memory_order_relaxed);
    PutBytes(pShared, dwPlace + FB_RECORD_PROCESS_ID, hooks.dwProcessId, 4);
    PutBytes(pShared, dwPlace + FB_RECORD_SEQUENCE, Word(pShared->dwSequence).fetch_add(1) + 1, 4);
    const uint64_t qwCounter = hooks.pfnPerformanceCounter();
    PutBytes(pShared, dwPlace + FB_RECORD_COUNTER, qwCounter, 8);
    for (uint32_t i = 0; i + 1 < cbText; ++i)
        PutBytes(pShared, dwPlace + FB_RECORD_TEXT + i, static_cast<uint8_t>(pszText[i]), 1);
    PutBytes(pShared, dwPlace + FB_RECORD_TEXT + cbText - 1, 0, 1);
    PutBytes(pShared, dwPlace + FB_RECORD_TEXT + cbText, qwCounter & 0xFF, 1);
    RingByte(pShared, dwPlace + FB_RECORD_LENGTH)
        .store(static_cast<uint8_t>(cbText), std::memory_order_release);
}

} // namespace

char FbRecordKind(uint32_t dwLevel)
{
    if (dwLevel & kLevelError)
        return kFbKindError;
    if (dwLevel & kLevelWarning)
        return kFbKindWarning;
    return kFbKindOther;
}

int64_t FbRingFreeBytes(uint32_t dwHead, uint32_t dwTail)
{
    const int64_t llTail = dwTail > dwHead ? int64_t{dwTail} : int64_t{dwTail} + kFbRingBytes;
    return llTail - dwHead - kFbRingGap;
}

void FbRingInit(tFbSharedMemory* pShared)
{
    memset(pShared, 0, sizeof(*pShared));
    Word(pShared->dwSize).store(kFbSharedBytes);
}

bool FbRingIsValid(const tFbSharedMemory* pShared)
{
    return Word(pShared->dwSize).load() == kFbSharedBytes;
}

FbPidResult FbRingSavePid(tFbSharedMemory* pShared, uint32_t dwProcessId)
{
    for (const uint32_t& dwSlot : pShared->adwProcessIds) {
        if (Word(dwSlot).load() == dwProcessId)
            return FbPidResult::AlreadyThere;
    }
    for (uint32_t& dwSlot : pShared->adwProcessIds) {
        uint32_t dwFree = 0;
        if (Word(dwSlot).compare_exchange_strong(dwFree, dwProcessId))
            return FbPidResult::Saved;
    }
    Word(pShared->adwProcessIds[kFbPidSlots - 1]).store(dwProcessId);
    return FbPidResult::ClobberedLast;
}

FbWriteResult FbRingWrite(tFbSharedMemory* pShared, char chKind, const char* pszText,
                          const tFbWriterHooks& hooks)
{
    const uint32_t cbText = static_cast<uint32_t>(strnlen(pszText, kFbMaxTextBytes - 1)) + 1;
    const uint32_t cbRecord = cbText + kFbRecordOverhead;

    if (Word(pShared->dwLaunching).load() != 0 && Word(pShared->dwViewerAttached).load() == 0)
        hooks.pfnSleep(kLaunchingSleepMs);

    uint32_t dwPlace = 0;
    bool bEverBlocked = false;
    for (uint32_t dwAttempt = 0;; ++dwAttempt) {
        if (Word(pShared->dwStop).load() == 1)
            return FbWriteResult::Stopped;
        if (dwAttempt >= kYieldFromAttempt)
            hooks.pfnYield();
        // A ring held up by a record that is never committed is stopped for
        // every writer. A writer that only lost races to others drops its
        // line instead: the ring is moving, and stopping it would silence
        // every process because of a busy moment.
        if (dwAttempt == kStopAtAttempt) {
            if (!bEverBlocked)
                return FbWriteResult::Contended;
            Word(pShared->dwStop).store(1);
        }

        const Reserve reserve = TryReserve(pShared, cbRecord, hooks, &dwPlace);
        if (reserve == Reserve::Corrupt)
            return FbWriteResult::Corrupt;
        if (reserve == Reserve::Placed)
            break;
        bEverBlocked = bEverBlocked || reserve == Reserve::Blocked;
    }
    FillRecord(pShared, dwPlace, chKind, pszText, cbText, hooks);
    return FbWriteResult::Written;
}

FbReadResult FbRingReadRecord(const tFbSharedMemory* pShared, uint32_t dwOffset, tFbRecord* pRecord)
{
    if (dwOffset >= kFbRingBytes)
        return FbReadResult::Corrupt;
    const uint8_t bLength = RingByte(pShared, dwOffset + FB_RECORD_LENGTH).load(std::memory_order_acquire);
    if (bLength == 0)
        return FbReadResult::Busy;
    const uint8_t bKind = RingByte(pShared, dwOffset + FB_RECORD_KIND).load(std::memory_order_relaxed);
    if (bLength > kFbMaxTextBytes || !IsKind(bKind))
        return FbReadResult::Corrupt;
    if (GetBytes(pShared, dwOffset + FB_RECORD_TEXT + bLength - 1, 1) != 0)
        return FbReadResult::Corrupt;

    pRecord->cbText = bLength;
    pRecord->chKind = static_cast<char>(bKind);
    pRecord->dwProcessId = static_cast<uint32_t>(GetBytes(pShared, dwOffset + FB_RECORD_PROCESS_ID, 4));
    pRecord->dwSequence = static_cast<uint32_t>(GetBytes(pShared, dwOffset + FB_RECORD_SEQUENCE, 4));
    pRecord->qwCounter = GetBytes(pShared, dwOffset + FB_RECORD_COUNTER, 8);
    for (uint32_t i = 0; i < bLength; ++i)
        pRecord->szText[i] = static_cast<char>(GetBytes(pShared, dwOffset + FB_RECORD_TEXT + i, 1));
    pRecord->bCheck = static_cast<uint8_t>(GetBytes(pShared, dwOffset + FB_RECORD_TEXT + bLength, 1));
    return FbReadResult::Record;
}
