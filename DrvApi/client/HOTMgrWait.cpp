#define QD_TRACE_SOURCE ".\\HOTMgr"
#include <windows.h>

#include <cstdio>

#include "Guards.h"
#include "HOTMgr.h"
#include "HOTMgrBlock.h"
#include "Trace.h"

namespace {

// Set by the client exit of this process; releases every blocking wait.
constexpr char kUnloadEventFormat[] = "QD_ZARN_UNLOAD%08X";
constexpr DWORD kUnloadIndex = HotHandleCount;

UniqueHandle OpenUnloadEvent()
{
    char szName[32];
    std::snprintf(szName, sizeof(szName), kUnloadEventFormat, static_cast<unsigned>(GetCurrentProcessId()));
    return UniqueHandle(CreateEventA(nullptr, FALSE, FALSE, szName));
}

QD_STATUS StatusOfWait(DWORD dwWait, QD_STATUS RequestStatus, uint64_t ullSerial)
{
    switch (dwWait) {
    case WAIT_OBJECT_0 + HotHandleFailure:
        return QD_UNSUCCESSFULL;
    case WAIT_OBJECT_0 + HotHandleSuccess:
        return RequestStatus;
    case WAIT_OBJECT_0 + HotHandleDisconnect:
        return QD_DEVICE_REMOVAL;
    case WAIT_OBJECT_0 + HotHandleSequenceError:
        return QD_SEQUENCE_ERROR;
    case WAIT_OBJECT_0 + kUnloadIndex:
        QD_TRACE_WARNING("HOTMgrWritePostDeviceControl - CLIENT UNLOADING!!! pIHD->ullSerialNumber: %lld\n",
                         static_cast<long long>(ullSerial));
        return QD_CLIENT_UNLOADED;
    case WAIT_TIMEOUT:
        return QD_TIMEOUT;
    default:
        return QD_UNSUCCESSFULL;
    }
}

// A request that failed, or that never left this process (the pre handler's
// go-on value is still its status), has no write behind it that could yet
// complete: nothing will signal its events.
bool MayStillComplete(QD_STATUS RequestStatus)
{
    return !QD_FAILED(RequestStatus) && RequestStatus != QD_MORE_PROCESSING_REQUIRED;
}

// Waits for the write's completion or this process's unload. A request that
// cannot complete any more takes only an ending already signalled, and
// otherwise keeps its own status rather than sit out the time-out.
QD_STATUS WaitForCompletion(const tFlatBlockInfo& info, QD_STATUS RequestStatus)
{
    UniqueHandle hUnload = OpenUnloadEvent();
    HANDLE ahWait[HotHandleCount + 1];
    DWORD dwCount = 0;
    for (; dwCount < HotHandleCount; ++dwCount)
        ahWait[dwCount] = info.ahEvents[dwCount];
    if (hUnload)
        ahWait[dwCount++] = hUnload.Get();
    const bool bPending = MayStillComplete(RequestStatus);
    const DWORD dwWait = WaitForMultipleObjects(dwCount, ahWait, FALSE, bPending ? info.ulTimeOut : 0);
    if (dwWait == WAIT_TIMEOUT && !bPending)
        return RequestStatus;
    return StatusOfWait(dwWait, RequestStatus, info.ullSerial);
}

void CloseEvents(const tFlatBlockInfo& info)
{
    for (HANDLE hEvent : info.ahEvents)
        if (hEvent)
            CloseHandle(hEvent);
}

BOOL HasAllEvents(const tFlatBlockInfo& info)
{
    for (uint32_t i = 0; i < HotHandleCount; ++i) {
        if (!info.ahEvents[i]) {
            QD_TRACE_ERROR("HOTMgrWritePostDeviceControl - Flags indicate BLOCK_UNTIL_COMPLETE but "
                           "pParam->hBlockUntilComplete[%d] is NULL!\n",
                           static_cast<int>(i));
            return FALSE;
        }
    }
    return TRUE;
}

} // namespace

void HOTMgrWritePostDeviceControl(void** ppBuffer, QD_STATUS* pStatus)
{
    if (!ppBuffer || !*ppBuffer) {
        QD_TRACE_ERROR("NULL == *ppParam!\n");
        return;
    }
    tFlatBlockInfo info;
    if (!FlatBlockFind(*ppBuffer, &info)) {
        QD_TRACE_INFO("NULL == (*ppParam)->pCRP!\n");
        return;
    }
    // Without a status to set there is nothing to wait for; the block is
    // still given back, so that neither it nor the caller's record is lost.
    if (!pStatus)
        QD_TRACE_ERROR("NULL == pStatus.\n");
    else if ((info.dwFlags & BLOCK_UNTIL_COMPLETE) != 0 && HasAllEvents(info))
        *pStatus = WaitForCompletion(info, *pStatus);
    CloseEvents(info);
    FlatBlockFree(*ppBuffer);
    *ppBuffer = info.pCaller;
    QD_TRACE(TRACE_HOT, "Exit - pStatus: 0x%x!!!\n", pStatus ? static_cast<unsigned>(*pStatus) : 0u);
}
