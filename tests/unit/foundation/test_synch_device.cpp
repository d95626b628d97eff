// Remove locks of device records: one lock per owner, the all-plug-ins form,
// and the removal of one owner's part.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "Guards.h"
#include "SynchMgr.h"
#include "Timeouts.h"
#include "test_handle_checks.h"
#include "test_list_block.h"
#include "test_trace_support.h"

namespace {

using testblock::WaitUntil;

constexpr ULONG kLockId = 5;

LONG Read(const LONG& lWord)
{
    return InterlockedCompareExchange(const_cast<LONG*>(&lWord), 0, 0);
}

class DeviceLockTest : public ::testing::Test
{
  protected:
    void ExpectCounters(LONG lLock, LONG lPending, ULONG first, ULONG end)
    {
        for (ULONG i = first; i < end; i++) {
            EXPECT_EQ(m_device->RemoveLock[i].lLock, lLock) << "slot " << i;
            EXPECT_EQ(m_device->RemoveLock[i].lRemovePending, lPending) << "slot " << i;
        }
    }

    std::unique_ptr<tDevice> m_device = std::make_unique<tDevice>();
};

TEST_F(DeviceLockTest, AllPluginsFormRollsBackWhenOneSlotIsBeingRemoved)
{
    m_device->RemoveLock[5].lRemovePending = 1;
    EXPECT_FALSE(AcquireRemoveLock(QD_ALL_UMDS, kLockId, m_device.get()));
    ExpectCounters(0, 0, 0, 5);
    ExpectCounters(0, 0, 6, DEVICE_REMOVE_LOCKS);
    EXPECT_EQ(m_device->RemoveLock[5].lLock, 0);

    m_device->RemoveLock[5].lRemovePending = 0;
    ASSERT_TRUE(AcquireRemoveLock(QD_ALL_UMDS, kLockId, m_device.get()));
    ExpectCounters(1, 0, 0, UMD_MAX_INDEX);
    EXPECT_EQ(m_device->RemoveLock[QD_DEVICE_LOCK].lLock, 0) << "the main process's lock is not part of it";
    EXPECT_TRUE(IsRemoveLockOwned(QD_ALL_UMDS, m_device.get()));
    ASSERT_TRUE(ReleaseRemoveLock(QD_ALL_UMDS, kLockId, m_device.get()));
    ExpectCounters(0, 0, 0, DEVICE_REMOVE_LOCKS);
}

TEST_F(DeviceLockTest, OnlyOwnersThatMayHoldTheDeviceGetItsLock)
{
    m_device->UMDcreated = UMD_BIT(UMD_KEYROW);
    struct Case
    {
        const char* what;
        ULONG owner;
        BOOL bGranted;
    };
    const Case cases[] = {
        {"a slot that created the device", UMD_KEYROW, TRUE},
        {"a slot that did not create it", UMD_DEBUG, FALSE},
        {"the device manager", UMD_DEVICE_MGR, TRUE},
        {"the main process", QD_DEVICE_LOCK, TRUE},
        {"an owner past the all-plug-ins form", QD_ALL_UMDS + 1, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AcquireRemoveLock(c.owner, kLockId, m_device.get()), c.bGranted);
        if (c.bGranted) {
            EXPECT_EQ(m_device->RemoveLock[c.owner].lLock, 1);
            EXPECT_TRUE(ReleaseRemoveLock(c.owner, kLockId, m_device.get()));
        }
        ExpectCounters(0, 0, 0, DEVICE_REMOVE_LOCKS);
    }
    EXPECT_FALSE(AcquireRemoveLock(UMD_DEVICE_MGR, kLockId, nullptr));
    EXPECT_FALSE(ReleaseRemoveLock(UMD_DEVICE_MGR, kLockId, nullptr));
}

TEST_F(DeviceLockTest, BrokenCountersAndStrayInfoAreReportedByTheirTexts)
{
    tracetest::DebugOutputCapture output;
    tracetest::ErrorLinesToDebugger errors;
    constexpr char kSource[] = ".\\SynchMgr";

    // A slot that did not create the device, yet left its info behind.
    m_device->pUMDinfo[UMD_DEBUG] = m_device.get();
    EXPECT_FALSE(AcquireRemoveLock(UMD_DEBUG, kLockId, m_device.get()));
    EXPECT_TRUE(tracetest::HasAssertionLine(output.Lines(), "SlotHoldsDevice", kSource,
                                            "pDevice->pUMDinfo[ DeviceUMD ] == NULL"));

    // A release without a hold drives the counter below zero.
    EXPECT_TRUE(ReleaseRemoveLock(UMD_DEVICE_MGR, kLockId, m_device.get()));
    EXPECT_TRUE(tracetest::HasAssertionLine(output.Lines(), "ReleaseRemoveLock", kSource,
                                            "pDevice->RemoveLock[ i ].lLock >= 0"));
    m_device->RemoveLock[UMD_DEVICE_MGR].lLock = -1;
    EXPECT_TRUE(AcquireRemoveLock(UMD_DEVICE_MGR, kLockId, m_device.get()));
    EXPECT_TRUE(tracetest::HasAssertionLine(output.Lines(), "AcquireRemoveLock", kSource,
                                            "pDevice->RemoveLock[ i ].lLock > 0"));
}

TEST_F(DeviceLockTest, PendingAndOwnedAnswerForOneSlotOrForAll)
{
    EXPECT_FALSE(IsRemovalPending(QD_ALL_UMDS, m_device.get()));
    m_device->RemoveLock[7].lRemovePending = 1;
    EXPECT_TRUE(IsRemovalPending(QD_ALL_UMDS, m_device.get())) << "any slot";
    EXPECT_TRUE(IsRemovalPending(7, m_device.get()));
    EXPECT_FALSE(IsRemovalPending(6, m_device.get()));

    m_device->RemoveLock[2].lLock = 1;
    EXPECT_TRUE(IsRemoveLockOwned(2, m_device.get()));
    EXPECT_FALSE(IsRemoveLockOwned(QD_ALL_UMDS, m_device.get())) << "every slot";
    EXPECT_FALSE(IsRemovalPending(0, nullptr));
    EXPECT_FALSE(IsRemoveLockOwned(0, nullptr));
}

TEST_F(DeviceLockTest, FirstRequesterWaitsForHoldersAndLaterOnesReturnAtOnce)
{
    m_device->UMDcreated = UMD_BIT(UMD_KEYROW);
    ASSERT_TRUE(AcquireRemoveLock(UMD_KEYROW, kLockId, m_device.get())); // a holder
    tRemoveLock& slot = m_device->RemoveLock[UMD_KEYROW];

    std::atomic<bool> bFirstDone{false};
    BOOL bFirst = FALSE;
    std::thread first([&]() {
        bFirst = RequestRemoval(UMD_KEYROW, m_device.get(), FALSE, kLockId);
        bFirstDone = true;
    });
    ASSERT_TRUE(WaitUntil([&]() { return Read(slot.lRemovePending) == 1; }));

    EXPECT_FALSE(RequestRemoval(UMD_KEYROW, m_device.get(), FALSE, kLockId));
    EXPECT_EQ(slot.lRemovePending, 2);
    EXPECT_FALSE(bFirstDone) << "the first requester still waits for the holder";
    EXPECT_FALSE(AcquireRemoveLock(UMD_KEYROW, kLockId, m_device.get()));

    ReleaseRemoveLock(UMD_KEYROW, kLockId, m_device.get());
    first.join();
    EXPECT_TRUE(bFirst);
    EXPECT_EQ(slot.lLock, 0);
}

TEST_F(DeviceLockTest, RequesterGivesUpItsOwnLockBeforeWaiting)
{
    m_device->UMDcreated = UMD_BIT(UMD_HIDXP);
    ASSERT_TRUE(AcquireRemoveLock(UMD_HIDXP, kLockId, m_device.get()));
    EXPECT_TRUE(RequestRemoval(UMD_HIDXP, m_device.get(), TRUE, kLockId));
    EXPECT_EQ(m_device->RemoveLock[UMD_HIDXP].lLock, 0);
    EXPECT_EQ(m_device->RemoveLock[UMD_HIDXP].lRemovePending, 1);
}

TEST_F(DeviceLockTest, RequesterGoesOnWhenAHolderNeverLeaves)
{
    ASSERT_TRUE(AcquireRemoveLock(UMD_DEVICE_MGR, kLockId, m_device.get()));
    const ULONGLONG ullStart = GetTickCount64();
    EXPECT_TRUE(RequestRemoval(UMD_DEVICE_MGR, m_device.get(), FALSE, kLockId));
    EXPECT_GE(GetTickCount64() - ullStart + 50, kRemovalPollCount * kRemovalPollIntervalMs);
    EXPECT_EQ(m_device->RemoveLock[UMD_DEVICE_MGR].lLock, 1);
}

TEST_F(DeviceLockTest, MainProcessRemovalWaitsWhileAPluginHoldsTheDevice)
{
    UniqueHandle deviceList(CreateMutexA(nullptr, FALSE, nullptr));
    SynchSetDeviceListMutex(deviceList.Get());

    m_device->UMDcreated = UMD_BIT(UMD_MOUFILT);
    EXPECT_FALSE(RequestRemoval(QD_DEVICE_LOCK, m_device.get(), FALSE, kLockId));
    ExpectCounters(0, 0, 0, DEVICE_REMOVE_LOCKS);
    EXPECT_TRUE(FreeForOthers(deviceList.Get()));

    m_device->UMDcreated = 0;
    EXPECT_TRUE(RequestRemoval(QD_DEVICE_LOCK, m_device.get(), FALSE, kLockId));
    EXPECT_EQ(m_device->RemoveLock[QD_DEVICE_LOCK].lRemovePending, 1);
    EXPECT_TRUE(FreeForOthers(deviceList.Get()));
    SynchSetDeviceListMutex(nullptr);
}

TEST_F(DeviceLockTest, MainProcessRemovalTakesTheDeviceListMutex)
{
    UniqueHandle deviceList(CreateMutexA(nullptr, FALSE, nullptr));
    UniqueHandle held(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle letGo(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    SynchSetDeviceListMutex(deviceList.Get());
    std::thread holder([&]() {
        WaitForSingleObject(deviceList.Get(), INFINITE);
        SetEvent(held.Get());
        WaitForSingleObject(letGo.Get(), testblock::kDeadlineMs);
        ReleaseMutex(deviceList.Get());
    });
    WaitForSingleObject(held.Get(), testblock::kDeadlineMs);

    // With the mutex held elsewhere the request waits its bound, then goes on
    // without it rather than leave the device for good.
    const ULONGLONG ullStart = GetTickCount64();
    EXPECT_TRUE(RequestRemoval(QD_DEVICE_LOCK, m_device.get(), FALSE, kLockId));
    EXPECT_GE(GetTickCount64() - ullStart + 50, kCriticalRegionWaitMs);
    SetEvent(letGo.Get());
    holder.join();
    SynchSetDeviceListMutex(nullptr);
}

TEST_F(DeviceLockTest, RemovalOfAllPluginsMarksEverySlotButTheMainProcess)
{
    RequestRemovalAllUMDs(m_device.get());
    ExpectCounters(0, 1, 0, UMD_MAX_INDEX);
    EXPECT_EQ(m_device->RemoveLock[QD_DEVICE_LOCK].lRemovePending, 0);
    EXPECT_FALSE(AcquireRemoveLock(QD_ALL_UMDS, kLockId, m_device.get()));
}

TEST_F(DeviceLockTest, GuardHoldsTheOwnersLockForItsScope)
{
    m_device->UMDcreated = UMD_BIT(UMD_USBFILT);
    {
        DeviceLockGuard guard(UMD_USBFILT, kLockId, m_device.get());
        ASSERT_TRUE(guard);
        EXPECT_EQ(guard.Get(), m_device.get());
        DeviceLockGuard moved = std::move(guard);
        // The moved-from guard owns nothing: it must not give the resource back.
        // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
        EXPECT_FALSE(guard);
        EXPECT_EQ(m_device->RemoveLock[UMD_USBFILT].lLock, 1);
    }
    EXPECT_EQ(m_device->RemoveLock[UMD_USBFILT].lLock, 0);

    DeviceLockGuard refused(UMD_DEBUG, kLockId, m_device.get());
    EXPECT_FALSE(refused);

    ASSERT_TRUE(AcquireRemoveLock(QD_ALL_UMDS, kLockId, m_device.get()));
    DeviceLockGuard::Adopt(QD_ALL_UMDS, kLockId, m_device.get()).Reset();
    ExpectCounters(0, 0, 0, DEVICE_REMOVE_LOCKS);
}

} // namespace
