// The simulator plays a short burst of button events on its mouse whenever a
// registration joins the mouse's button events: the demo prints them.
#include "EventFixture.h"

namespace {

using namespace events;

class SimulatedButtons : public SystemTest
{
};

TEST_F(SimulatedButtons, ANewRegistrationGetsTheBurstInOrder)
{
    sys::InstallFolder folder({.bSimulator = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client = StartClient(folder, {}, true);
    client.Send(sys::Command("find", QD_DEVICETYPE_MOUSE));
    ASSERT_EQ(NextAnswer(client, "find", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
    client.Send(Reg("cb", QD_EVENT_MOUSE_BUTTON, 0x30000));
    ASSERT_EQ(NextAnswer(client, "reg").Status(), QD_SUCCESS);

    for (uint64_t ulData : {0x10001u, 0x20001u, 0x10002u, 0x20002u}) {
        std::optional<Delivered> event = NextEvent(client);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->EventType, QD_EVENT_MOUSE_BUTTON);
        EXPECT_EQ(event->Param, ulData);
    }
}

} // namespace
