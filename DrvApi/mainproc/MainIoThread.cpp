// The request threads of the main process: each takes entries from the
// request FIFO, reads the request block from the client's pipe, runs it and
// writes the reply.
#define QD_TRACE_SOURCE ".\\MainIo"

#include <algorithm>
#include <cstring>

#include "ClientMgr.h"
#include "Device.h"
#include "DrvApi.h"
#include "Event.h"
#include "Guards.h"
#include "FifoMgr.h"
#include "ListMgr.h"
#include "MainIo.h"
#include "MainProc.h"
#include "MainIoPipe.h"
#include "SynchMgr.h"
#include "SynchUtil.h"
#include "Trace.h"

namespace {

constexpr size_t kInitialBufferBytes = sizeof(IOFctData);

// The thread's block buffer: only grows, so steady traffic allocates nothing.
class WorkBuffer
{
  public:
    // Makes room for cb bytes, keeping the first cbKeep bytes held now.
    bool Reserve(uint64_t cb, uint64_t cbKeep = 0)
    {
        if (cb <= m_cb)
            return true;
        if (m_cb != 0)
            QD_TRACE_FOR(kRequestThreadName, TRACE_DEVICE,
                         "MainDeviceIoControlThread - IO Data(%d) is larger than current buffer(%d).",
                         static_cast<int>(cb), static_cast<int>(m_cb));
        HeapBlock bigger = cb <= SIZE_MAX ? HeapBlock::Allocate(static_cast<size_t>(cb)) : HeapBlock();
        if (!bigger) {
            QD_ASSERT(FALSE);
            QD_TRACE_ERROR_FOR(kRequestThreadName,
                               "MainDeviceIoControlThread - ERROR - Failed to allocate %d bytes.\n",
                               static_cast<int>(cb));
            return false;
        }
        if (cbKeep != 0)
            std::memcpy(bigger.Get(), m_block.Get(), static_cast<size_t>(std::min(cbKeep, m_cb)));
        m_block = std::move(bigger);
        m_cb = cb;
        return true;
    }
    IOFctData* Block() const { return m_block.As<IOFctData>(); }
    uint64_t Size() const { return m_cb; }

  private:
    HeapBlock m_block;
    uint64_t m_cb = 0;
};

// A client record held under its remove lock.
struct ClientHold
{
    tClient* pClient = nullptr;
    RemoveLockGuard lock;
};

ClientHold HoldClient(QD_POSITION ClientPos)
{
    ClientHold hold;
    CriticalRegionGuard region(g_pGbl->hClientListMutex);
    if (!region) {
        QD_TRACE_ERROR_FOR(kRequestThreadName,
                           "MainDeviceIoControlThread - Failed to get client's info structure.\n");
        return hold;
    }
    auto* pClient = static_cast<tClient*>(ListGetAt(g_pMainShare, &g_pMainShare->clientList, ClientPos));
    if (pClient == nullptr) {
        QD_TRACE_FOR(kRequestThreadName, TRACE_DEVICE,
                     "MainDeviceIoControlThread - Failed to get client's info structure.\n");
        QD_ASSERT(pClient != NULL);
        return hold;
    }
    hold.lock = RemoveLockGuard(&pClient->RemoveLock);
    if (!hold.lock) {
        QD_TRACE_ERROR("Failed to acquire client remove lock.");
        return hold;
    }
    hold.pClient = pClient;
    return hold;
}

// A reply that carries only a status: the request could not be served.
void ReplyFailure(HANDLE hReplyPipe, uint32_t lRequestId, uint32_t ulInSize, QD_STATUS status)
{
    const IOFctData reply{lRequestId, status, ulInSize, 0};
    QD_TRACE_FOR(kRequestThreadName, TRACE_DEVICE,
                 "MainDeviceIoControlThread - Request 0x%X cannot be served: %08X.\n", lRequestId,
                 static_cast<unsigned>(status));
    if (!PipeWriteAll(hReplyPipe, &reply, sizeof(reply)))
        QD_TRACE_ERROR_FOR(kRequestThreadName,
                           "MainDeviceIoControlThread - Failed to write a reply - Error:%d.\n",
                           static_cast<int>(GetLastError()));
}

void ReadFailed(HANDLE hRequest)
{
    QD_TRACE_ERROR_FOR(
        kRequestThreadName, "MainDeviceIoControlThread - Failed to IO data from PIPE 0x%08X - Error:%d.\n",
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(hRequest)), static_cast<int>(GetLastError()));
    QD_ASSERT(FALSE);
}

// Runs a request whose block is in the buffer and answers it.
void RunRequest(tIoFct* pEntry, IOFctData* pBlock, tClient* pClient)
{
    pBlock->OutSize = 0;
    DeviceLockGuard device =
        DeviceLockGuard::Adopt(QD_ALL_UMDS, LOCK_MainDeviceIoControlThread,
                               DeviceGetAndLock(QD_ALL_UMDS, LOCK_MainDeviceIoControlThread, pEntry->DUID));
    if (!device) {
        QD_TRACE_FOR(kRequestThreadName, TRACE_DEVICE,
                     "MainDeviceIoControlThread - INVALID DUID. Device may have been removed.\n");
        pBlock->Status = QD_INVALID_DUID;
        MainIoCloseUnservedHotEvents(pEntry, pBlock);
    } else if (!device->bStarted) {
        pBlock->Status = QD_DEVICE_REMOVAL;
        MainIoCloseUnservedHotEvents(pEntry, pBlock);
    } else if (pEntry->Function == QD_REGISTER_EVENT || pEntry->Function == QD_UNREGISTER_EVENT) {
        // Event registrations reach the event registry, never a plug-in's
        // DeviceControl. Their sender is the client whose pipe carried the block.
        EventRunRequest(device.Get(), pEntry->Function, pClient->ClientPos, pBlock);
    } else {
        MainProcessIoRequest(device.Get(), pEntry);
    }
    MainCompleteIoRequest(pEntry, pBlock, pClient, 0);
}

// The request and reply pipes of the entry's slot; false when the client's
// shared memory or the slot cannot be used.
bool EntryPipes(const tClient* pClient, const tIoFct& entry, HANDLE* phRequest, HANDLE* phReply)
{
    const tClientShare* pShare = pClient->pData;
    if (pShare == nullptr) {
        QD_TRACE_FOR(kRequestThreadName, TRACE_DEVICE,
                     "MainDeviceIoControlThread - Failed to get client's shared memory.\n");
        QD_ASSERT(pShare != NULL);
        return false;
    }
    if (entry.ulPipeSlot >= CLIENT_PIPE_SLOTS) {
        QD_TRACE_ERROR_FOR(kRequestThreadName, "MainDeviceIoControlThread - Pipe slot %d out of range.\n",
                           static_cast<int>(entry.ulPipeSlot));
        return false;
    }
    *phRequest = pShare->hRequestPipeReadMain[entry.ulPipeSlot];
    *phReply = pShare->hReplyPipeWriteMain[entry.ulPipeSlot];
    return true;
}

// Reads the entry's block into the buffer; NULL when it cannot be read, or
// when it does not match its entry or fit the buffer (then it is read to its
// end, so that the next one starts where it should, and answered with a
// failure).
IOFctData* ReadBlock(WorkBuffer* pBuffer, const tIoFct& entry, HANDLE hRequest, HANDLE hReply)
{
    QD_TRACE_FOR(kRequestThreadName, TRACE_DEVICE, "MainDeviceIoControlThread - Reading from PIPE 0x%08X.\n",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(hRequest)));
    // The client writes its block in one piece: when the buffer holds what
    // the entry announces, one read takes it all. The header then tells
    // whether the block is the entry's and how much of it is still to come.
    const uint64_t cbFirst =
        std::max<uint64_t>(sizeof(IOFctData), std::min<uint64_t>(entry.ulTotalSize, pBuffer->Size()));
    uint64_t cbRead = 0;
    if (!PipeReadSome(hRequest, pBuffer->Block(), cbFirst, sizeof(IOFctData), &cbRead)) {
        ReadFailed(hRequest);
        return nullptr;
    }
    IOFctData header{};
    std::memcpy(&header, pBuffer->Block(), sizeof(header));
    const uint64_t cbBlock = sizeof(IOFctData) + static_cast<uint64_t>(header.InSize);
    const uint64_t cbLeft = cbBlock > cbRead ? cbBlock - cbRead : 0;
    if (header.lRequestId != entry.lRequestId || cbBlock != entry.ulTotalSize) {
        QD_TRACE_WARNING("Failed to get IO Function buffer.");
        if (PipeDiscard(hRequest, cbLeft))
            ReplyFailure(hReply, header.lRequestId, header.InSize, QD_INVALID_PARAMETER);
        return nullptr;
    }
    if (!pBuffer->Reserve(cbBlock, cbRead)) {
        if (PipeDiscard(hRequest, cbLeft))
            ReplyFailure(hReply, header.lRequestId, header.InSize, QD_LOW_RESOURCES);
        return nullptr;
    }
    IOFctData* pBlock = pBuffer->Block();
    if (!PipeReadExact(hRequest, reinterpret_cast<uint8_t*>(pBlock) + cbRead, cbLeft)) {
        ReadFailed(hRequest);
        return nullptr;
    }
    return pBlock;
}

// One entry: read its block from the client's pipe, check it against the
// entry, run it and answer.
void ServeEntry(WorkBuffer* pBuffer, tIoFct entry)
{
    ClientHold client = HoldClient(entry.Client);
    if (client.pClient == nullptr)
        return;
    HANDLE hRequest = nullptr;
    HANDLE hReply = nullptr;
    if (!EntryPipes(client.pClient, entry, &hRequest, &hReply))
        return;
    IOFctData* pBlock = ReadBlock(pBuffer, entry, hRequest, hReply);
    if (pBlock == nullptr)
        return;
    entry.pIOFctData = pBlock;
    RunRequest(&entry, pBlock, client.pClient);
}

// Takes entries until the FIFO is empty; a thread that leaves entries behind
// wakes another one to share them. A FIFO seen empty without its mutex ends
// the drain as well: a client sets the request event after every add that
// finds the FIFO empty, so an entry queued after that look wakes a thread.
void DrainRequests(WorkBuffer* pBuffer, HANDLE hRequestEvent)
{
    for (;;) {
        if (FifoCount(&g_pMainShare->IoFctFifo) <= 0)
            return;
        tIoFct entry{};
        const LONG lQueued =
            FifoGet(g_pMainShare, &g_pMainShare->IoFctFifo, &entry, g_pGbl->hIoFctMainFifoMutex);
        if (lQueued <= 0)
            return;
        if (lQueued > 1)
            SetEvent(hRequestEvent);
        ServeEntry(pBuffer, entry);
    }
}

DWORD RunRequestThread(uint32_t ulIndex)
{
    UniqueHandle hRequestEvent(CreateEventA(nullptr, FALSE, FALSE, kIoControlEventName));
    HANDLE hStopEvent = g_pMain->hStopDeviceIoControlThreadEvent[ulIndex];
    if (!QD_ASSERT(hRequestEvent.IsValid()) || !QD_ASSERT(hStopEvent != NULL))
        return 0;
    WorkBuffer buffer;
    if (!buffer.Reserve(kInitialBufferBytes))
        return 0;

    const HANDLE ahWait[] = {hRequestEvent.Get(), hStopEvent};
    for (;;) {
        const DWORD dwWait = WaitForMultipleObjects(2, ahWait, FALSE, INFINITE);
        if (dwWait == WAIT_OBJECT_0 + 1) {
            QD_TRACE_FOR(kRequestThreadName, TRACE_DEVICE,
                         "MainDeviceIoControlThread - Normal TERMINATION event received.\n");
            return 0;
        }
        if (dwWait != WAIT_OBJECT_0) {
            QD_TRACE_ERROR_FOR(kRequestThreadName,
                               "MainDeviceIoControlThread - UNEXPECTED WAIT return code.\n");
            QD_ASSERT(FALSE);
            return 0;
        }
        QD_TRACE_FOR(kRequestThreadName, TRACE_DEVICE,
                     "MainDeviceIoControlThread - IO FUNCTION event triggered.\n");
        DrainRequests(&buffer, hRequestEvent.Get());
    }
}

} // namespace

DWORD WINAPI MainDeviceIoControlThread(LPVOID pThreadIndex)
{
    const auto ulIndex = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pThreadIndex));
    if (!QD_ASSERT(ulIndex < IO_CONTROL_THREADS) || !QD_ASSERT(g_pMain != NULL)
        || !QD_ASSERT(g_pMainShare != NULL) || !QD_ASSERT(g_pGbl != NULL))
        return 0;
    try {
        return RunRequestThread(ulIndex);
    } catch (...) {
        QD_TRACE_ERROR("MainDeviceIoControlThread - unexpected exception; the thread ends.\n");
        return 0;
    }
}

void MainWakeRequestThreads()
{
    UniqueHandle hRequestEvent(CreateEventA(nullptr, FALSE, FALSE, kIoControlEventName));
    if (!hRequestEvent || !SetEvent(hRequestEvent.Get()))
        QD_TRACE_ERROR("MainWakeRequestThreads - '%s' not signalled. %lu.\n", kIoControlEventName,
                       GetLastError());
}

void MainStartIOThreads()
{
    if (!QD_ASSERT(g_pMain != NULL))
        return;
    for (uint32_t i = 0; i < IO_CONTROL_THREADS; ++i) {
        g_pMain->hStopDeviceIoControlThreadEvent[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (!QD_ASSERT(g_pMain->hStopDeviceIoControlThreadEvent[i] != NULL))
            continue;
        g_pMain->hDeviceIoControlThread[i] =
            CreateThread(nullptr, 0, MainDeviceIoControlThread,
                         reinterpret_cast<LPVOID>(static_cast<uintptr_t>(i)), 0, nullptr);
        QD_ASSERT(g_pMain->hDeviceIoControlThread[i] != NULL);
    }
}

void MainStopIOThreads()
{
    if (!QD_ASSERT(g_pMain != NULL))
        return;
    for (uint32_t i = 0; i < IO_CONTROL_THREADS; ++i) {
        if (g_pMain->hDeviceIoControlThread[i] != nullptr) {
            const BOOL bStatus = StopNiceThread(g_pMain->hDeviceIoControlThread[i],
                                                g_pMain->hStopDeviceIoControlThreadEvent[i]);
            QD_ASSERT(TRUE == bStatus);
        }
        CleanUpHandle(&g_pMain->hDeviceIoControlThread[i]);
        CleanUpHandle(&g_pMain->hStopDeviceIoControlThreadEvent[i]);
    }
}
