// Device arrivals and removals among several clients, and an exclusive
// arrival client that takes its devices from the others.
#include "EventFixture.h"

namespace {

using namespace events;

constexpr uint32_t kFirstMouse = 0;
constexpr uint32_t kSecondMouse = 1;
constexpr uint32_t kKeyboard = 2;

class EventArrivals : public SystemTest
{
  protected:
    EventArrivals() : m_Slot("HidMouse")
    {
        if (!m_Slot.IsReady())
            return;
        m_Slot.Declare(sys::ScriptedMouse(0x6501, "ARRIVE-0001", {}), true);
        m_Slot.Declare(sys::ScriptedMouse(0x6502, "ARRIVE-0002", {}), false);
        m_Slot.Declare(ScriptedKeyboard(0x6503, "ARRIVE-0003"), false);
    }

    QD_DUID Duid(uint32_t ulDevice) { return m_Slot.Script().Devices[ulDevice].DUID; }
    QD_STATUS Add(uint32_t ulDevice) { return m_Slot.Run(testplugin::COMMAND_ADD_DEVICE, ulDevice); }
    QD_STATUS Remove(uint32_t ulDevice) { return m_Slot.Run(testplugin::COMMAND_REMOVE_DEVICE, ulDevice); }

    // A client registered for removals and then for arrivals (with these
    // flags and model filter).
    sys::ClientProcess& Watcher(const sys::InstallFolder& folder, uint32_t dwArrivalFlags = 0,
                                uint32_t ulFilter = 0)
    {
        sys::ClientProcess& client = StartClient(folder, {}, true);
        client.Send(Reg("cb", QD_EVENT_DEVICE_REMOVAL, 0));
        EXPECT_EQ(NextAnswer(client, "reg", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
        client.Send(Reg("cb", QD_EVENT_DEVICE_ARRIVAL, ulFilter, dwArrivalFlags));
        EXPECT_EQ(NextAnswer(client, "reg").Status(), QD_SUCCESS);
        return client;
    }

    sys::ScriptedSlot m_Slot;
};

// The next arrival or removal a client shows, skipping other system events
// (enumeration complete).
std::optional<Delivered> NextDeviceEvent(sys::ClientProcess& client)
{
    for (;;) {
        std::optional<Delivered> event = NextEvent(client);
        if (!event)
            return event;
        if (event->EventType == QD_EVENT_DEVICE_ARRIVAL || event->EventType == QD_EVENT_DEVICE_REMOVAL)
            return event;
    }
}

void ExpectDeviceEvent(sys::ClientProcess& client, QD_EVENT_TYPE EventType, QD_DUID DUID, const char* pszWhy)
{
    std::optional<Delivered> event = NextDeviceEvent(client);
    ASSERT_TRUE(event) << pszWhy;
    EXPECT_EQ(event->EventType, EventType) << pszWhy;
    EXPECT_EQ(event->Param, DUID & 0xFFFFFFFF) << pszWhy;
}

TEST_F(EventArrivals, EveryClientSeesArrivalsAndRemovalsInOrder)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& first = Watcher(folder);
    sys::ClientProcess& second = Watcher(folder);

    ASSERT_EQ(Add(kSecondMouse), QD_SUCCESS);
    ASSERT_EQ(Remove(kFirstMouse), QD_SUCCESS);
    ASSERT_EQ(Remove(kSecondMouse), QD_SUCCESS);
    for (sys::ClientProcess* pClient : {&first, &second}) {
        ExpectDeviceEvent(*pClient, QD_EVENT_DEVICE_ARRIVAL, Duid(kSecondMouse), "the added mouse arrives");
        ExpectDeviceEvent(*pClient, QD_EVENT_DEVICE_REMOVAL, Duid(kFirstMouse), "then the first one goes");
        ExpectDeviceEvent(*pClient, QD_EVENT_DEVICE_REMOVAL, Duid(kSecondMouse), "then the second one");
    }
}

// A client that registers arrivals of the mouse model exclusively takes the
// mice: the others are told they went, and later mice reach it alone. A
// keyboard, outside its filter, still reaches the other client.
TEST_F(EventArrivals, AnExclusiveArrivalClientTakesItsDevicesFromTheOthers)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& other = Watcher(folder);
    sys::ClientProcess& owner = Watcher(folder, QD_EVENT_FLAG_EXCLUSIVE, sys::kScriptedMouseModel);

    ExpectDeviceEvent(other, QD_EVENT_DEVICE_REMOVAL, Duid(kFirstMouse),
                      "the exclusive client took the mouse");
    ASSERT_EQ(Add(kSecondMouse), QD_SUCCESS);
    ASSERT_EQ(Add(kKeyboard), QD_SUCCESS);
    ExpectDeviceEvent(owner, QD_EVENT_DEVICE_ARRIVAL, Duid(kSecondMouse), "a later mouse reaches the owner");
    ExpectDeviceEvent(other, QD_EVENT_DEVICE_ARRIVAL, Duid(kKeyboard),
                      "the other client gets the keyboard and never the mouse");
}

} // namespace
