// Remove locks of event and client records: holders come and go, a remover
// refuses new holders and waits for the current ones, in one process or two.
#include <gtest/gtest.h>

#include <thread>

#include "Guards.h"
#include "SynchMgr.h"
#include "Timeouts.h"
#include "test_list_block.h"

namespace {

using testblock::SharedBlock;
using testblock::WaitUntil;

// Follows the two counters of a tRemoveLock: lLock counts the holders, lRemovePending the removal
// requests. Once a removal is pending, AcquireRemoveLock refuses, and only the first requester is
// told to go on with the removal. SignalRemovalAndWait expects its caller to hold the lock too, so
// it is finished when lLock is down to 1. The wait is bounded, so a holder that never leaves
// delays the remover but does not stop it. Other threads or a child process change the counters
// meanwhile, which is why the waiting loops read them through Read.
LONG Read(const LONG& lWord)
{
    // Exchanging 0 for 0 leaves the word as it is: a 2 fails the comparison and a 0 is replaced by
    // 0. Either way the current value comes back atomically.
    return InterlockedCompareExchange(const_cast<LONG*>(&lWord), 0, 0);
}

TEST(RemoveLock, HoldersComeAndGoUntilARemovalIsSignalled)
{
    tRemoveLock lock{};
    ASSERT_TRUE(AcquireRemoveLock(&lock));
    ASSERT_TRUE(AcquireRemoveLock(&lock));
    EXPECT_EQ(lock.lLock, 2);
    ReleaseRemoveLock(&lock);
    EXPECT_EQ(lock.lLock, 1);

    EXPECT_TRUE(SignalRemoval(&lock)) << "the first requester frees the record";
    EXPECT_FALSE(SignalRemoval(&lock));
    // The refused request is counted as well, hence 2.
    EXPECT_EQ(lock.lRemovePending, 2);
    EXPECT_FALSE(AcquireRemoveLock(&lock)) << "no new holder once a removal is pending";
    // A refused acquire must leave no trace in the count, or the remover would wait for a holder
    // that does not exist.
    EXPECT_EQ(lock.lLock, 1);
    EXPECT_FALSE(SignalRemovalAndWait(&lock)) << "a later requester does not wait";
}

TEST(RemoveLock, RemoverWaitsUntilTheOtherHoldersLeave)
{
    tRemoveLock lock{};
    ASSERT_TRUE(AcquireRemoveLock(&lock)); // the remover's own hold
    bool bOtherLeft = false;
    std::thread other([&]() {
        ASSERT_TRUE(AcquireRemoveLock(&lock));
        WaitUntil([&]() { return Read(lock.lRemovePending) > 0; });
        // Set before the release, so the remover cannot be let go while this is still false; the
        // test reads it after the join.
        bOtherLeft = true;
        ReleaseRemoveLock(&lock);
    });
    // The removal may be signalled only after the other thread has its hold, since its acquire
    // would be refused otherwise.
    ASSERT_TRUE(WaitUntil([&]() { return Read(lock.lLock) == 2; }));

    EXPECT_TRUE(SignalRemovalAndWait(&lock));
    EXPECT_EQ(lock.lLock, 1);
    other.join();
    EXPECT_TRUE(bOtherLeft);
}

TEST(RemoveLock, RemoverGoesOnWhenAHolderNeverLeaves)
{
    tRemoveLock lock{};
    ASSERT_TRUE(AcquireRemoveLock(&lock));
    ASSERT_TRUE(AcquireRemoveLock(&lock)); // a holder that never leaves
    ASSERT_TRUE(SignalRemoval(&lock));

    const ULONGLONG ullStart = GetTickCount64();
    WaitForLocks(&lock);
    // The bound is the number of polls times the interval; 50 ms allow for the coarse tick count.
    EXPECT_GE(GetTickCount64() - ullStart + 50, kRemovalPollCount * kRemovalPollIntervalMs);
    EXPECT_EQ(lock.lLock, 2);
}

// A record's lock in a block that two processes map.
struct LockBlock
{
    // Stands first because both processes lay this struct over offset 0 of the block.
    shareHeader Header;
    LONG lChildHolds; // set by the child once it holds the lock
    LONG lReserved;
    tRemoveLock Lock;
};

TEST(RemoveLockCrossProcess, RemoverWaitsForAHolderInAnotherProcess)
{
    const std::string name = testblock::UniqueName("lock");
    SharedBlock block(4096, name.c_str());
    ASSERT_NE(block.Base(), nullptr);
    LockBlock* b = block.At<LockBlock>(0);

    testblock::ChildProcess child("RemoveLockCrossProcess.DISABLED_Holder", name);
    ASSERT_TRUE(child.Started());
    // With the child's hold in place, the acquire below brings lLock to 2, so the remover really
    // has someone to wait for.
    ASSERT_TRUE(WaitUntil([&]() { return Read(b->lChildHolds) == 1; }));
    ASSERT_TRUE(AcquireRemoveLock(&b->Lock));

    EXPECT_TRUE(SignalRemovalAndWait(&b->Lock));
    EXPECT_EQ(Read(b->Lock.lLock), 1) << "the other process left";
    EXPECT_EQ(child.Wait(), 0);
}

TEST(RemoveLockCrossProcess, DISABLED_Holder)
{
    if (!testblock::IsChild())
        GTEST_SKIP() << "runs only as the second process of another test";
    SharedBlock block = SharedBlock::Open(testblock::ChildBlockName().c_str());
    ASSERT_NE(block.Base(), nullptr);
    LockBlock* b = block.At<LockBlock>(0);
    ASSERT_TRUE(AcquireRemoveLock(&b->Lock));
    // Raised only after the acquire succeeded; the parent takes it as proof of the hold.
    InterlockedExchange(&b->lChildHolds, 1);

    ASSERT_TRUE(WaitUntil([&]() { return Read(b->Lock.lRemovePending) > 0; }));
    EXPECT_FALSE(AcquireRemoveLock(&b->Lock)) << "the removal is seen here too";
    // Brings lLock from 2 to 1, which ends the parent's wait before its bound.
    ReleaseRemoveLock(&b->Lock);
}

} // namespace
