// A client that stops reading its notification pipe, and recovers: it loses
// events while it does not read, but every record it reads is whole, and
// the events raised once it reads again all reach it, in order. The other
// clients lose none of theirs.
#include "EventFixture.h"

#include <algorithm>

namespace {

using namespace events;

constexpr uint32_t kPress = 0x10000;
// A notification record without extra bytes is 152 bytes and the pipe holds
// 4096: these many fill it several times over while the client is frozen.
constexpr uint32_t kWhileFrozen = 60;
constexpr uint32_t kBefore = 5;
constexpr uint32_t kAfter = 5;
// Events raised after the thaw until the client shows one of them.
constexpr uint32_t kMaxProbes = 20;
constexpr DWORD kProbeWaitMs = 2000;

class StalledReader : public SystemTest
{
  protected:
    StalledReader() : m_Slot("HidMouse")
    {
        if (m_Slot.IsReady())
            m_Slot.Declare(sys::ScriptedMouse(0x6801, "STALL-0001", {}), true);
    }

    // A client registered for presses of any button on the mouse.
    sys::ClientProcess& Listener(const sys::InstallFolder& folder)
    {
        sys::ClientProcess& client = StartClient(folder, {}, true);
        client.Send(sys::Command("find", QD_DEVICETYPE_MOUSE));
        EXPECT_EQ(NextAnswer(client, "find", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
        client.Send(Reg("cb", QD_EVENT_MOUSE_BUTTON, kPress));
        EXPECT_EQ(NextAnswer(client, "reg").Status(), QD_SUCCESS);
        return client;
    }

    // Raises the press of button n: its data numbers the event.
    uint32_t Raise(uint32_t n)
    {
        const uint32_t ulData = kPress | n;
        EXPECT_EQ(m_Slot.Run(testplugin::COMMAND_RAISE_EVENT, 0, QD_EVENT_MOUSE_BUTTON, ulData), QD_SUCCESS);
        m_Raised.push_back(ulData);
        return ulData;
    }

    sys::ScriptedSlot m_Slot;
    std::vector<uint64_t> m_Raised;
};

// The client's events up to and including the one with this data.
std::vector<uint64_t> EventsUntil(sys::ClientProcess& client, uint64_t ulLast)
{
    std::vector<uint64_t> seen;
    for (;;) {
        std::optional<Delivered> event = NextEvent(client);
        if (!event)
            return seen;
        EXPECT_EQ(event->EventType, QD_EVENT_MOUSE_BUTTON);
        seen.push_back(event->Param);
        if (event->Param == ulLast)
            return seen;
    }
}

TEST_F(StalledReader, AClientThatStallsAndRecoversGetsWholeLaterEventsAndTheOthersLoseNone)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& stalled = Listener(folder);
    sys::ClientProcess& first = Listener(folder);
    sys::ClientProcess& second = Listener(folder);

    uint32_t n = 1;
    for (uint32_t i = 0; i < kBefore; ++i)
        Raise(n++);
    EXPECT_EQ(EventsUntil(stalled, m_Raised.back()), m_Raised) << "before it stalls, the client gets all";
    ASSERT_TRUE(sys::SuspendProcess(stalled.ProcessId()));
    for (uint32_t i = 0; i < kWhileFrozen; ++i)
        Raise(n++);
    ASSERT_TRUE(sys::ResumeProcess(stalled.ProcessId()));

    // The client reads again: what it gets from now on, until an event
    // raised after the thaw shows that it has caught up.
    std::vector<uint64_t> seen;
    bool bCaughtUp = false;
    for (uint32_t i = 0; i < kMaxProbes && !bCaughtUp; ++i) {
        const uint32_t ulProbe = Raise(n++);
        while (std::optional<sys::Answer> answer = stalled.WaitAnswer("event", kProbeWaitMs)) {
            seen.push_back(ToDelivered(*answer).Param);
            if (seen.back() == ulProbe) {
                bCaughtUp = true;
                break;
            }
        }
    }
    ASSERT_TRUE(bCaughtUp) << "the client did not catch up within " << kMaxProbes << " events";
    std::vector<uint64_t> after;
    for (uint32_t i = 0; i < kAfter; ++i)
        after.push_back(Raise(n++));

    for (sys::ClientProcess* pClient : {&first, &second})
        EXPECT_EQ(EventsUntil(*pClient, m_Raised.back()), m_Raised)
            << "a reading client lost or reordered events";

    // The client that stalled: whole records of raised events, in raising
    // order, and every event raised once it had caught up.
    const std::vector<uint64_t> rest = EventsUntil(stalled, m_Raised.back());
    seen.insert(seen.end(), rest.begin(), rest.end());
    ASSERT_GE(seen.size(), kAfter);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "out of order";
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "an event came twice";
    for (uint64_t ulData : seen)
        EXPECT_NE(std::find(m_Raised.begin(), m_Raised.end(), ulData), m_Raised.end())
            << "a record that was never raised: 0x" << std::hex << ulData;
    EXPECT_TRUE(std::equal(after.begin(), after.end(), seen.end() - kAfter))
        << "the events raised after the client recovered did not all arrive";
    EXPECT_LT(seen.size() + kBefore, m_Raised.size())
        << "the frozen client lost nothing: the pipe never filled";
}

} // namespace
