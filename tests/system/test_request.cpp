// One request end to end: a client starts the host by itself, finds the
// simulator's mouse and changes its resolution; blocks larger than a pipe's
// buffer cross whole in both directions.
#include "SysClientProtocol.h"
#include "SystemFixture.h"

#include <vector>

namespace {

using Request = SystemTest;

constexpr QD_DEVICE_MODEL kSimulatedMouse = 0x01000A01;
constexpr QD_DUID kNoDevice = QD_INVALID_DUID_VALUE;

TEST_F(Request, AClientStartsTheHostAndChangesTheSimulatedMouse)
{
    sys::InstallFolder folder({.bSimulator = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client =
        StartClient(folder, {sys::Command("find", QD_DEVICETYPE_MOUSE), "name", "get-res", "set-res 1600",
                             "get-res", "set-res 1234", "get-res", "set-res 0", "get-res"});

    const sys::Answer mouse = NextAnswer(client, "find", sys::kStartDeadlineMs);
    ASSERT_EQ(mouse.Status(), QD_SUCCESS);
    EXPECT_EQ(mouse.Number("model"), kSimulatedMouse);
    EXPECT_EQ(NextAnswer(client, "name").Text("name"), "Simulated Mouse");

    const sys::Answer initial = NextAnswer(client, "get-res");
    EXPECT_EQ(initial.Status(), QD_SUCCESS);
    EXPECT_EQ(initial.Number("value"), 800u) << "the simulated mouse's default";
    EXPECT_EQ(NextAnswer(client, "set-res").Status(), QD_SUCCESS);
    const sys::Answer changed = NextAnswer(client, "get-res");
    EXPECT_EQ(changed.Status(), QD_SUCCESS);
    EXPECT_EQ(changed.Number("value"), 1600u);

    EXPECT_EQ(NextAnswer(client, "set-res").Status(), QD_INVALID_PARAMETER)
        << "1234 dpi is none of the model's resolutions";
    EXPECT_EQ(NextAnswer(client, "get-res").Number("value"), 1600u) << "a refused change changes nothing";
    EXPECT_EQ(NextAnswer(client, "set-res").Status(), QD_SUCCESS);
    EXPECT_EQ(NextAnswer(client, "get-res").Number("value"), 800u) << "resolution 0 puts the default back";

    EXPECT_EQ(client.WaitExit(sys::kAnswerDeadlineMs), 0u);
    EXPECT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs))
        << "the host leaves after its last client";
    EXPECT_EQ(m_Hosts.Seen().size(), 1u);
}

TEST_F(Request, TheSimulatorShowsItsDevicesBelowTheirParents)
{
    sys::InstallFolder folder({.bSimulator = true});
    ASSERT_READY(folder);
    sys::ClientProcess& client = StartClient(
        folder,
        {"count", sys::Command("find", QD_DEVICETYPE_RECEIVER), sys::Command("find", QD_DEVICETYPE_MOUSE),
         sys::Command("find", QD_DEVICETYPE_KEYBOARD), sys::Command("find", QD_DEVICETYPE_DISPLAY),
         sys::Command("find", QD_DEVICETYPE_AUDIO), sys::Command("find", QD_DEVICETYPE_GLOBAL)});

    const sys::Answer count = NextAnswer(client, "count", sys::kStartDeadlineMs);
    EXPECT_EQ(count.Status(), QD_SUCCESS);
    EXPECT_EQ(count.Number("count"), 5u)
        << "receiver, mouse, keyboard, display and audio; the global device is hidden";

    const sys::Answer receiver = NextAnswer(client, "find");
    ASSERT_EQ(receiver.Status(), QD_SUCCESS);
    EXPECT_EQ(receiver.Number("parent"), kNoDevice);
    const sys::Answer mouse = NextAnswer(client, "find");
    const sys::Answer keyboard = NextAnswer(client, "find");
    EXPECT_EQ(mouse.Number("parent"), receiver.Number("duid")) << "the mouse is paired with the receiver";
    EXPECT_EQ(keyboard.Number("parent"), receiver.Number("duid"));
    const sys::Answer display = NextAnswer(client, "find");
    const sys::Answer audio = NextAnswer(client, "find");
    EXPECT_EQ(display.Status(), QD_SUCCESS);
    EXPECT_EQ(display.Number("parent"), kNoDevice);
    EXPECT_EQ(audio.Status(), QD_SUCCESS);
    EXPECT_EQ(audio.Number("parent"), kNoDevice);
    EXPECT_EQ(NextAnswer(client, "find").Status(), QD_INVALID_DUID) << "the global device is never visible";
}

// The request and reply pipes hold 4096 bytes; the scripted plug-in answers
// the block with every data byte changed, so both directions are checked.
TEST_F(Request, ABlockLargerThanThePipeBufferPassesWholeBothWays)
{
    constexpr uint32_t kBlockBytes = 10000;
    sys::ScriptedSlot slot("HidMouse");
    ASSERT_TRUE(slot.IsReady());
    slot.Declare(sys::ScriptedMouse(0x6101, "ECHO-0001", {QD_DEVICE_WRITE}), true);
    slot.AddRule(QD_DEVICE_WRITE, testplugin::RULE_ECHO);
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);

    sys::ClientProcess& client = StartClient(
        folder, {sys::Command("find-model", sys::kScriptedMouseModel), sys::Command("write", kBlockBytes)});
    ASSERT_EQ(NextAnswer(client, "find-model", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
    const sys::Answer write = NextAnswer(client, "write");
    EXPECT_EQ(write.Status(), QD_SUCCESS);
    EXPECT_EQ(write.Number("echoed"), 1u) << "the reply reached the caller whole";

    // The same bytes the client sent: its size word, then its pattern.
    std::vector<uint8_t> sent(kBlockBytes);
    memcpy(sent.data(), &kBlockBytes, sizeof kBlockBytes);
    for (size_t i = sizeof kBlockBytes; i < sent.size(); ++i)
        sent[i] = sysclient::WritePatternByte(i);
    EXPECT_EQ(slot.Script().ulLastPayloadSize, kBlockBytes);
    EXPECT_EQ(slot.Script().ulLastPayloadHash, testplugin::HashBytes(sent.data(), sent.size()))
        << "the request reached the plug-in whole";
}

} // namespace
