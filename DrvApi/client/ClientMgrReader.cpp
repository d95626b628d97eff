// The notification reader: the thread that connects this process's
// notification pipe, makes sure that the main process is the one writing to
// it, reads the record stream and has each record delivered.
#define QD_TRACE_SOURCE ".\\ClientMgr"

#include <cstring>
#include <cstddef>

#include "ClientMgr.h"
#include "ClientMgrNotify.h"
#include "ClientMgrStream.h"
#include "DrvApi.h"
#include "Guards.h"
#include "Trace.h"

static_assert(sizeof(tNotifyMessage) == kNotifyHeaderBytes, "record header size");
static_assert(offsetof(tNotifyMessage, Registration.EventType) == kNotifyEventTypeOffset,
              "event type offset");
static_assert(offsetof(tNotifyMessage, ulExtraSize) == kNotifyExtraSizeOffset, "extra size offset");
static_assert(QD_EVENT_LAST_EVENT == kNotifyLastEventType, "last-event type");

namespace {

// What the wait of an overlapped operation ended with.
enum class IoEnd
{
    Done,    // the operation completed; its result is in the overlapped record
    Stopped, // the stop event fired; the operation was cancelled
    Failed,  // the wait itself failed
};

// Waits for a pending operation or the stop event. A stopped operation is
// cancelled and waited for, so that nothing writes into the buffer after
// this returns.
IoEnd WaitForIo(HANDLE hPipe, OVERLAPPED* pOverlapped, HANDLE hStopEvent)
{
    HANDLE ahWait[2] = {hStopEvent, pOverlapped->hEvent};
    const DWORD dwResult = WaitForMultipleObjects(2, ahWait, FALSE, INFINITE);
    if (dwResult == WAIT_OBJECT_0 + 1)
        return IoEnd::Done;
    CancelIo(hPipe);
    DWORD cbIgnored = 0;
    GetOverlappedResult(hPipe, pOverlapped, &cbIgnored, TRUE);
    if (dwResult == WAIT_OBJECT_0) {
        QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - Thread Normal Termination.\n");
        return IoEnd::Stopped;
    }
    QD_TRACE_ERROR("ClientNotificationThread - Wait Failed. dwLastError:%lu.\n", GetLastError());
    return IoEnd::Failed;
}

bool ConnectPipe(HANDLE hPipe, HANDLE hIoEvent, HANDLE hStopEvent)
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = hIoEvent;
    if (ConnectNamedPipe(hPipe, &overlapped))
        return true;
    switch (const DWORD dwError = GetLastError()) {
    case ERROR_PIPE_CONNECTED:
        QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - Pipe Connected.\n");
        return true;
    case ERROR_PIPE_LISTENING:
    case ERROR_IO_PENDING: {
        QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - Waiting for Client side to connect...\n");
        if (WaitForIo(hPipe, &overlapped, hStopEvent) != IoEnd::Done)
            return false;
        DWORD cbIgnored = 0;
        const BOOL bConnected = GetOverlappedResult(hPipe, &overlapped, &cbIgnored, FALSE);
        QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - Client Connected:%d.\n", bConnected);
        return bConnected != FALSE;
    }
    default:
        QD_TRACE_ERROR("ClientNotificationThread - Failed to connect pipe. dwLastError:%lu.\n", dwError);
        return false;
    }
}

// The only process that may write to this pipe: the main process this
// process is registered with (the main process itself, for its own pipe).
// 0 while it is not known.
DWORD ExpectedWriter()
{
    if (g_pGbl && g_pGbl->ulProcessType != PROCESS_CLIENT)
        return GetCurrentProcessId();
    if (HANDLE hMainProcess = ClientGetMainProcessHandle())
        return GetProcessId(hMainProcess);
    // A main process of another account (the service) cannot be opened: the
    // id it registered in the shared memory stands for it.
    return g_pMainShare ? __atomic_load_n(&g_pMainShare->dwMainProcessId, __ATOMIC_ACQUIRE) : 0;
}

// The records carry callback addresses and windows of this process: a peer
// other than the main process is disconnected before anything is read.
bool IsMainProcessConnected(HANDLE hPipe)
{
    ULONG ulPeer = 0;
    if (!GetNamedPipeClientProcessId(hPipe, &ulPeer)) {
        QD_TRACE_ERROR("ClientNotificationThread - Peer unknown. dwLastError:%lu.\n", GetLastError());
        return false;
    }
    const DWORD dwExpected = ExpectedWriter();
    if (dwExpected != 0 && ulPeer == dwExpected)
        return true;
    QD_TRACE_ERROR("ClientNotificationThread - Process %lu refused: only the main process (%lu) may write.\n",
                   ulPeer, dwExpected);
    return false;
}

// Connects, until the peer is the main process; false when the reader must
// end (the stop event, or a failed connection).
bool ConnectMainProcess(HANDLE hPipe, HANDLE hIoEvent, HANDLE hStopEvent)
{
    for (;;) {
        if (!ConnectPipe(hPipe, hIoEvent, hStopEvent))
            return false;
        if (IsMainProcessConnected(hPipe))
            return true;
        if (!DisconnectNamedPipe(hPipe)) {
            QD_TRACE_ERROR("ClientNotificationThread - Failed to disconnect. dwLastError:%lu.\n",
                           GetLastError());
            return false;
        }
    }
}

// One read of at most cbWanted bytes. False when the reader must end: the
// stop event, or a failed read (the main process closed its end).
bool ReadSome(HANDLE hPipe, HANDLE hIoEvent, HANDLE hStopEvent, uint8_t* pTarget, DWORD cbWanted,
              DWORD* pcbRead)
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = hIoEvent;
    if (!ReadFile(hPipe, pTarget, cbWanted, nullptr, &overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - LastError:%lu.\n", GetLastError());
            return false;
        }
        QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - Waiting for data...\n");
        if (WaitForIo(hPipe, &overlapped, hStopEvent) != IoEnd::Done)
            return false;
    }
    if (!GetOverlappedResult(hPipe, &overlapped, pcbRead, FALSE)) {
        QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - LastError:%lu.\n", GetLastError());
        return false;
    }
    return true;
}

// The bytes received and not yet split into records. The buffer starts at
// one record header and grows only to the size of a record that does not
// fit; it never shrinks.
class ReceiveBuffer
{
  public:
    bool Allocate(size_t cb)
    {
        m_block = HeapBlock::Allocate(cb);
        m_cbSize = m_block ? cb : 0;
        return m_block.IsValid();
    }
    uint8_t* Data() const { return m_block.As<uint8_t>(); }
    size_t Size() const { return m_cbSize; }
    size_t Held() const { return m_cbHeld; }
    uint8_t* Free() const { return Data() + m_cbHeld; }
    DWORD FreeBytes() const { return static_cast<DWORD>(m_cbSize - m_cbHeld); }
    void Add(size_t cb) { m_cbHeld += cb; }

    // Drops the cb bytes at the start and moves the rest there.
    void Consume(size_t cb)
    {
        m_cbHeld -= cb;
        if (m_cbHeld > 0 && cb > 0) {
            QD_TRACE(TRACE_CLIENT,
                     "ClientNotificationThread - Moving %zu unprocessed bytes to the start of the buffer.\n",
                     m_cbHeld);
            std::memmove(Data(), Data() + cb, m_cbHeld);
        }
    }

    // Makes room for a whole record of cbRecord bytes, keeping what is held.
    bool Fit(size_t cbRecord)
    {
        if (cbRecord <= m_cbSize)
            return true;
        QD_TRACE(TRACE_CLIENT,
                 "ClientNotificationThread -  Data (%zu Bytes) does not fit in current buffer (%zu Bytes).\n",
                 cbRecord, m_cbSize);
        HeapBlock larger = HeapBlock::Allocate(cbRecord);
        if (!larger) {
            QD_TRACE_ERROR("ClientNotificationThread - ERROR - Failed to allocate %zu buffer data.\n",
                           cbRecord);
            return false;
        }
        std::memcpy(larger.Get(), m_block.Get(), m_cbHeld);
        m_block = std::move(larger);
        m_cbSize = cbRecord;
        return true;
    }

  private:
    HeapBlock m_block;
    size_t m_cbSize = 0;
    size_t m_cbHeld = 0;
};

// What the split hands each record to.
struct tDeliveryContext
{
    HANDLE hStopEvent;
    bool bStopped; // the stop event fired: nothing more is delivered
};

// Delivers one record, unless the reader was told to stop meanwhile (the
// last QD_Close may come from a callback of an earlier record).
void DeliverRecord(uint8_t* pRecord, uint32_t /*ulSize*/, void* pContext)
{
    auto* pDelivery = static_cast<tDeliveryContext*>(pContext);
    if (pDelivery->bStopped)
        return;
    if (WaitForSingleObject(pDelivery->hStopEvent, 0) == WAIT_OBJECT_0) {
        QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - Thread Normal Termination.\n");
        pDelivery->bStopped = true;
        return;
    }
    ClientNotifyEvent(pRecord);
}

// Reads and splits until the reader must end.
void ReadRecords(HANDLE hPipe, HANDLE hIoEvent, HANDLE hStopEvent, tClientShare* pShare,
                 ReceiveBuffer* pBuffer)
{
    tDeliveryContext delivery = {hStopEvent, false};
    for (;;) {
        DWORD cbRead = 0;
        if (!ReadSome(hPipe, hIoEvent, hStopEvent, pBuffer->Free(), pBuffer->FreeBytes(), &cbRead))
            return;
        pBuffer->Add(cbRead);
        InterlockedExchangeAdd(&pShare->lInPipeBytes, -static_cast<LONG>(cbRead));
        QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - Received:%lu - Buffer:%zu/%zu.\n", cbRead,
                 pBuffer->Held(), pBuffer->Size());
        const NotifySplitResult split =
            NotifySplitRecords(pBuffer->Data(), pBuffer->Held(), DeliverRecord, &delivery);
        if (delivery.bStopped)
            return;
        if (split.bCorrupt) {
            QD_TRACE_ERROR("ClientNotificationThread - ERROR - damaged record stream: the link ends.\n");
            return;
        }
        if (split.bLastEvent) {
            QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - Last Event Received.\n");
            QD_ASSERT(split.cbConsumed == pBuffer->Held());
            return;
        }
        pBuffer->Consume(split.cbConsumed);
        if (!pBuffer->Fit(split.ulPendingSize))
            return;
    }
}

void RunReader(HANDLE hPipe, tClientShare* pShare)
{
    UniqueHandle ioEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!ioEvent) {
        QD_TRACE_ERROR("ClientNotificationThread - Failed to Event. LastError:%lu.\n", GetLastError());
        return;
    }
    ReceiveBuffer buffer;
    if (!buffer.Allocate(kNotifyHeaderBytes)) {
        QD_TRACE_ERROR("ClientNotificationThread - Failed to Allocate %u bytes. LastError:%lu.\n",
                       kNotifyHeaderBytes, GetLastError());
        return;
    }
    HANDLE hStopEvent = pShare->hNotificationStopEvent;
    if (ConnectMainProcess(hPipe, ioEvent.Get(), hStopEvent))
        ReadRecords(hPipe, ioEvent.Get(), hStopEvent, pShare, &buffer);
}

} // namespace

DWORD WINAPI ClientNotificationThread(LPVOID pParameter)
{
    UniqueHandle pipe(static_cast<HANDLE>(pParameter));
    try {
        QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - Entry (hPipe:0x%08X).\n",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(pipe.Get())));
        tClientShare* pShare = g_pClientShare;
        if (QD_ASSERT(pShare != NULL))
            RunReader(pipe.Get(), pShare);
    } catch (...) {
        QD_TRACE_ERROR("ClientNotificationThread - unexpected exception: the link ends.\n");
    }
    QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - Exit.\n");
    return 0;
}
