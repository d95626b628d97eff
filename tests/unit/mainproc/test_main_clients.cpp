// The client manager and the watchdogs: every client that leaves - in
// order, by a crash, or before it was ever attached - is removed with all
// the handles the main process held for it, and the host leaves after the
// last one.
#include "test_main_harness.h"

#include "Device.h"
#include "ListMgr.h"
#include "MainClients.h"
#include "MainProc.h"
#include "MainProcTimeouts.h"
#include "SynchMgr.h"
#include "SynchUtil.h"

using namespace mainharness;

namespace {

// ---- the host's side of the scenarios -------------------------------------------------------------

// A handle value that the main process held for a client, with a copy of
// our own that keeps the object alive: while the value is open, it names the
// same object as the copy.
struct HeldHandle
{
    HANDLE hValue = nullptr;
    UniqueHandle copy;

    bool Take(HANDLE h)
    {
        hValue = h;
        HANDLE hCopy = nullptr;
        if (!h
            || !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &hCopy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS))
            return false;
        copy.Reset(hCopy);
        return true;
    }
    bool IsClosed() const
    {
        using PFN_CompareObjectHandles = BOOL(WINAPI*)(HANDLE, HANDLE);
        static const auto pfnCompare = reinterpret_cast<PFN_CompareObjectHandles>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("kernelbase.dll"), "CompareObjectHandles")));
        return pfnCompare && !pfnCompare(hValue, copy.Get());
    }
};

// The handles of the first attached client other than the host itself:
// its watchdog thread and its process. False while there is none.
bool TakeAttachedClientHandles(HeldHandle* pWatchdog, HeldHandle* pProcess)
{
    CriticalRegionGuard list(g_pGbl->hClientListMutex);
    QD_POSITION pos = ListGetFirstPosition(&g_pMainShare->clientList);
    while (pos != QD_INVALID_POS) {
        auto* pClient =
            static_cast<tClient*>(ListGetAtMoveNext(g_pMainShare, &g_pMainShare->clientList, &pos));
        if (!pClient || pClient->pData == g_pClientShare || !pClient->pData
            || !pClient->pData->bClientInitialized)
            continue;
        return pWatchdog->Take(pClient->hWatchdogThread) && pProcess->Take(pClient->hClientProcess);
    }
    return false;
}

// The copies of a client's handles are the main process's own: a program
// that the main process starts with inheritance (the analytics client) must
// not hold the clients' pipe ends, or a pipe would outlive its client.
bool NoInheritable(HANDLE h)
{
    DWORD dwFlags = 0;
    return h != nullptr && GetHandleInformation(h, &dwFlags) && (dwFlags & HANDLE_FLAG_INHERIT) == 0;
}

bool AttachedClientCopiesAreNotInherited()
{
    CriticalRegionGuard list(g_pGbl->hClientListMutex);
    QD_POSITION pos = ListGetFirstPosition(&g_pMainShare->clientList);
    while (pos != QD_INVALID_POS) {
        auto* pClient =
            static_cast<tClient*>(ListGetAtMoveNext(g_pMainShare, &g_pMainShare->clientList, &pos));
        if (!pClient || pClient->pData == g_pClientShare || !pClient->pData)
            continue;
        const tClientShare* pShare = pClient->pData;
        bool bPrivate = NoInheritable(pClient->hMappingMain) && NoInheritable(pShare->hIoDataMutexMain);
        for (int slot = 0; slot < CLIENT_PIPE_SLOTS; ++slot)
            bPrivate = bPrivate && NoInheritable(pShare->hRequestPipeReadMain[slot])
                       && NoInheritable(pShare->hReplyPipeWriteMain[slot]);
        return bPrivate;
    }
    return false;
}

ULONG ClientCount()
{
    CriticalRegionGuard list(g_pGbl->hClientListMutex);
    return ListGetCount(&g_pMainShare->clientList);
}

// Once the client's record is gone, the handles of its watchdog and its
// process are closed. The client is held until they are taken.
DWORD WatchHandles()
{
    HeldHandle watchdog;
    HeldHandle process;
    if (!WaitUntil([&] { return TakeAttachedClientHandles(&watchdog, &process); }))
        return kExitCheckFailed;
    if (!AttachedClientCopiesAreNotInherited())
        return kExitCheckFailed;
    if (!SetNamedEvent(kLeaveEventName))
        return kExitCheckFailed;
    // The host's own record goes too, soon after, in its shut-down.
    if (!WaitUntil([] { return ClientCount() < 2; }))
        return kExitCheckFailed;
    return watchdog.IsClosed() && process.IsClosed() ? kExitOk : kExitCheckFailed;
}

// The record of a client that registered and ended before the client
// manager got to it: a process that has ended, whose handle is still held
// (the process object exists) or not (its id names nothing any more), or
// one that ended inside its registration, before it marked its record new.
DWORD DeadClientRecord(bool bHoldProcess, bool bMarkedNew = true)
{
    if (!WaitRunningHere())
        return kExitCheckFailed;
    Child ended;
    if (!ended.Start(ThisProgram(), std::string(kRoleSwitch) + "noop") || ended.WaitExit() != kExitOk)
        return kExitCheckFailed;
    const DWORD dwProcessId = ended.Id();
    if (!bHoldProcess)
        ended.Forget();
    {
        CriticalRegionGuard list(g_pGbl->hClientListMutex);
        const QD_POSITION pos = ListCreate(g_pMainShare, &g_pMainShare->clientList);
        auto* pClient = static_cast<tClient*>(ListGetAt(g_pMainShare, &g_pMainShare->clientList, pos));
        if (!pClient)
            return kExitCheckFailed;
        *pClient = tClient{};
        pClient->dwProcessId = dwProcessId;
        pClient->ClientPos = pos;
        // What a registered client leaves there: its own mapping handle.
        pClient->hMappingClient = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x40));
        pClient->bNewClient = bMarkedNew ? TRUE : FALSE;
    }
    UniqueHandle managerEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, kClientManagerEventName));
    if (!managerEvent || !SetEvent(managerEvent.Get()))
        return kExitCheckFailed;
    // The host must leave now by itself; the process stays held until then.
    WaitUntil([] { return SharedState() != QD_MAINPROC_RUNNING; });
    return kExitOk;
}

// A watchdog that starts while a pass of the client manager holds the
// client list - the pass that attached its client, and that detaches it
// again when the client left meanwhile - ends on its stop event within the
// time the manager gives it, instead of waiting for the list and being
// terminated. The record names no process that ends: this one.
DWORD WatchdogStartedInAPass()
{
    if (!WaitRunningHere())
        return kExitCheckFailed;
    UniqueHandle stop(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    HANDLE hSelf = nullptr;
    if (!stop
        || !DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &hSelf,
                            SYNCHRONIZE, FALSE, 0))
        return kExitCheckFailed;
    UniqueHandle self(hSelf);
    UniqueHandle watchdog;
    QD_POSITION pos = QD_INVALID_POS;
    bool bEndedInTime = false;
    {
        CriticalRegionGuard list(g_pGbl->hClientListMutex);
        pos = ListCreate(g_pMainShare, &g_pMainShare->clientList);
        auto* pClient = static_cast<tClient*>(ListGetAt(g_pMainShare, &g_pMainShare->clientList, pos));
        if (!pClient)
            return kExitCheckFailed;
        *pClient = tClient{};
        pClient->ClientPos = pos;
        pClient->hClientProcess = self.Get();
        pClient->hStopWatchdogThreadEvent = stop.Get();
        watchdog.Reset(CreateThread(nullptr, 0, MainClientWatchdogThread,
                                    reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(pos & 0xFFFFFFFFu)), 0,
                                    nullptr));
        bEndedInTime = watchdog && SetEvent(stop.Get())
                       && WaitForSingleObject(watchdog.Get(), kWatchdogStopWaitMs) == WAIT_OBJECT_0;
    }
    if (watchdog)
        WaitForSingleObject(watchdog.Get(), kDeadlineMs);
    {
        CriticalRegionGuard list(g_pGbl->hClientListMutex);
        ListRemoveAt(g_pMainShare, &g_pMainShare->clientList, pos);
    }
    PostMessageA(g_pMain->hMainWindow, WM_CLOSE, 0, 0);
    return bEndedInTime ? kExitOk : kExitCheckFailed;
}

// A mouse served by a plug-in row of the test's own, started, whose
// resolution a client has changed: the settings mark names that client. Its
// model comes from an INI file next to the host.
constexpr QD_DEVICE_MODEL kTestMouseModel = 0x01000C0D;
constexpr char kTestModelsFile[] = "TESTMAIN.INI";
constexpr char kTestModels[] = ";ZARN\r\n[0x01000C0D]\r\nNAME=Test Main Mouse\r\n";
constexpr QD_UMD_TYPE kTestSlot = 12;
constexpr uint32_t kTestLockId = 120;
constexpr uint32_t kTestAncestor = 0x5A5A;
const QD_FUNCTION kTestFunctions[] = {QD_SET_MOUSE_RESOLUTION, QD_LAST_FUNCTION};

BOOL IsTestModel(tModelInfo* pModel, uint32_t ulModel, void*)
{
    return pModel->Model == ulModel && pModel->Sub == 0;
}

tDevice* StartTestMouse()
{
    TestPlugin::Install(kTestSlot);
    tDevice* pDevice = DeviceCreate(kTestLockId, QD_DEVICETYPE_MOUSE, kTestSlot, kTestAncestor, 0, QD_USB, 0);
    if (!pDevice)
        return nullptr;
    if (tModelInfo* pModel = DeviceFindModelInfo(nullptr, IsTestModel, kTestMouseModel, nullptr))
        DeviceSetModel(kTestSlot, pDevice, pModel);
    DeviceStart(pDevice, 0, kTestSlot, kTestFunctions, nullptr);
    const bool bStarted = pDevice->bStarted != 0;
    ReleaseRemoveLock(kTestSlot, kTestLockId, pDevice);
    return bStarted ? pDevice : nullptr;
}

QD_POSITION AttachedClientPos()
{
    CriticalRegionGuard list(g_pGbl->hClientListMutex);
    QD_POSITION pos = ListGetFirstPosition(&g_pMainShare->clientList);
    while (pos != QD_INVALID_POS) {
        auto* pClient =
            static_cast<tClient*>(ListGetAtMoveNext(g_pMainShare, &g_pMainShare->clientList, &pos));
        if (pClient && pClient->pData && pClient->pData != g_pClientShare
            && pClient->pData->bClientInitialized && pClient->hWatchdogThread)
            return pClient->ClientPos;
    }
    return QD_INVALID_POS;
}

// The client leaves in order, and its watchdog sees first either the end
// of its process (the client manager is held meanwhile, so it cannot stop
// the watchdog) or its stop event (the client process is held after its
// exit). Either way the device's setting is restored.
DWORD SettingsUndone(bool bProcessEndsFirst)
{
    if (!WaitRunningHere())
        return kExitCheckFailed;
    tDevice* pMouse = StartTestMouse();
    QD_POSITION ClientPos = QD_INVALID_POS;
    if (!pMouse || !WaitUntil([&] { return (ClientPos = AttachedClientPos()) != QD_INVALID_POS; }))
        return kExitCheckFailed;
    pMouse->ClientChangedDeviceSetting[0] = ClientPos;
    const auto Restored = [&] {
        return __atomic_load_n(&pMouse->ClientChangedDeviceSetting[0], __ATOMIC_ACQUIRE) == QD_INVALID_POS;
    };
    HANDLE hManager = g_pMain->hClientManagerThread;
    if (bProcessEndsFirst && SuspendThread(hManager) == static_cast<DWORD>(-1))
        return kExitCheckFailed;
    SetNamedEvent(kLeaveEventName);
    const bool bRestored = WaitUntil(Restored);
    if (bProcessEndsFirst)
        ResumeThread(hManager);
    SetNamedEvent(kEndEventName);
    return bRestored ? kExitOk : kExitCheckFailed;
}

DWORD HostHelper(const std::string& scenario)
{
    if (scenario == "watch-handles")
        return WatchHandles();
    if (scenario == "dead-held")
        return DeadClientRecord(true);
    if (scenario == "dead-gone")
        return DeadClientRecord(false);
    if (scenario == "dead-unmarked")
        return DeadClientRecord(false, false);
    if (scenario == "undo-process-first")
        return SettingsUndone(true);
    if (scenario == "undo-stop-first")
        return SettingsUndone(false);
    if (scenario == "watchdog-in-pass")
        return WatchdogStartedInAPass();
    return kExitOk;
}

int HostRole(const Args& args)
{
    return RunHost(args, HostHelper);
}

int NoopRole(const Args&)
{
    return static_cast<int>(kExitOk);
}

// ---- the tests --------------------------------------------------------------------------------

struct Leaving
{
    const char* pszThen; // the client's way out
    DWORD dwClientExit;
};

class ClientLeaves : public MainProcessStage, public ::testing::WithParamInterface<Leaving>
{
};

TEST_P(ClientLeaves, RecordAndHandlesGoAndTheHostLeaves)
{
    Child& host = StartHost("watch-handles");
    ASSERT_TRUE(WaitRunning(host));
    Child& client = StartClient(GetParam().pszThen, "before");
    EXPECT_EQ(client.WaitExit(), GetParam().dwClientExit);
    EXPECT_EQ(host.WaitExit(), kExitOk) << "the host saw its handles of the client closed, then left";
    EXPECT_EQ(m_share.State(), QD_MAINPROC_STOPPED);
}

INSTANTIATE_TEST_SUITE_P(Ways, ClientLeaves,
                         ::testing::Values(Leaving{"exit", kExitOk}, Leaving{"crash", kExitCrashed}),
                         [](const auto& info) { return std::string(info.param.pszThen); });

struct Undo
{
    const char* pszFirst; // the wait that ends first
    const char* pszScenario;
    const char* pszHold; // how the client is held
};

class ClientSettings : public MainProcessStage, public ::testing::WithParamInterface<Undo>
{
};

TEST_P(ClientSettings, AreUndoneWhicheverWaitOfTheWatchdogEndsFirst)
{
    std::ofstream(m_folder->File(kTestModelsFile), std::ios::binary) << kTestModels;
    Child& host = StartHost(GetParam().pszScenario);
    ASSERT_TRUE(WaitRunning(host));
    Child& client = StartClient("exit", GetParam().pszHold);
    EXPECT_EQ(client.WaitExit(), kExitOk);
    EXPECT_EQ(host.WaitExit(), kExitOk) << "the host saw the device's setting restored";
}

INSTANTIATE_TEST_SUITE_P(Waits, ClientSettings,
                         ::testing::Values(Undo{"ProcessEnd", "undo-process-first", "before"},
                                           Undo{"StopEvent", "undo-stop-first", "after"}),
                         [](const auto& info) { return std::string(info.param.pszFirst); });

class ClientGoneBeforeAttach : public MainProcessStage, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ClientGoneBeforeAttach, IsRemovedSoThatTheHostLeaves)
{
    Child& host = StartHost(GetParam());
    ASSERT_TRUE(WaitRunning(host));
    EXPECT_EQ(host.WaitExit(), kExitOk) << "the record of the ended client was removed";
    EXPECT_EQ(m_share.State(), QD_MAINPROC_STOPPED);
}

TEST_F(MainProcessStage, WatchdogStartedInsideAPassEndsOnItsStopEvent)
{
    Child& host = StartHost("watchdog-in-pass");
    ASSERT_TRUE(WaitRunning(host));
    EXPECT_EQ(host.WaitExit(), kExitOk) << "the watchdog ended while the pass held the client list";
}

INSTANTIATE_TEST_SUITE_P(Process, ClientGoneBeforeAttach,
                         ::testing::Values("dead-held", "dead-gone", "dead-unmarked"), [](const auto& info) {
                             std::string name = info.param;
                             name.erase(name.find('-'), 1);
                             return name;
                         });

} // namespace

int main(int argc, char** argv)
{
    return RunProgram(argc, argv, {{"host", HostRole}, {"client", RunClient}, {"noop", NoopRole}});
}
