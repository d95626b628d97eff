// The main window's analytics context: the consent that clients hand over,
// the close, and device threads that write while the window ends the
// program. The test plays the program through a pipe of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../foundation/test_handle_checks.h"
#include "ClientUid.h"
#include "DeviceAnalytics.h"
#include "DrvApi.h"
#include "Guards.h"
#include "MainAnalytics.h"

namespace {

constexpr char kClientKey[] = "SOFTWARE\\Quantrel\\ZARN\\WAClient";
constexpr char kConsentKey[] = "SOFTWARE\\QuelShrd\\ZARN\\WAClient";
constexpr char kProductKey[] = "SOFTWARE\\Quantrel\\xc6";
// Made by the installer; the users' identifiers live below it.
constexpr char kUserDataKey[] = "SOFTWARE\\Quantrel\\UserData";
constexpr char kPrefix[] = "\"app\":\"Quel Xylocart\", \"major\":\"2\", \"minor\":\"5\", \"build\":\"0\",";

std::string Line(const std::string& members)
{
    return "{" + std::string(kPrefix) + members + "}\n";
}

class MainAnalytics : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_hHeap = GetProcessHeap();
        RegDeleteKeyA(HKEY_CURRENT_USER, kConsentKey);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kClientKey);
        RegistryKey key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  key.Put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key.Get(), "version", 0, REG_SZ, reinterpret_cast<const BYTE*>("2.5"), 4),
                  ERROR_SUCCESS);
        // Without consent the window starts nothing: the test hands the
        // context a pipe of its own, as if its program ran.
        m_pContext = MainAnalyticsOnCreate(nullptr);
        ASSERT_NE(m_pContext, nullptr);
        ASSERT_FALSE(m_pContext->bRunning);
        ASSERT_TRUE(CreatePipe(m_Read.Put(), &m_pContext->hWritePipe, nullptr, 1 << 16));
        m_pContext->bRunning = TRUE;
    }
    void TearDown() override
    {
        MainAnalyticsOnClose(m_pContext);
        EXPECT_FALSE(MainAnalyticsHasContext());
        RegDeleteKeyA(HKEY_CURRENT_USER, kConsentKey);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kProductKey);
    }

    // What the program received until the pipe closed.
    std::string ReadToEnd() { return ::ReadToEnd(m_Read.Get()); }

    tWAClientContext* m_pContext = nullptr;
    UniqueHandle m_Read;
};

// A consent given while the program runs reaches that program; nothing
// starts a second one (none could start here: no command line is set).
TEST_F(MainAnalytics, ConsentOnGoesToTheRunningProgramAndConsentOffEndsIt)
{
    MainAnalyticsOnConsent(m_pContext, 1);
    EXPECT_TRUE(m_pContext->bRunning);
    MainAnalyticsOnConsent(m_pContext, 0);
    EXPECT_FALSE(m_pContext->bRunning);
    EXPECT_EQ(m_pContext->hWritePipe, nullptr);
    uint32_t ulConsent = 7;
    ASSERT_EQ(QD_IsWAClientEnabled(&ulConsent), QD_SUCCESS);
    EXPECT_EQ(ulConsent, 0u);
    const std::string eof(".EOF\n", sizeof ".EOF\n");
    EXPECT_EQ(ReadToEnd(),
              Line("\"evcat\":\"setting\",\"evname\":\"collect_anonymous_data\",\"evdata\":\"true\"")
                  + Line("\"evcat\":\"setting\",\"evname\":\"collect_anonymous_data\",\"evdata\":\"false\"")
                  + eof);

    // Consent again with no program and none that can start: nothing is
    // written anywhere, and the context stays without a program.
    MainAnalyticsOnConsent(m_pContext, 1);
    EXPECT_FALSE(m_pContext->bRunning);
    EXPECT_EQ(m_pContext->hWritePipe, nullptr);
}

// Only a device of its own with a product id is reported, and only with the
// user's consent; anything else leaves the program's input untouched.
TEST_F(MainAnalytics, SlavesDevicesWithoutProductIdAndUnconsentedEventsAreNotSent)
{
    auto pSlave = std::make_unique<tDevice>();
    pSlave->MasterDevice = 0x00700070;
    strcpy(pSlave->sPidString, "7A3C");
    auto pNoPid = std::make_unique<tDevice>();
    pNoPid->MasterDevice = QD_INVALID_DUID_VALUE;
    auto pMouse = std::make_unique<tDevice>();
    pMouse->MasterDevice = QD_INVALID_DUID_VALUE;
    pMouse->DeviceType = QD_DEVICETYPE_MOUSE;
    pMouse->DeviceIndex = 0x101;
    strcpy(pMouse->sPidString, "7A3C");

    DeviceSendAnalyticsEvent(pMouse.get(), "arrival"); // the user never answered
    ASSERT_EQ(QD_EnableWAClient(0), QD_SUCCESS);
    DeviceSendAnalyticsEvent(pMouse.get(), "arrival");
    ASSERT_EQ(QD_EnableWAClient(1), QD_SUCCESS);
    DeviceSendAnalyticsEvent(pSlave.get(), "arrival");
    DeviceSendAnalyticsEvent(pNoPid.get(), "departure");
    DeviceSendAnalyticsEvent(pMouse.get(), "departure");
    MainAnalyticsOnConsent(m_pContext, 0);
    EXPECT_EQ(
        ReadToEnd(),
        Line("\"evcat\":\"device\",\"evname\":\"departure\",\"evdata\":\"7A3C\",\"evstatus\":\"unknownbus\","
             "\"evextra\":{\"ext_id\":\"257\",\"device_type\":\"mouse\"}")
            + Line("\"evcat\":\"setting\",\"evname\":\"collect_anonymous_data\",\"evdata\":\"false\"")
            + std::string(".EOF\n", sizeof ".EOF\n"));
}

// Device threads write arrivals while the window closes: every line they
// wrote is whole and comes before the window's last line and ".EOF"; none
// comes after, and none touches the context once it is gone. A race shows
// only now and then, so the close is played many times.
TEST_F(MainAnalytics, TheWindowClosesTheProgramOnlyBetweenTheDeviceThreadsLines)
{
    constexpr int kRounds = 25;
    constexpr int kDeviceThreads = 4;
    ASSERT_EQ(QD_EnableWAClient(1), QD_SUCCESS);
    auto pDevice = std::make_unique<tDevice>();
    pDevice->DeviceType = QD_DEVICETYPE_MOUSE;
    pDevice->BusType = QD_BLUETOOTH;
    pDevice->MasterDevice = QD_INVALID_DUID_VALUE;
    strcpy(pDevice->sPidString, "7A3C");
    strcpy(pDevice->sPersitentName, "ANALYTICS-7A3C-0001");
    const std::string arrival =
        Line("\"evcat\":\"device\",\"evname\":\"arrival\",\"evdata\":\"7A3C\",\"evstatus\":\"bluetooth\","
             "\"evextra\":{\"ext_id\":\"0\",\"device_type\":\"mouse\",\"serial\":"
             "\"796e849fadb503cdc706866f2987ad20\"}");
    const std::string closedHead =
        "{" + std::string(kPrefix) + "\"evcat\":\"app\",\"evname\":\"closed\",\"evgroup\":\"";
    const std::string eof(".EOF\n", sizeof ".EOF\n");

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        if (m_pContext == nullptr) {
            m_pContext = MainAnalyticsOnCreate(nullptr);
            ASSERT_NE(m_pContext, nullptr);
            ASSERT_TRUE(CreatePipe(m_Read.Put(), &m_pContext->hWritePipe, nullptr, 1 << 16));
            m_pContext->bRunning = TRUE;
        }
        std::string received;
        std::thread reader([&] { received = ReadToEnd(); });
        std::atomic<bool> bStop{false};
        std::atomic<int> iSent{0};
        std::vector<std::thread> devices;
        devices.reserve(kDeviceThreads);
        for (int i = 0; i < kDeviceThreads; ++i) {
            devices.emplace_back([&] {
                while (!bStop) {
                    DeviceSendAnalyticsEvent(pDevice.get(), "arrival");
                    ++iSent;
                }
            });
        }
        while (iSent < 20)
            SwitchToThread();
        MainAnalyticsOnClose(m_pContext);
        m_pContext = nullptr;
        bStop = true;
        for (std::thread& device : devices)
            device.join();
        reader.join();

        ASSERT_GT(received.size(), eof.size());
        ASSERT_EQ(received.compare(received.size() - eof.size(), eof.size(), eof), 0)
            << "nothing after the end";
        std::istringstream lines(received.substr(0, received.size() - eof.size()));
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);)
            all.push_back(line + "\n");
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back().compare(0, closedHead.size(), closedHead), 0) << all.back();
        all.pop_back();
        for (const std::string& line : all)
            ASSERT_EQ(line, arrival);
    }
}

// Another thread of the user's processes holds the identifier mutex until
// the holder ends.
struct UidMutexHolder
{
    UniqueHandle mutex{CreateMutexA(nullptr, FALSE, kClientUidMutexName)};
    MutexHolder holder{mutex.Get()};
};

// The user's identifier is read under the mutex that the user's processes
// share. When another holds it too long, the window goes on with the
// constant identifier, which the close leaves alone; the app lines carry
// whichever the window has.
TEST_F(MainAnalytics, AnIdentifierMutexHeldElsewhereGivesTheConstantIdentifier)
{
    MainAnalyticsOnClose(m_pContext);
    m_pContext = nullptr;
    RegistryKey userData;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUserDataKey, 0, nullptr, 0, KEY_READ, nullptr,
                              userData.Put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(QD_EnableWAClient(1), QD_SUCCESS);
    const std::string zeros(32, '0');
    for (bool bHeld : {false, true}) {
        SCOPED_TRACE(bHeld);
        tWAClientContext* pContext = nullptr;
        {
            std::unique_ptr<UidMutexHolder> holder(bHeld ? new UidMutexHolder : nullptr);
            pContext = MainAnalyticsOnCreate(nullptr);
        }
        ASSERT_NE(pContext, nullptr);
        const std::string uid = pContext->pszUID != nullptr ? pContext->pszUID : "";
        EXPECT_EQ(uid.size(), 32u);
        EXPECT_EQ(uid == zeros, bHeld) << uid;
        EXPECT_EQ(pContext->ulUIDKind == kUidKindFallback, bHeld);

        ASSERT_TRUE(CreatePipe(m_Read.Put(), &pContext->hWritePipe, nullptr, 1 << 16));
        pContext->bRunning = TRUE;
        MainAnalyticsOnClose(pContext);
        EXPECT_EQ(ReadToEnd(), Line("\"evcat\":\"app\",\"evname\":\"closed\",\"evgroup\":\"" + uid + "\"")
                                   + std::string(".EOF\n", sizeof ".EOF\n"));
    }
    userData.Reset();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kUserDataKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUserDataKey);
}

// The window takes consents from WM_CREATE to its first WM_CLOSE: clients
// find it through the shared memory until then, and are told that no
// window takes them afterwards, instead of a success for a message that
// went nowhere.
TEST_F(MainAnalytics, TheWindowTakesConsentsOnlyWhileItsContextLives)
{
    MainAnalyticsOnClose(m_pContext);
    m_pContext = nullptr;
    auto pShare = std::make_unique<tMainShare>();
    pShare->hMainProcessWindow = reinterpret_cast<HWND>(INVALID_HANDLE_VALUE);
    g_pMainShare = pShare.get();
    const HWND hWindow = reinterpret_cast<HWND>(0x5A5A0);

    tWAClientContext* pContext = MainAnalyticsOnCreate(hWindow);
    ASSERT_NE(pContext, nullptr);
    EXPECT_EQ(pShare->hMainProcessWindow, hWindow);
    EXPECT_EQ(pShare->pWAClientContext, pContext);
    MainAnalyticsOnClose(pContext);
    EXPECT_EQ(pShare->hMainProcessWindow, reinterpret_cast<HWND>(INVALID_HANDLE_VALUE));
    EXPECT_EQ(pShare->pWAClientContext, nullptr);
    EXPECT_EQ(QD_SendWAClientUserCommand(0, 1), QD_INTERNAL_ERROR);
    g_pMainShare = nullptr;
}

} // namespace
