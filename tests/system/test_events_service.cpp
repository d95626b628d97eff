// Events when the main process is the service: the clients attach to the
// running ZEDAZEZ.EXE (no host is started), and every registration, a
// posted message included, travels through the client's notification pipe,
// so that the client delivers it in its own session.
#include "EventFixture.h"

namespace {

using namespace events;

constexpr char kServiceExe[] = "ZEDAZEZ.EXE";
constexpr uint32_t kButtonPress = 0x10001;
constexpr DWORD kServiceStartMs = 60000;

// The main process's state in the main shared memory; stopped when no
// process maps it.
LONG MainProcessState()
{
    const sys::MainShareView view;
    if (view.Get() == nullptr)
        return QD_MAINPROC_STOPPED;
    return __atomic_load_n(&view.Get()->lMainProcessState, __ATOMIC_ACQUIRE);
}

class ServiceEvents : public SystemTest
{
  protected:
    ServiceEvents() : m_Slot("HidMouse")
    {
        if (!m_Slot.IsReady())
            return;
        m_Slot.Declare(sys::ScriptedMouse(0x6901, "SERVICE-0001", {}), true);
        m_Slot.Declare(sys::ScriptedMouse(0x6902, "SERVICE-0002", {}), false);
    }

    // The service ends first: it is a client of itself, and nothing ends it
    // when its last client leaves.
    void TearDown() override
    {
        if (m_Service) {
            TerminateProcess(m_Service.Get(), 1);
            WaitForSingleObject(m_Service.Get(), sys::kAnswerDeadlineMs);
        }
        SystemTest::TearDown();
    }

    // Starts the service from the folder and waits until its main process runs.
    ::testing::AssertionResult StartService(const sys::InstallFolder& folder)
    {
        const std::string exe = folder.Path() + kServiceExe;
        if (!CopyFileA((sys::ProgramFolder() + kServiceExe).c_str(), exe.c_str(), FALSE))
            return ::testing::AssertionFailure() << "cannot copy " << kServiceExe;
        std::string commandLine = "\"" + exe + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            folder.Path().c_str(), &startup, &process))
            return ::testing::AssertionFailure() << "cannot start the service: " << GetLastError();
        CloseHandle(process.hThread);
        m_Service.Reset(process.hProcess);
        if (!sys::WaitUntil([] { return MainProcessState() == QD_MAINPROC_RUNNING; }, kServiceStartMs))
            return ::testing::AssertionFailure() << "the service's main process did not come up";
        return ::testing::AssertionSuccess();
    }

    sys::ScriptedSlot m_Slot;
    UniqueHandle m_Service;
};

TEST_F(ServiceEvents, EveryDeliveryGoesThroughTheClientsPipe)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bHost = false, .bScripted = true});
    ASSERT_READY(folder);
    ASSERT_TRUE(StartService(folder));

    sys::ClientProcess& client = StartClient(folder, {}, true);
    client.Send(sys::Command("find", QD_DEVICETYPE_MOUSE));
    ASSERT_EQ(NextAnswer(client, "find", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
    // Registered in this order on one hardware event, delivered in this
    // order by the client's reader: the callback, then the sent message
    // (the reader waits until the window has handled it), then the posted
    // one. A post that also names the callback flag, without a callback,
    // would come twice from a host (once posted by the main process, once
    // by the reader); from the service it comes once.
    for (const std::string& reg :
         {Reg("cb", QD_EVENT_MOUSE_BUTTON, kButtonPress), Reg("send", QD_EVENT_MOUSE_BUTTON, kButtonPress),
          Reg("post", QD_EVENT_MOUSE_BUTTON, kButtonPress, QD_EVENT_FLAG_CALLBACK),
          Reg("post", QD_EVENT_READ_COMPLETE, kAllBits), Reg("post", QD_EVENT_DEVICE_ARRIVAL, 0)}) {
        client.Send(reg);
        ASSERT_EQ(NextAnswer(client, "reg").Status(), QD_SUCCESS) << reg;
    }

    ASSERT_EQ(m_Slot.Run(testplugin::COMMAND_RAISE_EVENT, 0, QD_EVENT_MOUSE_BUTTON, kButtonPress),
              QD_SUCCESS);
    ASSERT_EQ(m_Slot.Run(testplugin::COMMAND_RAISE_EVENT, 0, QD_EVENT_READ_COMPLETE, 1), QD_SUCCESS);
    const struct
    {
        const char* pszHow;
        QD_EVENT_TYPE EventType;
        uint64_t Param;
    } expected[] = {
        {"cb", QD_EVENT_MOUSE_BUTTON, kButtonPress},
        {"send", QD_EVENT_MOUSE_BUTTON, kButtonPress},
        {"post", QD_EVENT_MOUSE_BUTTON, kButtonPress},
        {"post", QD_EVENT_READ_COMPLETE, 1},
    };
    for (const auto& e : expected) {
        std::optional<Delivered> event = NextEvent(client);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->How, e.pszHow);
        EXPECT_EQ(event->EventType, e.EventType) << e.pszHow;
        EXPECT_EQ(event->Param, e.Param) << e.pszHow;
    }

    // A device-manager event of the service reaches the client's window the same way.
    ASSERT_EQ(m_Slot.Run(testplugin::COMMAND_ADD_DEVICE, 1), QD_SUCCESS);
    std::optional<Delivered> arrival = NextEvent(client);
    ASSERT_TRUE(arrival);
    EXPECT_EQ(arrival->How, "post");
    EXPECT_EQ(arrival->EventType, QD_EVENT_DEVICE_ARRIVAL);
    EXPECT_EQ(arrival->Param, m_Slot.Script().Devices[1].DUID & 0xFFFFFFFF);
    EXPECT_TRUE(m_Hosts.Seen().empty()) << "a client started a host beside the service";
}

} // namespace
