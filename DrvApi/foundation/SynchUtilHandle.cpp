// Handle clean-up. A handle kept in a record is closed once and its variable
// cleared; DeadHandles remembers values that were closed early, so that the
// record's clean-up does not close them a second time.
//
// Handle clean-up belongs to the SynchMgr module, and its assertion lines
// name that module; only the critical regions are SynchUtil's.
#define QD_TRACE_SOURCE ".\\SynchMgr"

#include "SynchUtil.h"

#include <atomic>

#include "Trace.h"
#include "ZUDADAZUmd.h"

namespace {

// DeadHandles has one slot per possible device.
constexpr ULONG kMaxDeadHandles = MAX_DEVICES;

// Values closed by CloseHandleCleanupLater; 0 marks a free slot. Slots change
// by compare-exchange only.
std::atomic<HANDLE> s_aDeadHandles[kMaxDeadHandles];
// Number of slots that have ever been in use; it only grows.
std::atomic<ULONG> s_ulDeadHandlesUsed{0};

unsigned HandleBits(HANDLE h)
{
    return static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(h));
}

bool OwnsNothing(HANDLE h)
{
    return h == nullptr || h == INVALID_HANDLE_VALUE;
}

ULONG DeadHandlesInUse()
{
    const ULONG ulUsed = s_ulDeadHandlesUsed.load();
    return ulUsed < kMaxDeadHandles ? ulUsed : kMaxDeadHandles;
}

// The slot that holds hHandle, or kMaxDeadHandles.
ULONG FindDeadHandle(HANDLE hHandle)
{
    for (ULONG i = 0; i < DeadHandlesInUse(); i++) {
        if (s_aDeadHandles[i].load() == hHandle)
            return i;
    }
    return kMaxDeadHandles;
}

// Clears the slot that holds hHandle; the slot, or kMaxDeadHandles when no
// slot held it.
ULONG ForgetDeadHandle(HANDLE hHandle)
{
    for (ULONG i = 0; i < DeadHandlesInUse(); i++) {
        HANDLE hExpected = hHandle;
        if (s_aDeadHandles[i].compare_exchange_strong(hExpected, nullptr))
            return i;
    }
    return kMaxDeadHandles;
}

void RaiseDeadHandlesUsed(ULONG ulCount)
{
    ULONG ulUsed = s_ulDeadHandlesUsed.load();
    while (ulUsed < ulCount && !s_ulDeadHandlesUsed.compare_exchange_weak(ulUsed, ulCount)) {
    }
}

// Stores hHandle in the first free slot; the slot, or kMaxDeadHandles when
// all are taken.
ULONG RememberDeadHandle(HANDLE hHandle)
{
    for (ULONG i = 0; i < kMaxDeadHandles; i++) {
        HANDLE hExpected = nullptr;
        if (s_aDeadHandles[i].compare_exchange_strong(hExpected, hHandle)) {
            RaiseDeadHandlesUsed(i + 1);
            return i;
        }
    }
    return kMaxDeadHandles;
}

} // namespace

BOOL CleanUpHandle(HANDLE* phHandle)
{
    if (!phHandle) {
        QD_TRACE_ERROR("Got NULL pointer.n");
        return FALSE;
    }
    HANDLE hHandle = *phHandle;
    QD_TRACE_INFO("Handle is 0x%X.\n", HandleBits(hHandle));
    // Taking the value by exchange makes a second thread that cleans up the
    // same variable find it empty, so the handle is closed once.
    if (OwnsNothing(hHandle)
        || InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(phHandle), nullptr, hHandle)
               != hHandle) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }

    if (const ULONG ulSlot = ForgetDeadHandle(hHandle); ulSlot != kMaxDeadHandles) {
        QD_TRACE_INFO("found handle 0x%X in DeadHandles list at slot %d", HandleBits(hHandle),
                      static_cast<int>(ulSlot));
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }

    const BOOL bStatus = CloseHandle(hHandle);
    const DWORD dwError = bStatus ? ERROR_SUCCESS : GetLastError();
    QD_TRACE_INFO("Closed handle %08X, status=%d, err=%d", HandleBits(hHandle), bStatus,
                  static_cast<int>(dwError));
    QD_ASSERT(bStatus);
    if (!bStatus)
        SetLastError(dwError);
    return bStatus;
}

BOOL CloseHandleCleanupLater(HANDLE hHandle)
{
    QD_TRACE_INFO("entry, handle=%08X", HandleBits(hHandle));
    if (const ULONG ulSlot = FindDeadHandle(hHandle); ulSlot != kMaxDeadHandles) {
        QD_TRACE_INFO("found handle 0x%08X is already in DeadHandles list at slot %d", HandleBits(hHandle),
                      static_cast<int>(ulSlot));
        QD_TRACE_INFO("exit");
        return FALSE;
    }

    const BOOL bStatus = CloseHandle(hHandle);
    const DWORD dwLastError = bStatus ? ERROR_SUCCESS : GetLastError();
    QD_TRACE_INFO("Closed handle 0x%X, status=%d, err=%d", HandleBits(hHandle), bStatus,
                  static_cast<int>(dwLastError));
    QD_ASSERT(bStatus || dwLastError == ERROR_INVALID_HANDLE);
    if (bStatus) {
        const ULONG i = RememberDeadHandle(hHandle);
        if (QD_ASSERT(i != MAX_DEVICES))
            QD_TRACE_INFO("added handle %08X to DeadHandles list at slot %d", HandleBits(hHandle),
                          static_cast<int>(i));
    }
    QD_TRACE_INFO("exit");
    if (!bStatus)
        SetLastError(dwLastError);
    return bStatus;
}

BOOL IsDeadHandle(HANDLE hHandle)
{
    return !OwnsNothing(hHandle) && FindDeadHandle(hHandle) != kMaxDeadHandles;
}
