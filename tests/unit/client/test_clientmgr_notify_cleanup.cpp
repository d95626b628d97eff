// What the main process undoes for a client that leaves: its registrations
// are muted or unregistered, on one device or on all, and the mouse
// resolution it changed goes back to the default; other clients keep theirs.
#include "../mainproc/test_dispatch_fixture.h"

#include "ClientMgrNotify.h"

using namespace dispatchtest;

namespace {

constexpr uint32_t kPost = QD_EVENT_FLAG_POST_MESSAGE;

class ClientCleanup : public DispatchFixture
{
  protected:
    void SetUp() override
    {
        DispatchFixture::SetUp();
        // The main process's own client side, through which the clean-up
        // unregisters; the requests reach the global device.
        m_ownShare.bClientInitialized = TRUE;
        m_ownShare.hNotificationThread = GetCurrentThread();
        tDevice* pGlobal = Device(QD_DEVICETYPE_GLOBAL, {eventtest::kFirstSlot}, {});
        m_pShare->GlobalDUID = pGlobal->DUID;
        m_pA = &AddClient();
        m_pB = &AddClient();
        m_pFirst = Mouse();
        m_pSecond = Mouse();
        m_hA1 = RegisterFor(m_pFirst, *m_pA, kPost, 11);
        m_hA2 = RegisterFor(m_pSecond, *m_pA, kPost, 12);
        m_hB1 = RegisterFor(m_pFirst, *m_pB, kPost, 21);
    }
    void TearDown() override
    {
        m_ownShare.hNotificationThread = nullptr;
        DispatchFixture::TearDown();
    }

    std::vector<LPARAM> DeliveredOn(tDevice* pDevice)
    {
        Dispatch(pDevice);
        return Ids(TakePosted());
    }

    TestClient* m_pA = nullptr;
    TestClient* m_pB = nullptr;
    tDevice* m_pFirst = nullptr;
    tDevice* m_pSecond = nullptr;
    QD_HANDLE m_hA1 = QD_INVALID_HANDLE_VALUE;
    QD_HANDLE m_hA2 = QD_INVALID_HANDLE_VALUE;
    QD_HANDLE m_hB1 = QD_INVALID_HANDLE_VALUE;
};

TEST_F(ClientCleanup, MutingKeepsTheRegistrationsButDeliversNothingToThem)
{
    ClientUnregisterAllEvents(m_pA->Record(), FALSE, m_pFirst->DUID);
    EXPECT_EQ(DeliveredOn(m_pFirst), (std::vector<LPARAM>{21}));
    EXPECT_EQ(DeliveredOn(m_pSecond), (std::vector<LPARAM>{12}));

    ClientUnregisterAllEvents(m_pA->Record(), FALSE, QD_GLOBAL_DUID);
    EXPECT_TRUE(DeliveredOn(m_pSecond).empty());
    EXPECT_EQ(Registrations(ButtonEvent(m_pFirst)).size(), 2u);
    EXPECT_EQ(Registrations(ButtonEvent(m_pSecond)).size(), 1u);
}

TEST_F(ClientCleanup, CleanupUnregistersTheClientsRegistrationsOnly)
{
    ClientUnregisterAllEvents(m_pA->Record(), TRUE, m_pSecond->DUID);
    EXPECT_EQ(Unregister(m_hA2), QD_INVALID_HANDLE) << "already unregistered";
    EXPECT_EQ(DeliveredOn(m_pFirst), (std::vector<LPARAM>{11, 21}));

    ClientUnregisterAllEvents(m_pA->Record(), TRUE, QD_GLOBAL_DUID);
    EXPECT_EQ(Unregister(m_hA1), QD_INVALID_HANDLE);
    EXPECT_EQ(DeliveredOn(m_pFirst), (std::vector<LPARAM>{21}));
    EXPECT_TRUE(DeliveredOn(m_pSecond).empty());
    EXPECT_EQ(Unregister(m_hB1), QD_SUCCESS) << "the other client's registration stayed";
}

TEST_F(ClientCleanup, TheResolutionAClientChangedGoesBackToTheDefault)
{
    // Mice of one plug-in that serve the resolution request; the marks name
    // who changed it.
    constexpr QD_DEVICE_MODEL kModel = 0x01000031;
    constexpr uint32_t kSlot = UMD_KEYROW;
    SetModels({{kModel, "Restored mouse", nullptr, "KYR"}});
    auto mouse = [&](uint32_t ulAncestor, QD_POSITION mark, bool bStart) {
        const QD_DUID duid = Create(QD_DEVICETYPE_MOUSE, kSlot, ulAncestor, 1);
        SetModel(duid, kSlot, kModel);
        if (bStart)
            Start(duid, kSlot, {QD_SET_MOUSE_RESOLUTION});
        At(duid)->ClientChangedDeviceSetting[0] = mark;
        return duid;
    };
    const QD_DUID changedByA = mouse(0x901, m_pA->Pos(), true);
    const QD_DUID alsoByA = mouse(0x902, m_pA->Pos(), true);
    const QD_DUID changedByB = mouse(0x903, m_pB->Pos(), true);
    const QD_DUID stopped = mouse(0x904, m_pA->Pos(), false);
    std::vector<QD_DUID> restored;
    FakeUmds::Get().SetBehaviour(
        kSlot, [&](tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t*, UMD_PHASE) {
            const auto* pResolution = static_cast<const QD_MOUSE_RESOLUTION_PARAM*>(pParam);
            EXPECT_EQ(Function, static_cast<QD_FUNCTION>(QD_SET_MOUSE_RESOLUTION));
            EXPECT_EQ(pResolution->ulSize, sizeof(QD_MOUSE_RESOLUTION_PARAM));
            EXPECT_EQ(pResolution->ulResolution, 0u);
            restored.push_back(pDevice->DUID);
            return QD_SUCCESS;
        });

    ClientRestoreOriginalDeviceSettings(m_pA->Record(), alsoByA);
    EXPECT_EQ(restored, (std::vector<QD_DUID>{alsoByA}));
    ClientRestoreOriginalDeviceSettings(m_pA->Record(), QD_GLOBAL_DUID);
    EXPECT_EQ(restored, (std::vector<QD_DUID>{alsoByA, changedByA}));
    EXPECT_EQ(At(changedByA)->ClientChangedDeviceSetting[0], QD_INVALID_POS);
    EXPECT_EQ(At(alsoByA)->ClientChangedDeviceSetting[0], QD_INVALID_POS);
    EXPECT_EQ(At(changedByB)->ClientChangedDeviceSetting[0], m_pB->Pos());
    EXPECT_EQ(At(stopped)->ClientChangedDeviceSetting[0], m_pA->Pos());
}

} // namespace
