// A device that goes takes every registration and hardware event of its own
// with it, and none of another device; a hardware event in use is never
// freed under its holder.
#include "test_event_fixture.h"

#include <atomic>
#include <thread>

#include "../foundation/test_wait.h"

namespace {

using eventtest::EventFixture;
using eventtest::FakeProviders;
using eventtest::kFirstSlot;
using eventtest::kSecondSlot;
using eventtest::Told;

constexpr QD_EVENT_TYPE kButton = QD_EVENT_MOUSE_BUTTON;
constexpr QD_EVENT_TYPE kWheel = QD_EVENT_MOUSE_WHEEL;

using testwait::WaitUntil;

class RemoveAll : public EventFixture, public ::testing::WithParamInterface<uint32_t>
{
  protected:
    void SetUp() override
    {
        EventFixture::SetUp();
        m_pMouse = Device(QD_DEVICETYPE_MOUSE, {kFirstSlot, kSecondSlot}, {kButton, kWheel});
        m_pOther = Device(QD_DEVICETYPE_MOUSE, {kFirstSlot}, {kButton});
    }
    tDevice* m_pMouse = nullptr;
    tDevice* m_pOther = nullptr;
};

TEST_P(RemoveAll, TakesTheDevicesOwnAndTellsTheProvidersWhenAsked)
{
    const uint32_t dwFlags = GetParam();
    const QD_HANDLE hButton = Register(m_pMouse, Record(m_pMouse, kButton, 1));
    Register(m_pMouse, Record(m_pMouse, kButton, 2));
    const QD_HANDLE hWheel = Register(m_pMouse, Record(m_pMouse, kWheel));
    const QD_HANDLE hKept = Register(m_pOther, Record(m_pOther, kButton));
    const QD_HANDLE hHardware = HardwareEvents(m_pMouse)[0]->EventHandle;
    // A plug-in's block hangs on the hardware event; it goes with it.
    HardwareEvents(m_pMouse)[0]->pUMDdata[kFirstSlot] = HeapAlloc(GetProcessHeap(), 0, 64);
    FakeProviders::Get().ClearCalls();

    EXPECT_EQ(UnregisterAllEvents(m_pMouse, dwFlags), QD_SUCCESS);
    EXPECT_TRUE(HardwareEvents(m_pMouse).empty());
    EXPECT_EQ(GetAndLockHardwareEventFromHandle(hHardware), nullptr);
    EXPECT_EQ(Unregister(hButton), QD_INVALID_HANDLE);
    EXPECT_EQ(Unregister(hWheel), QD_INVALID_HANDLE);
    EXPECT_EQ(UsedSoftwareSlots(), 1u);

    // Two hardware events, two providers each; nobody else is told anything.
    const bool bTell = (dwFlags & DEVREMOVE_UNREGISTER) != 0;
    EXPECT_EQ(FakeProviders::Get().Count(Told::Unregister, kFirstSlot), bTell ? 2u : 0u);
    EXPECT_EQ(FakeProviders::Get().Count(Told::Unregister, kSecondSlot), bTell ? 2u : 0u);
    EXPECT_EQ(FakeProviders::Get().Count(Told::Register, kFirstSlot), 0u);

    EXPECT_EQ(Unregister(hKept), QD_SUCCESS) << "another device's registration stays";
}

INSTANTIATE_TEST_SUITE_P(EventRegistry, RemoveAll,
                         ::testing::Values(0u, DEVREMOVE_UNREGISTER | DEVREMOVE_NO_CLEANUP));

TEST_F(RemoveAll, AHeldHardwareEventLeavesTheTableAtOnceButStaysUntilReleased)
{
    Register(m_pMouse, Record(m_pMouse, kButton));
    const QD_HANDLE hHardware = HardwareEvents(m_pMouse)[0]->EventHandle;
    HWEvent* pHeld = GetAndLockHardwareEventFromHandle(hHardware);
    ASSERT_NE(pHeld, nullptr);

    std::atomic<bool> bDone{false};
    std::thread remover([&] {
        UnregisterAllEvents(m_pMouse, DEVREMOVE_UNREGISTER);
        bDone = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return InterlockedCompareExchange(&pHeld->Lock.lRemovePending, 0, 0) > 0; }));
    // Out of reach for every look-up, still whole for its holder.
    EXPECT_EQ(GetAndLockHardwareEventFromHandle(hHardware), nullptr);
    EXPECT_TRUE(HardwareEvents(m_pMouse).empty());
    EXPECT_EQ(pHeld->EventType, kButton);
    EXPECT_EQ(pHeld->EventHandle, hHardware);
    ReleaseRemoveLock(&pHeld->Lock);

    EXPECT_TRUE(WaitUntil([&] { return bDone.load(); }));
    remover.join();
    EXPECT_EQ(FakeProviders::Get().Count(Told::Unregister, kFirstSlot), 1u);
}

TEST_F(RemoveAll, LookupsRacingRemovalsFindTheRecordWholeOrNothing)
{
    constexpr int kRounds = 200;
    std::atomic<QD_HANDLE> hCurrent{QD_INVALID_HANDLE_VALUE};
    std::atomic<bool> bStop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> found{0};
    auto lookUp = [&] {
        while (!bStop) {
            const QD_HANDLE hEvent = hCurrent.load();
            HWEvent* pEvent = GetAndLockHardwareEventFromHandle(hEvent);
            if (pEvent == nullptr)
                continue;
            ++found;
            if (pEvent->EventHandle != hEvent || pEvent->EventType != kButton)
                ++wrong;
            ReleaseRemoveLock(&pEvent->Lock);
        }
    };
    std::thread first(lookUp);
    std::thread second(lookUp);
    for (int i = 0; i < kRounds; ++i) {
        Register(m_pMouse, Record(m_pMouse, kButton));
        hCurrent = HardwareEvents(m_pMouse)[0]->EventHandle;
        UnregisterAllEvents(m_pMouse, 0);
    }
    bStop = true;
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(found.load(), 0) << "the look-ups did meet live records";
}

} // namespace
