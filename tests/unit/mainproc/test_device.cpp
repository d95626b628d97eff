// Device records in the shared device list: creation and joining, look-up,
// the provider lists, the list walks and the relations between records.
#include "test_device_fixture.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr uint32_t kKeyrow = UMD_KEYROW; // slot 2
constexpr uint32_t kHidXp = UMD_HIDXP;   // slot 4
constexpr uint32_t kAncestor = 0x4711;

class DeviceRecordTest : public DeviceFixture
{
};

TEST_F(DeviceRecordTest, NewRecordHasItsIdentityAndTheCallerHoldsIt)
{
    tDevice* pDevice =
        DeviceCreate(kLockTest, QD_DEVICETYPE_MOUSE, kKeyrow, kAncestor, 2, QD_USB, kInfoBytes);
    ASSERT_NE(pDevice, nullptr);
    EXPECT_EQ(pDevice->DUID, pDevice->ThisPos);
    EXPECT_EQ(pDevice->Model, 0x01000000u);
    EXPECT_EQ(pDevice->ModelSetByUMD, static_cast<uint32_t>(QD_DEVICE_LOCK));
    EXPECT_EQ(pDevice->ParentDevice, QD_INVALID_DUID_VALUE);
    EXPECT_EQ(pDevice->MasterDevice, QD_INVALID_DUID_VALUE);
    EXPECT_EQ(pDevice->hEnhancedBatteryNotification, QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(pDevice->ClientChangedDeviceSetting[0], QD_INVALID_POS);
    EXPECT_EQ(pDevice->UMDcreated, UMD_BIT(kKeyrow));
    EXPECT_EQ(pDevice->UMDcreatedFlag[kKeyrow], 1u);
    EXPECT_NE(pDevice->pUMDinfo[kKeyrow], nullptr);
    EXPECT_EQ(pDevice->RemoveLock[kKeyrow].lLock, 1);
    EXPECT_NE(pDevice->hDeviceUMDStateMutex, nullptr);
    EXPECT_EQ(g_TypeCounts.lInit, 1);
    ReleaseRemoveLock(kKeyrow, kLockTest, pDevice);
    EXPECT_EQ(pDevice->RemoveLock[kKeyrow].lLock, 0);
}

// A keyboard is found below an ancestor with an index; the next plug-in
// joins it when ancestor, type and index agree (index 0 agrees with any).
TEST_F(DeviceRecordTest, JoinRuleMatchesAncestorTypeAndIndex)
{
    struct Case
    {
        uint32_t ulFirstIndex;
        uint32_t ulSecondType;
        uint32_t ulSecondIndex;
        uint32_t ulSecondAncestor;
        bool bJoins;
    };
    const Case cases[] = {
        {3, QD_DEVICETYPE_KEYBOARD, 0, kAncestor, true},
        {0, QD_DEVICETYPE_KEYBOARD, 3, kAncestor, true},
        {3, QD_DEVICETYPE_KEYBOARD, 3, kAncestor, true},
        {3, QD_DEVICETYPE_KEYBOARD, 2, kAncestor, false},
        {3, QD_DEVICETYPE_MOUSE, 3, kAncestor, false},
        {3, QD_DEVICETYPE_KEYBOARD, 3, kAncestor + 1, false},
        {0, QD_DEVICETYPE_KEYBOARD, 0, 0 /* none */, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "first index " << c.ulFirstIndex << ", second type " << c.ulSecondType << " index "
                     << c.ulSecondIndex << " ancestor " << c.ulSecondAncestor);
        const uint32_t ulFirstAncestor = c.ulSecondAncestor == 0 ? 0 : kAncestor;
        const QD_DUID first = Create(QD_DEVICETYPE_KEYBOARD, kKeyrow, ulFirstAncestor, c.ulFirstIndex);
        const QD_DUID second = Create(c.ulSecondType, kHidXp, c.ulSecondAncestor, c.ulSecondIndex);
        ASSERT_NE(first, QD_INVALID_DUID_VALUE);
        EXPECT_EQ(first == second, c.bJoins);
        if (c.bJoins) {
            EXPECT_EQ(At(first)->UMDcreated, UMD_BIT(kKeyrow) | UMD_BIT(kHidXp));
        }
        Remove(first, kKeyrow);
        Remove(second, kHidXp);
        EXPECT_EQ(ListGetCount(&m_pShare->deviceList), 0u);
    }
}

TEST_F(DeviceRecordTest, OfTwoMatchingRecordsTheLaterInListOrderIsJoined)
{
    const QD_DUID earlier = Create(QD_DEVICETYPE_KEYBOARD, kKeyrow, kAncestor, 1);
    const QD_DUID later = Create(QD_DEVICETYPE_KEYBOARD, kKeyrow, kAncestor, 2);
    ASSERT_NE(earlier, later);
    EXPECT_EQ(Create(QD_DEVICETYPE_KEYBOARD, kHidXp, kAncestor, 0), later);
}

TEST_F(DeviceRecordTest, OutOfRangeTypeOrSlotIsRefused)
{
    EXPECT_EQ(DeviceCreate(kLockTest, DEVICE_TYPE_API_ROWS, kKeyrow, 0, 0, QD_USB, 0), nullptr);
    EXPECT_EQ(DeviceCreate(kLockTest, QD_DEVICETYPE_MOUSE, UMD_MAX_INDEX, 0, 0, QD_USB, 0), nullptr);
    EXPECT_EQ(DeviceCreate(kLockTest, QD_DEVICETYPE_MOUSE, QD_DEVICE_LOCK, 0, 0, QD_USB, 0), nullptr);
    EXPECT_EQ(ListGetCount(&m_pShare->deviceList), 0u);
}

// A reused slot must not show anything of the device that held it before,
// and that device's DUID no longer names anything.
TEST_F(DeviceRecordTest, FullListRefusesAndReusedSlotStartsClean)
{
    std::vector<QD_DUID> duids;
    for (uint32_t i = 0; i < MAX_DEVICES; ++i)
        duids.push_back(Create(QD_DEVICETYPE_KEYBOARD, kKeyrow));
    ASSERT_EQ(std::count(duids.begin(), duids.end(), QD_INVALID_DUID_VALUE), 0);
    EXPECT_EQ(DeviceCreate(kLockTest, QD_DEVICETYPE_KEYBOARD, kKeyrow, 0, 0, QD_USB, kInfoBytes), nullptr);

    const QD_DUID old = duids[17];
    tDevice* pOld = At(old);
    std::memset(pOld->kdb.sEncryptionKey, 0x5A, sizeof(pOld->kdb.sEncryptionKey));
    pOld->kdb.ulKeyLength = 16;
    pOld->MintermList[0] = 0x30;
    pOld->MintermListCount = 1;
    pOld->UMDcreatedFlag[UMD_USBFILT] = 1;
    pOld->LastChangeTime = 12345;
    pOld->CapsList[CAP_BAT] = 7;
    ASSERT_TRUE(Remove(old, kKeyrow));
    EXPECT_FALSE(Exists(old));

    tDevice* pNew = DeviceCreate(kLockTest, QD_DEVICETYPE_DISPLAY, kHidXp, 0, 0, QD_USB, 0);
    ASSERT_NE(pNew, nullptr);
    ASSERT_EQ(pNew, pOld) << "the only free slot is reused";
    EXPECT_NE(pNew->DUID, old);
    EXPECT_FALSE(Exists(old)) << "a stale DUID is refused";
    const auto* pBytes = reinterpret_cast<const uint8_t*>(&pNew->abPerType);
    EXPECT_TRUE(std::all_of(pBytes, pBytes + DEVICE_PER_TYPE_BYTES, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(pNew->MintermListCount, 0u);
    EXPECT_EQ(pNew->MintermList[0], 0u);
    EXPECT_EQ(pNew->UMDcreatedFlag[kHidXp], 1u);
    EXPECT_EQ(pNew->UMDcreatedFlag[kKeyrow], 0u);
    EXPECT_EQ(pNew->UMDcreatedFlag[UMD_USBFILT], 0u);
    EXPECT_EQ(pNew->LastChangeTime, 0);
    EXPECT_EQ(pNew->CapsList[CAP_BAT], 0u);
    ReleaseRemoveLock(kHidXp, kLockTest, pNew);
}

TEST_F(DeviceRecordTest, LookupRefusesUnknownDuidsAndPendingRemovals)
{
    const QD_DUID duid = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    for (QD_DUID madeUp :
         {QD_DUID{0}, QD_DUID{12345}, duid + 1, duid ^ (QD_DUID{1} << 20), QD_INVALID_DUID_VALUE})
        EXPECT_EQ(DeviceGetAndLock(QD_DEVICE_LOCK, 0, madeUp), nullptr) << std::hex << madeUp;

    // A plug-in slot may lock only a device it holds.
    EXPECT_EQ(DeviceGetAndLock(kHidXp, kLockTest, duid), nullptr);
    tDevice* pDevice = DeviceGetAndLock(QD_ALL_UMDS, kLockTest, duid);
    ASSERT_NE(pDevice, nullptr);
    ReleaseRemoveLock(QD_ALL_UMDS, kLockTest, pDevice);

    InterlockedIncrement(&pDevice->RemoveLock[kKeyrow].lRemovePending);
    EXPECT_EQ(DeviceGetAndLock(kKeyrow, 0, duid), nullptr) << "a plain read waits for no removal";
    EXPECT_EQ(DeviceGetAndLock(QD_ALL_UMDS, kLockTest, duid), nullptr);
    EXPECT_EQ(DeviceGetAndLock(QD_DEVICE_LOCK, 0, duid), pDevice) << "another owner still reads it";
    InterlockedDecrement(&pDevice->RemoveLock[kKeyrow].lRemovePending);
}

class ProviderListTest : public DeviceFixture
{
  protected:
    std::vector<std::pair<uint32_t, uint32_t>> Functions(tDevice* pDevice)
    {
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        for (uint32_t i = 0; i < pDevice->ulFctCount; ++i)
            entries.emplace_back(pDevice->pFctList[i].ulCode, pDevice->pFctList[i].ulUMD);
        return entries;
    }
};

TEST_F(ProviderListTest, OnlyGeneralCodesAndTheDevicesOwnTypeGoIn)
{
    tDevice* pMouse = At(Create(QD_DEVICETYPE_MOUSE, kKeyrow));
    const QD_FUNCTION codes[] = {QD_GET_BATTERY_STATUS, QD_GET_KBD_FLOCK_STATE, QD_GET_MOUSE_SPEED,
                                 QD_GET_RCV_MODE, QD_LAST_FUNCTION};
    DeviceAddFunctionList(pMouse, codes, kKeyrow);
    using Entry = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(Functions(pMouse),
              (std::vector<Entry>{{QD_GET_BATTERY_STATUS, kKeyrow}, {QD_GET_MOUSE_SPEED, kKeyrow}}));

    const QD_FUNCTION foreign[] = {QD_GET_KBD_FLOCK_STATE, QD_LAST_FUNCTION};
    DeviceAddFunctionList(pMouse, foreign, kHidXp);
    DeviceAddFunctionList(pMouse, nullptr, kHidXp);
    EXPECT_EQ(pMouse->ulFctCount, 2u);
    DeviceRemoveFunctionList(pMouse, kKeyrow);
    EXPECT_EQ(pMouse->pFctList, nullptr);
    EXPECT_EQ(pMouse->ulFctCount, 0u);
}

TEST_F(ProviderListTest, RemovingTheMiddleRunKeepsTheOrderOfTheOthers)
{
    tDevice* pMouse = At(Create(QD_DEVICETYPE_MOUSE, kKeyrow));
    const QD_FUNCTION first[] = {0x01000000, 0x01000001, QD_LAST_FUNCTION};
    const QD_FUNCTION middle[] = {0x01000002, 0x01000003, QD_LAST_FUNCTION};
    const QD_FUNCTION last[] = {0x01000004, QD_LAST_FUNCTION};
    DeviceAddFunctionList(pMouse, first, 1);
    DeviceAddFunctionList(pMouse, middle, 2);
    DeviceAddFunctionList(pMouse, last, 3);
    DeviceRemoveFunctionList(pMouse, 2);
    DeviceRemoveFunctionList(pMouse, 5); // holds nothing: nothing changes
    using Entry = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(Functions(pMouse), (std::vector<Entry>{{0x01000000, 1}, {0x01000001, 1}, {0x01000004, 3}}));
    DeviceRemoveFunctionList(pMouse, 1);
    DeviceRemoveFunctionList(pMouse, 3);
}

class DeviceWalkTest : public DeviceFixture
{
};

struct WalkLog
{
    std::vector<QD_DUID> visited;
    QD_DUID stopAt = QD_INVALID_DUID_VALUE;
    std::function<void(tDevice*)> onVisit;
};

uint32_t LogVisit(tDevice* pDevice, uint32_t, void* pContext)
{
    auto* pLog = static_cast<WalkLog*>(pContext);
    pLog->visited.push_back(pDevice->DUID);
    if (pLog->onVisit)
        pLog->onVisit(pDevice);
    return pDevice->DUID == pLog->stopAt ? 0 : 1;
}

TEST_F(DeviceWalkTest, WalksVisitEveryDeviceOnceAndStopWhereTheCallbackSays)
{
    const std::vector<QD_DUID> all = {Create(QD_DEVICETYPE_MOUSE, kKeyrow),
                                      Create(QD_DEVICETYPE_KEYBOARD, kKeyrow),
                                      Create(QD_DEVICETYPE_RECEIVER, kKeyrow)};
    for (bool bQuick : {false, true}) {
        SCOPED_TRACE(bQuick ? "quick" : "locked");
        auto walk = [&](WalkLog* pLog) {
            return bQuick ? DeviceParseListQuick(LogVisit, 0, pLog)
                          : DeviceParseList(LogVisit, 0, pLog, QD_DEVICE_LOCK);
        };
        WalkLog everything;
        EXPECT_EQ(walk(&everything), QD_INVALID_DUID_VALUE);
        EXPECT_EQ(everything.visited, all);

        WalkLog stopped;
        stopped.stopAt = all[1];
        EXPECT_EQ(walk(&stopped), all[1]);
        EXPECT_EQ(stopped.visited, std::vector<QD_DUID>(all.begin(), all.begin() + 2));
    }
}

// The locked walk runs its callback outside the list mutex: the callback may
// remove a device, which the walk then passes over.
TEST_F(DeviceWalkTest, DeviceRemovedDuringTheWalkIsSkipped)
{
    const QD_DUID a = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    const QD_DUID b = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    const QD_DUID c = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    WalkLog log;
    log.onVisit = [&](tDevice* pDevice) {
        if (pDevice->DUID == a) {
            EXPECT_TRUE(Remove(b, kKeyrow));
        }
    };
    EXPECT_EQ(DeviceParseList(LogVisit, 0, &log, QD_ALL_UMDS), QD_INVALID_DUID_VALUE);
    EXPECT_EQ(log.visited, (std::vector<QD_DUID>{a, c}));
}

TEST_F(DeviceWalkTest, RemoveUmdTakesThePluginFromEveryDeviceItHoldsButTheKeptOnes)
{
    const QD_DUID shared = Create(QD_DEVICETYPE_KEYBOARD, kKeyrow, kAncestor, 1);
    ASSERT_EQ(Create(QD_DEVICETYPE_KEYBOARD, kHidXp, kAncestor, 1), shared);
    const QD_DUID own = Create(QD_DEVICETYPE_MOUSE, kHidXp);
    const QD_DUID kept = Create(QD_DEVICETYPE_DISPLAY, kHidXp);
    const QD_DUID other = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    auto keep = [](tDevice* pDevice, uint32_t, void* pContext) -> uint32_t {
        return pDevice->DUID == *static_cast<QD_DUID*>(pContext) ? 0 : 1;
    };
    QD_DUID keepDuid = kept;
    DeviceParseListRemoveUmd(keep, 0, &keepDuid, kHidXp, 0);
    EXPECT_EQ(At(shared)->UMDcreated, UMD_BIT(kKeyrow));
    EXPECT_FALSE(Exists(own));
    EXPECT_TRUE(Exists(kept));
    EXPECT_TRUE(Exists(other));
}

class RelationTest : public DeviceFixture
{
};

TEST_F(RelationTest, ParentAndMasterAreSetAndRelatednessFollowsTheChain)
{
    const QD_DUID receiver = Create(QD_DEVICETYPE_RECEIVER, kKeyrow);
    const QD_DUID keyboard = Create(QD_DEVICETYPE_KEYBOARD, kKeyrow);
    const QD_DUID master = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    const QD_DUID stranger = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    const QD_DUID mouse = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    ASSERT_TRUE(DeviceSetRelationship(kKeyrow, At(keyboard), receiver, RELATIONSHIP_PARENT));
    ASSERT_TRUE(DeviceSetRelationship(kKeyrow, At(receiver), master, RELATIONSHIP_MASTER));
    ASSERT_TRUE(DeviceSetRelationship(kKeyrow, At(mouse), keyboard, RELATIONSHIP_PARENT));
    EXPECT_EQ(At(keyboard)->ParentDevice, receiver);
    EXPECT_EQ(At(keyboard)->UMDrelationship, UMD_BIT(kKeyrow));
    EXPECT_EQ(At(receiver)->MasterDevice, master);

    for (QD_DUID related : {mouse, keyboard, receiver, master})
        EXPECT_TRUE(DeviceIsRelatedTo(At(mouse), related)) << std::hex << related;
    EXPECT_FALSE(DeviceIsRelatedTo(At(mouse), stranger));
    EXPECT_FALSE(DeviceIsRelatedTo(At(receiver), mouse)) << "relatedness goes up the chain only";
}

// A relation that closes a loop of parents and masters would make every walk
// up the chain and every removal of dependants run without end.
TEST_F(RelationTest, UnknownCodesAndCyclesAreRefused)
{
    const QD_DUID a = Create(QD_DEVICETYPE_RECEIVER, kKeyrow);
    const QD_DUID b = Create(QD_DEVICETYPE_KEYBOARD, kKeyrow);
    const QD_DUID c = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    ASSERT_TRUE(DeviceSetRelationship(kKeyrow, At(b), a, RELATIONSHIP_PARENT));
    ASSERT_TRUE(DeviceSetRelationship(kKeyrow, At(c), b, RELATIONSHIP_MASTER));

    struct Case
    {
        QD_DUID device;
        QD_DUID relative;
        uint32_t ulRelationship;
    };
    const Case refused[] = {
        {a, a, RELATIONSHIP_PARENT},
        {a, a, RELATIONSHIP_MASTER},
        {a, b, RELATIONSHIP_PARENT},
        {a, c, RELATIONSHIP_MASTER},
        {b, c, RELATIONSHIP_PARENT},
        {c, a, 3},
        {c, a, 0},
        {c, QD_INVALID_DUID_VALUE, RELATIONSHIP_PARENT},
        {c, 12345, RELATIONSHIP_PARENT},
    };
    for (const Case& r : refused) {
        EXPECT_FALSE(DeviceSetRelationship(kKeyrow, At(r.device), r.relative, r.ulRelationship))
            << std::hex << r.device << " -> " << r.relative << " code " << r.ulRelationship;
    }
    EXPECT_EQ(At(a)->ParentDevice, QD_INVALID_DUID_VALUE);
    EXPECT_EQ(At(a)->MasterDevice, QD_INVALID_DUID_VALUE);
    EXPECT_EQ(At(b)->ParentDevice, a);
    EXPECT_EQ(At(c)->ParentDevice, QD_INVALID_DUID_VALUE);
    EXPECT_TRUE(DeviceSetRelationship(kKeyrow, At(c), a, RELATIONSHIP_PARENT)) << "a diamond is no cycle";
}

TEST_F(RelationTest, ChildOfTypeIsTheFirstInListOrderUnderALock)
{
    const QD_DUID receiver = Create(QD_DEVICETYPE_RECEIVER, kKeyrow);
    const QD_DUID keyboard = Create(QD_DEVICETYPE_KEYBOARD, kKeyrow);
    const QD_DUID mouse1 = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    const QD_DUID mouse2 = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    for (QD_DUID child : {keyboard, mouse1, mouse2})
        ASSERT_TRUE(DeviceSetRelationship(kKeyrow, At(child), receiver, RELATIONSHIP_PARENT));

    tDevice* pChild = GetAndLockChildOfType(At(receiver), QD_DEVICETYPE_MOUSE);
    ASSERT_NE(pChild, nullptr);
    EXPECT_EQ(pChild->DUID, mouse1);
    EXPECT_EQ(pChild->RemoveLock[QD_DEVICE_LOCK].lLock, 1);
    ReleaseRemoveLock(QD_DEVICE_LOCK, kChildOfTypeLockId, pChild);
    EXPECT_EQ(GetAndLockChildOfType(At(mouse2), QD_DEVICETYPE_MOUSE), At(mouse2)) << "itself, no lock";
    EXPECT_EQ(At(mouse2)->RemoveLock[QD_DEVICE_LOCK].lLock, 0);
    EXPECT_EQ(GetAndLockChildOfType(At(receiver), QD_DEVICETYPE_DISPLAY), nullptr);
}

} // namespace
