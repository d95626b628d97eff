// The notification record and the client it goes to.
#define QD_TRACE_SOURCE ".\\Dispatch"

#include <cstdio>
#include <cstring>

#include "ClientMgrStream.h"
#include "DispatchInternal.h"
#include "DrvApi.h"
#include "ListMgr.h"
#include "Trace.h"

static_assert(sizeof(tNotifyMessage) == kNotifyHeaderBytes, "the reader splits records by this header");

namespace {

constexpr char kCompletionEventFormat[] = "QD_ZARN_EVENT_%X_%X";

} // namespace

uint32_t DispatchMaxRecordBytes()
{
    return kNotifyMaxRecordBytes;
}

HeapBlock DispatchBuildRecord(const SWEvent& registration, uint32_t ulSequence, uint64_t ulEventParam,
                              const void* pExtra, uint32_t ulExtraSize, uint32_t* pcbRecord)
{
    const uint32_t cbExtra = pExtra ? ulExtraSize : 0;
    *pcbRecord = 0;
    if (cbExtra > DispatchMaxRecordBytes() - sizeof(tNotifyMessage)) {
        QD_TRACE_ERROR("Event data of %u bytes does not fit a notification.\n", cbExtra);
        return HeapBlock();
    }
    *pcbRecord = static_cast<uint32_t>(sizeof(tNotifyMessage)) + cbExtra;
    HeapBlock block = HeapBlock::Allocate(*pcbRecord);
    if (!block) {
        QD_ASSERT(FALSE);
        QD_TRACE_ERROR("Failed Allocate %u bytes.\n", *pcbRecord);
        return block;
    }
    auto* pRecord = block.As<tNotifyMessage>();
    pRecord->ulSize = *pcbRecord;
    pRecord->ulSequence = ulSequence;
    pRecord->EventData.cbSize = sizeof(QD_EVENT_DATA);
    pRecord->EventData.EventType = registration.EventType;
    pRecord->EventData.DUID = registration.DUID;
    pRecord->EventData.dwParam = ulEventParam;
    pRecord->Registration = registration;
    if (cbExtra > 0) {
        std::memcpy(pRecord + 1, pExtra, cbExtra);
        pRecord->ulExtraSize = cbExtra;
    }
    return block;
}

void DispatchCompletionEventName(uint32_t ulSequence, QD_POSITION ClientPos, char* pszName, size_t cchName)
{
    std::snprintf(pszName, cchName, kCompletionEventFormat, ulSequence, DispatchLow32(ClientPos));
}

tHeldClient DispatchHoldClient(QD_POSITION ClientPos)
{
    tHeldClient held;
    tList* pList = &g_pMainShare->clientList;
    auto* pClient = static_cast<tClient*>(ListGetAt(g_pMainShare, pList, ClientPos));
    if (!pClient) {
        QD_TRACE_ERROR("Failed to get client's info structure.\n");
        return held;
    }
    RemoveLockGuard lock(&pClient->RemoveLock);
    if (!lock) {
        QD_TRACE(TRACE_CLIENT, "Client is being removed.\n");
        return held;
    }
    // The record may have been freed and taken by a new client between the
    // look-up and the lock: a new client has a new position.
    if (__atomic_load_n(&pClient->ClientPos, __ATOMIC_ACQUIRE) != ClientPos
        || !ListAssertPosition(g_pMainShare, pList, ClientPos)) {
        QD_TRACE(TRACE_CLIENT, "Client is being removed.\n");
        return held;
    }
    held.pClient = pClient;
    held.lock = std::move(lock);
    return held;
}

bool DispatchClientTakesEvents(const tClient* pClient)
{
    if (__atomic_load_n(&pClient->bUnloading, __ATOMIC_ACQUIRE) || !pClient->dwProcessId) {
        QD_TRACE(TRACE_CLIENT, "Client is leaving.\n");
        return false;
    }
    const tClientShare* pShare = pClient->pData;
    if (!pShare) {
        QD_ASSERT(pShare != NULL && "pClientData");
        QD_TRACE_ERROR("Failed to get client's shared memory.\n");
        return false;
    }
    // The client's own handle: NULL once its last QD_Close ended its reader.
    if (!__atomic_load_n(&pShare->hNotificationThread, __ATOMIC_ACQUIRE)) {
        QD_TRACE(TRACE_CLIENT, "Client %lu no longer takes events.\n",
                 static_cast<unsigned long>(pClient->dwProcessId));
        return false;
    }
    return true;
}
