// The client road of a device control request: a pipe slot, the request
// FIFO entry, and the request and reply blocks on the slot's pipes.
//
// The pipes are anonymous, so they offer no waitable or cancellable I/O, and
// this process holds both ends of each of them: a main process that dies
// leaves them open, and a blocking read or write would then never return.
// A write therefore goes out only in pieces that fit the pipe's free buffer
// (measured on this process's own read end). The reply is read blocking
// while the link's watch on the main process runs, which wakes the read
// when that process dies; without the watch, a read takes only the bytes
// already there, and in between the call waits in short steps on the main
// process's handle. The blocking read makes the call wake once, when the
// reply comes, instead of polling the pipe with system calls of its own
// while the main process is serving it.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ClientMgr.h"
#include "DrvApi.h"
#include "DrvIntf.h"
#include "FifoMgr.h"
#include "Guards.h"
#include "Trace.h"

namespace {

// Pacing of the polls while the other side is busy: a few yields first (an
// answer takes well under a millisecond), then waits that double up to a cap,
// all of them ended early by the main process's death.
constexpr int kYieldPolls = 32;
constexpr DWORD kFirstWaitMs = 1;
constexpr DWORD kLongestWaitMs = 16;

// Bytes read at a time when a reply carries more output than the block.
constexpr DWORD kDiscardChunkBytes = 256;

// Paces the polls of one transfer and watches the main process this client
// registered with.
class MainProcessWatch
{
  public:
    // Waits one step. False when the main process has ended.
    bool Pause()
    {
        if (ClientIsLinkBroken())
            return false;
        if (m_polls++ < kYieldPolls) {
            SwitchToThread();
        } else {
            HANDLE hProcess = ClientGetMainProcessHandle();
            if (hProcess)
                WaitForSingleObject(hProcess, m_dwWaitMs);
            else
                Sleep(m_dwWaitMs);
            m_dwWaitMs = std::min(m_dwWaitMs * 2, kLongestWaitMs);
        }
        return !ClientIsLinkBroken();
    }

    // Bytes moved: the other side is active, poll quickly again.
    void Progress()
    {
        m_polls = 0;
        m_dwWaitMs = kFirstWaitMs;
    }

  private:
    int m_polls = 0;
    DWORD m_dwWaitMs = kFirstWaitMs;
};

// Bytes waiting in a pipe, seen from a read end; false when the pipe fails.
bool BytesWaiting(HANDLE hReadEnd, DWORD* pcbWaiting)
{
    *pcbWaiting = 0;
    return PeekNamedPipe(hReadEnd, nullptr, 0, nullptr, pcbWaiting, nullptr) != FALSE;
}

// The line of a failed pipe call; for a read: "ReadFile to Pipe 0x... Failed".
QD_STATUS PipeFailed(const char* pszWhat, HANDLE hPipe, DWORD dwError)
{
    QD_TRACE_ERROR("QD_DeviceControl - %s Pipe 0x%X Failed - LastError:%d.\n", pszWhat,
                   static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hPipe)), static_cast<int>(dwError));
    return QD_INTERNAL_ERROR;
}

// Writes cb bytes to hWrite without ever waiting inside the write. With
// bKnownEmpty the first piece goes out without asking how full the pipe is.
QD_STATUS WriteWhole(HANDLE hWrite, HANDLE hOwnReadEnd, const BYTE* pData, DWORD cb, bool bKnownEmpty)
{
    MainProcessWatch watch;
    while (cb > 0) {
        DWORD cbWaiting = 0;
        if (bKnownEmpty)
            bKnownEmpty = false;
        else if (!BytesWaiting(hOwnReadEnd, &cbWaiting))
            return PipeFailed("PeekNamedPipe on", hOwnReadEnd, GetLastError());
        if (cbWaiting >= kRequestPipeBytes) {
            if (!watch.Pause())
                return QD_MAIN_PROCESS_ERROR;
            continue;
        }
        const DWORD cbPiece = std::min(cb, kRequestPipeBytes - cbWaiting);
        DWORD cbWritten = 0;
        const bool bWritten = WriteFile(hWrite, pData, cbPiece, &cbWritten, nullptr) != FALSE;
        const DWORD dwError = GetLastError();
        if (!QD_ASSERT(bWritten))
            return PipeFailed("WriteFile to", hWrite, dwError);
        pData += cbWritten;
        cb -= cbWritten;
        watch.Progress();
    }
    return QD_SUCCESS;
}

// Reads exactly cb bytes, taking only bytes that are already in the pipe.
QD_STATUS ReadWhole(HANDLE hRead, BYTE* pData, DWORD cb, MainProcessWatch* pWatch)
{
    while (cb > 0) {
        DWORD cbWaiting = 0;
        if (!BytesWaiting(hRead, &cbWaiting))
            return PipeFailed("PeekNamedPipe on", hRead, GetLastError());
        if (cbWaiting == 0) {
            if (!pWatch->Pause())
                return QD_MAIN_PROCESS_ERROR;
            continue;
        }
        DWORD cbRead = 0;
        const bool bRead = ReadFile(hRead, pData, std::min(cb, cbWaiting), &cbRead, nullptr) && cbRead > 0;
        const DWORD dwError = GetLastError();
        if (!QD_ASSERT(bRead))
            return PipeFailed("ReadFile to", hRead, dwError);
        pData += cbRead;
        cb -= cbRead;
        pWatch->Progress();
    }
    return QD_SUCCESS;
}

// Takes output that does not fit the block off the pipe, so that the next
// request on this slot starts at its own reply.
QD_STATUS Discard(HANDLE hRead, DWORD cb, MainProcessWatch* pWatch)
{
    BYTE abScratch[kDiscardChunkBytes];
    while (cb > 0) {
        const DWORD cbPiece = std::min<DWORD>(cb, sizeof(abScratch));
        if (QD_STATUS status = ReadWhole(hRead, abScratch, cbPiece, pWatch); status != QD_SUCCESS)
            return status;
        cb -= cbPiece;
    }
    return QD_SUCCESS;
}

// After a reply that does not belong to this request the slot's stream is
// out of step: whatever has arrived is dropped.
void DropWaitingBytes(HANDLE hRead)
{
    BYTE abScratch[kDiscardChunkBytes];
    DWORD cbWaiting = 0;
    while (BytesWaiting(hRead, &cbWaiting) && cbWaiting > 0) {
        DWORD cbRead = 0;
        if (!ReadFile(hRead, abScratch, std::min<DWORD>(cbWaiting, sizeof(abScratch)), &cbRead, nullptr)
            || !cbRead)
            return;
    }
}

// Blocks until at least cbAtLeast of at most cb bytes have come; the watch
// on the main process wakes it when that process ends.
QD_STATUS ReadBlocking(HANDLE hRead, BYTE* pData, DWORD cb, DWORD cbAtLeast, DWORD* pcbRead)
{
    *pcbRead = 0;
    while (*pcbRead < cbAtLeast) {
        DWORD cbRead = 0;
        const bool bRead = ReadFile(hRead, pData + *pcbRead, cb - *pcbRead, &cbRead, nullptr) && cbRead > 0;
        const DWORD dwError = GetLastError();
        if (ClientIsLinkMarkedBroken())
            return QD_MAIN_PROCESS_ERROR;
        if (!QD_ASSERT(bRead))
            return PipeFailed("ReadFile to", hRead, dwError);
        *pcbRead += cbRead;
    }
    return QD_SUCCESS;
}

// The blocking form of the reply: the reply is one write of the main
// process, so one read takes header and output together.
QD_STATUS ReadReplyBlocking(HANDLE hRead, IOFctData* pBlock, uint32_t ulSize)
{
    const uint32_t lRequestId = pBlock->lRequestId;
    auto* pBytes = reinterpret_cast<BYTE*>(pBlock);
    const DWORD cbBlock = static_cast<DWORD>(sizeof(IOFctData)) + ulSize;
    DWORD cbRead = 0;
    if (QD_STATUS status = ReadBlocking(hRead, pBytes, cbBlock, sizeof(IOFctData), &cbRead);
        status != QD_SUCCESS)
        return status;
    if (!QD_ASSERT(pBlock->lRequestId == lRequestId)) {
        DropWaitingBytes(hRead);
        return QD_INTERNAL_ERROR;
    }
    const uint32_t ulOutSize = pBlock->OutSize;
    const DWORD cbWanted = static_cast<DWORD>(sizeof(IOFctData)) + std::min(ulOutSize, ulSize);
    if (cbRead < cbWanted) {
        DWORD cbRest = 0;
        if (QD_STATUS status =
                ReadBlocking(hRead, pBytes + cbRead, cbWanted - cbRead, cbWanted - cbRead, &cbRest);
            status != QD_SUCCESS)
            return status;
    }
    if (ulOutSize > ulSize) {
        QD_TRACE_WARNING("QD_DeviceControl - reply output %u cut to %u bytes.\n", ulOutSize, ulSize);
        MainProcessWatch watch;
        if (QD_STATUS status = Discard(hRead, ulOutSize - ulSize, &watch); status != QD_SUCCESS)
            return status;
        pBlock->OutSize = ulSize;
    }
    QD_TRACE(TRACE_API, "QD_DeviceControl - Read %d / %d.\n", static_cast<int>(cbWanted),
             static_cast<int>(pBlock->OutSize));
    return QD_SUCCESS;
}

// Reads the reply header and output into the block; output beyond the
// block's ulSize parameter bytes is cut off.
QD_STATUS ReadReply(HANDLE hRead, IOFctData* pBlock, uint32_t ulSize)
{
    QD_TRACE(TRACE_API, "QD_DeviceControl - Reading %d bytes from Pipe.\n",
             static_cast<int>(sizeof(IOFctData) + ulSize));
    if (ClientWatchesMainProcess())
        return ReadReplyBlocking(hRead, pBlock, ulSize);
    MainProcessWatch watch;
    IOFctData reply = {};
    if (QD_STATUS status = ReadWhole(hRead, reinterpret_cast<BYTE*>(&reply), sizeof(reply), &watch);
        status != QD_SUCCESS)
        return status;
    if (!QD_ASSERT(reply.lRequestId == pBlock->lRequestId)) {
        DropWaitingBytes(hRead);
        return QD_INTERNAL_ERROR;
    }
    const uint32_t ulOut = std::min(reply.OutSize, ulSize);
    if (QD_STATUS status = ReadWhole(hRead, IOFCT_DATA_BYTES(pBlock), ulOut, &watch); status != QD_SUCCESS)
        return status;
    if (reply.OutSize > ulSize) {
        QD_TRACE_WARNING("QD_DeviceControl - reply output %u cut to %u bytes.\n", reply.OutSize, ulSize);
        if (QD_STATUS status = Discard(hRead, reply.OutSize - ulSize, &watch); status != QD_SUCCESS)
            return status;
    }
    pBlock->Status = reply.Status;
    pBlock->OutSize = ulOut;
    QD_TRACE(TRACE_API, "QD_DeviceControl - Read %d / %d.\n", static_cast<int>(sizeof(IOFctData) + ulOut),
             static_cast<int>(ulOut));
    return QD_SUCCESS;
}

// One of the process's four request/reply pipe pairs, owned by one call.
class PipeSlot
{
  public:
    PipeSlot() = default;
    PipeSlot(const PipeSlot&) = delete;
    PipeSlot& operator=(const PipeSlot&) = delete;
    ~PipeSlot()
    {
        if (m_pShare)
            __atomic_store_n(&m_pShare->bPipeSlotBusy[m_ulIndex], 0u, __ATOMIC_RELEASE);
    }

    // Claims the first free slot. Sequentially consistent: the watch on the
    // main process reads the busy words after it has broken the link, and a
    // call reads the link after it has claimed its slot, so that one of the
    // two always sees the other and no call blocks on a pipe nobody wakes.
    QD_STATUS Take(tClientShare* pShare)
    {
        for (uint32_t ulIndex = 0; ulIndex < CLIENT_PIPE_SLOTS; ++ulIndex) {
            uint32_t ulFree = 0;
            if (!__atomic_compare_exchange_n(&pShare->bPipeSlotBusy[ulIndex], &ulFree, 1u, false,
                                             __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
                continue;
            m_pShare = pShare;
            m_ulIndex = ulIndex;
            return QD_SUCCESS;
        }
        QD_ASSERT(FALSE && "a free pipe slot");
        return QD_LOW_RESOURCES;
    }

    uint32_t Index() const { return m_ulIndex; }

  private:
    tClientShare* m_pShare = nullptr;
    uint32_t m_ulIndex = 0;
};

// The request pipe of each slot that is known to be empty, by its write end.
// The main process reads a request block to its end before it answers it,
// so a slot whose last reply came whole has an empty request pipe, and the
// next block (when it fits the pipe) can be written without measuring the
// pipe first. A failed or cut-short request forgets its slot. A pipe made
// later with a handle value seen before is new, and so empty too. Only the
// call that owns the slot reads or writes its word.
std::atomic<HANDLE> g_ahEmptyRequestPipe[CLIENT_PIPE_SLOTS];

bool TakeKnownEmpty(uint32_t ulSlot, HANDLE hWrite)
{
    return g_ahEmptyRequestPipe[ulSlot].exchange(nullptr) == hWrite;
}

void RememberEmpty(uint32_t ulSlot, HANDLE hWrite)
{
    g_ahEmptyRequestPipe[ulSlot].store(hWrite);
}

// Queues the entry that tells a request thread to read this slot's pipe.
QD_STATUS QueueEntry(const tIoFct& entry, tClientShare* pShare)
{
    const LONG lCount = FifoAdd(g_pMainShare, &g_pMainShare->IoFctFifo, &entry, g_pGbl->hIoFctMainFifoMutex);
    QD_TRACE(TRACE_API, "QD_DeviceControl - I/O TAG:0x%X. FIFO contains %d elements.\n", entry.lRequestId,
             static_cast<int>(lCount));
    // A refused entry wakes the request threads too: one of them may have
    // missed the FIFO mutex and would otherwise sleep on a full queue.
    if (FifoAddWakesConsumer(lCount)) {
        QD_TRACE(TRACE_API, "QD_DeviceControl - About to notify main thread of IoFct request.\n");
        SetEvent(pShare->hIoControlEvent);
    }
    if (lCount < 0) {
        QD_TRACE_WARNING("QD_DeviceControl - the request FIFO refused request 0x%X.\n", entry.lRequestId);
        return QD_LOW_RESOURCES;
    }
    return QD_SUCCESS;
}

} // namespace

QD_STATUS DrvIntfSendToMainProcess(QD_DUID DUID, QD_FUNCTION Function, IOFctData* pBlock, uint32_t ulSize,
                                   bool* pbDelivered)
{
    tClientShare* pShare = g_pClientShare;
    if (!QD_ASSERT(pShare != NULL))
        return QD_INTERNAL_ERROR;
    PipeSlot slot;
    if (QD_STATUS status = slot.Take(pShare); status != QD_SUCCESS)
        return status;
    if (ClientIsLinkMarkedBroken())
        return QD_MAIN_PROCESS_ERROR;

    tIoFct entry = {};
    entry.Client = pShare->ThisPos;
    entry.DUID = DUID;
    entry.Function = Function;
    entry.dwThreadId = GetCurrentThreadId();
    entry.lRequestId = pBlock->lRequestId;
    entry.ulTotalSize = static_cast<uint32_t>(sizeof(IOFctData)) + ulSize;
    entry.ulPipeSlot = slot.Index();
    if (QD_STATUS status = QueueEntry(entry, pShare); status != QD_SUCCESS)
        return status;
    *pbDelivered = true;

    QD_TRACE(TRACE_API, "QD_DeviceControl - Writing %d bytes Pipe.\n", static_cast<int>(entry.ulTotalSize));
    const uint32_t i = slot.Index();
    HANDLE hWrite = pShare->hRequestPipeWrite[i];
    const bool bKnownEmpty = TakeKnownEmpty(i, hWrite) && entry.ulTotalSize <= kRequestPipeBytes;
    if (QD_STATUS status = WriteWhole(hWrite, pShare->hRequestPipeRead[i],
                                      reinterpret_cast<const BYTE*>(pBlock), entry.ulTotalSize, bKnownEmpty);
        status != QD_SUCCESS)
        return status;
    const QD_STATUS status = ReadReply(pShare->hReplyPipeRead[i], pBlock, ulSize);
    if (status == QD_SUCCESS)
        RememberEmpty(i, hWrite);
    return status;
}
