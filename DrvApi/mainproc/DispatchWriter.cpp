// The writer of the notification pipes: one per client, so that the records
// of several dispatching threads reach a client's pipe one after another.
//
// A byte pipe hands a pending write to its reader piece by piece, so a write
// that is cut short after the reader took part of it would leave half a
// record in the stream, and every later record would be read from the wrong
// place. A write that the client does not take in time is therefore never
// cut short: it stays pending, with its buffer, until the client takes it or
// leaves; meanwhile the next records for that client are dropped after a
// short wait. Only a client that leaves has its pending write cancelled, and
// the buffer is freed once the system is done with it.
#define QD_TRACE_SOURCE ".\\Dispatch"

#include <memory>
#include <new>
#include <utility>

#include "Dispatch.h"
#include "DispatchInternal.h"
#include "DispatchTimeouts.h"
#include "DrvApi.h"
#include "Guards.h"
#include "Trace.h"

namespace {

// Positions of one client-list slot share their offset bits; the sequence
// bits above them tell the clients that used the slot apart.
constexpr QD_POSITION kSlotOffsetMask = 0xFFFFF;

// A write that outlived its wait: everything the system may still use.
struct tPendingWrite
{
    OVERLAPPED overlapped = {};
    UniqueHandle event;
    HeapBlock record;
    DWORD cbRecord = 0;
    HANDLE hPipe = nullptr; // the handle the write was issued on
};

struct tClientWriter
{
    bool bClaimed = false;   // for the slot of SlotKey, for good
    QD_POSITION SlotKey = 0; // the slot's offset bits
    // Serialises the writes to the slot's client. A lock of this process:
    // no other process takes it, and its holder waits for a write at most
    // the bounded waits below.
    SRWLOCK Lock = SRWLOCK_INIT;
    QD_POSITION ClientPos = QD_INVALID_POS; // the client served now
    HANDLE hPipe = nullptr;                 // and its pipe handle
    tPendingWrite* pPending = nullptr;      // a write that timed out and has not ended
    // The event of the last write that ended, for the next one: the system
    // resets it when a write starts, so one event serves every write that
    // ends in time, and only a write left pending takes it along.
    UniqueHandle spareEvent;
};

// Claims of the table change under this lock; an entry's own fields under
// its own lock.
SRWLOCK g_TableLock = SRWLOCK_INIT;
tClientWriter g_aWriters[MAX_CLIENTS];

// The writer of the slot, claimed on first use; NULL when the table is full
// (more slots than a client list has).
tClientWriter* FindWriter(QD_POSITION ClientPos, bool bClaim)
{
    const QD_POSITION SlotKey = ClientPos & kSlotOffsetMask;
    SrwExclusiveGuard table(&g_TableLock);
    tClientWriter* pFree = nullptr;
    for (tClientWriter& writer : g_aWriters) {
        if (writer.bClaimed && writer.SlotKey == SlotKey)
            return &writer;
        if (!writer.bClaimed && !pFree)
            pFree = &writer;
    }
    if (!bClaim || !pFree)
        return nullptr;
    pFree->bClaimed = true;
    pFree->SlotKey = SlotKey;
    return pFree;
}

// Cancels the writer's pending write and frees it once it has ended. A write
// that does not end in time keeps its memory: the system may still write its
// OVERLAPPED record.
void RetirePending(tClientWriter* pWriter)
{
    tPendingWrite* pPending = std::exchange(pWriter->pPending, nullptr);
    if (!pPending)
        return;
    CancelIoEx(pPending->hPipe, &pPending->overlapped);
    if (WaitForSingleObject(pPending->event.Get(), kNotifyRetireWaitMs) != WAIT_OBJECT_0) {
        QD_TRACE_WARNING("A cancelled notification of %lu bytes did not end; its buffer is kept.\n",
                         pPending->cbRecord);
        return;
    }
    delete pPending;
}

// Serves the writer to this client (position and pipe): a writer that last
// served another client of the slot gives that client's write up first.
void BindWriter(tClientWriter* pWriter, const tClient* pClient)
{
    if (pWriter->ClientPos == pClient->ClientPos && pWriter->hPipe == pClient->hNotificationPipe)
        return;
    RetirePending(pWriter);
    pWriter->ClientPos = pClient->ClientPos;
    pWriter->hPipe = pClient->hNotificationPipe;
}

void CountWritten(tClient* pClient, DWORD cbWritten)
{
    InterlockedExchangeAdd(&pClient->pData->lInPipeBytes, static_cast<LONG>(cbWritten));
}

void SetTimedOut(tClient* pClient, bool bTimedOut)
{
    __atomic_store_n(&pClient->bPipeWriteTimedOut, bTimedOut ? 1u : 0u, __ATOMIC_RELEASE);
}

// FALSE while the write that timed out before is still pending after the
// short wait: the client has not taken it yet, and nothing may follow it.
bool AwaitPending(tClientWriter* pWriter, tClient* pClient)
{
    tPendingWrite* pPending = pWriter->pPending;
    if (!pPending)
        return true;
    if (WaitForSingleObject(pPending->event.Get(), kNotifyStalledWriteWaitMs) != WAIT_OBJECT_0)
        return false;
    DWORD cbWritten = 0;
    const BOOL bStatus = GetOverlappedResult(pPending->hPipe, &pPending->overlapped, &cbWritten, FALSE);
    QD_TRACE(TRACE_CLIENT, "A late notification got through: %lu of %lu Bytes - bStatus:%d.\n", cbWritten,
             pPending->cbRecord, bStatus);
    if (bStatus)
        CountWritten(pClient, cbWritten);
    delete std::exchange(pWriter->pPending, nullptr);
    return true;
}

// One overlapped write of the whole record. TRUE when the pipe took it all
// within the wait; a write still pending then is handed to the writer.
bool WriteWhole(tClientWriter* pWriter, tClient* pClient, HeapBlock record, DWORD cbRecord)
{
    auto* pWrite = new (std::nothrow) tPendingWrite;
    if (!pWrite) {
        QD_TRACE_ERROR("Failed Allocate %u bytes.\n", static_cast<unsigned>(sizeof(tPendingWrite)));
        return false;
    }
    std::unique_ptr<tPendingWrite> write(pWrite);
    write->event = pWriter->spareEvent ? std::move(pWriter->spareEvent)
                                       : UniqueHandle(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!write->event) {
        QD_TRACE_ERROR("Failed to create the write event. LastError:%lu.\n", GetLastError());
        return false;
    }
    write->overlapped.hEvent = write->event.Get();
    write->record = std::move(record);
    write->cbRecord = cbRecord;
    write->hPipe = pClient->hNotificationPipe;

    if (!WriteFile(write->hPipe, write->record.Get(), cbRecord, nullptr, &write->overlapped)) {
        const DWORD dwError = GetLastError();
        if (dwError != ERROR_IO_PENDING) {
            QD_TRACE(TRACE_CLIENT, "WriteFile(%lu Bytes) failed - LastError:%lu.\n", cbRecord, dwError);
            pWriter->spareEvent = std::move(write->event);
            return false;
        }
        const DWORD dwWaitMs = pClient->bPipeWriteTimedOut ? kNotifyStalledWriteWaitMs : kNotifyWriteWaitMs;
        QD_TRACE(TRACE_CLIENT, "Waiting for data to get through (Timeout:%lu ms)...\n", dwWaitMs);
        if (WaitForSingleObject(write->event.Get(), dwWaitMs) != WAIT_OBJECT_0) {
            QD_TRACE(TRACE_CLIENT, "Timeout. The notification stays pending until the client takes it.\n");
            SetTimedOut(pClient, true);
            pWriter->pPending = write.release();
            return false;
        }
    }
    DWORD cbWritten = 0;
    const BOOL bStatus = GetOverlappedResult(write->hPipe, &write->overlapped, &cbWritten, FALSE);
    const DWORD dwError = bStatus ? 0 : GetLastError();
    pWriter->spareEvent = std::move(write->event);
    if (bStatus) {
        SetTimedOut(pClient, false);
        CountWritten(pClient, cbWritten);
    }
    QD_TRACE(TRACE_CLIENT, "WriteFile(%lu Bytes) - InPipe:%ld Bytes - bStatus:%d - LastError:%lu.\n",
             cbWritten, static_cast<long>(pClient->pData->lInPipeBytes), bStatus, dwError);
    return bStatus && cbWritten == cbRecord;
}

UniqueHandle CreateCompletionEvent(uint32_t ulSequence, QD_POSITION ClientPos)
{
    char szName[MAX_PATH];
    DispatchCompletionEventName(ulSequence, ClientPos, szName, sizeof(szName));
    QD_TRACE(TRACE_CLIENT, "Client want us to wait. Creating Event '%s'.\n", szName);
    UniqueHandle event(CreateEventA(g_pGbl->pSecurityAttributes, FALSE, FALSE, szName));
    QD_ASSERT(event.IsValid() && "hCompletionEvent != NULL");
    return event;
}

uint32_t TakeSequence(tClientShare* pShare)
{
    return static_cast<uint32_t>(
        InterlockedExchangeAdd(reinterpret_cast<volatile LONG*>(&pShare->ulNotifySequence), 1));
}

} // namespace

tWriteOutcome DispatchWriteRecord(tClient* pClient, const SWEvent& registration, uint64_t ulEventParam,
                                  const void* pExtra, uint32_t ulExtraSize, bool bWantCompletion)
{
    tWriteOutcome outcome;
    tClientWriter* pWriter = FindWriter(pClient->ClientPos, true);
    if (!pWriter) {
        QD_TRACE_ERROR("No notification writer for client 0x%08X.\n", DispatchLow32(pClient->ClientPos));
        return outcome;
    }
    SrwExclusiveGuard serial(&pWriter->Lock);
    BindWriter(pWriter, pClient);
    if (!AwaitPending(pWriter, pClient)) {
        QD_TRACE(TRACE_CLIENT, "The previous notification is still on its way. Event dropped.\n");
        return outcome;
    }
    outcome.ulSequence = TakeSequence(pClient->pData);
    uint32_t cbRecord = 0;
    HeapBlock record =
        DispatchBuildRecord(registration, outcome.ulSequence, ulEventParam, pExtra, ulExtraSize, &cbRecord);
    if (!record)
        return outcome;
    if (bWantCompletion)
        outcome.completion = CreateCompletionEvent(outcome.ulSequence, pClient->ClientPos);
    outcome.bWritten = WriteWhole(pWriter, pClient, std::move(record), cbRecord);
    return outcome;
}

void DispatchForgetClient(QD_POSITION ClientPos)
{
    tClientWriter* pWriter = FindWriter(ClientPos, false);
    if (!pWriter)
        return;
    SrwExclusiveGuard serial(&pWriter->Lock);
    if (pWriter->ClientPos != ClientPos)
        return;
    RetirePending(pWriter);
    pWriter->ClientPos = QD_INVALID_POS;
    pWriter->hPipe = nullptr;
}
