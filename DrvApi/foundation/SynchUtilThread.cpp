// Stopping a worker thread: its stop event first, termination only after a
// bounded wait.
//
// The thread stop belongs to the SynchMgr module, and its assertion lines name
// that module; only the critical regions are SynchUtil's.
#define QD_TRACE_SOURCE ".\\SynchMgr"

#include "SynchUtil.h"

#include "Timeouts.h"
#include "Trace.h"

namespace {

unsigned HandleBits(HANDLE h)
{
    return static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(h));
}

// Asks the thread to end and waits for it; TRUE when it ended in time.
bool AskThreadToEnd(HANDLE hThread, HANDLE hStopEvent)
{
    const BOOL bStatus = hStopEvent ? SetEvent(hStopEvent) : FALSE;
    if (!QD_ASSERT(TRUE == bStatus))
        return false;
    QD_TRACE_INFO("StopNiceThread - Waiting for Thread %X to end.\n", HandleBits(hThread));
    return WaitForSingleObject(hThread, kStopThreadWaitMs) == WAIT_OBJECT_0;
}

BOOL ForceThreadToEnd(HANDLE hThread)
{
    QD_TRACE_WARNING("StopNiceThread called TerminateThread");
    QD_TRACE_INFO("StopNiceThread - Thread %X did not stop. Forcing Termination.\n", HandleBits(hThread));
    const BOOL bStatus = TerminateThread(hThread, 0);
    QD_ASSERT(TRUE == bStatus);
    if (bStatus)
        WaitForSingleObject(hThread, kStopThreadWaitMs); // termination completes asynchronously
    return bStatus;
}

} // namespace

BOOL StopNiceThread(HANDLE hThread, HANDLE hStopEvent)
{
    QD_ASSERT(NULL != hStopEvent);
    if (!QD_ASSERT(NULL != hThread))
        return FALSE;
    QD_TRACE_INFO("Entry.\n");

    const BOOL bStatus = AskThreadToEnd(hThread, hStopEvent) ? TRUE : ForceThreadToEnd(hThread);
    QD_TRACE_INFO("StopNiceThread - Exit - %d.\n", bStatus);
    return bStatus;
}
