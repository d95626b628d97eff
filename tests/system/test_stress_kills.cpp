// Clients killed at random moments - while they load the library, while a
// request of theirs is in the host, while they run a callback - one after
// another, while a device comes and goes and events flow. The host and a
// long-lived client keep working, and in the end nothing of the killed
// clients is left: no client record, no registration, no changed resolution.
#include "EventFixture.h"

#include <memory>
#include <random>

namespace {

using StressKills = SystemTest;
using events::Reg;

constexpr int kKills = 100;
constexpr uint32_t kLanes = 3;        // clients dying at the same time
constexpr DWORD kKeeperPauseMs = 100; // between two requests of the long-lived client
constexpr QD_FUNCTION kStalledFunction = QD_SET_MOUSE_REPORT_RATE;
constexpr DWORD kLoadingKillMs = 150;  // a loading client dies within this
constexpr DWORD kRequestKillMs = 40;   // a client busy with requests dies within this
constexpr DWORD kCallbackKillMs = 60;  // a client in a callback dies within this
constexpr DWORD kCallbackDelayMs = 40; // each callback of a doomed client lasts this
constexpr DWORD kWorldPauseMs = 5;     // between two changes of the world
constexpr int kEventsPerPlug = 8;      // events between two plug changes of the keyboard

// The moments of a kill; the lanes other than the first draw from all but
// the first one.
enum tMoment
{
    MOMENT_STALLED_REQUEST,
    MOMENT_LOADING,
    MOMENT_REQUESTS,
    MOMENT_CALLBACK,
    MOMENT_COUNT
};

const std::string kFindMouse = sys::Command("find", QD_DEVICETYPE_MOUSE);
const std::string kRegister = Reg("cb", QD_EVENT_READ_COMPLETE, events::kAllBits);

// Raises numbered events on the mouse and plugs the keyboard in and out, on
// a thread of its own, until stopped. The events are numbered from 1.
class World
{
  public:
    World(sys::ScriptedSlot& slot, uint32_t ulMouse, uint32_t ulKeyboard)
        : m_Slot(slot), m_ulMouse(ulMouse), m_ulKeyboard(ulKeyboard), m_Thread([this] { Run(); })
    {
    }
    ~World() { Stop(); }

    // Stops; the number of the last event raised.
    uint64_t Stop()
    {
        m_bStop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        return m_ullRaised;
    }
    bool Failed() const { return m_bFailed; }
    uint64_t Plugs() const { return m_ulPlugs; }

  private:
    void Run()
    {
        bool bPresent = true;
        while (!m_bStop) {
            if (m_Slot.Run(testplugin::COMMAND_RAISE_EVENT, m_ulMouse, QD_EVENT_READ_COMPLETE,
                           m_ullRaised + 1)
                != QD_SUCCESS) {
                m_bFailed = true;
                return;
            }
            ++m_ullRaised;
            if (m_ullRaised % kEventsPerPlug == 0) {
                bPresent = !bPresent;
                m_Slot.Run(bPresent ? testplugin::COMMAND_ADD_DEVICE : testplugin::COMMAND_REMOVE_DEVICE,
                           m_ulKeyboard);
                ++m_ulPlugs;
            }
            Sleep(kWorldPauseMs);
        }
        if (!bPresent)
            m_Slot.Run(testplugin::COMMAND_ADD_DEVICE, m_ulKeyboard);
    }

    sys::ScriptedSlot& m_Slot;
    const uint32_t m_ulMouse;
    const uint32_t m_ulKeyboard;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFailed{false};
    uint64_t m_ullRaised = 0;
    uint64_t m_ulPlugs = 0;
    std::thread m_Thread;
};

// Starts a client and kills it at the moment given.
void KillAtMoment(tMoment moment, const sys::InstallFolder& folder, sys::ScriptedSlot& slot,
                  std::mt19937& random)
{
    const std::string setRes = sys::Command("set-res", 400 * (1 + random() % 8));
    std::unique_ptr<sys::ClientProcess> doomed;
    auto start = [&](const std::vector<std::string>& commands) {
        doomed = std::make_unique<sys::ClientProcess>(folder, commands);
        return doomed->IsStarted();
    };
    switch (moment) {
    case MOMENT_LOADING:
        ASSERT_TRUE(start({kFindMouse, setRes, kRegister, "sleep 60000"}));
        Sleep(random() % kLoadingKillMs);
        break;
    case MOMENT_STALLED_REQUEST:
        ASSERT_TRUE(start({kFindMouse, setRes, kRegister, sys::Command("set", kStalledFunction, 4)}));
        ASSERT_TRUE(slot.WaitStalled(1, sys::kStartDeadlineMs)) << doomed->Output();
        doomed->Kill();
        slot.ReleaseStalled();
        ASSERT_TRUE(
            sys::WaitUntil([&] { return InterlockedCompareExchange(&slot.Script().lStalled, 0, 0) == 0; },
                           sys::kAnswerDeadlineMs));
        slot.HoldStalled();
        return;
    case MOMENT_REQUESTS: {
        std::vector<std::string> commands = {kFindMouse, kRegister};
        for (int i = 0; i < 50; ++i) {
            commands.push_back(i % 2 == 0 ? setRes : "get-res");
            commands.push_back(sys::Command("write", 8 + 4 * (random() % 512)));
        }
        ASSERT_TRUE(start(commands));
        NextAnswer(*doomed, "reg", sys::kStartDeadlineMs);
        Sleep(random() % kRequestKillMs);
        break;
    }
    case MOMENT_CALLBACK:
        ASSERT_TRUE(start(
            {kFindMouse, setRes, sys::Command("cb-delay", kCallbackDelayMs), kRegister, "sleep 60000"}));
        NextAnswer(*doomed, "reg", sys::kStartDeadlineMs);
        // Its first event is printed when its first callback ends; the
        // events behind it keep it in callbacks.
        NextAnswer(*doomed, "event");
        Sleep(random() % kCallbackKillMs);
        break;
    case MOMENT_COUNT:
        break;
    }
    doomed->Kill();
}

TEST_F(StressKills, ClientsKilledAtRandomMomentsLeaveNothingBehind)
{
    std::mt19937 random(sys::TestSeed());
    sys::ScriptedSlot slot("HidMouse");
    ASSERT_TRUE(slot.IsReady());
    const uint32_t ulMouse =
        slot.Declare(sys::ScriptedMouse(0x6501, "KILL-MSE-1",
                                        {QD_GET_MOUSE_RESOLUTION, QD_SET_MOUSE_RESOLUTION, kStalledFunction,
                                         QD_DEVICE_WRITE}),
                     true);
    const uint32_t ulKeyboard = slot.Declare(events::ScriptedKeyboard(0x6502, "KILL-KBD-1"), true);
    slot.AddRule(kStalledFunction, testplugin::RULE_STALL);
    slot.AddRule(QD_DEVICE_WRITE, testplugin::RULE_ECHO);
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);

    sys::ClientProcess& keeper = StartClient(folder, {kFindMouse, kRegister}, true);
    const sys::Answer found = NextAnswer(keeper, "find", sys::kStartDeadlineMs);
    ASSERT_EQ(found.Status(), QD_SUCCESS);
    ASSERT_EQ(NextAnswer(keeper, "reg").Status(), QD_SUCCESS);
    const QD_DUID Mouse = found.Number("duid");

    World world(slot, ulMouse, ulKeyboard);
    std::atomic<int> aMoments[MOMENT_COUNT] = {};
    std::atomic<int> lKills{0};
    std::vector<std::thread> lanes;
    for (uint32_t ulLane = 0; ulLane < kLanes; ++ulLane) {
        lanes.emplace_back([&, ulLane, ulLaneSeed = static_cast<uint32_t>(random())] {
            std::mt19937 laneRandom(ulLaneSeed);
            // Only the first lane stalls requests: the plug-in holds them all.
            const uint32_t ulMoments = ulLane == 0 ? MOMENT_COUNT : MOMENT_COUNT - 1;
            for (int kill = lKills++; kill < kKills && !HasFatalFailure(); kill = lKills++) {
                const auto moment = static_cast<tMoment>(MOMENT_COUNT - 1 - laneRandom() % ulMoments);
                ++aMoments[moment];
                SCOPED_TRACE("kill " + std::to_string(kill) + ", moment " + std::to_string(moment));
                KillAtMoment(moment, folder, slot, laneRandom);
            }
        });
    }
    // The keeper is served while the clients die around it.
    while (lKills < kKills && !HasFatalFailure()) {
        keeper.Send("get-res");
        EXPECT_EQ(NextAnswer(keeper, "get-res").Status(), QD_SUCCESS) << "after " << lKills << " kills";
        Sleep(kKeeperPauseMs);
    }
    for (std::thread& lane : lanes)
        lane.join();
    const uint64_t ullRaised = world.Stop();
    ASSERT_FALSE(world.Failed()) << "the host stopped running the plug-in's commands";
    printf("kills: %d loading, %d in a stalled request, %d among requests, %d in a callback; %llu events, "
           "%llu plug changes\n",
           aMoments[MOMENT_LOADING].load(), aMoments[MOMENT_STALLED_REQUEST].load(),
           aMoments[MOMENT_REQUESTS].load(), aMoments[MOMENT_CALLBACK].load(),
           static_cast<unsigned long long>(ullRaised), static_cast<unsigned long long>(world.Plugs()));

    // The keeper got every event, in order, and is still served.
    ASSERT_EQ(slot.Run(testplugin::COMMAND_RAISE_EVENT, ulMouse, QD_EVENT_READ_COMPLETE, ullRaised + 1),
              QD_SUCCESS);
    for (uint64_t ullEvent = 1; ullEvent <= ullRaised + 1; ++ullEvent) {
        const std::optional<events::Delivered> event = events::NextEvent(keeper);
        ASSERT_TRUE(event.has_value());
        ASSERT_EQ(event->Param, ullEvent) << "the keeper's events come whole and in order";
    }
    keeper.Send("get-res");
    EXPECT_EQ(NextAnswer(keeper, "get-res").Status(), QD_SUCCESS);
    EXPECT_EQ(m_Hosts.Seen().size(), 1u) << "the host never ended";

    // Nothing of the killed clients is left.
    EXPECT_TRUE(sys::WaitUntil(
        [] {
            const std::vector<sys::ClientRecord> records = sys::ClientRecords();
            return records.size() == 2 && !records[0].bUnloading && !records[1].bUnloading;
        },
        sys::kLeaveDeadlineMs))
        << "the host's record and the keeper's are the only ones";
    EXPECT_TRUE(sys::WaitUntil([&] { return slot.Registrations(Mouse, QD_EVENT_READ_COMPLETE) == 1; },
                               sys::kAnswerDeadlineMs))
        << "only the keeper's registration is left";
    EXPECT_TRUE(sys::WaitUntil([&] { return sys::DeviceSettingsMark(Mouse) == QD_INVALID_POS; },
                               sys::kAnswerDeadlineMs))
        << "every changed resolution was undone";

    keeper.Send("exit 0");
    EXPECT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs)) << "the host leaves after the keeper";
}

} // namespace
