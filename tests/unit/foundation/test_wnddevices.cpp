// Device-identity services: model-search callbacks, input-code conversion,
// the device tree, the wait for installations, setup enumeration,
// device-change notifications and path normalisation.
#include <gtest/gtest.h>

#include <windows.h>

#include <cfgmgr32.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "WndDevices.h"

namespace {

// ---- Model-search callbacks ---------------------------------------------------

tModelInfo Model(QD_DEVICE_MODEL model, uint32_t sub = 0)
{
    tModelInfo info{};
    info.Model = model;
    info.Sub = sub;
    return info;
}

// The model search passes a sub-model number in the context pointer.
void* SubModel(uintptr_t sub)
{
    return reinterpret_cast<void*>(sub); // NOLINT(performance-no-int-to-ptr)
}

TEST(WndDevicesModel, EveryCallbackRefusesANullRecord)
{
    const PFN_ModelCompareCallback callbacks[] = {
        WndCompareDeviceModel,     WndCompareModelPID,   WndCompareModelPNID, WndCompareModelSubID,
        WndCompareModelID,         WndCompareQuadID,     WndCompareModelPS2,  WndCompareModelVidPid,
        WndCompareModelVidPidPath, WndGetNextModelValue,
    };
    QD_DEVICE_MODEL next = 0x01000000;
    for (PFN_ModelCompareCallback callback : callbacks)
        EXPECT_FALSE(callback(nullptr, 0, &next));
    EXPECT_EQ(next, 0x01000000u);
}

TEST(WndDevicesModel, MatchesByModelAndIdentifiers)
{
    tModelInfo main = Model(0x01000010);
    tModelInfo sub1 = Model(0x01000010, 1);
    EXPECT_TRUE(WndCompareDeviceModel(&main, 0x01000010, SubModel(0)));
    EXPECT_FALSE(WndCompareDeviceModel(&sub1, 0x01000010, SubModel(0)));
    EXPECT_TRUE(WndCompareDeviceModel(&sub1, 0x01000010, SubModel(1)));
    EXPECT_FALSE(WndCompareDeviceModel(&main, 0x01000011, SubModel(0)));

    tModelInfo ids = Model(0x02000003);
    ids.PID = 0x0042;
    ids.PnId = 17;
    ids.SubId = 300;
    ids.DevId = 0x2A;
    EXPECT_TRUE(WndCompareModelPID(&ids, 0x42, nullptr));
    EXPECT_FALSE(WndCompareModelPID(&ids, 0x10042, nullptr));
    EXPECT_TRUE(WndCompareModelPNID(&ids, 17, nullptr));
    EXPECT_FALSE(WndCompareModelPNID(&ids, 18, nullptr));
    EXPECT_TRUE(WndCompareModelSubID(&ids, 300, nullptr));
    EXPECT_FALSE(WndCompareModelSubID(&ids, 301, nullptr));
    EXPECT_TRUE(WndCompareModelID(&ids, 0x2A, nullptr));
    EXPECT_FALSE(WndCompareModelID(&ids, 0x2B, nullptr));
}

TEST(WndDevicesModel, QuadIdWithOptionalCachePath)
{
    char szPath[] = "C:\\Cache\\a.ftr";
    tModelInfo withPath = Model(0x01000020);
    withPath.QID = 0x1234;
    withPath.sFeatureCachePath = szPath;
    tModelInfo withoutPath = Model(0x01000021);
    withoutPath.QID = 0x1234;

    EXPECT_TRUE(WndCompareQuadID(&withPath, 0x1234, nullptr));
    EXPECT_TRUE(WndCompareQuadID(&withPath, 0x1234, const_cast<char*>("")));
    EXPECT_TRUE(WndCompareQuadID(&withPath, 0x1234, const_cast<char*>("C:\\Cache\\a.ftr")));
    EXPECT_FALSE(WndCompareQuadID(&withPath, 0x1234, const_cast<char*>("C:\\cache\\a.ftr")));
    EXPECT_FALSE(WndCompareQuadID(&withPath, 0x1235, nullptr));
    EXPECT_TRUE(WndCompareQuadID(&withoutPath, 0x1234, const_cast<char*>("C:\\Cache\\b.ftr")));
}

TEST(WndDevicesModel, Ps2ReceiversAndKeyboards)
{
    tModelInfo receiver = Model(0x03000001);
    receiver.DevId = 0x2A;
    tModelInfo keyboard = Model(0x02000001);
    keyboard.DevId = 0x2A;
    keyboard.SubId = 257;
    tModelInfo mouse = Model(0x01000001);
    mouse.DevId = 0x2A;
    mouse.SubId = 257;
    tModelInfo receiverWithoutId = Model(0x03000002);

    EXPECT_TRUE(WndCompareModelPS2(&receiver, 0x0001002A, nullptr));
    EXPECT_TRUE(WndCompareModelPS2(&keyboard, 0x0001002A, nullptr));
    EXPECT_FALSE(WndCompareModelPS2(&keyboard, 0x0002002A, nullptr));
    EXPECT_FALSE(WndCompareModelPS2(&mouse, 0x0001002A, nullptr));
    // A receiver matches by a non-zero identifier only.
    EXPECT_FALSE(WndCompareModelPS2(&receiverWithoutId, 0x00010000, nullptr));
}

TEST(WndDevicesModel, UsbVendorProductAndRelease)
{
    tModelInfo anyRelease = Model(0x01000030);
    anyRelease.VID = 0xD5A7;
    anyRelease.PID = 0x0042;
    tModelInfo releases = anyRelease;
    releases.BcdDevice = 0x0120;
    releases.BcdDeviceMask = 0xFF00;

    struct Case
    {
        const tModelInfo* pModel;
        USHORT vid, pid, release;
        BOOL bMatch;
    };
    const Case cases[] = {
        {&anyRelease, 0xD5A7, 0x0042, 0x0000, TRUE},  {&anyRelease, 0xD5A7, 0x0042, 0xFFFF, TRUE},
        {&anyRelease, 0xD5A8, 0x0042, 0x0000, FALSE}, {&anyRelease, 0xD5A7, 0x0043, 0x0000, FALSE},
        {&releases, 0xD5A7, 0x0042, 0x0100, TRUE},    {&releases, 0xD5A7, 0x0042, 0x01FF, TRUE},
        {&releases, 0xD5A7, 0x0042, 0x00FF, FALSE},   {&releases, 0xD5A7, 0x0042, 0x0200, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vid << ":" << c.pid << " release " << c.release);
        tWndHidAttributes attributes{sizeof(attributes), c.vid, c.pid, c.release, 0};
        EXPECT_EQ(WndCompareModelVidPid(const_cast<tModelInfo*>(c.pModel), sizeof(attributes), &attributes),
                  c.bMatch);
        tWndHidAttributesPath withPath{attributes, ""};
        EXPECT_EQ(WndCompareModelVidPidPath(const_cast<tModelInfo*>(c.pModel), sizeof(withPath), &withPath),
                  c.bMatch);
    }

    // The context must be the record the size names.
    tWndHidAttributes attributes{sizeof(attributes), 0xD5A7, 0x0042, 0, 0};
    EXPECT_FALSE(WndCompareModelVidPid(&anyRelease, sizeof(attributes) - 1, &attributes));
    EXPECT_FALSE(WndCompareModelVidPid(&anyRelease, sizeof(attributes), nullptr));
    EXPECT_FALSE(WndCompareModelVidPidPath(&anyRelease, sizeof(attributes), &attributes));
}

TEST(WndDevicesModel, UsbPathAgainstTheCachePath)
{
    std::string longPath(300, 'p');
    tModelInfo model = Model(0x01000031);
    model.VID = 0xD5A7;
    model.PID = 0x0042;
    model.sFeatureCachePath = longPath.data();
    tWndHidAttributesPath context{{sizeof(tWndHidAttributes), 0xD5A7, 0x0042, 0, 0}, ""};

    // An empty context path matches any model path.
    EXPECT_TRUE(WndCompareModelVidPidPath(&model, sizeof(context), &context));
    // The paths are equal over their 260 characters: the context's need not be
    // terminated, and the model's characters beyond are not compared.
    std::memset(context.szPath, 'p', sizeof(context.szPath));
    EXPECT_TRUE(WndCompareModelVidPidPath(&model, sizeof(context), &context));
    context.szPath[259] = 'q';
    EXPECT_FALSE(WndCompareModelVidPidPath(&model, sizeof(context), &context));
    // A model without a path matches any context path.
    model.sFeatureCachePath = nullptr;
    EXPECT_TRUE(WndCompareModelVidPidPath(&model, sizeof(context), &context));
    char szEmpty[] = "";
    model.sFeatureCachePath = szEmpty;
    EXPECT_TRUE(WndCompareModelVidPidPath(&model, sizeof(context), &context));
}

TEST(WndDevicesModel, NextFreeModelValue)
{
    tModelInfo table[] = {Model(0x03000001), Model(0x03000004), Model(0x02000009), Model(0x03000002)};
    struct Case
    {
        QD_DEVICE_MODEL start, next;
    };
    const Case cases[] = {
        {0x03000000, 0x03000005},
        {0x03000005, 0x03000005}, // nothing at or above the start
        {0x02000000, 0x0200000A},
        {0x04000000, 0x04000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.start);
        QD_DEVICE_MODEL value = c.start;
        for (tModelInfo& model : table)
            EXPECT_FALSE(WndGetNextModelValue(&model, 0, &value));
        EXPECT_EQ(value, c.next);
    }
}

// ---- Input codes ------------------------------------------------------------------

TEST(WndDevicesCodes, TablesHoldTheirRows)
{
    struct Expected
    {
        DWORD dwBit;
        size_t ulRows;
    };
    const Expected keyToScan[] = {{0x1, 19}, {0x2, 7}, {0x8, 15}, {0x20, 3}};
    const Expected scanToKey[] = {{0x1, 19}, {0x2, 7}, {0x10, 12}, {0x4, 53}, {0x8, 15}, {0x20, 3}};
    ASSERT_EQ(WndKeyToScanTables().size(), std::size(keyToScan));
    for (size_t i = 0; i < std::size(keyToScan); ++i) {
        EXPECT_EQ(WndKeyToScanTables()[i].dwBit, keyToScan[i].dwBit);
        EXPECT_EQ(WndKeyToScanTables()[i].rows.size(), keyToScan[i].ulRows);
    }
    ASSERT_EQ(WndScanToKeyTables().size(), std::size(scanToKey));
    for (size_t i = 0; i < std::size(scanToKey); ++i) {
        EXPECT_EQ(WndScanToKeyTables()[i].dwBit, scanToKey[i].dwBit);
        EXPECT_EQ(WndScanToKeyTables()[i].rows.size(), scanToKey[i].ulRows);
    }
}

TEST(WndDevicesCodes, ConvertsBothWays)
{
    struct Case
    {
        ULONG ulKeyCode;
        DWORD dwTables;
        ULONG ulScanCode;
    };
    // Key code to scan code.
    const Case keyToScan[] = {
        {0x000C00B5, 0x1, 0xC0000019},
        {0xFF0C00B5, 0x1, 0xC0000019}, // the top byte is not part of the usage
        {0x000C00B5, 0x2, 0},
        {0x000C00B5, 0, 0},
        {0x00010082, 0x3F, 0xC000005F},
        {0x00090016, 0x2, 0x60},
        {0x00090015, 0x2, 0}, // its scan code is 0: a miss
        {0x00090077, 0x8, 0x20000067},
        {0x0009006C, 0x8, 0x2000006F},
        {0x000700B6, 0x20, 0x10000028},
        {0x00090001, 0x3F, 0}, // only in a scan-to-key table
    };
    for (const Case& c : keyToScan) {
        SCOPED_TRACE(testing::Message() << std::hex << c.ulKeyCode << " / " << c.dwTables);
        EXPECT_EQ(WndKeyCodeToScanCode(nullptr, c.ulKeyCode, c.dwTables), c.ulScanCode);
    }
    // Scan code to key code.
    const Case scanToKey[] = {
        {0x000C01BC, 0x14, 0xC0000011}, // the 0x10 table is searched before the 0x4 table
        {0x00090001, 0x04, 0xC0000011},
        {0x0009004A, 0x04, 0xC0000044},
        {0x00090029, 0x04, 0x80000072},
        {0x000700B6, 0x20, 0xC000004C},
        {0, 0x20, 0x10000028}, // the key-to-scan table of bit 0x20 is not
                               // searched
        {0x000C00B5, 0x3F, 0xC0000019},
        {0, 0x3F, 0xFF0C00B5}, // scan codes are compared whole
    };
    for (const Case& c : scanToKey) {
        SCOPED_TRACE(testing::Message() << std::hex << c.ulScanCode << " / " << c.dwTables);
        EXPECT_EQ(WndScanCodeToKeyCode(nullptr, c.ulScanCode, c.dwTables), c.ulKeyCode);
    }
}

TEST(WndDevicesCodes, BothWayTablesRoundTrip)
{
    for (const tWndCodeTable& table : WndKeyToScanTables()) {
        if (table.dwBit == WND_CODES_KEYBOARD)
            continue; // one table per direction
        for (const tWndCodeRow& row : table.rows) {
            if (row.ulScanCode == 0)
                continue;
            SCOPED_TRACE(testing::Message() << std::hex << row.ulKeyCode);
            EXPECT_EQ(WndKeyCodeToScanCode(nullptr, row.ulKeyCode, table.dwBit), row.ulScanCode);
            EXPECT_EQ(WndScanCodeToKeyCode(nullptr, row.ulScanCode, table.dwBit), row.ulKeyCode);
        }
    }
}

TEST(WndDevicesCodes, OneTableLookups)
{
    const tWndCodeRow rows[] = {{0x10, 0x20}, {0x11, 0x21}, {0x12, 0x20}};
    EXPECT_EQ(WndFindKeyCode(0x11, rows, sizeof(rows)), 0x21u);
    EXPECT_EQ(WndFindScanCode(0x20, rows, sizeof(rows)), 0x10u); // the first row wins
    EXPECT_EQ(WndFindKeyCode(0x13, rows, sizeof(rows)), 0u);
    // The size counts whole rows only.
    EXPECT_EQ(WndFindKeyCode(0x11, rows, sizeof(tWndCodeRow) + 7), 0u);
    EXPECT_EQ(WndFindKeyCode(0x10, rows, sizeof(tWndCodeRow) + 7), 0x20u);
    EXPECT_EQ(WndFindKeyCode(0x10, nullptr, sizeof(rows)), 0u);
    EXPECT_EQ(WndFindScanCode(0x20, rows, 0), 0u);
}

// ---- Installations and the device tree ----------------------------------------------

// The system's wait for installations, answering from a script.
struct InstallWaitScript
{
    std::vector<DWORD> results; // one per poll; the last one repeats
    std::vector<DWORD> polls;   // the time-out of each call
    HANDLE hSetAfterFirstPoll = nullptr;
};
InstallWaitScript g_installWait;

DWORD WINAPI FakeWaitNoPendingInstallEvents(DWORD dwTimeout)
{
    InstallWaitScript& script = g_installWait;
    script.polls.push_back(dwTimeout);
    if (script.hSetAfterFirstPoll)
        SetEvent(script.hSetAfterFirstPoll);
    size_t ulAt = script.polls.size() - 1;
    return script.results[ulAt < script.results.size() ? ulAt : script.results.size() - 1];
}

class WndDevicesInstall : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_installWait = {};
        m_api.pCMP_WaitNoPendingInstallEvents =
            reinterpret_cast<PFN_SystemFunction>(&FakeWaitNoPendingInstallEvents);
    }

    DevMgrApi m_api{};
};

TEST_F(WndDevicesInstall, WaitsInRoundsUntilDoneOrTimedOut)
{
    struct Case
    {
        std::vector<DWORD> results;
        ULONG ulTimeout, ulPollRate;
        BOOL bDone;
        size_t ulPolls;
    };
    const Case cases[] = {
        {{WAIT_TIMEOUT}, 1000, 300, FALSE, 4},   // gives up after four polls
        {{WAIT_TIMEOUT}, 900, 300, FALSE, 3},    // the time-out is reached exactly
        {{WAIT_TIMEOUT, 0}, 1000, 300, TRUE, 2}, // nothing pending any more
        {{0}, 0, 300, TRUE, 1},
        {{WAIT_TIMEOUT, 5}, 1000, 300, FALSE, 2},           // a failure ends the wait
        {{WAIT_TIMEOUT}, 0xFFFFFFFF, 0x80000000, FALSE, 2}, // the time waited does not wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ulTimeout << " ms in rounds of " << c.ulPollRate);
        g_installWait = {};
        g_installWait.results = c.results;
        EXPECT_EQ(WndWaitForPendingInstall(&m_api, nullptr, c.ulTimeout, c.ulPollRate), c.bDone);
        ASSERT_EQ(g_installWait.polls.size(), c.ulPolls);
        EXPECT_EQ(g_installWait.polls[0], c.ulPollRate);
    }
}

TEST_F(WndDevicesInstall, CancelNoPollRateAndNoFunction)
{
    HANDLE hCancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(hCancel, nullptr);
    g_installWait.results = {WAIT_TIMEOUT};
    g_installWait.hSetAfterFirstPoll = hCancel;
    EXPECT_FALSE(WndWaitForPendingInstall(&m_api, hCancel, 10000, 100));
    EXPECT_EQ(g_installWait.polls.size(), 1u);
    CloseHandle(hCancel);

    // A zero poll rate would never reach the time-out: refused before polling.
    g_installWait = {};
    g_installWait.results = {WAIT_TIMEOUT};
    EXPECT_FALSE(WndWaitForPendingInstall(&m_api, nullptr, 1000, 0));
    EXPECT_TRUE(g_installWait.polls.empty());

    m_api.pCMP_WaitNoPendingInstallEvents = nullptr;
    EXPECT_FALSE(WndWaitForPendingInstall(&m_api, nullptr, 1000, 100));
    EXPECT_FALSE(WndWaitForPendingInstall(nullptr, nullptr, 1000, 100));
}

// Device nodes 1..400: the parent of n is n + 100 while that stays within 400.
CONFIGRET WINAPI FakeGetParent(PDEVINST pdnParent, DEVINST dnDevInst, ULONG)
{
    if (dnDevInst + 100 > 400)
        return CR_NO_SUCH_DEVNODE;
    *pdnParent = dnDevInst + 100;
    return CR_SUCCESS;
}

CONFIGRET WINAPI FakeCmUnused()
{
    return CR_CALL_NOT_IMPLEMENTED;
}

TEST_F(WndDevicesInstall, BuildsTheTreeAboveANode)
{
    m_api.pCM_Get_Parent = reinterpret_cast<PFN_SystemFunction>(&FakeGetParent);
    m_api.pCM_Get_Depth = reinterpret_cast<PFN_SystemFunction>(&FakeCmUnused);
    m_api.pCM_Get_Device_ID = reinterpret_cast<PFN_SystemFunction>(&FakeCmUnused);
    struct Case
    {
        DWORD dnStart;
        ULONG ulTreeSize;
        std::vector<DWORD> nodes;
    };
    const Case cases[] = {
        {1, 8, {1, 101, 201, 301}}, // never more than four nodes
        {1, 2, {1, 101}},           // nor more than the caller's array
        {1, 1, {1}},
        {1, 0, {}},
        {250, 8, {250, 350}}, // the parent query fails at the root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dnStart << " into " << c.ulTreeSize);
        DWORD adwNodes[9];
        std::fill(std::begin(adwNodes), std::end(adwNodes), 0xEEEEEEEE);
        ULONG ulStored = WndBuildDeviceTree(&m_api, c.dnStart, adwNodes, c.ulTreeSize);
        ASSERT_EQ(ulStored, c.nodes.size());
        for (size_t i = 0; i < c.nodes.size(); ++i)
            EXPECT_EQ(adwNodes[i], c.nodes[i]);
        EXPECT_EQ(adwNodes[c.nodes.size()], 0xEEEEEEEEu) << "written beyond the nodes stored";
    }

    DWORD adwNodes[4] = {};
    EXPECT_EQ(WndBuildDeviceTree(&m_api, 1, nullptr, 4), 0u);
    m_api.pCM_Get_Depth = nullptr;
    EXPECT_EQ(WndBuildDeviceTree(&m_api, 1, adwNodes, 4), 0u);
}

// ---- Setup enumeration and notifications ------------------------------------------------

// The setup class of system devices and the interface class of monitors; the
// system in which the tests run has at least one present device of each.
constexpr GUID kSystemDeviceClass = {
    0x4d36e97d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID kMonitorInterface = {
    0xe6f07b5f, 0xee97, 0x4a90, {0xb0, 0x76, 0x33, 0xf5, 0x7b, 0xf4, 0xea, 0xa7}};
// A class that no device belongs to.
constexpr GUID kNoSuchClass = {0x6c1e93a4, 0x52d7, 0x4f0b, {0x9e, 0x31, 0x7a, 0x40, 0xd2, 0x8c, 0x15, 0xb6}};

struct WalkCount
{
    int nCalls = 0;
    int nStopAt = 0; // answer FALSE at this call; 0 = never
    bool bRecordsValid = true;
};

BOOL CountDevice(HDEVINFO hDevInfo, SP_DEVINFO_DATA* pDevInfo, PVOID pContext)
{
    auto* pCount = static_cast<WalkCount*>(pContext);
    pCount->bRecordsValid &= hDevInfo != nullptr && pDevInfo != nullptr && pDevInfo->cbSize == 32;
    return ++pCount->nCalls != pCount->nStopAt;
}

BOOL CountInterface(HDEVINFO hDevInfo, SP_DEVINFO_DATA* pDevInfo, SP_DEVICE_INTERFACE_DETAIL_DATA_A* pDetail,
                    PVOID pContext)
{
    auto* pCount = static_cast<WalkCount*>(pContext);
    pCount->bRecordsValid &= hDevInfo != nullptr && pDevInfo != nullptr && pDevInfo->cbSize == 32
                             && pDetail != nullptr && pDetail->cbSize == 8 && pDetail->DevicePath[0] != '\0';
    return ++pCount->nCalls != pCount->nStopAt;
}

TEST(WndDevicesSetup, WalksPresentDevicesUntilTheCallbackStops)
{
    WalkCount all;
    WndEnumerateDevices(&kSystemDeviceClass, CountDevice, &all);
    ASSERT_GE(all.nCalls, 1);
    EXPECT_TRUE(all.bRecordsValid);
    WalkCount first{0, 1};
    WndEnumerateDevices(&kSystemDeviceClass, CountDevice, &first);
    EXPECT_EQ(first.nCalls, 1);

    WalkCount none;
    WndEnumerateDevices(&kNoSuchClass, CountDevice, &none);
    EXPECT_EQ(none.nCalls, 0);
    WndEnumerateDevices(&kSystemDeviceClass, nullptr, nullptr);
}

TEST(WndDevicesSetup, WalksPresentInterfacesWithTheirPaths)
{
    WalkCount all;
    WndEnumerateInterfaces(&kMonitorInterface, CountInterface, &all);
    ASSERT_GE(all.nCalls, 1);
    EXPECT_TRUE(all.bRecordsValid);
    WalkCount first{0, 1};
    WndEnumerateInterfaces(&kMonitorInterface, CountInterface, &first);
    EXPECT_EQ(first.nCalls, 1);

    WalkCount none;
    WndEnumerateInterfaces(&kNoSuchClass, CountInterface, &none);
    EXPECT_EQ(none.nCalls, 0);
    WndEnumerateInterfaces(&kMonitorInterface, nullptr, nullptr);
}

TEST(WndDevicesNotify, RegistersAWindowForDeviceChanges)
{
    HWND hWnd =
        CreateWindowExA(0, "STATIC", "device changes", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hWnd, nullptr);
    HDEVNOTIFY hClass = WndRegisterClassChangeNotifications(hWnd, &kMonitorInterface);
    EXPECT_NE(hClass, nullptr);
    HANDLE hFile = CreateFileA("C:\\windows\\win.ini", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    HDEVNOTIFY hHandle = WndRegisterHandleChangeNotifications(hWnd, hFile);
    EXPECT_NE(hHandle, nullptr);
    EXPECT_EQ(WndRegisterClassChangeNotifications(hWnd, nullptr), nullptr);

    WndUnregisterDeviceChangeNotifications(hClass);
    WndUnregisterDeviceChangeNotifications(hHandle);
    WndUnregisterDeviceChangeNotifications(nullptr);
    CloseHandle(hFile);
    DestroyWindow(hWnd);
}

TEST(WndDevicesPath, AppendsOneBackslash)
{
    char szPath[16] = "C:\\Data";
    WndNormalizePathString(szPath);
    EXPECT_STREQ(szPath, "C:\\Data\\");
    WndNormalizePathString(szPath);
    EXPECT_STREQ(szPath, "C:\\Data\\");
    char szEmpty[2] = "";
    WndNormalizePathString(szEmpty);
    EXPECT_STREQ(szEmpty, "");
    WndNormalizePathString(nullptr);
}

} // namespace
