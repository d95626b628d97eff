// Power and battery status of device records, and the mileage estimate from
// real battery log files.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "../mainproc/test_device_fixture.h"
#include "PowerMgr.h"
#include "WndBatteryLog.h"

namespace {

constexpr uint32_t kSlot = 1;
constexpr uint32_t kEnhancedMileage = 0x81000000; // enhanced status, mileage declared
constexpr uint32_t kSentinel = 0xA5A5A5A5;

class PowerStatus : public DeviceFixture
{
  protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        m_Mouse = Create(QD_DEVICETYPE_MOUSE, kSlot);
        ASSERT_NE(m_Mouse, QD_INVALID_DUID_VALUE);
    }

    void TearDown() override
    {
        if (tDevice* pDevice = At(m_Mouse); pDevice != nullptr && pDevice->sPersitentName[0]) {
            DeleteFileA(LogName(pDevice).c_str());
            DeleteFileA((LogName(pDevice) + ".bad").c_str());
        }
        DeviceFixture::TearDown();
    }

    // The record with its \BAT capability.
    tDevice* WithBat(QD_DUID DUID, uint32_t ulBat)
    {
        tDevice* pDevice = At(DUID);
        pDevice->CapsList[kBatCapabilityIndex] = ulBat;
        pDevice->bCapsLoaded = TRUE;
        return pDevice;
    }
    // A legacy status cached in the record.
    static void CacheStatus(tDevice* pDevice, uint32_t ulStatus, uint32_t ulSecond = 0)
    {
        pDevice->ulBatteryStatus = ulStatus | (ulSecond << 8);
        pDevice->dwDataValidFlags |= DEVICE_DATA_BATTERY_VALID;
    }
    // An enhanced device of the given nominal mileage, with its own log.
    tDevice* Enhanced(const char* pszName, uint32_t ulNominal, uint32_t ulLevel, uint32_t ulRange = 10)
    {
        tDevice* pDevice = WithBat(m_Mouse, kEnhancedMileage);
        std::snprintf(pDevice->sPersitentName, sizeof(pDevice->sPersitentName), "%s", pszName);
        pDevice->PowerState = QD_POWER_STATE_IN_USE;
        pDevice->ulBatteryLevel = ulLevel;
        pDevice->ulBatteryRange = ulRange;
        pDevice->ulNominalBatteryMileage = ulNominal;
        DeleteFileA(LogName(pDevice).c_str());
        DeleteFileA((LogName(pDevice) + ".bad").c_str());
        return pDevice;
    }

    static std::string LogName(const tDevice* pDevice)
    {
        char szFile[MAX_PATH] = {};
        EXPECT_TRUE(WndGetBatteryLogFileName(pDevice, szFile, sizeof(szFile)));
        return szFile;
    }
    static std::string ReadLog(const tDevice* pDevice)
    {
        std::ifstream file(LogName(pDevice), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    static void WriteLog(const tDevice* pDevice, const std::string& text)
    {
        WndCreateBatteryLogFolder(nullptr);
        std::ofstream(LogName(pDevice), std::ios::binary) << text;
    }
    static size_t LineCount(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

    // A record of ulSize bytes in a buffer of 32 bytes filled with sentinels.
    struct SizedStatus
    {
        explicit SizedStatus(uint32_t ulSize)
        {
            std::fill(std::begin(aul), std::end(aul), kSentinel);
            aul[0] = ulSize;
        }
        QD_POWER_STATUS* Get() { return reinterpret_cast<QD_POWER_STATUS*>(aul); }
        uint32_t aul[8];
    };

    QD_DUID m_Mouse = QD_INVALID_DUID_VALUE;
};

TEST_F(PowerStatus, TheSizeWordPicksTheLayout)
{
    tDevice* pDevice = Enhanced("Layout", 36000, 8);
    WriteLog(pDevice, "");
    pDevice->CurrentDischargeRate = -0.125; // 80 % last 640 s; no last change to shorten it
    struct Case
    {
        uint32_t ulSize;
        QD_STATUS Expected;
        uint32_t ulWord5; // warning level, or the mileage of the older layout
        uint32_t ulWord6; // the mileage, or untouched
    };
    const Case cases[] = {
        {23, QD_INVALID_PARAMETER, kSentinel, kSentinel},
        {24, QD_SUCCESS, 640, kSentinel},
        {27, QD_SUCCESS, 640, kSentinel},
        {28, QD_SUCCESS, kDefaultWarningPercent, 640},
        {32, QD_SUCCESS, 640, kSentinel},
    };
    for (const Case& c : cases) {
        // The log counts as read: the cached rate stands.
        FILETIME lastWrite = {};
        HANDLE hFile = CreateFileA(LogName(pDevice).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        GetFileTime(hFile, nullptr, nullptr, &lastWrite);
        CloseHandle(hFile);
        pDevice->LogFileLastModifiedTime = lastWrite;

        SizedStatus record(c.ulSize);
        uint32_t ulSize = 99;
        EXPECT_EQ(DeviceGetPowerStatus(pDevice, record.Get(), &ulSize), c.Expected) << c.ulSize;
        EXPECT_EQ(ulSize, c.Expected == QD_SUCCESS ? 28u : 0u);
        EXPECT_EQ(record.aul[1], c.Expected == QD_SUCCESS ? uint32_t{QD_POWER_STATE_IN_USE} : kSentinel);
        EXPECT_EQ(record.aul[5], c.ulWord5) << c.ulSize;
        EXPECT_EQ(record.aul[6], c.ulWord6) << c.ulSize;
        EXPECT_EQ(record.aul[7], kSentinel);
    }
}

TEST_F(PowerStatus, LegacyStatusBecomesALevelOfTheDeclaredScale)
{
    struct Case
    {
        uint32_t ulBat;
        uint32_t ulStatus;
        uint32_t ulSecond;
        QD_POWER_STATE State;
        uint32_t ulLevel;
        uint32_t ulRange;
    };
    constexpr uint32_t U = kPowerLevelUnknown;
    const Case cases[] = {
        {0x0000000E, 2, 0, QD_POWER_STATE_IN_USE, 2, 3},
        {0x000000FE, 7, 0, QD_POWER_STATE_IN_USE, 7, 7},
        {0x000000E2, 5, 0, QD_POWER_STATE_IN_USE, 2, 4}, // levels 0, 1, 5, 6, 7
        {0x0000FF0F, 0x81, 3, QD_POWER_STATE_CHARGING, 3, 7},
        {0x0000FF0F, 0x85, 0, QD_POWER_STATE_CHARGER_6, U, U},
        {0x0000FF0F, 0x82, 0, QD_POWER_STATE_CHARGER_3, U, U},
        {0x0000FF0F, 0x83, 0, QD_POWER_STATE_CHARGER_4, U, U},
        {0x0000000F, 0x84, 0, QD_POWER_STATE_UNKNOWN, U, U},
        {0x0000000F, 0x81, 3, QD_POWER_STATE_UNKNOWN, U, U},
        {0x0000000F, 6, 0, QD_POWER_STATE_UNKNOWN, U, U}, // fits no level, no parent
    };
    for (const Case& c : cases) {
        tDevice* pDevice = WithBat(m_Mouse, c.ulBat);
        CacheStatus(pDevice, c.ulStatus, c.ulSecond);
        SizedStatus record(28);
        uint32_t ulSize = 0;
        ASSERT_EQ(DeviceGetPowerStatus(pDevice, record.Get(), &ulSize), QD_SUCCESS) << std::hex << c.ulBat;
        EXPECT_EQ(record.Get()->PowerState, c.State) << std::hex << c.ulBat << " " << c.ulStatus;
        EXPECT_EQ(record.Get()->ulBatteryLevel, c.ulLevel) << std::hex << c.ulBat << " " << c.ulStatus;
        EXPECT_EQ(record.Get()->ulBatteryRange, c.ulRange) << std::hex << c.ulBat << " " << c.ulStatus;
        EXPECT_EQ(record.Get()->ulRawBatteryValue, c.ulStatus);
        EXPECT_EQ(record.Get()->ulWarningLevel, kDefaultWarningPercent);
        EXPECT_EQ(record.Get()->ulMileage, 0u);
    }
}

TEST_F(PowerStatus, ALegacyStatusOutsideTheDevicesLevelsIsLookedUpInItsParents)
{
    const QD_DUID Receiver = Create(QD_DEVICETYPE_RECEIVER, kSlot, 0x77);
    WithBat(Receiver, 0x000000F2); // levels 0, 1, 4, 5, 6, 7
    tDevice* pMouse = WithBat(m_Mouse, 0x00000006);
    pMouse->ParentDevice = Receiver;
    CacheStatus(pMouse, 5);
    SizedStatus record(28);
    uint32_t ulSize = 0;
    ASSERT_EQ(DeviceGetPowerStatus(pMouse, record.Get(), &ulSize), QD_SUCCESS);
    EXPECT_EQ(record.Get()->PowerState, QD_POWER_STATE_IN_USE);
    EXPECT_EQ(record.Get()->ulBatteryLevel, 3u);
    EXPECT_EQ(record.Get()->ulBatteryRange, 5u);
    for (const tRemoveLock& lock : At(Receiver)->RemoveLock)
        EXPECT_EQ(lock.lLock, 0);
}

TEST_F(PowerStatus, ALegacyStatusThatCannotBeAskedForIsTheAnswer)
{
    // Not cached in the record: the status is requested, and this process
    // has no link to serve requests, so the request's failure answers.
    tDevice* pDevice = WithBat(m_Mouse, 0x000000FE);
    SizedStatus record(28);
    uint32_t ulSize = 99;
    const QD_STATUS status = DeviceGetPowerStatus(pDevice, record.Get(), &ulSize);
    EXPECT_EQ(status, QD_INTERNAL_ERROR);
    EXPECT_EQ(ulSize, 0u);
    EXPECT_EQ(record.Get()->PowerState, QD_POWER_STATE_UNKNOWN);
    EXPECT_EQ(record.Get()->ulBatteryLevel, 0u);
    EXPECT_EQ(record.Get()->ulWarningLevel, kDefaultWarningPercent);
}

TEST_F(PowerStatus, BatteryStatusComesFromTheRecordWhenItIsThere)
{
    QD_BATTERY_STATUS status = {sizeof(status), kSentinel, kSentinel};
    uint32_t ulSize = 7;
    tDevice* pDevice = WithBat(m_Mouse, 0);
    EXPECT_EQ(DeviceGetBatteryStatus(pDevice, &status, &ulSize), QD_INVALID_FUNCTION);
    SizedStatus power(28);
    EXPECT_EQ(DeviceGetPowerStatus(pDevice, power.Get(), &ulSize), QD_DEVICE_NOT_CAPABLE);
    EXPECT_EQ(ulSize, 0u);

    pDevice = WithBat(m_Mouse, 0x0000FF0F);
    EXPECT_EQ(DeviceGetBatteryStatus(pDevice, &status, &ulSize), QD_MORE_PROCESSING_REQUIRED);
    EXPECT_EQ(status.ulStatus, kSentinel);
    CacheStatus(pDevice, 0x81, 6);
    EXPECT_EQ(DeviceGetBatteryStatus(pDevice, &status, &ulSize), QD_SUCCESS);
    EXPECT_EQ(status.ulStatus, 0x81u);
    EXPECT_EQ(status.ulChargeLevel, 6u);
    EXPECT_EQ(ulSize, 0u);
}

TEST_F(PowerStatus, EnhancedStatusIsCopiedWithItsWarningLevel)
{
    struct Case
    {
        uint32_t ulBat;
        QD_POWER_STATE State;
        uint32_t ulRange;
        uint32_t ulWarning;
    };
    const Case cases[] = {
        {0x01200000, QD_POWER_STATE_IN_USE, 10, 20},
        {0x01000000, QD_POWER_STATE_IN_USE, 10, 10},
        {0x01200000, QD_POWER_STATE_IN_USE, 0, 10},
        {0x01200000, QD_POWER_STATE_CHARGING, 10, 10},
    };
    for (const Case& c : cases) {
        tDevice* pDevice = WithBat(m_Mouse, c.ulBat);
        pDevice->PowerState = c.State;
        pDevice->ulBatteryRange = c.ulRange;
        pDevice->ulBatteryLevel = 4;
        pDevice->ulRawBatteryValue = 0x1234;
        SizedStatus record(28);
        uint32_t ulSize = 0;
        ASSERT_EQ(DeviceGetPowerStatus(pDevice, record.Get(), &ulSize), QD_SUCCESS);
        EXPECT_EQ(record.Get()->PowerState, c.State);
        EXPECT_EQ(record.Get()->ulBatteryRange, c.ulRange);
        EXPECT_EQ(record.Get()->ulBatteryLevel, 4u);
        EXPECT_EQ(record.Get()->ulRawBatteryValue, 0x1234u);
        EXPECT_EQ(record.Get()->ulWarningLevel, c.ulWarning) << std::hex << c.ulBat;
        EXPECT_EQ(record.Get()->ulMileage, 0u); // no mileage declared
    }
}

TEST_F(PowerStatus, ANewLogIsSeededAndGivesTheNominalRate)
{
    constexpr uint32_t kNominal = 36000;
    tDevice* pDevice = Enhanced("Seed:1/A", kNominal, 8);
    EXPECT_NE(LogName(pDevice).find("01000000-Seed#1#A.log"), std::string::npos);
    ASSERT_TRUE(SaveCurrentEnhancedBatteryLevel(pDevice));
    const std::string text = ReadLog(pDevice);
    ASSERT_EQ(LineCount(text), 3u) << text;
    EXPECT_NE(text.find("-100\r\n"), std::string::npos);
    EXPECT_NE(text.find("-0\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 5), "-80\r\n");

    SizedStatus record(28);
    uint32_t ulSize = 0;
    ASSERT_EQ(DeviceGetPowerStatus(pDevice, record.Get(), &ulSize), QD_SUCCESS);
    // 80 points at 100 / 35999 % per second, less the few seconds since the
    // sample was written.
    EXPECT_DOUBLE_EQ(pDevice->CurrentDischargeRate, -100.0 / (kNominal - 1));
    EXPECT_LE(record.Get()->ulMileage, 28799u);
    EXPECT_GE(record.Get()->ulMileage, 28799u - 60);
    EXPECT_NE(pDevice->LastChangeTime, 0);

    // Without a nominal mileage only the sample is written: no rate, no mileage.
    pDevice = Enhanced("NoNominal", 0, 5);
    ASSERT_TRUE(SaveCurrentEnhancedBatteryLevel(pDevice));
    EXPECT_EQ(LineCount(ReadLog(pDevice)), 1u);
    pDevice->LogFileLastModifiedTime = {};
    EXPECT_EQ(PowerGetMileage(pDevice, 50), 0u);
    EXPECT_EQ(pDevice->CurrentDischargeRate, 0.0);

    pDevice->PowerState = QD_POWER_STATE_CHARGING;
    EXPECT_FALSE(SaveCurrentEnhancedBatteryLevel(pDevice));
    pDevice->PowerState = QD_POWER_STATE_IN_USE;
    pDevice->ulBatteryLevel = 11;
    EXPECT_FALSE(SaveCurrentEnhancedBatteryLevel(pDevice));
}

TEST_F(PowerStatus, MileageFromAWrittenLog)
{
    // Ten hours ago 100 %, falling a point every 400 s: 90 % after an hour,
    // 10 % after 36000 s. The fitted rate is -1/400 % per second, and 10 %
    // gives 4000 s, shortened by the time since the 10 % line, which is now.
    tDevice* pDevice = Enhanced("Written", 40000, 1);
    std::string text;
    SYSTEMTIME st = {};
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    const int64_t llNow = (int64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    for (int i = 0; i <= 90; ++i) {
        const int64_t llTime = llNow - int64_t{90 - i} * 400 * kFileTimeTicksPerSecond;
        FILETIME ft = {static_cast<DWORD>(llTime), static_cast<DWORD>(llTime >> 32)};
        FileTimeToSystemTime(&ft, &st);
        char szLine[kPowerLogLineBytes];
        PowerFormatLogLine(szLine, sizeof(szLine),
                           {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}, 100 - i);
        text += szLine;
    }
    WriteLog(pDevice, text);
    const uint32_t ulMileage = PowerGetMileage(pDevice, 10);
    EXPECT_NEAR(pDevice->CurrentDischargeRate, -1.0 / 400, 1e-12);
    EXPECT_LE(ulMileage, 4000u);
    EXPECT_GE(ulMileage, 4000u - 60);

    // A log with 2 bad lines of 10 is put aside; the nominal mileage answers.
    std::string corrupt = "13/13/2024-00:00:00-50\r\n99/01/2024-00:00:00-50\r\n";
    for (int i = 0; i < 8; ++i)
        corrupt += "01/01/2024-00:0" + std::to_string(i) + ":00-" + std::to_string(90 - i) + "\r\n";
    WriteLog(pDevice, corrupt);
    pDevice->LogFileLastModifiedTime = {};
    EXPECT_EQ(PowerGetMileage(pDevice, 50), 20000u);
    EXPECT_EQ(GetFileAttributesA(LogName(pDevice).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA((LogName(pDevice) + ".bad").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(PowerStatus, AReaderNeverCostsTheWriterItsSample)
{
    constexpr int kSamples = 40;
    tDevice* pDevice = Enhanced("Busy", 36000, 10);
    ASSERT_TRUE(SaveCurrentEnhancedBatteryLevel(pDevice)); // seeds and a first sample
    std::atomic<bool> bStop{false};
    std::atomic<int> iReads{0};
    std::thread reader([&] {
        while (!bStop.load()) {
            pDevice->LogFileLastModifiedTime = {}; // read the whole log each time
            PowerGetMileage(pDevice, 50);
            iReads.fetch_add(1);
        }
    });
    int iWritten = 0;
    for (int i = 0; i < kSamples; ++i) {
        pDevice->ulBatteryLevel = 10 - i % 10;
        iWritten += SaveCurrentEnhancedBatteryLevel(pDevice) ? 1 : 0;
    }
    bStop = true;
    reader.join();
    EXPECT_GT(iReads.load(), 0);
    EXPECT_EQ(iWritten, kSamples);
    EXPECT_EQ(LineCount(ReadLog(pDevice)), 3u + kSamples);
}

} // namespace
