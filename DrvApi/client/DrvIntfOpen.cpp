// QD_Open and QD_Close: how often this process has opened the interface, and
// the end of its event delivery at the last close.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include "ClientMgr.h"
#include "DrvApi.h"
#include "DrvIntf.h"
#include "DrvIntfExport.h"
#include "Guards.h"
#include "SynchUtil.h"
#include "Trace.h"

namespace {

// Checks, under the client-list mutex, that this process's record in the
// client list is its own. Only traces: the notification reader belongs to
// this process whatever the list says.
void CheckOwnRecord()
{
    CriticalRegionGuard clients(g_pGbl ? g_pGbl->hClientListMutex : nullptr);
    const tClient* pClient = clients ? ClientGetOwnRecord() : nullptr;
    if (!QD_ASSERT(pClient != NULL))
        return;
    QD_TRACE(TRACE_API, "QD_Close - pClient:0x%X.",
             static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(pClient)));
    // The assertion line quotes the condition as spelled here.
    // clang-format off
    QD_ASSERT(pClient->dwProcessId == GetCurrentProcessId( ));
    // clang-format on
}

// Ends the notification reader for the rest of the process's life.
void StopNotifications(tClientShare* pShare)
{
    HANDLE hThread = pShare->hNotificationThread;
    if (!hThread)
        return;
    if (GetThreadId(hThread) == GetCurrentThreadId()) {
        // The last close comes from an event callback on the reader itself,
        // which cannot wait for its own end: it is told to stop and ends once
        // the callback has returned. The stop event stays with the block
        // (ClientExit closes it), because the reader still waits on it.
        QD_TRACE(TRACE_API, "QD_Close - called by the notification thread: it stops after this event.\n");
        SetEvent(pShare->hNotificationStopEvent);
        CleanUpHandle(&pShare->hNotificationThread);
        return;
    }
    StopNiceThread(hThread, pShare->hNotificationStopEvent);
    CleanUpHandle(&pShare->hNotificationThread);
    CleanUpHandle(&pShare->hNotificationStopEvent);
}

QD_STATUS CloseInterface()
{
    tClientShare* pShare = g_pClientShare;
    if (!QD_ASSERT(g_pClientShare != NULL))
        return QD_INTERNAL_ERROR;
    QD_ASSERT(g_pClientShare->lOpenInstances > 0 && "Client called QD_Close without matching QD_Open");
    // The count before this close: exactly one close sees the last open go.
    const LONG lBefore = InterlockedDecrement(&pShare->lOpenInstances) + 1;
    QD_TRACE(TRACE_API, "QD_Close - OpenInstances %d.", static_cast<int>(lBefore));
    if (lBefore != 1)
        return QD_SUCCESS;
    QD_TRACE(TRACE_API, "QD_Close - Last instance CLOSED.");
    CheckOwnRecord();
    StopNotifications(pShare);
    return QD_SUCCESS;
}

QD_STATUS OpenInterface()
{
    QD_STATUS status = AssertMainProcessStarted();
    if (status == QD_SUCCESS)
        status = AssertClientInitialized();
    tClientShare* pShare = g_pClientShare;
    if (!pShare)
        return status;
    // Counted whatever the guards said; a failed open takes its count back
    // through QD_Close, which ends event delivery when it was the first.
    const LONG lOpen = InterlockedIncrement(&pShare->lOpenInstances);
    if (status != QD_SUCCESS)
        QD_Close();
    QD_TRACE(TRACE_API, "QD_Open - OpenInstances %d.",
             static_cast<int>(status == QD_SUCCESS ? lOpen : lOpen - 1));
    return status;
}

} // namespace

QD_EXPORT QD_STATUS QD_API QD_Open()
{
    return RunTracedExport("QD_Open", OpenInterface);
}

QD_EXPORT QD_STATUS QD_API QD_Close()
{
    return RunTracedExport("QD_Close", CloseInterface);
}
