// A client that stops reading its notification pipe, and recovers: it loses
// events while it does not read, but every record it reads is whole, and
// the events raised once it reads again all reach it, in order. The other
// clients lose none of theirs. The records carry extra bytes of varying
// sizes, so that they do not line up with the reader's reads, and some are
// larger than the pipe holds.
#include "EventFixture.h"

#include <algorithm>
#include <map>

namespace {

using namespace events;

constexpr uint32_t kPress = 0x10000;
// The pipe holds 4096 bytes: these many records fill it several times over
// while the client is frozen.
constexpr uint32_t kWhileFrozen = 40;
constexpr uint32_t kBefore = 5;
constexpr uint32_t kAfter = 5;
// Events raised after the thaw until the client shows one of them.
constexpr uint32_t kMaxProbes = 20;
constexpr DWORD kProbeWaitMs = 2000;

// The extra bytes of event n: mostly 0 to 700, never in step with a record's
// header; every seventh event more than the pipe holds.
constexpr uint32_t ExtraBytes(uint32_t n)
{
    return n % 7u == 0 ? testplugin::kMaxExtraBytes : (n * 53u) % 701u;
}

struct Seen
{
    uint64_t Data;
    uint64_t Extra;
    bool bPattern;
};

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

    // Raises the press of button n with its extra bytes: its data numbers the event.
    uint32_t Raise(uint32_t n)
    {
        const uint32_t ulData = kPress | n;
        const uint64_t Param = (static_cast<uint64_t>(ExtraBytes(n)) << 32) | ulData;
        EXPECT_EQ(m_Slot.Run(testplugin::COMMAND_RAISE_EVENT_EXTRA, 0, QD_EVENT_MOUSE_BUTTON, Param),
                  QD_SUCCESS);
        m_Raised.push_back(ulData);
        return ulData;
    }

    // Checks that every event is one raised, whole: its extra bytes in number
    // and content.
    void ExpectWhole(const std::vector<Seen>& seen, const char* pszWho)
    {
        for (const Seen& event : seen) {
            EXPECT_NE(std::find(m_Raised.begin(), m_Raised.end(), event.Data), m_Raised.end())
                << pszWho << ": a record that was never raised: 0x" << std::hex << event.Data;
            EXPECT_EQ(event.Extra, ExtraBytes(static_cast<uint32_t>(event.Data & 0xFFFF)))
                << pszWho << ": extra bytes of event 0x" << std::hex << event.Data;
            EXPECT_TRUE(event.bPattern) << pszWho << ": extra bytes of event 0x" << std::hex << event.Data;
        }
    }

    sys::ScriptedSlot m_Slot;
    std::vector<uint64_t> m_Raised;
};

Seen ToSeen(const sys::Answer& answer)
{
    return Seen{answer.Number("param"), answer.Number("extra"), answer.Text("pattern") == "1"};
}

std::vector<uint64_t> DataOf(const std::vector<Seen>& seen)
{
    std::vector<uint64_t> data;
    data.reserve(seen.size());
    for (const Seen& event : seen)
        data.push_back(event.Data);
    return data;
}

// The client's events up to and including the one with this data.
std::vector<Seen> EventsUntil(sys::ClientProcess& client, uint64_t ulLast)
{
    std::vector<Seen> seen;
    for (;;) {
        std::optional<sys::Answer> answer = client.WaitAnswer("event");
        EXPECT_TRUE(answer) << "no event (" << client.State() << "); the client printed:\n"
                            << client.Output();
        if (!answer)
            return seen;
        seen.push_back(ToSeen(*answer));
        if (seen.back().Data == ulLast)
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
    EXPECT_EQ(DataOf(EventsUntil(stalled, m_Raised.back())), m_Raised) << "before it stalls, it gets all";
    ASSERT_TRUE(sys::SuspendProcess(stalled.ProcessId()));
    for (uint32_t i = 0; i < kWhileFrozen; ++i)
        Raise(n++);
    ASSERT_TRUE(sys::ResumeProcess(stalled.ProcessId()));

    // The client reads again: what it gets from now on, until an event
    // raised after the thaw shows that it has caught up.
    std::vector<Seen> seen;
    bool bCaughtUp = false;
    for (uint32_t i = 0; i < kMaxProbes && !bCaughtUp; ++i) {
        const uint32_t ulProbe = Raise(n++);
        while (std::optional<sys::Answer> answer = stalled.WaitAnswer("event", kProbeWaitMs)) {
            seen.push_back(ToSeen(*answer));
            if (seen.back().Data == ulProbe) {
                bCaughtUp = true;
                break;
            }
        }
    }
    ASSERT_TRUE(bCaughtUp) << "the client did not catch up within " << kMaxProbes << " events";
    std::vector<uint64_t> after;
    for (uint32_t i = 0; i < kAfter; ++i)
        after.push_back(Raise(n++));

    for (sys::ClientProcess* pClient : {&first, &second}) {
        const std::vector<Seen> all = EventsUntil(*pClient, m_Raised.back());
        EXPECT_EQ(DataOf(all), m_Raised) << "a reading client lost or reordered events";
        ExpectWhole(all, "a reading client");
    }

    // The client that stalled: whole records of raised events, in raising
    // order, and every event raised once it had caught up.
    const std::vector<Seen> rest = EventsUntil(stalled, m_Raised.back());
    seen.insert(seen.end(), rest.begin(), rest.end());
    ExpectWhole(seen, "the client that stalled");
    const std::vector<uint64_t> data = DataOf(seen);
    ASSERT_GE(data.size(), kAfter);
    EXPECT_TRUE(std::is_sorted(data.begin(), data.end())) << "out of order";
    EXPECT_EQ(std::adjacent_find(data.begin(), data.end()), data.end()) << "an event came twice";
    EXPECT_TRUE(std::equal(after.begin(), after.end(), data.end() - kAfter))
        << "the events raised after the client recovered did not all arrive";
    EXPECT_LT(data.size() + kBefore, m_Raised.size())
        << "the frozen client lost nothing: the pipe never filled";
}

} // namespace
