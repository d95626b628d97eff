// Arrivals and removals while the console session is away and when it comes
// back: held back, replayed removals first, and never stalled or overtaken
// by a console transition in progress.
#include "test_devicemgr_fixture.h"

#include <atomic>
#include <thread>

#include "../foundation/test_handle_checks.h"

namespace {

using namespace devmgrtest;

// The global device's CompareEvent, which a test can make stop on the next
// event it judges, as a client that is slow to take its events stops the
// thread that delivers to it.
struct SlowClient
{
    std::atomic<bool> bArmed{false};
    HANDLE hStopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE hGoOn = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~SlowClient()
    {
        SetEvent(hGoOn);
        CloseHandle(hStopped);
        CloseHandle(hGoOn);
    }
};
SlowClient* g_pSlow = nullptr;

COMPARE_RESULT SlowCompare(tDevice* pDevice, SWEvent* pSWEvent, uint64_t ulData, void* pFilter)
{
    if (g_pSlow != nullptr && g_pSlow->bArmed.exchange(false)) {
        SetEvent(g_pSlow->hStopped);
        WaitForSingleObject(g_pSlow->hGoOn, kDeadlineMs);
    }
    return DeviceMgrCompareEvent(pDevice, pSWEvent, ulData, pFilter);
}

class DeviceMgrConsole : public DeviceMgrFixture
{
  protected:
    void SetUp() override
    {
        DeviceMgrFixture::SetUp();
        m_client = AddClient();
        Watch(QD_EVENT_DEVICE_ARRIVAL, m_client);
        Watch(QD_EVENT_DEVICE_REMOVAL, m_client);
    }
    std::vector<QD_DUID> HeldArrivals() const { return Held(m_pMain->SuspendedArrivals); }
    std::vector<QD_DUID> HeldRemovals() const { return Held(m_pMain->SuspendedRemovals); }
    static std::vector<QD_DUID> Held(const QD_DUID (&aList)[SUSPENDED_EVENT_SLOTS])
    {
        std::vector<QD_DUID> held;
        for (QD_DUID duid : aList) {
            if (duid != 0)
                held.push_back(duid);
        }
        return held;
    }

    QD_POSITION m_client = 0;
};

TEST_F(DeviceMgrConsole, ChangesWhileDisconnectedAreHeldBackAndReplayedRemovalsFirst)
{
    const QD_DUID first = Plug(kMouseModel);
    const QD_DUID second = Plug(kKeyboardModel);
    Take();
    enum Change
    {
        In,
        Out
    };
    struct Case
    {
        const char* pszName;
        std::vector<std::pair<Change, QD_DUID>> changes;
        std::vector<QD_DUID> arrivals;
        std::vector<QD_DUID> removals;
        std::vector<Delivery> replay;
    };
    const Case cases[] = {
        {"in, out: they cancel", {{In, first}, {Out, first}}, {}, {}, {}},
        {"in twice: once", {{In, first}, {In, first}}, {first}, {}, {Arrival(m_client, first)}},
        {"out, in: both, the removal first",
         {{Out, first}, {In, first}},
         {first},
         {first},
         {Removal(m_client, first), Arrival(m_client, first)}},
        {"out, in, out: one removal",
         {{Out, first}, {In, first}, {Out, first}},
         {},
         {first},
         {Removal(m_client, first)}},
        {"in order of the changes",
         {{In, second}, {In, first}, {Out, first}, {In, first}},
         {second, first},
         {},
         {Arrival(m_client, second), Arrival(m_client, first)}},
    };
    for (const Case& c : cases) {
        DeviceMgrOnConsoleDisconnect();
        for (const auto& [change, duid] : c.changes)
            DeviceMgrDispatchDeviceEvent(duid, change == In);
        EXPECT_TRUE(Take().empty()) << c.pszName;
        EXPECT_EQ(HeldArrivals(), c.arrivals) << c.pszName;
        EXPECT_EQ(HeldRemovals(), c.removals) << c.pszName;
        DeviceMgrOnConsoleConnect();
        EXPECT_EQ(Take(), c.replay) << c.pszName;
        EXPECT_TRUE(HeldArrivals().empty() && HeldRemovals().empty()) << c.pszName;
        EXPECT_EQ(m_pMain->dwSessionState & SESSION_DISCONNECTED, 0u);
    }

    // A device that comes and goes while the console is away is never heard
    // of; a second disconnect keeps what the first one held back.
    DeviceMgrOnConsoleDisconnect();
    Unplug(Plug(kOtherMouseModel));
    Unplug(second);
    DeviceMgrOnConsoleDisconnect();
    Unplug(first);
    DeviceMgrOnConsoleConnect();
    EXPECT_EQ(Take(), (std::vector<Delivery>{Removal(m_client, second), Removal(m_client, first)}));
}

// A console transition holds the session mutex while it runs; the devices
// that come and go meanwhile are announced without waiting for it.
TEST_F(DeviceMgrConsole, HotPlugDuringAConsoleTransitionIsNotStalled)
{
    MutexHolder transition(m_pMain->hGlobalSessionMutex);
    ASSERT_TRUE(transition.IsHeld());
    const QD_DUID mouse = Plug(kMouseModel);
    Unplug(mouse);
    EXPECT_EQ(Take(), (std::vector<Delivery>{Arrival(m_client, mouse), Removal(m_client, mouse)}));
}

// While the console connect replays the held-back changes to a slow client,
// a device that comes is announced after them, by the same sender, and its
// own thread goes on at once.
TEST_F(DeviceMgrConsole, AChangeDuringTheReplayComesAfterIt)
{
    const QD_DUID gone = Plug(kMouseModel);
    Take();
    DeviceMgrOnConsoleDisconnect();
    Unplug(gone);
    const QD_DUID arrived = Plug(kKeyboardModel);

    SlowClient slow;
    g_pSlow = &slow;
    m_gbl.DeviceTypeApi[QD_DEVICETYPE_GLOBAL].CompareEvent = SlowCompare;
    slow.bArmed = true;
    std::thread connect([] { DeviceMgrOnConsoleConnect(); });
    ASSERT_EQ(WaitForSingleObject(slow.hStopped, kDeadlineMs), WAIT_OBJECT_0);
    const QD_DUID later = Plug(kMouseModel); // returns while the replay is held up
    EXPECT_TRUE(Take().empty());
    SetEvent(slow.hGoOn);
    connect.join();
    m_gbl.DeviceTypeApi[QD_DEVICETYPE_GLOBAL].CompareEvent = DeviceMgrCompareEvent;
    g_pSlow = nullptr;
    EXPECT_EQ(Take(), (std::vector<Delivery>{Removal(m_client, gone), Arrival(m_client, arrived),
                                             Arrival(m_client, later)}));
}

} // namespace
