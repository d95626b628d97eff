// The plug-in header: the remove-lock helpers that plug-ins use on device
// records, checked against the library's own lock operations, and the code
// lists that the library's name tables are built from. Record layouts are
// held by the header's static assertions; the header comes first, so that it
// is seen to stand alone in C++ too.
#include "ZUDADAZUmd.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "SynchMgr.h"

namespace {

constexpr uint32_t kAllSlotsCreated = (1u << UMD_MAX_INDEX) - 1;

std::unique_ptr<tDevice> MakeDevice(uint32_t ulCreated)
{
    auto pDevice = std::make_unique<tDevice>();
    std::memset(pDevice.get(), 0, sizeof(tDevice));
    pDevice->UMDcreated = ulCreated;
    return pDevice;
}

// A byte copy of a record, so that a comparison covers every byte of it.
std::unique_ptr<tDevice> Snapshot(const tDevice& device)
{
    auto pCopy = std::make_unique<tDevice>();
    std::memcpy(pCopy.get(), &device, sizeof(tDevice));
    return pCopy;
}

// Every byte counts, padding included: a helper must write nothing it does not own.
bool SameBytes(const tDevice& a, const tDevice& b)
{
    const auto* pA = reinterpret_cast<const unsigned char*>(&a);
    const auto* pB = reinterpret_cast<const unsigned char*>(&b);
    return std::equal(pA, pA + sizeof(tDevice), pB);
}

std::array<LONG, DEVICE_REMOVE_LOCKS> Holders(const tDevice& device)
{
    std::array<LONG, DEVICE_REMOVE_LOCKS> holders{};
    for (size_t i = 0; i < holders.size(); ++i)
        holders[i] = device.RemoveLock[i].lLock;
    return holders;
}

// One acquisition: the owner, the slots that created the device, the slot
// whose removal is pending (-1: none), and what the acquisition must give.
struct AcquireCase
{
    const char* pszName;
    uint32_t ulOwner;
    uint32_t ulCreated;
    int iPendingSlot;
    bool bGranted;
};

const AcquireCase kAcquireCases[] = {
    {"all slots, none pending", QD_ALL_UMDS, 0, -1, true},
    {"all slots, slot 5 pending", QD_ALL_UMDS, kAllSlotsCreated, 5, false},
    {"all slots, slot 12 pending", QD_ALL_UMDS, kAllSlotsCreated, 12, false},
    {"all slots ignore the main process's pending removal", QD_ALL_UMDS, 0, QD_DEVICE_LOCK, true},
    {"plug-in slot that created the device", 3, 1u << 3, -1, true},
    {"plug-in slot that did not create the device", 3, 1u << 4, -1, false},
    {"first plug-in slot that did not create the device", UMD_POINTLANE, 1u << UMD_DEVICE_MGR, -1, false},
    {"last plug-in slot that did not create the device", 12, kAllSlotsCreated & ~(1u << 12), -1, false},
    {"plug-in slot with its own removal pending", 3, 1u << 3, 3, false},
    {"plug-in slot ignores another slot's removal", 3, 1u << 3, 4, true},
    {"device manager needs no creation bit", UMD_DEVICE_MGR, 0, -1, true},
    {"main process needs no creation bit", QD_DEVICE_LOCK, 0, -1, true},
    {"main process with its removal pending", QD_DEVICE_LOCK, 0, QD_DEVICE_LOCK, false},
    {"owner beyond the last lock", QD_ALL_UMDS + 1, kAllSlotsCreated, -1, false},
};

// The expected holders after a granted acquisition.
std::array<LONG, DEVICE_REMOVE_LOCKS> HeldBy(uint32_t ulOwner)
{
    std::array<LONG, DEVICE_REMOVE_LOCKS> holders{};
    if (ulOwner == QD_ALL_UMDS) {
        for (uint32_t i = 0; i < UMD_MAX_INDEX; ++i)
            holders[i] = 1;
    } else {
        holders[ulOwner] = 1;
    }
    return holders;
}

TEST(PluginHeaderRemoveLock, AcquireGrantsOrLeavesNothingHeld)
{
    for (const AcquireCase& test : kAcquireCases) {
        SCOPED_TRACE(test.pszName);
        auto pDevice = MakeDevice(test.ulCreated);
        if (test.iPendingSlot >= 0)
            pDevice->RemoveLock[test.iPendingSlot].lRemovePending = 1;
        const auto pBefore = Snapshot(*pDevice);

        const BOOL bGranted = UmdAcquireDeviceRemoveLock(test.ulOwner, pDevice.get());

        EXPECT_EQ(bGranted != FALSE, test.bGranted);
        if (!test.bGranted) {
            // A refusal gives back every hold it took and touches no other word.
            EXPECT_TRUE(SameBytes(*pBefore, *pDevice));
            continue;
        }
        EXPECT_EQ(Holders(*pDevice), HeldBy(test.ulOwner));
        EXPECT_TRUE(UmdReleaseDeviceRemoveLock(test.ulOwner, pDevice.get()));
        EXPECT_TRUE(SameBytes(*pBefore, *pDevice));
    }
}

// Plug-ins and the library take and release the same counters, so either side
// must leave a record exactly as the other would.
TEST(PluginHeaderRemoveLock, MatchesTheLibrarysLockOperations)
{
    for (const AcquireCase& test : kAcquireCases) {
        SCOPED_TRACE(test.pszName);
        auto pHelper = MakeDevice(test.ulCreated);
        auto pLibrary = MakeDevice(test.ulCreated);
        if (test.iPendingSlot >= 0) {
            pHelper->RemoveLock[test.iPendingSlot].lRemovePending = 1;
            pLibrary->RemoveLock[test.iPendingSlot].lRemovePending = 1;
        }
        // A hold already taken elsewhere must survive either side's work.
        pHelper->RemoveLock[UMD_DEVICE_MGR].lLock = 1;
        pLibrary->RemoveLock[UMD_DEVICE_MGR].lLock = 1;

        const BOOL bHelper = UmdAcquireDeviceRemoveLock(test.ulOwner, pHelper.get());
        const BOOL bLibrary = AcquireRemoveLock(test.ulOwner, LOCK_DoNotAcquireLock, pLibrary.get());
        ASSERT_EQ(bHelper, bLibrary);
        EXPECT_EQ(Holders(*pHelper), Holders(*pLibrary));
        if (!bHelper)
            continue;

        // Each side releases the other's hold.
        EXPECT_TRUE(UmdReleaseDeviceRemoveLock(test.ulOwner, pLibrary.get()));
        EXPECT_TRUE(ReleaseRemoveLock(test.ulOwner, LOCK_DoNotAcquireLock, pHelper.get()));
        EXPECT_EQ(Holders(*pHelper), Holders(*pLibrary));
        EXPECT_EQ(pHelper->RemoveLock[UMD_DEVICE_MGR].lLock, 1);
    }
}

TEST(PluginHeaderRemoveLock, RefusesWhatNamesNoLock)
{
    EXPECT_FALSE(UmdAcquireDeviceRemoveLock(QD_ALL_UMDS, nullptr));
    EXPECT_FALSE(UmdReleaseDeviceRemoveLock(QD_ALL_UMDS, nullptr));

    // Releasing for an owner beyond the last lock must not write past the record's locks.
    auto pDevice = MakeDevice(kAllSlotsCreated);
    const auto pBefore = Snapshot(*pDevice);
    EXPECT_FALSE(UmdReleaseDeviceRemoveLock(QD_ALL_UMDS + 1, pDevice.get()));
    EXPECT_FALSE(UmdReleaseDeviceRemoveLock(0xFFFFFFFFu, pDevice.get()));
    EXPECT_TRUE(SameBytes(*pBefore, *pDevice));
}

struct RaceContext
{
    tDevice* pDevice;
    LONG lGranted;
    LONG lRefused;
};

constexpr int kRaceThreads = 8;
constexpr int kRaceRounds = 20000;
constexpr DWORD kRaceDeadlineMs = 60000;

DWORD WINAPI TakeAndGive(LPVOID pParameter)
{
    auto* pContext = static_cast<RaceContext*>(pParameter);
    for (int i = 0; i < kRaceRounds; ++i) {
        const uint32_t ulOwner = (i % 2) ? uint32_t{QD_ALL_UMDS} : uint32_t{UMD_DEVICE_MGR};
        if (!UmdAcquireDeviceRemoveLock(ulOwner, pContext->pDevice)) {
            InterlockedIncrement(&pContext->lRefused);
            continue;
        }
        InterlockedIncrement(&pContext->lGranted);
        UmdReleaseDeviceRemoveLock(ulOwner, pContext->pDevice);
    }
    return 0;
}

// Holders on many threads, while slot 7's removal is pending: every
// all-slots acquisition rolls back, every device-manager one is granted, and
// no count is lost on the way.
TEST(PluginHeaderRemoveLock, ConcurrentHoldersLoseNoCount)
{
    auto pDevice = MakeDevice(kAllSlotsCreated);
    pDevice->RemoveLock[7].lRemovePending = 1;
    RaceContext context{pDevice.get(), 0, 0};

    std::vector<HANDLE> threads;
    for (int i = 0; i < kRaceThreads; ++i) {
        HANDLE hThread = CreateThread(nullptr, 0, TakeAndGive, &context, 0, nullptr);
        ASSERT_NE(hThread, nullptr);
        threads.push_back(hThread);
    }
    const DWORD dwWait =
        WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, kRaceDeadlineMs);
    for (HANDLE hThread : threads)
        CloseHandle(hThread);
    ASSERT_EQ(dwWait, WAIT_OBJECT_0);

    EXPECT_EQ(context.lGranted, kRaceThreads * kRaceRounds / 2);
    EXPECT_EQ(context.lRefused, kRaceThreads * kRaceRounds / 2);
    EXPECT_EQ(Holders(*pDevice), (std::array<LONG, DEVICE_REMOVE_LOCKS>{}));
}

// The name tables of the log lines are built from these lists: a row lost or
// mistyped here loses a name there.
struct CodeRow
{
    const char* pszName;
    uint32_t ulCode;
};

#define QD_X_CODE_ROW(name, code) CodeRow{#name, (code)},
const CodeRow kUmdSlots[] = {QD_UMD_SLOT_LIST(QD_X_CODE_ROW)};
const CodeRow kLockIds[] = {QD_LOCK_ID_LIST(QD_X_CODE_ROW)};
#undef QD_X_CODE_ROW

TEST(PluginHeaderCodeLists, HoldEveryRowOnceInAscendingOrder)
{
    struct List
    {
        const char* pszName;
        const CodeRow* pRows;
        size_t cRows;
        size_t cExpected;
    };
    const List lists[] = {
        {"plug-in slots", kUmdSlots, std::size(kUmdSlots), 13},
        {"lock ids", kLockIds, std::size(kLockIds), 67},
    };
    for (const List& list : lists) {
        SCOPED_TRACE(list.pszName);
        EXPECT_EQ(list.cRows, list.cExpected);
        for (size_t i = 1; i < list.cRows; ++i)
            EXPECT_LT(list.pRows[i - 1].ulCode, list.pRows[i].ulCode) << list.pRows[i].pszName;
    }
    EXPECT_STREQ(kUmdSlots[std::size(kUmdSlots) - 1].pszName, "UMD_MAX_INDEX");
    EXPECT_EQ(kLockIds[std::size(kLockIds) - 1].ulCode, 102u);
}

} // namespace
