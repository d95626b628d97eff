// The registration flags among several client processes, on button events
// that the scripted plug-in raises on a mouse: an exclusive match ends the
// walk, a non-maskable registration comes first, a default one yields, the
// forward flags decide what the plug-in passes on to the system, and the
// main process waits, within its bound, for a client that asks it to.
#include "EventFixture.h"

namespace {

using namespace events;

constexpr QD_DEVICE_MODEL kEightButtonModel = 0x01000B02;
constexpr uint32_t kPress = 0x10000;
constexpr uint32_t kRelease = 0x20000;

constexpr uint32_t Button(uint32_t ulNumber, uint32_t ulTransitions)
{
    return ulNumber | ulTransitions;
}

std::string RegButton(uint32_t ulParam, uint32_t dwFlags = 0)
{
    return Reg("cb", QD_EVENT_MOUSE_BUTTON, ulParam, dwFlags);
}

// Every client also takes the mouse's read completions: raised after a
// button event, one tells that the client's earlier events have all been
// delivered. They hang under a hardware event of their own, so they leave
// the button registrations' list as the test made it.
const std::string kSentinelReg = Reg("cb", QD_EVENT_READ_COMPLETE, kAllBits);

class EventFlags : public SystemTest
{
  protected:
    EventFlags() : m_Slot("HidMouse")
    {
        if (!m_Slot.IsReady())
            return;
        testplugin::tDeviceSpec mouse = sys::ScriptedMouse(0x6701, "FLAGS-0001", {});
        mouse.Model = kEightButtonModel;
        m_Slot.Declare(mouse, true);
    }

    // A client whose current device is the mouse, with these registrations
    // made in order (each must succeed) after the sentinel's.
    sys::ClientProcess& Registered(const sys::InstallFolder& folder, const std::vector<std::string>& regs)
    {
        sys::ClientProcess& client = StartClient(folder, {}, true);
        client.Send(sys::Command("find", QD_DEVICETYPE_MOUSE));
        EXPECT_EQ(NextAnswer(client, "find", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
        client.Send(kSentinelReg);
        EXPECT_EQ(NextAnswer(client, "reg").Status(), QD_SUCCESS);
        for (const std::string& reg : regs) {
            client.Send(reg);
            EXPECT_EQ(NextAnswer(client, "reg").Status(), QD_SUCCESS) << reg;
        }
        return client;
    }

    // Raises a button event; the plug-in's answer: pass it on to the system.
    bool Raise(uint32_t ulData)
    {
        EXPECT_EQ(m_Slot.Run(testplugin::COMMAND_RAISE_EVENT, 0, QD_EVENT_MOUSE_BUTTON, ulData), QD_SUCCESS);
        return m_Slot.Script().bLastForward != 0;
    }

    // Raises a read completion numbered n: every client's next events end with it.
    void RaiseSentinel(uint32_t n)
    {
        EXPECT_EQ(m_Slot.Run(testplugin::COMMAND_RAISE_EVENT, 0, QD_EVENT_READ_COMPLETE, n), QD_SUCCESS);
    }

    sys::ScriptedSlot m_Slot;
};

void ExpectButton(sys::ClientProcess& client, uint32_t ulData, const char* pszWhy)
{
    std::optional<Delivered> event = NextEvent(client);
    ASSERT_TRUE(event) << pszWhy;
    EXPECT_EQ(event->EventType, QD_EVENT_MOUSE_BUTTON) << pszWhy;
    EXPECT_EQ(event->Param, ulData) << pszWhy;
}

// The client got nothing before sentinel n.
void ExpectOnlySentinel(sys::ClientProcess& client, uint32_t n, const char* pszWhy)
{
    std::optional<Delivered> event = NextEvent(client);
    ASSERT_TRUE(event) << pszWhy;
    EXPECT_EQ(event->EventType, QD_EVENT_READ_COMPLETE) << pszWhy << ": got param " << event->Param;
    EXPECT_EQ(event->Param, n) << pszWhy;
}

// An exclusive registration, placed before the plain ones, ends the walk
// when it matches, also when it matches without being told (a release
// registration and a press); a second exclusive one that would receive the
// same events is refused.
TEST_F(EventFlags, AnExclusiveMatchEndsTheWalkAmongClients)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& plain =
        Registered(folder, {RegButton(Button(1, kPress)), RegButton(Button(2, kPress | kRelease))});
    sys::ClientProcess& owner = Registered(folder, {RegButton(Button(1, kPress), QD_EVENT_FLAG_EXCLUSIVE),
                                                    RegButton(Button(2, kRelease), QD_EVENT_FLAG_EXCLUSIVE)});
    sys::ClientProcess& rival = Registered(folder, {});
    rival.Send(RegButton(Button(1, kPress), QD_EVENT_FLAG_EXCLUSIVE));
    EXPECT_EQ(NextAnswer(rival, "reg").Status(), QD_EXCLUSIVE_CONFLICT);

    EXPECT_FALSE(Raise(Button(1, kPress))) << "the owner keeps the input from the system";
    ExpectButton(owner, Button(1, kPress), "the exclusive registration is served");
    EXPECT_FALSE(Raise(Button(2, kPress))) << "a silent match keeps it too";
    RaiseSentinel(1);
    ExpectOnlySentinel(plain, 1, "the plain registrations after an exclusive match get nothing");
    ExpectOnlySentinel(owner, 1, "a silent match is not delivered");
    ExpectOnlySentinel(rival, 1, "a refused registration is not delivered");

    EXPECT_FALSE(Raise(Button(2, kRelease)));
    ExpectButton(owner, Button(2, kRelease), "the owner's release");
    owner.Send("unreg 2");
    EXPECT_EQ(NextAnswer(owner, "unreg").Status(), QD_SUCCESS);
    Raise(Button(2, kRelease));
    ExpectButton(plain, Button(2, kRelease), "without the exclusive registration the plain one is served");
}

// A non-maskable registration goes to the head of the list, before an
// exclusive one, and so receives what the exclusive one keeps from the
// plain registrations.
TEST_F(EventFlags, ANonMaskableRegistrationReceivesWhatAnExclusiveOneKeeps)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& owner = Registered(folder, {RegButton(Button(1, kPress), QD_EVENT_FLAG_EXCLUSIVE)});
    sys::ClientProcess& watcher =
        Registered(folder, {RegButton(Button(1, kPress), QD_EVENT_FLAG_NON_MASKABLE)});
    sys::ClientProcess& plain = Registered(folder, {RegButton(Button(1, kPress))});

    Raise(Button(1, kPress));
    RaiseSentinel(1);
    ExpectButton(watcher, Button(1, kPress), "the non-maskable registration comes first");
    ExpectButton(owner, Button(1, kPress), "the exclusive one next");
    ExpectOnlySentinel(plain, 1, "and the walk ends there");
}

// Default registrations yield to an ordinary one; without it, the last of
// the defaults is served.
TEST_F(EventFlags, DefaultRegistrationsYieldAndTheLastOfThemIsServedAlone)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& first = Registered(folder, {RegButton(Button(1, kPress), QD_EVENT_FLAG_DEFAULT)});
    sys::ClientProcess& second = Registered(folder, {RegButton(Button(1, kPress), QD_EVENT_FLAG_DEFAULT)});
    sys::ClientProcess& ordinary = Registered(folder, {RegButton(Button(1, kPress))});

    EXPECT_FALSE(Raise(Button(1, kPress))) << "a skipped default match still keeps the input";
    RaiseSentinel(1);
    ExpectButton(ordinary, Button(1, kPress), "the ordinary registration is served");
    ExpectOnlySentinel(first, 1, "the defaults yield to it");
    ExpectOnlySentinel(second, 1, "the defaults yield to it");

    ordinary.Send("unreg 1");
    EXPECT_EQ(NextAnswer(ordinary, "unreg").Status(), QD_SUCCESS);
    Raise(Button(1, kPress));
    RaiseSentinel(2);
    ExpectOnlySentinel(first, 2, "an earlier default yields to a later one");
    ExpectButton(second, Button(1, kPress), "the last default is served");
}

// What the plug-in is told to do with the input: pass it on only when no
// registration matched or every matching one asks for it.
TEST_F(EventFlags, TheForwardFlagsDecideWhatGoesOnToTheSystem)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    constexpr uint32_t kForward = QD_EVENT_FLAG_FORWARD;
    Registered(folder, {
                           RegButton(Button(3, kPress)),
                           RegButton(Button(4, kPress), kForward),
                           RegButton(Button(5, kPress), kForward),
                           RegButton(Button(5, kPress)),
                           RegButton(Button(6, kPress)),
                           RegButton(Button(6, kPress), kForward | QD_EVENT_FLAG_EXCLUSIVE),
                           RegButton(Button(7, kRelease)),
                           RegButton(Button(8, kPress), kForward),
                       });
    Registered(folder, {RegButton(Button(8, kPress))});
    const struct
    {
        uint32_t ulData;
        bool bForward;
        const char* pszWhy;
    } cases[] = {
        {Button(1, kPress), true, "no registration matches"},
        {Button(3, kPress), false, "a match without the flag"},
        {Button(4, kPress), true, "a match with the flag"},
        {Button(5, kPress), false, "one of two matches without the flag"},
        {Button(6, kPress), true, "an exclusive match with the flag ends the walk first"},
        {Button(7, kPress), false, "a silent match without the flag"},
        {Button(8, kPress), false, "another client's match without the flag"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Raise(c.ulData), c.bForward) << c.pszWhy;
}

// The main process waits for a client that asks it to before it serves the
// next registration, and no longer than its bound: a client that takes far
// longer than that does not hold the others up.
TEST_F(EventFlags, TheMainProcessWaitsForACompletionWithinItsBound)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    constexpr DWORD kShortHandlingMs = 300;
    constexpr DWORD kLongHandlingMs = 6000; // far beyond the 1000 ms bound
    sys::ClientProcess& waited =
        Registered(folder, {RegButton(Button(1, kPress), QD_EVENT_FLAG_WAIT_COMPLETION)});
    sys::ClientProcess& next = Registered(folder, {RegButton(Button(1, kPress))});

    waited.Send(sys::Command("cb-delay", kShortHandlingMs));
    EXPECT_EQ(NextAnswer(waited, "cb-delay").Status(), QD_SUCCESS);
    Raise(Button(1, kPress));
    const sys::Answer handled = NextAnswer(waited, "event");
    const sys::Answer after = NextAnswer(next, "event");
    EXPECT_GE(after.Number("tick"), handled.Number("tick"))
        << "the next client was served only once the first had handled the event";

    waited.Send(sys::Command("cb-delay", kLongHandlingMs));
    EXPECT_EQ(NextAnswer(waited, "cb-delay").Status(), QD_SUCCESS);
    Raise(Button(1, kPress));
    const sys::Answer early = NextAnswer(next, "event");
    const sys::Answer late = NextAnswer(waited, "event", kLongHandlingMs + sys::kAnswerDeadlineMs);
    EXPECT_LT(early.Number("tick"), late.Number("tick"))
        << "the wait ended at its bound, long before the slow client was done";
}

// From its callback a client may send requests, register, and unregister
// the registration being delivered, also while the main process waits for
// that delivery: the registry waits behind the dispatch, within its bound.
TEST_F(EventFlags, ACallbackMayRegisterUnregisterItselfAndSendRequests)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client =
        Registered(folder, {RegButton(Button(1, kPress), QD_EVENT_FLAG_WAIT_COMPLETION)});
    auto inCallback = [&](const std::string& command) {
        client.Send("in-callback " + command);
        EXPECT_EQ(NextAnswer(client, "in-callback").Status(), QD_SUCCESS);
    };

    inCallback(RegButton(Button(2, kPress)));
    Raise(Button(1, kPress));
    EXPECT_EQ(NextAnswer(client, "reg").Status(), QD_SUCCESS) << "a registration from the callback";
    ExpectButton(client, Button(1, kPress), "the event whose callback registered");

    inCallback(sys::Command("count"));
    Raise(Button(2, kPress));
    EXPECT_EQ(NextAnswer(client, "count").Status(), QD_SUCCESS) << "a request from the callback";
    ExpectButton(client, Button(2, kPress), "the new registration is served");

    inCallback("unreg 1");
    Raise(Button(1, kPress));
    EXPECT_EQ(NextAnswer(client, "unreg").Status(), QD_SUCCESS) << "the callback ends its own registration";
    ExpectButton(client, Button(1, kPress), "the event being delivered");
    Raise(Button(1, kPress));
    RaiseSentinel(1);
    ExpectOnlySentinel(client, 1, "the registration is gone");
    EXPECT_EQ(m_Hosts.Running().size(), 1u);
}

} // namespace
