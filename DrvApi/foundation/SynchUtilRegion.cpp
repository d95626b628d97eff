// Critical regions: every mutex of the library is taken and given back here,
// with a bounded wait.
#define QD_TRACE_SOURCE ".\\SynchUtil"

#include "SynchUtil.h"

#include "Timeouts.h"
#include "Trace.h"

namespace {

// Results of the region wait. The one-handle form is counted as if the mutex
// were the second handle of the two-handle form, so one table serves both.
constexpr DWORD kCancelSignalled = WAIT_OBJECT_0;
constexpr DWORD kCancelAbandoned = WAIT_ABANDONED_0;
constexpr DWORD kMutexSignalled = WAIT_OBJECT_0 + 1;
constexpr DWORD kMutexAbandoned = WAIT_ABANDONED_0 + 1;

unsigned HandleBits(HANDLE h)
{
    return static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(h));
}

struct RegionWait
{
    DWORD dwStatus;
    DWORD dwError; // last error of a failed wait
};

RegionWait WaitForRegion(HANDLE hMutex, HANDLE hCancelEvent)
{
    if (hCancelEvent) {
        const HANDLE aHandles[] = {hCancelEvent, hMutex};
        const DWORD dwStatus = WaitForMultipleObjects(2, aHandles, FALSE, kCriticalRegionWaitMs);
        return {dwStatus, dwStatus == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS};
    }
    const DWORD dwStatus = WaitForSingleObject(hMutex, kCriticalRegionWaitMs);
    if (dwStatus == WAIT_OBJECT_0 || dwStatus == WAIT_ABANDONED_0)
        return {dwStatus + 1, ERROR_SUCCESS};
    return {dwStatus, dwStatus == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS};
}

// The last error that tells the caller why the region was not entered.
DWORD ReportRegionFailure(HANDLE hMutex, const RegionWait& wait)
{
    if (wait.dwStatus == WAIT_FAILED) {
        QD_TRACE(TRACE_LOCK, "CriticalRegionEnter - WaitForSingleObject failed last error: 0x%X.\n",
                 static_cast<unsigned>(wait.dwError));
        QD_TRACE_WARNING("Failed to enter critical region 0x%X, dwStatus=0x%x", HandleBits(hMutex),
                         static_cast<unsigned>(wait.dwStatus));
        return wait.dwError;
    }
    if (wait.dwStatus == kCancelSignalled || wait.dwStatus == kCancelAbandoned) {
        QD_TRACE_INFO("Cancel event fired. Mutex not held.");
        return ERROR_CANCELLED;
    }
    QD_TRACE_WARNING("Failed to enter critical region 0x%X, dwStatus=0x%x", HandleBits(hMutex),
                     static_cast<unsigned>(wait.dwStatus));
    return ERROR_TIMEOUT;
}

} // namespace

BOOL CriticalRegionEnter(HANDLE hMutex, HANDLE hCancelEvent)
{
    QD_TRACE(TRACE_LOCK, "CriticalRegionEnter( %08X, %08X ) - Entry.\n", HandleBits(hMutex),
             HandleBits(hCancelEvent));
    if (!hMutex) {
        QD_TRACE(TRACE_MAIN, "CriticalRegionEnter - hMutex is NULL.");
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }

    const RegionWait wait = WaitForRegion(hMutex, hCancelEvent);
    const BOOL bHeld = wait.dwStatus == kMutexSignalled || wait.dwStatus == kMutexAbandoned;
    const DWORD dwError = bHeld ? ERROR_SUCCESS : ReportRegionFailure(hMutex, wait);
    QD_TRACE(TRACE_LOCK, "CriticalRegionEnter - Exit - bStatus:%d - dwStatus:0x%X.\n", bHeld,
             static_cast<unsigned>(wait.dwStatus));
    // Set last, so that no trace line overwrites it.
    if (!bHeld)
        SetLastError(dwError);
    return bHeld;
}

BOOL CriticalRegionLeave(HANDLE hMutex)
{
    QD_TRACE(TRACE_LOCK, "CriticalRegionLeave( %08X ) - Entry.\n", HandleBits(hMutex));
    QD_ASSERT(hMutex != NULL);
    const BOOL bStatus = ReleaseMutex(hMutex);
    const DWORD dwError = bStatus ? ERROR_SUCCESS : GetLastError();
    QD_TRACE(TRACE_LOCK, "CriticalRegionLeave - Exit Status %d (%d).\n", bStatus, static_cast<int>(dwError));
    QD_ASSERT(bStatus);
    if (!bStatus)
        SetLastError(dwError);
    return bStatus;
}
