// The library's own start-up, as process attach runs it, in a child copy of
// this program. The copy runs from a folder of its own with no host beside
// it: its handshake finds no host to launch, and the process goes on with
// the link down but the shared memory mapped.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "ClientMgrLink.h"
#include "Debug.h"
#include "DeviceCaps.h"
#include "DrvApi.h"
#include "Guards.h"
#include "ListMgr.h"

namespace {

constexpr char kRoleSwitch[] = "--startup-role=capabilities";
constexpr DWORD kChildDeadlineMs = 60000;
// Exit code of a child whose start-up failed; no capability value below has it.
constexpr DWORD kExitNoStart = 0xDEAD0001;

constexpr uint32_t kCapIndex = 7;
constexpr uint32_t kChildValue = 0xC;
constexpr uint32_t kParentValue = 0xA;

// A device record with loaded capabilities at the tail of the shared device
// list. The caller holds the device-list mutex.
tDevice* AddDevice(uint32_t ulValue, QD_DUID Parent)
{
    const QD_POSITION pos = ListCreate(g_pMainShare, &g_pMainShare->deviceList);
    auto* pDevice = static_cast<tDevice*>(ListGetAt(g_pMainShare, &g_pMainShare->deviceList, pos));
    if (!pDevice)
        return nullptr;
    ZeroMemory(pDevice, sizeof(*pDevice));
    pDevice->DUID = pDevice->ThisPos = pos;
    pDevice->ParentDevice = Parent;
    pDevice->bCapsLoaded = TRUE;
    pDevice->CapsList[kCapIndex] = ulValue;
    return pDevice;
}

// The child: start-up, a device under a parent in the shared list, the
// device's capability combined with its parent's, shut-down. The exit code
// is the value read.
DWORD CapabilitiesRole()
{
    DebugInit(kLibraryModuleName, kLibraryModuleMask);
    // The handshake lays the shared memory out anew before it gives up.
    if (!DllProcessInit(GetModuleHandleA(nullptr)) || !ClientAwaitHandshake())
        return kExitNoStart;
    tDevice* pChild = nullptr;
    {
        CriticalRegionGuard devices(g_pGbl->hDeviceListMutex);
        const tDevice* pParent = AddDevice(kParentValue, QD_INVALID_DUID_VALUE);
        pChild = pParent ? AddDevice(kChildValue, pParent->DUID) : nullptr;
    }
    const DWORD dwValue = pChild ? DeviceGetCapability(pChild, kCapIndex, CAP_REC_AND) : kExitNoStart;
    DllProcessExit();
    DebugTerm();
    return dwValue;
}

std::string ThisProgram()
{
    char szPath[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    return szPath;
}

// Runs a copy of this program from a private folder with the role switch;
// its exit code, or STILL_ACTIVE when it did not end in time.
DWORD RunCopy(const std::string& folderName)
{
    char szTemp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, szTemp);
    const std::string folder = std::string(szTemp) + folderName + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string copy = folder + "startup-probe.exe";
    if (!CopyFileA(ThisProgram().c_str(), copy.c_str(), FALSE))
        return STILL_ACTIVE;
    std::string commandLine = "startup-probe.exe " + std::string(kRoleSwitch);
    std::vector<char> command(commandLine.begin(), commandLine.end());
    command.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(copy.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return STILL_ACTIVE;
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    DWORD dwExitCode = STILL_ACTIVE;
    if (WaitForSingleObject(process.Get(), kChildDeadlineMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.Get(), &dwExitCode);
    else
        TerminateProcess(process.Get(), STILL_ACTIVE);
    return dwExitCode;
}

// Every process reads capabilities in the shared device list, and a device's
// value combines with its parents' only when start-up gave the capability
// reader a way to find them.
TEST(DrvApiStartup, CapabilitiesCombineWithTheParentsFoundInTheSharedDeviceList)
{
    EXPECT_EQ(RunCopy("qd-startup-capabilities"), kChildValue & kParentValue)
        << "0x" << std::hex << kChildValue << " is the device's own value, unchanged";
}

} // namespace

int main(int argc, char** argv)
{
    if (std::strstr(GetCommandLineA(), kRoleSwitch))
        return static_cast<int>(CapabilitiesRole());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
