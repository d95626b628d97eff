// The device manager with real clients: arrivals and removals among several
// clients and an exclusive one, the full picture of the devices with their
// dump, the wheel resolution that the highest priority wins, and injected
// keys that repeat.
#include "EventFixture.h"
#include "SysRawInput.h"

#include <algorithm>

namespace {

using namespace events;

constexpr QD_DEVICE_MODEL kKeyboardFilter = 0x02000000;

// The client's next event, which must be of this type with this parameter.
void ExpectEvent(sys::ClientProcess& client, QD_EVENT_TYPE EventType, uint64_t Param, const char* pszWhy)
{
    std::optional<Delivered> event = NextEvent(client);
    ASSERT_TRUE(event) << pszWhy;
    EXPECT_EQ(event->EventType, EventType) << pszWhy;
    EXPECT_EQ(event->Param, Param) << pszWhy;
}

class DeviceMgr : public SystemTest
{
  protected:
    // An interactive client with these registrations made.
    sys::ClientProcess& Registered(const sys::InstallFolder& folder,
                                   const std::vector<std::string>& registrations)
    {
        std::vector<std::string> commands = {"count"};
        commands.insert(commands.end(), registrations.begin(), registrations.end());
        sys::ClientProcess& client = StartClient(folder, commands, true);
        EXPECT_EQ(NextAnswer(client, "count", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
        for (const std::string& registration : registrations)
            EXPECT_EQ(NextAnswer(client, "reg").Status(), QD_SUCCESS) << registration;
        return client;
    }
};

// Two clients follow the devices; a third takes the keyboards exclusively,
// which the others lose, and gives them back when it unregisters.
TEST_F(DeviceMgr, ArrivalsRemovalsAndExclusiveArrivalsAmongClients)
{
    sys::ScriptedSlot slot("HidMouse");
    ASSERT_TRUE(slot.IsReady());
    const uint32_t mouse = slot.Declare(sys::ScriptedMouse(0x6501, "DM-MOUSE", {}), false);
    const uint32_t keyboard = slot.Declare(ScriptedKeyboard(0x6502, "DM-KEYS-1"), false);
    const uint32_t keyboard2 = slot.Declare(ScriptedKeyboard(0x6503, "DM-KEYS-2"), false);
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    const std::vector<std::string> follow = {Reg("cb", QD_EVENT_DEVICE_ARRIVAL, 0),
                                             Reg("cb", QD_EVENT_DEVICE_REMOVAL, 0)};
    sys::ClientProcess& first = Registered(folder, follow);
    sys::ClientProcess& second = Registered(folder, follow);
    auto duid = [&](uint32_t device) { return slot.Script().Devices[device].DUID; };

    ASSERT_EQ(slot.Run(testplugin::COMMAND_ADD_DEVICE, mouse), QD_SUCCESS);
    ASSERT_EQ(slot.Run(testplugin::COMMAND_ADD_DEVICE, keyboard), QD_SUCCESS);
    for (sys::ClientProcess* pClient : {&first, &second}) {
        ExpectEvent(*pClient, QD_EVENT_DEVICE_ARRIVAL, duid(mouse), "the mouse arrives");
        ExpectEvent(*pClient, QD_EVENT_DEVICE_ARRIVAL, duid(keyboard), "the keyboard arrives");
    }

    sys::ClientProcess& exclusive =
        Registered(folder, {Reg("cb", QD_EVENT_DEVICE_ARRIVAL, kKeyboardFilter, QD_EVENT_FLAG_EXCLUSIVE)});
    for (sys::ClientProcess* pClient : {&first, &second})
        ExpectEvent(*pClient, QD_EVENT_DEVICE_REMOVAL, duid(keyboard),
                    "the keyboard is taken from the others");

    ASSERT_EQ(slot.Run(testplugin::COMMAND_ADD_DEVICE, keyboard2), QD_SUCCESS);
    ExpectEvent(exclusive, QD_EVENT_DEVICE_ARRIVAL, duid(keyboard2), "a new keyboard arrives for it alone");
    ASSERT_EQ(slot.Run(testplugin::COMMAND_REMOVE_DEVICE, mouse), QD_SUCCESS);
    for (sys::ClientProcess* pClient : {&first, &second})
        ExpectEvent(*pClient, QD_EVENT_DEVICE_REMOVAL, duid(mouse), "the others never saw the new keyboard");

    exclusive.Send("unreg 0");
    EXPECT_EQ(NextAnswer(exclusive, "unreg").Status(), QD_SUCCESS);
    for (sys::ClientProcess* pClient : {&first, &second}) {
        ExpectEvent(*pClient, QD_EVENT_DEVICE_ARRIVAL, duid(keyboard),
                    "every client gets the keyboards back");
        ExpectEvent(*pClient, QD_EVENT_DEVICE_ARRIVAL, duid(keyboard2),
                    "every client gets the keyboards back");
    }
}

// The simulator's devices: a client that asks for them gets every arrival,
// parents first, then the dump of every device and the end of the
// enumeration; another client registered for the same gets none of it.
TEST_F(DeviceMgr, AFakeArrivalGivesItsSenderTheDevicesTheDumpAndTheEnd)
{
    sys::InstallFolder folder({.bSimulator = true});
    ASSERT_READY(folder);
    const std::vector<std::string> all = {Reg("cb", QD_EVENT_DEVICE_ARRIVAL, 0),
                                          Reg("cb", QD_EVENT_DEVICE_DUMP, 0),
                                          Reg("cb", QD_EVENT_ENUMERATION_COMPLETE, 0)};
    sys::ClientProcess& asking = Registered(folder, all);
    sys::ClientProcess& other = Registered(folder, all);
    asking.Send("list");
    const sys::Answer list = NextAnswer(asking, "list");
    ASSERT_EQ(list.Number("count"), 5u);

    asking.Send("fake-arrival");
    EXPECT_EQ(NextAnswer(asking, "fake-arrival").Status(), QD_SUCCESS);
    std::vector<Delivered> arrivals;
    ASSERT_TRUE(SkipToEvent(asking, QD_EVENT_ENUMERATION_COMPLETE, 0, &arrivals))
        << "the end of the enumeration";
    const auto firstDump = std::find_if(arrivals.begin(), arrivals.end(), [](const Delivered& event) {
        return event.EventType == QD_EVENT_DEVICE_DUMP;
    });
    EXPECT_EQ(firstDump - arrivals.begin(), 5) << "the five arrivals come before the dump";
    size_t ulRecords = 0;
    for (auto it = firstDump; it != arrivals.end(); ++it) {
        EXPECT_EQ(it->EventType, QD_EVENT_DEVICE_DUMP);
        ++ulRecords;
    }
    EXPECT_GT(ulRecords, 6u * 40u) << "the global device and the five devices, field by field";

    // The other client's first event is the arrival of a later picture of
    // its own: it received nothing of the first.
    other.Send("fake-arrival");
    EXPECT_EQ(NextAnswer(other, "fake-arrival").Status(), QD_SUCCESS);
    std::optional<Delivered> event = NextEvent(other);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->EventType, QD_EVENT_DEVICE_ARRIVAL);
    EXPECT_EQ(event->Param, arrivals.front().Param);
}

// The dump hands each plug-in a block that begins with a pointer, not a size
// word: a scripted device's dump reaches the end of the enumeration, and
// the plug-in read no more of the block than the main process gave it.
TEST_F(DeviceMgr, AScriptedDeviceIsDumpedToTheEnd)
{
    sys::ScriptedSlot slot("HidMouse");
    ASSERT_TRUE(slot.IsReady());
    slot.Declare(sys::ScriptedMouse(0x6701, "DM-DUMP", {}), true);
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client =
        Registered(folder, {Reg("cb", QD_EVENT_DEVICE_DUMP, 0), Reg("cb", QD_EVENT_ENUMERATION_COMPLETE, 0)});

    client.Send("fake-arrival");
    EXPECT_EQ(NextAnswer(client, "fake-arrival").Status(), QD_SUCCESS);
    std::vector<Delivered> dump;
    ASSERT_TRUE(SkipToEvent(client, QD_EVENT_ENUMERATION_COMPLETE, 0, &dump)) << "the end of the enumeration";
    EXPECT_GT(dump.size(), 40u) << "the device's records";
    EXPECT_LE(slot.Script().ulLastPayloadSize, sizeof(tDumpFieldRequest));
}

// Three clients set the wheel resolution of one mouse with priorities 1, 5
// and 5: the third one's value reaches the mouse; when it leaves, the
// second one's does. The second one asks the mouse itself: its library
// turns that into the same request on the global device, so the mouse
// never receives the setting word with its priority.
TEST_F(DeviceMgr, TheWheelResolutionOfTheHighestPriorityReachesTheMouse)
{
    sys::ScriptedSlot slot("HidMouse");
    ASSERT_TRUE(slot.IsReady());
    slot.Declare(sys::ScriptedMouse(0x6601, "DM-WHEEL", {QD_SET_MOUSE_WHEEL_RESOLUTION}), true);
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    auto reached = [&](uint32_t ulValue) {
        QD_MOUSE_WHEEL_RESOLUTION_PARAM param{sizeof param, ulValue, 0};
        const uint32_t ulHash = testplugin::HashBytes(&param, sizeof param);
        return sys::WaitUntil([&] { return slot.Script().ulLastPayloadHash == ulHash; },
                              sys::kAnswerDeadlineMs);
    };
    struct Setting
    {
        uint32_t ulValue;
        int priority;
        bool bToTheMouse;
    };
    std::vector<sys::ClientProcess*> clients;
    for (const Setting setting : {Setting{100, 1, false}, Setting{200, 5, true}, Setting{300, 5, false}}) {
        const std::string command =
            setting.bToTheMouse
                ? sys::Command("req", QD_SET_MOUSE_WHEEL_RESOLUTION, 12u,
                               QD_WHEEL_SETTING(setting.ulValue, setting.priority))
                : sys::Command("wheel", setting.ulValue, static_cast<uint32_t>(setting.priority));
        sys::ClientProcess& client =
            StartClient(folder, {sys::Command("find-model", sys::kScriptedMouseModel), command}, true);
        ASSERT_EQ(NextAnswer(client, "find-model", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
        EXPECT_EQ(NextAnswer(client, VerbOf(command)).Status(), QD_SUCCESS);
        EXPECT_TRUE(reached(setting.ulValue)) << "the newest of the highest priority wins";
        clients.push_back(&client);
    }
    clients.back()->Send("exit 0");
    EXPECT_EQ(clients.back()->WaitExit(sys::kAnswerDeadlineMs), 0u);
    EXPECT_TRUE(reached(200)) << "the leaving client's setting went with it";
}

// A key injected with the repeat flag repeats until its key-up: the system
// sees it pressed, released and pressed again, and nothing after the key-up.
TEST_F(DeviceMgr, AnInjectedKeyRepeatsUntilItsKeyUp)
{
    constexpr uint32_t kKey = 'Q';
    constexpr uint32_t kMarker = VK_F24;
    rawinput::Watcher watcher;
    ASSERT_TRUE(watcher.IsReady());
    sys::InstallFolder folder({.bSimulator = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client =
        StartClient(folder, {sys::Command("inject-key", kKey, QD_KEYBOARD_INPUT_AUTO_REPEAT)}, true);
    ASSERT_EQ(NextAnswer(client, "inject-key", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
    const std::vector<rawinput::Key> repeating =
        watcher.KeysWhen([](const std::vector<rawinput::Key>& keys) { return keys.size() >= 5; });
    ASSERT_GE(repeating.size(), 5u) << "the key did not repeat";
    EXPECT_EQ(repeating[0], (rawinput::Key{kKey, false}));
    EXPECT_EQ(repeating[1], (rawinput::Key{kKey, true}));
    EXPECT_EQ(repeating[2], (rawinput::Key{kKey, false}));

    client.Send(sys::Command("inject-key", kKey, QD_KEYBOARD_INPUT_AUTO_REPEAT | QD_KEYBOARD_INPUT_KEY_UP));
    EXPECT_EQ(NextAnswer(client, "inject-key").Status(), QD_SUCCESS);
    client.Send(sys::Command("inject-key", kMarker, 0));
    EXPECT_EQ(NextAnswer(client, "inject-key").Status(), QD_SUCCESS);
    const std::vector<rawinput::Key> keys = watcher.KeysWhen(
        [](const std::vector<rawinput::Key>& seen) { return !seen.empty() && seen.back().uVk == kMarker; });
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[keys.size() - 2], (rawinput::Key{kKey, true})) << "the key-up ends the repetition";
}

} // namespace
