// Device-manager events reach real client processes: by callback, posted
// and sent message, to the client that registered, as the registration
// flags decide.
#include "EventFixture.h"

namespace {

using namespace events;

constexpr size_t kAddedMice = 4;

// A host whose plug-in adds a mouse on command: each arrival numbers an event.
class EventDelivery : public SystemTest
{
  protected:
    EventDelivery() : m_Slot("HidMouse")
    {
        if (!m_Slot.IsReady())
            return;
        for (uint32_t i = 0; i < kAddedMice; ++i)
            m_Slot.Declare(sys::ScriptedMouse(0x6401 + i, ("EVENT-000" + std::to_string(i)).c_str(), {}),
                           false);
    }

    // Adds mouse i; the data its arrival carries.
    uint64_t Arrive(uint32_t i)
    {
        EXPECT_EQ(m_Slot.Run(testplugin::COMMAND_ADD_DEVICE, i), QD_SUCCESS);
        return m_Slot.Script().Devices[i].DUID & 0xFFFFFFFF;
    }

    sys::ClientProcess& Registered(const sys::InstallFolder& folder, const std::vector<std::string>& commands)
    {
        sys::ClientProcess& client = StartClient(folder, {}, true);
        DWORD dwDeadline = sys::kStartDeadlineMs;
        for (const std::string& command : commands) {
            EXPECT_EQ(Ask(client, command, dwDeadline).Status(), QD_SUCCESS) << command;
            dwDeadline = sys::kAnswerDeadlineMs;
        }
        return client;
    }

    sys::ScriptedSlot m_Slot;
};

// The next arrival a client shows, skipping enumeration-complete events.
std::optional<Delivered> NextArrival(sys::ClientProcess& client)
{
    for (;;) {
        std::optional<Delivered> event = NextEvent(client);
        if (!event || event->EventType == QD_EVENT_DEVICE_ARRIVAL)
            return event;
    }
}

TEST_F(EventDelivery, ACallbackAPostedAndASentMessageEachCarryTheEvent)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client =
        Registered(folder, {Reg("cb", QD_EVENT_DEVICE_ARRIVAL, 0), Reg("post", QD_EVENT_DEVICE_ARRIVAL, 0),
                            Reg("send", QD_EVENT_DEVICE_ARRIVAL, 0)});
    const uint64_t ulMouse = Arrive(0);

    std::set<std::string> ways;
    for (int i = 0; i < 3; ++i) {
        std::optional<Delivered> event = NextArrival(client);
        ASSERT_TRUE(event);
        ways.insert(event->How);
        EXPECT_EQ(event->Param, ulMouse) << event->How;
    }
    EXPECT_EQ(ways, (std::set<std::string>{"cb", "post", "send"}));
}

// A default registration yields to an ordinary one, and receives again once
// that one is gone.
TEST_F(EventDelivery, ADefaultRegistrationYieldsToAnOrdinaryOne)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& fallback =
        Registered(folder, {Reg("cb", QD_EVENT_DEVICE_ARRIVAL, 0, QD_EVENT_FLAG_DEFAULT)});
    sys::ClientProcess& ordinary = Registered(folder, {Reg("cb", QD_EVENT_DEVICE_ARRIVAL, 0)});
    const uint64_t ulFirst = Arrive(0);
    EXPECT_EQ(NextArrival(ordinary).value_or(Delivered{}).Param, ulFirst);

    ordinary.Send("unreg 0");
    EXPECT_EQ(NextAnswer(ordinary, "unreg").Status(), QD_SUCCESS);
    const uint64_t ulSecond = Arrive(1);
    EXPECT_EQ(NextArrival(fallback).value_or(Delivered{}).Param, ulSecond)
        << "the default registration got nothing while the ordinary one existed";
}

// The request thread names the sender as the registration's client: a
// forged Client field neither sends the event elsewhere nor makes the main
// process call the address in its own process.
TEST_F(EventDelivery, AForgedClientFieldStillDeliversToTheSender)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& other = Registered(folder, {Reg("cb", QD_EVENT_DEVICE_ARRIVAL, 0)});
    std::vector<std::string> forged;
    for (uint64_t Client : {uint64_t{0}, uint64_t{0x12345}, uint64_t{0x1}})
        forged.push_back("reg-as " + std::to_string(Client) + " cb " + std::to_string(QD_EVENT_DEVICE_ARRIVAL)
                         + " 0 0");
    sys::ClientProcess& forger = Registered(folder, forged);
    const uint64_t ulFirst = Arrive(0);

    std::set<uint64_t> ids;
    for (int i = 0; i < 3; ++i) {
        std::optional<Delivered> event = NextArrival(forger);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->Param, ulFirst);
        ids.insert(event->Id);
    }
    EXPECT_EQ(ids.size(), 3u) << "each forged registration reached its sender";
    const uint64_t ulSecond = Arrive(1);
    EXPECT_EQ(NextArrival(other).value_or(Delivered{}).Param, ulFirst);
    EXPECT_EQ(NextArrival(other).value_or(Delivered{}).Param, ulSecond)
        << "the other client got its own registration's events only";
    EXPECT_EQ(m_Hosts.Running().size(), 1u) << "the main process outlived the forged registrations";
}

} // namespace
