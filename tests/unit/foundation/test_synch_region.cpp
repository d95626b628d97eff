// Critical regions: bounded, recursive mutex waits with a reason on failure.
#include <gtest/gtest.h>

#include <thread>

#include "Guards.h"
#include "SynchUtil.h"
#include "Timeouts.h"
#include "test_handle_checks.h"
#include "test_list_block.h"

namespace {

// Runs the region's failure path with its reason; the elapsed time is returned
// so the caller can tell a wait that ran out from one that ended at once.
struct Attempt
{
    // TRUE means that the calling thread now owns the mutex and has to leave the region itself.
    BOOL bHeld;
    DWORD dwError;
    ULONGLONG ullElapsedMs;
};

// Seeds the last error with a marker, so a failure that sets no reason shows up as 0xDEAD. The
// error is read before the second tick count, because members of a braced list are evaluated from
// left to right.
Attempt TryEnter(HANDLE hMutex, HANDLE hCancelEvent = nullptr)
{
    SetLastError(0xDEAD);
    const ULONGLONG ullStart = GetTickCount64();
    const BOOL bHeld = CriticalRegionEnter(hMutex, hCancelEvent);
    return {bHeld, GetLastError(), GetTickCount64() - ullStart};
}

// Ownership is counted: two enters raise the count to 2, the first leave lowers it to 1 and only
// the second frees the mutex. The third leave finds no ownership to give up and fails.
TEST(CriticalRegion, IsRecursiveForItsOwnerAndLeftOncePerEnter)
{
    UniqueHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    ASSERT_TRUE(CriticalRegionEnter(mutex.Get()));
    ASSERT_TRUE(CriticalRegionEnter(mutex.Get()));
    EXPECT_TRUE(CriticalRegionLeave(mutex.Get()));
    EXPECT_FALSE(FreeForOthers(mutex.Get())) << "one enter is still outstanding";
    EXPECT_TRUE(CriticalRegionLeave(mutex.Get()));
    EXPECT_TRUE(FreeForOthers(mutex.Get()));
    EXPECT_FALSE(CriticalRegionLeave(mutex.Get())) << "a region that is not held cannot be left";
}

TEST(CriticalRegion, MutexLeftByAnEndedOwnerIsTaken)
{
    UniqueHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    // The thread ends while it owns the mutex, which makes Windows mark it as abandoned. The join
    // guarantees that this has happened before the attempt starts. The next wait is then answered
    // with WAIT_ABANDONED, which still grants ownership, so the region has to count it as entered.
    std::thread([&]() { WaitForSingleObject(mutex.Get(), INFINITE); }).join();

    const Attempt attempt = TryEnter(mutex.Get());
    EXPECT_TRUE(attempt.bHeld);
    EXPECT_FALSE(FreeForOthers(mutex.Get()));
    EXPECT_TRUE(CriticalRegionLeave(mutex.Get()));
}

TEST(CriticalRegion, FailureTellsWhy)
{
    UniqueHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    UniqueHandle cancel(CreateEventA(nullptr, TRUE, FALSE, nullptr));

    const Attempt none = TryEnter(nullptr);
    EXPECT_FALSE(none.bHeld);
    EXPECT_EQ(none.dwError, static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // The hold must belong to another thread: a mutex is recursive, so a hold by this thread would
    // let the attempts below succeed.
    MutexHolder holder(mutex.Get());
    ASSERT_TRUE(holder.IsHeld());
    const Attempt timedOut = TryEnter(mutex.Get());
    EXPECT_FALSE(timedOut.bHeld);
    EXPECT_EQ(timedOut.dwError, static_cast<DWORD>(ERROR_TIMEOUT));
    // The 50 ms allow for the coarse steps of the tick count, which can make a full wait look
    // slightly short.
    EXPECT_GE(timedOut.ullElapsedMs + 50, kCriticalRegionWaitMs) << "the full bound is waited";

    // The event is manual-reset and stays signalled, and the mutex is still held elsewhere, so
    // only the cancellation can end the next attempt early.
    SetEvent(cancel.Get());
    const Attempt cancelled = TryEnter(mutex.Get(), cancel.Get());
    EXPECT_FALSE(cancelled.bHeld);
    EXPECT_EQ(cancelled.dwError, static_cast<DWORD>(ERROR_CANCELLED));
}

TEST(CriticalRegion, UnsignalledCancelEventDoesNotStandInTheWay)
{
    UniqueHandle mutex(CreateMutexA(nullptr, FALSE, nullptr));
    UniqueHandle cancel(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(CriticalRegionEnter(mutex.Get(), cancel.Get()));
    // Shows that the entry came from the mutex itself and not from the wait on the pair ending for
    // some other reason.
    EXPECT_FALSE(FreeForOthers(mutex.Get()));
    EXPECT_TRUE(CriticalRegionLeave(mutex.Get()));
}

} // namespace
