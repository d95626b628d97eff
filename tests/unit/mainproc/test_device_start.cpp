// Device start and removal: a device starts once the started plug-ins meet a
// minterm and shows unless hidden; every plug-in's removal stops and hides
// it, takes its dependants first, and the last one deletes the record.
#include "test_device_fixture.h"

#include <thread>

namespace {

constexpr uint32_t kKeyrow = UMD_KEYROW; // "KYR"
constexpr uint32_t kHidXp = UMD_HIDXP;   // "HXP"
constexpr uint32_t kAncestor = 0x815;

constexpr QD_DEVICE_MODEL kBothDrivers = 0x01000010;  // needs KYR and HXP
constexpr QD_DEVICE_MODEL kEitherDriver = 0x01000011; // KYR or HXP
constexpr QD_DEVICE_MODEL kHiddenMouse = 0x01000012;
constexpr QD_DEVICE_MODEL kReceiver = 0x03000001;
constexpr QD_DEVICE_MODEL kKeyboard = 0x02000001;

constexpr QD_FUNCTION kSpeed = QD_GET_MOUSE_SPEED;
constexpr QD_FUNCTION kRate = QD_GET_MOUSE_REPORT_RATE;

class DeviceStartTest : public DeviceFixture
{
  protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        SetModels({
            {kBothDrivers, "Twin mouse", nullptr, "KYR*HXP"},
            {kEitherDriver, "Any mouse", nullptr, "KYR HXP"},
            {kHiddenMouse, "Quiet mouse", "\\HIDE", "KYR"},
            {kReceiver, "Hub", nullptr, "KYR HXP"},
            {kKeyboard, "Board", nullptr, "KYR HXP"},
        });
    }

    // A device of a model, created (and joined) by the given slots.
    QD_DUID Device(QD_DEVICE_MODEL model, std::initializer_list<uint32_t> slots, uint32_t ulIndex = 1)
    {
        QD_DUID duid = QD_INVALID_DUID_VALUE;
        for (uint32_t slot : slots) {
            const QD_DUID joined = Create(model >> 24, slot, kAncestor + model, ulIndex);
            EXPECT_TRUE(duid == QD_INVALID_DUID_VALUE || duid == joined);
            duid = joined;
        }
        SetModel(duid, *slots.begin(), model);
        return duid;
    }
    bool Started(QD_DUID duid) { return At(duid)->bStarted != 0; }
    bool Visible(QD_DUID duid) { return At(duid)->bVisible != 0; }
};

TEST_F(DeviceStartTest, MintermOfTwoPluginsStartsTheDeviceOnTheSecond)
{
    const QD_DUID mouse = Device(kBothDrivers, {kKeyrow, kHidXp});
    Start(mouse, kKeyrow, {kSpeed});
    EXPECT_FALSE(Started(mouse));
    EXPECT_FALSE(Visible(mouse));
    EXPECT_EQ(g_TypeCounts.lStart, 0);

    Start(mouse, kHidXp, {kSpeed, kRate});
    EXPECT_TRUE(Started(mouse));
    EXPECT_TRUE(Visible(mouse));
    EXPECT_EQ(g_TypeCounts.lStart, 1);
    EXPECT_EQ(At(mouse)->ulFctCount, 3u);

    Start(mouse, kKeyrow, {kRate}); // a second start of one plug-in changes nothing
    EXPECT_EQ(At(mouse)->ulFctCount, 3u);
    EXPECT_EQ(g_TypeCounts.lStart, 1);
}

TEST_F(DeviceStartTest, HiddenStartStartsWithoutShowingALaterStartShows)
{
    const QD_DUID mouse = Device(kEitherDriver, {kKeyrow});
    Start(mouse, kKeyrow, {}, DEVSTART_HIDDEN);
    EXPECT_TRUE(Started(mouse));
    EXPECT_FALSE(Visible(mouse));
    Start(mouse, kKeyrow);
    EXPECT_TRUE(Visible(mouse));
    EXPECT_EQ(g_TypeCounts.lStart, 1);

    const QD_DUID quiet = Device(kHiddenMouse, {kKeyrow});
    Start(quiet, kKeyrow);
    EXPECT_TRUE(Started(quiet));
    EXPECT_FALSE(Visible(quiet)) << "the \\HIDE capability keeps it from clients";
}

TEST_F(DeviceStartTest, ChildOfAHiddenParentShowsWhenTheParentDoes)
{
    const QD_DUID receiver = Device(kReceiver, {kKeyrow});
    const QD_DUID mouse = Device(kEitherDriver, {kKeyrow});
    ASSERT_TRUE(DeviceSetRelationship(kKeyrow, At(mouse), receiver, RELATIONSHIP_PARENT));
    Start(receiver, kKeyrow, {}, DEVSTART_HIDDEN);
    Start(mouse, kKeyrow);
    EXPECT_TRUE(Started(mouse));
    EXPECT_FALSE(Visible(mouse));

    Start(receiver, kKeyrow);
    EXPECT_TRUE(Visible(receiver));
    EXPECT_TRUE(Visible(mouse)) << "the parent's start walks its children";
}

TEST_F(DeviceStartTest, OnePluginsRemovalStopsAndHidesARemainingOneRestarts)
{
    const QD_DUID mouse = Device(kEitherDriver, {kKeyrow, kHidXp});
    Start(mouse, kKeyrow, {kSpeed});
    Start(mouse, kHidXp, {kRate});
    ASSERT_TRUE(Visible(mouse));

    ASSERT_TRUE(Remove(mouse, kHidXp));
    ASSERT_TRUE(Exists(mouse));
    EXPECT_FALSE(Started(mouse));
    EXPECT_FALSE(Visible(mouse));
    EXPECT_EQ(g_TypeCounts.lStop, 1);
    EXPECT_EQ(At(mouse)->UMDcreated, UMD_BIT(kKeyrow));
    EXPECT_EQ(At(mouse)->pUMDinfo[kHidXp], nullptr);
    EXPECT_EQ(At(mouse)->ulFctCount, 1u);
    EXPECT_EQ(At(mouse)->Model, kEitherDriver) << "the model set by the remaining plug-in stays";
    EXPECT_EQ(FakeUmds::Get().Stops(), std::vector<uint32_t>{kHidXp});
    EXPECT_EQ(FakeUmds::Get().Cleanups(), std::vector<uint32_t>{kHidXp});

    Start(mouse, kKeyrow);
    EXPECT_TRUE(Started(mouse));
    EXPECT_TRUE(Visible(mouse));
    EXPECT_EQ(g_TypeCounts.lStart, 2);
}

TEST_F(DeviceStartTest, RemovalOfTheModelsPluginPutsTheGenericModelBack)
{
    const QD_DUID mouse = Device(kEitherDriver, {kHidXp, kKeyrow});
    ASSERT_TRUE(Remove(mouse, kHidXp, DEVREMOVE_NO_CLEANUP));
    EXPECT_EQ(At(mouse)->Model, 0x01000000u);
    EXPECT_EQ(At(mouse)->ModelSetByUMD, static_cast<uint32_t>(QD_DEVICE_LOCK));
    EXPECT_TRUE(FakeUmds::Get().Cleanups().empty()) << "DEVREMOVE_NO_CLEANUP";
}

// A receiver's removal takes its dependants first: those its plug-in holds
// are removed by it, the others only stopped and hidden; the last removal
// deletes the record and its relatives forget it.
TEST_F(DeviceStartTest, RemovingAReceiverRemovesItsDependantsFirst)
{
    const QD_DUID receiver = Device(kReceiver, {kKeyrow});
    const QD_DUID ownChild = Device(kEitherDriver, {kKeyrow}, 2);
    const QD_DUID foreignChild = Device(kKeyboard, {kHidXp}, 3);
    const QD_DUID follower = Device(kEitherDriver, {kKeyrow}, 4);
    ASSERT_TRUE(DeviceSetRelationship(kKeyrow, At(ownChild), receiver, RELATIONSHIP_PARENT));
    ASSERT_TRUE(DeviceSetRelationship(kHidXp, At(foreignChild), receiver, RELATIONSHIP_PARENT));
    ASSERT_TRUE(DeviceSetRelationship(kKeyrow, At(follower), foreignChild, RELATIONSHIP_MASTER));
    for (QD_DUID duid : {receiver, ownChild, follower})
        Start(duid, kKeyrow);
    Start(foreignChild, kHidXp);
    ASSERT_TRUE(Visible(foreignChild));

    ASSERT_TRUE(Remove(receiver, kKeyrow));
    EXPECT_FALSE(Exists(receiver));
    EXPECT_FALSE(Exists(ownChild));
    ASSERT_TRUE(Exists(foreignChild));
    EXPECT_FALSE(Started(foreignChild));
    EXPECT_FALSE(Visible(foreignChild));
    EXPECT_EQ(At(foreignChild)->ParentDevice, QD_INVALID_DUID_VALUE);
    EXPECT_FALSE(Visible(follower)) << "a master's dependants go with it";

    ASSERT_TRUE(Remove(foreignChild, kHidXp));
    EXPECT_FALSE(Exists(foreignChild));
    ASSERT_TRUE(Exists(follower)) << "held by another plug-in: only stopped";
    EXPECT_EQ(At(follower)->MasterDevice, QD_INVALID_DUID_VALUE);
}

TEST_F(DeviceStartTest, RemovalByAnOwnerThatHoldsNoPartOnlyStopsAndHides)
{
    const QD_DUID mouse = Device(kEitherDriver, {kKeyrow});
    for (uint32_t owner : {uint32_t{UMD_DEVICE_MGR}, uint32_t{QD_DEVICE_LOCK}}) {
        SCOPED_TRACE(owner);
        Start(mouse, kKeyrow);
        ASSERT_TRUE(Visible(mouse));
        EXPECT_TRUE(Remove(mouse, owner));
        EXPECT_FALSE(Started(mouse));
        EXPECT_FALSE(Visible(mouse));
        EXPECT_EQ(At(mouse)->UMDcreated, UMD_BIT(kKeyrow));
        EXPECT_EQ(At(mouse)->UMDremovePending, 0u);
        EXPECT_EQ(At(mouse)->RemoveLock[owner].lLock, 0) << "the caller's lock is released";
    }
}

// The removal of a plug-in's part waits for the other holders of its lock.
TEST_F(DeviceStartTest, RemovalWaitsForTheHoldersOfThePluginsLock)
{
    const QD_DUID mouse = Device(kEitherDriver, {kKeyrow});
    tDevice* pHeld = DeviceGetAndLock(kKeyrow, kLockTest, mouse);
    ASSERT_NE(pHeld, nullptr);
    BOOL bResult = FALSE;
    std::thread remover([&] { bResult = Remove(mouse, kKeyrow); });

    const ULONGLONG ullDeadline = GetTickCount64() + 5000;
    while (InterlockedCompareExchange(&pHeld->RemoveLock[kKeyrow].lRemovePending, 0, 0) == 0
           && GetTickCount64() < ullDeadline)
        Sleep(1);
    ASSERT_GT(pHeld->RemoveLock[kKeyrow].lRemovePending, 0) << "the removal has begun";
    EXPECT_EQ(pHeld->UMDcreated, UMD_BIT(kKeyrow)) << "and waits for this holder";
    EXPECT_NE(pHeld->pUMDinfo[kKeyrow], nullptr);
    ReleaseRemoveLock(kKeyrow, kLockTest, pHeld);
    remover.join();
    EXPECT_TRUE(bResult);
    EXPECT_FALSE(Exists(mouse));
}

} // namespace
