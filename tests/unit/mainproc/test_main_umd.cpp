// The plug-in table and the system libraries of the main process: a
// plug-in that is refused gives its library back; system libraries come from
// the system folder only, whatever lies next to the program.
#include "test_main_harness.h"

#include <cctype>
#include <cstring>
#include <set>

#include "MainUmd.h"
#include "plugin/TestPluginScript.h"

using namespace mainharness;

namespace {

// The device simulator of the build, a real plug-in (prefix "Debug",
// version 0.0), next to this program.
constexpr char kSimulatorDll[] = "ZARNDBG.DLL";
constexpr char kSimulatorPrefix[] = "Debug";

std::string Folder(const std::string& path)
{
    // Keeps the trailing backslash: "C:\a\b.exe" gives "C:\a\". Without a backslash find_last_of
    // returns npos, npos + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.find_last_of('\\') + 1);
}

// Compares without regard to case, as Windows paths do. The folder must end in a backslash,
// otherwise "C:\Sys" would also match "C:\System\x.dll".
bool StartsWithFolder(const std::string& path, const std::string& folder)
{
    if (path.size() < folder.size())
        return false;
    // The casts matter because tolower is undefined for negative char values, which letters
    // outside ASCII can have.
    for (size_t i = 0; i < folder.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[i]))
            != std::tolower(static_cast<unsigned char>(folder[i])))
            return false;
    return true;
}

// A null module or a failed query gives an empty path. That lies in no folder, so LoadSystemRole
// counts a library that did not load as wrong.
std::string ModulePath(HMODULE hModule)
{
    char szPath[MAX_PATH] = {};
    return hModule && GetModuleFileNameA(hModule, szPath, MAX_PATH) ? szPath : "";
}

std::string SystemFolder()
{
    char szFolder[MAX_PATH] = {};
    GetSystemDirectoryA(szFolder, MAX_PATH);
    return std::string(szFolder) + "\\";
}

// A process block and a main-process block of this program's own, as the
// start-up of a main process leaves them, with plug-ins looked for in the
// given folder.
class MainBlocks
{
  public:
    // The default system version, 12, is one for which the tests below expect the full set of
    // system functions.
    explicit MainBlocks(const std::string& pluginFolder = "", DWORD dwOsVersion = 12)
    {
        g_hHeap = GetProcessHeap();
        // The blocks are static and outlive each instance, so they are cleared here to drop what
        // the previous one left.
        m_gbl = tGbl{};
        m_gbl.ulProcessType = PROCESS_MAIN;
        m_gbl.dwOsVersion = dwOsVersion;
        std::snprintf(m_gbl.szModulePath, sizeof(m_gbl.szModulePath), "%s", pluginFolder.c_str());
        m_main = tMainProcess{};
        m_main.hBroadcastMutex = CreateMutexA(nullptr, FALSE, nullptr);
        g_pGbl = &m_gbl;
        g_pMain = &m_main;
    }
    // The destructor closes the mutex and clears the global pointers, which a copy would do a
    // second time.
    MainBlocks(const MainBlocks&) = delete;
    MainBlocks& operator=(const MainBlocks&) = delete;
    ~MainBlocks()
    {
        CloseHandle(m_main.hBroadcastMutex);
        g_pMain = nullptr;
        g_pGbl = nullptr;
    }

  private:
    // The blocks are large: they live in static storage, one set at a time.
    static inline tGbl m_gbl;
    static inline tMainProcess m_main;
};

// Looks at every byte, so a row counts as empty only when the whole of it was cleared and not just
// its function pointers.
bool IsEmptyRow(QD_UMD_TYPE slot)
{
    const HwApi& row = g_pMain->HwApi[slot];
    const auto* pb = reinterpret_cast<const uint8_t*>(&row);
    for (size_t i = 0; i < sizeof(row); ++i)
        if (pb[i] != 0)
            return false;
    return true;
}

// ---- loading plug-ins -------------------------------------------------------------------------

class PluginLoad : public ::testing::Test
{
  protected:
    // The simulator is copied into a folder of its own, so the path that IsLoaded asks for belongs
    // to this test alone. The blocks come last because they take that folder as the place to look
    // for plug-ins.
    void SetUp() override
    {
        const std::string simulator = Folder(ThisProgram()) + kSimulatorDll;
        ASSERT_NE(GetFileAttributesA(simulator.c_str()), INVALID_FILE_ATTRIBUTES) << "the build's simulator";
        ASSERT_TRUE(CopyFileA(simulator.c_str(), m_folder.File(kSimulatorDll).c_str(), FALSE));
        m_blocks.emplace(m_folder.Path());
    }
    void TearDown() override { m_blocks.reset(); }

    // GetModuleHandle adds no reference, so asking does not itself keep the library loaded.
    bool IsLoaded() const { return GetModuleHandleA(m_folder.File(kSimulatorDll).c_str()) != nullptr; }

    mainharness::Folder m_folder{"umd"};
    std::optional<MainBlocks> m_blocks;
};

struct RefusedCase
{
    const char* pszWhy;
    const char* pszPrefix;
    uint32_t ulMajor;
    uint32_t ulMinor;
};

TEST_F(PluginLoad, RefusedPluginGivesItsLibraryBack)
{
    // The library itself loads in both rows and is refused afterwards: first because no entry
    // points carry the prefix "Absent", then because the simulator is version 0.0 and 0.1 is
    // required.
    const RefusedCase cases[] = {
        {"entry points missing", "Absent", 0, 0},
        {"other version required", kSimulatorPrefix, 0, 1},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.pszWhy);
        EXPECT_FALSE(MainLoadUMD(UMD_DEBUG, kSimulatorDll, c.pszPrefix, c.ulMajor, c.ulMinor));
        EXPECT_TRUE(IsEmptyRow(UMD_DEBUG));
        EXPECT_FALSE(IsLoaded());
    }
    // Here there is no library to give back; the slot must stay empty all the same.
    EXPECT_FALSE(MainLoadUMD(UMD_DEBUG, "ABSENT.DLL", kSimulatorPrefix, 0, 0));
    EXPECT_TRUE(IsEmptyRow(UMD_DEBUG));
}

// Windows maps the library once and counts its loads. Two slots make a count of 2, unloading
// UMD_DEBUG leaves 1, and freeing slot 12 brings it to 0, which removes the module.
TEST_F(PluginLoad, EachSlotHoldsItsOwnReference)
{
    ASSERT_TRUE(MainLoadUMD(UMD_DEBUG, kSimulatorDll, kSimulatorPrefix, 0, 0));
    ASSERT_TRUE(MainLoadUMD(12, kSimulatorDll, kSimulatorPrefix, 0, 0));
    EXPECT_TRUE(MainTestUMD(UMD_DEBUG));
    MainUnloadUMD(UMD_DEBUG);
    EXPECT_TRUE(IsEmptyRow(UMD_DEBUG));
    EXPECT_TRUE(IsLoaded()) << "slot 12 still holds the library";
    MainFreeUMDDlls();
    EXPECT_TRUE(IsEmptyRow(12));
    EXPECT_FALSE(IsLoaded());
}

// The scriptable plug-in of the build answers the version request as its
// script says: only the required version with the answer 1 keeps the slot.
TEST_F(PluginLoad, OnlyTheRequiredVersionAnsweredWithOneKeepsTheSlot)
{
    constexpr char kScripted[] = "ZARNHID.DLL";
    constexpr char kPrefix[] = "HidMouse";
    const std::string source = Folder(ThisProgram()) + "..\\test-plugins\\" + kScripted;
    const std::string copy = m_folder.File(kScripted);
    ASSERT_TRUE(CopyFileA(source.c_str(), copy.c_str(), FALSE)) << "the build's scriptable plug-in";
    char szName[MAX_PATH];
    testplugin::FormatObjectName(szName, sizeof szName, kPrefix, "");
    // The script lies in a named mapping backed by the paging file, under a name formed from the
    // plug-in's prefix. It exists before the first load, so the version request finds it filled
    // in.
    UniqueHandle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            sizeof(testplugin::tPluginScript), szName));
    ASSERT_TRUE(mapping.IsValid());
    MappedView view(
        MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(testplugin::tPluginScript)));
    ASSERT_TRUE(view.Get() != nullptr);
    auto* pScript = static_cast<testplugin::tPluginScript*>(view.Get());

    struct VersionCase
    {
        const char* pszWhy;
        UMD_VERSION Version;
        uint32_t ulAnswer;
        BOOL bKept;
    };
    // The load below requires 0.1, and the match is exact: 0.2 is refused although it is later.
    // The answer must be exactly 1 as well, so 2 is refused although it is not zero.
    const VersionCase cases[] = {
        {"required version, answer 1", {0, 1}, 1, TRUE},  {"a later minor version", {0, 2}, 1, FALSE},
        {"another major version", {1, 1}, 1, FALSE},      {"required version, answer 2", {0, 1}, 2, FALSE},
        {"required version, answer 0", {0, 1}, 0, FALSE},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.pszWhy);
        // Cleared for each row so that no field of the previous script carries over.
        std::memset(pScript, 0, sizeof(*pScript));
        pScript->ulMagic = testplugin::kScriptMagic;
        pScript->ulLayout = testplugin::kScriptLayout;
        pScript->Version = c.Version;
        pScript->ulVersionAnswer = c.ulAnswer;
        EXPECT_EQ(MainLoadUMD(UMD_HIDFILT_MOUSE, kScripted, kPrefix, 0, 1), c.bKept);
        EXPECT_EQ(MainTestUMD(UMD_HIDFILT_MOUSE), c.bKept);
        EXPECT_EQ(GetModuleHandleA(copy.c_str()) != nullptr, c.bKept != FALSE);
        // Runs for kept and refused rows alike, so the next row starts with the library unloaded
        // and loads it afresh.
        MainFreeUMDDlls();
        EXPECT_TRUE(IsEmptyRow(UMD_HIDFILT_MOUSE));
        EXPECT_EQ(GetModuleHandleA(copy.c_str()), nullptr);
    }
}

// ---- initialising the slots (plug-ins of this test's own) ---------------------------------------

struct FakeCalls
{
    // Static because the fakes are plain functions without a context pointer. The values outlive a
    // test, so each test resets those it checks.
    static inline int iMainExit = 0;
    static inline std::vector<UMD_CONTROL> controls;
    static inline std::vector<void*> arguments;
    // UMD_MAX_INDEX is no slot's number, so by default no fake fails.
    static inline QD_UMD_TYPE failingSlot = UMD_MAX_INDEX;
};

BOOL FakeMainInit(DevMgrApi* pApi, ULONG_PTR, ULONG_PTR)
{
    // Succeeds just for the function table of the current main-process block; with any other
    // pointer the slot would be unloaded and the count of ready slots would be wrong.
    return pApi == &g_pMain->DevMgrApi;
}
BOOL FailingMainInit(DevMgrApi*, ULONG_PTR, ULONG_PTR)
{
    return FALSE;
}
BOOL FakeMainExit(ULONG_PTR, ULONG_PTR)
{
    ++FakeCalls::iMainExit;
    return TRUE;
}
BOOL FakeEvaluate(tDevice*, QD_REG_INFO*, HWEvent*, ULONG_PTR)
{
    return FALSE;
}
QD_STATUS FakeRegister(tDevice*, HWEvent*, ULONG_PTR)
{
    return QD_SUCCESS;
}
QD_STATUS FakeDeviceControl(tDevice*, QD_FUNCTION, void*, uint32_t*, UMD_PHASE, void*)
{
    return QD_SUCCESS;
}
// Control is not told its slot, so each slot gets an instance of its own that knows its number.
// The call is recorded before the result is chosen, so a failing call counts too.
template <QD_UMD_TYPE Slot>
BOOL FakeControl(UMD_CONTROL Code, void* pArgument, ULONG_PTR, ULONG_PTR)
{
    FakeCalls::controls.push_back(Code);
    FakeCalls::arguments.push_back(pArgument);
    return Slot != FakeCalls::failingSlot;
}

// Fills a slot without loading a library. The row is cleared first, so everything not set here is
// zero.
template <QD_UMD_TYPE Slot>
void InstallFake(PFN_UmdMainInit pfnMainInit = FakeMainInit)
{
    HwApi& row = g_pMain->HwApi[Slot];
    row = HwApi{};
    row.MainInit = pfnMainInit;
    row.MainExit = FakeMainExit;
    row.Control = FakeControl<Slot>;
    row.EvaluateEventCompatibility = FakeEvaluate;
    row.RegisterEvent = FakeRegister;
    row.UnregisterEvent = FakeRegister;
    row.DeviceControl = FakeDeviceControl;
}

TEST_F(PluginLoad, InitCountsTheReadySlotsAndUnloadsTheOthers)
{
    FakeCalls::iMainExit = 0;
    InstallFake<0>();
    InstallFake<2>();
    // A real library whose MainInit refuses: its MainExit runs and the
    // library is given back.
    ASSERT_TRUE(MainLoadUMD(UMD_DEBUG, kSimulatorDll, kSimulatorPrefix, 0, 0));
    // Replaced after the load, so the slot still holds its reference to the real library while
    // MainInit refuses.
    g_pMain->HwApi[UMD_DEBUG].MainInit = FailingMainInit;
    g_pMain->HwApi[UMD_DEBUG].MainExit = FakeMainExit;
    // Incomplete: no DeviceControl.
    InstallFake<4>();
    g_pMain->HwApi[4].DeviceControl = nullptr;

    MainInitUMDs();
    // Slots 0 and 2 are ready. UMD_DEBUG refused and slot 4 is incomplete, so neither is counted.
    EXPECT_EQ(g_pMain->lPendingRefreshCount, 2);
    EXPECT_TRUE(MainTestUMD(0));
    EXPECT_TRUE(MainTestUMD(2));
    EXPECT_TRUE(IsEmptyRow(UMD_DEBUG));
    EXPECT_FALSE(IsLoaded());
    // Slot 4 has a MainExit as well, but it was not initialised, so its exit must not run.
    EXPECT_EQ(FakeCalls::iMainExit, 1) << "only the slot whose MainInit failed";
    EXPECT_TRUE(IsEmptyRow(4));
}

TEST_F(PluginLoad, BroadcastPassesNoArgumentAndGoesOnAfterAFailureWhenAsked)
{
    InstallFake<0>();
    InstallFake<5>();
    InstallFake<9>();
    FakeCalls::failingSlot = 5;
    int iArgument = 0;

    FakeCalls::controls.clear();
    FakeCalls::arguments.clear();
    // The last argument asks to go on after a failure, so slots 0, 5 and 9 are all called although
    // 5 fails. A pointer is passed in, yet each plug-in must receive null.
    MainAPIBroadcastControl(UMD_CONTROL_REFRESH, &iArgument, 1, 2, TRUE);
    EXPECT_EQ(FakeCalls::controls,
              (std::vector<UMD_CONTROL>{UMD_CONTROL_REFRESH, UMD_CONTROL_REFRESH, UMD_CONTROL_REFRESH}));
    EXPECT_EQ(FakeCalls::arguments, (std::vector<void*>{nullptr, nullptr, nullptr}));

    FakeCalls::controls.clear();
    MainAPIBroadcastControl(UMD_CONTROL_SUSPEND, nullptr, 0, 0, FALSE);
    // Slot 0 succeeds and slot 5 fails, so slot 9 is not called.
    EXPECT_EQ(FakeCalls::controls.size(), 2u) << "the walk ends at the failing slot";
    // Static state: left at 5, it would make that slot fail in later tests.
    FakeCalls::failingSlot = UMD_MAX_INDEX;
}

// ---- system libraries --------------------------------------------------------------------------

// The system libraries that a program of this kind does not load by itself,
// so that a copy next to it would be found first by a plain search.
constexpr const char* kPlantedLibraries[] = {"hid.dll", "cfgmgr32.dll", "wtsapi32.dll"};

// In a copy of this program whose folder holds look-alikes of those
// libraries: each library loads from the system folder, none from ours.
int LoadSystemRole(const Args&)
{
    MainBlocks blocks;
    MainLoadSystemDll();
    const std::string system = SystemFolder();
    const std::string own = Folder(ThisProgram());
    const HMODULE ahLoaded[] = {g_pMain->hHid,      g_pMain->hCfgMgr32, g_pMain->hWtsApi32,
                                g_pMain->hAdvapi32, g_pMain->hKernel32, g_pGbl->hUser32Module};
    // Counts the mistakes and becomes the exit code of the child process, so 0 means that all is
    // well.
    int iWrong = 0;
    for (HMODULE hModule : ahLoaded)
        if (!StartsWithFolder(ModulePath(hModule), system))
            ++iWrong;
    // Asks by full path, so a look-alike is found even when the system's library of the same name
    // is loaded too.
    for (const char* pszName : kPlantedLibraries)
        if (GetModuleHandleA((own + pszName).c_str()))
            ++iWrong;
    // One function each from hid.dll and cfgmgr32.dll shows that the function table was filled and
    // not just the handles.
    if (!g_pMain->DevMgrApi.pHidP_GetCaps || !g_pMain->DevMgrApi.pCM_Get_Parent)
        ++iWrong;
    MainFreeSystemDll();
    return iWrong;
}

// Needs a process of its own: a plain library search begins in the folder of the running program,
// so the look-alikes must lie next to the executable that does the loading.
TEST(SystemLibraries, ComeFromTheSystemFolderOnly)
{
    mainharness::Folder folder("planted");
    ASSERT_TRUE(folder.Install("loader.exe"));
    for (const char* pszName : kPlantedLibraries)
        ASSERT_TRUE(folder.Install(pszName));
    Child child;
    ASSERT_TRUE(child.Start(folder.File("loader.exe"), std::string(kRoleSwitch) + "load-system"));
    EXPECT_EQ(child.WaitExit(), 0u) << "libraries or functions not from the system folder";
}

struct OsCase
{
    DWORD dwOsVersion;
    bool bTerminalServices;
    bool bInstallEventsWait;
};

TEST(SystemLibraries, OldSystemsGetLessFunctions)
{
    // Two steps: terminal services from version 8 on, the wait for pending installations from
    // version 9 on. Version 8 has the first without the second.
    const OsCase cases[] = {{7, false, false}, {8, true, false}, {9, true, true}, {12, true, true}};
    for (const OsCase& c : cases) {
        SCOPED_TRACE(c.dwOsVersion);
        MainBlocks blocks("", c.dwOsVersion);
        MainLoadSystemDll();
        EXPECT_EQ(g_pMain->hWtsApi32 != nullptr, c.bTerminalServices);
        EXPECT_EQ(pfnWTSRegisterSessionNotification != nullptr, c.bTerminalServices);
        EXPECT_EQ(g_pMain->DevMgrApi.pCMP_WaitNoPendingInstallEvents != nullptr, c.bInstallEventsWait);
        EXPECT_NE(g_pMain->DevMgrApi.pConvertStringSecurityDescriptorToSecurityDescriptorA, nullptr);
        MainFreeSystemDll();
        EXPECT_EQ(g_pMain->hHid, nullptr);
        // This pointer lies outside the blocks, so clearing them does not reset it; freeing the
        // libraries must.
        EXPECT_EQ(pfnWTSRegisterSessionNotification, nullptr);
    }
}

// ---- the maker's Bluetooth library ----------------------------------------------------------------

constexpr char kBluetoothKey[] = "SOFTWARE\\Quantrel\\Bluetooth";
constexpr char kWinlogonKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\Notify\\QBTServ";

// The stored size includes the terminating zero. An ASSERT here leaves just this helper and not
// the test that called it.
void SetText(const char* pszKey, const char* pszValue, DWORD dwType, const char* pszText)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, pszKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr),
        ERROR_SUCCESS);
    RegSetValueExA(hKey, pszValue, 0, dwType, reinterpret_cast<const BYTE*>(pszText),
                   static_cast<DWORD>(std::strlen(pszText) + 1));
    RegCloseKey(hKey);
}

struct BluetoothCase
{
    const char* pszWhy;
    DWORD dwPathType; // REG_NONE: no "Path" value
    const char* pszPath;
    const char* pszWinlogon; // nullptr: no "DllName" value
    const char* pszExpected; // nullptr: no library
};

TEST(SystemLibraries, BluetoothPathComesFromTheRegistry)
{
    // "Path" wins when it is a REG_SZ: a backslash is added if it is missing, but not after an
    // empty folder. With another type or no value the Winlogon entry is taken whole, as the path
    // of the library itself.
    const BluetoothCase cases[] = {
        {"folder", REG_SZ, "C:\\Bt", nullptr, "C:\\Bt\\QBTServ.dll"},
        {"folder with separator", REG_SZ, "C:\\Bt\\", nullptr, "C:\\Bt\\QBTServ.dll"},
        {"empty folder", REG_SZ, "", nullptr, "QBTServ.dll"},
        {"folder of another type", REG_EXPAND_SZ, "C:\\Bt", "D:\\Other\\bt.dll", "D:\\Other\\bt.dll"},
        {"Winlogon entry only", REG_NONE, "", "D:\\Other\\bt.dll", "D:\\Other\\bt.dll"},
        {"nothing", REG_NONE, "", nullptr, nullptr},
    };
    for (const BluetoothCase& c : cases) {
        SCOPED_TRACE(c.pszWhy);
        // Both keys go before each row, so a value written for one row cannot answer for the next.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kBluetoothKey);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kWinlogonKey);
        if (c.dwPathType != REG_NONE)
            SetText(kBluetoothKey, "Path", c.dwPathType, c.pszPath);
        if (c.pszWinlogon)
            SetText(kWinlogonKey, "DllName", REG_SZ, c.pszWinlogon);
        // Filled beforehand to show that a failed search empties the buffer instead of leaving old
        // text in it.
        char szPath[MAX_PATH] = "stale";
        EXPECT_EQ(MainFindBluetoothDll(szPath, sizeof(szPath)), c.pszExpected != nullptr);
        EXPECT_STREQ(szPath, c.pszExpected ? c.pszExpected : "");
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kBluetoothKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kWinlogonKey);
}

} // namespace

// The same executable serves as test runner and as child: started with the role switch and
// "load-system", it runs LoadSystemRole instead of the tests.
int main(int argc, char** argv)
{
    return RunProgram(argc, argv, {{"load-system", LoadSystemRole}});
}
