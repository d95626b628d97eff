// Power status through the shipped library: both record layouts, a legacy
// status byte turned into a level, and the remaining battery life estimated
// from a battery log file that the main process writes or that lies ready in
// the common application-data folder.
#include "SystemFixture.h"

#include <shlobj.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SysClientFlat.h"

namespace {

// Clients of the scripted library; each test declares its devices first.
class Power : public SystemTest
{
  protected:
    void SetUp() override { ASSERT_READY(m_Folder); }

    sys::InstallFolder m_Folder{{.bScripted = true}};
};

constexpr QD_DEVICE_MODEL kBatteryMouseModel = 0x01000B21; // enhanced reports, mileage, warning 2 steps
constexpr QD_DEVICE_MODEL kLegacyMouseModel = 0x01000B22;  // discharge mask 0x0E, charge mask 0xFE
constexpr uint32_t kUnwritten = sysclient::kUnwrittenWord;
constexpr uint32_t kDataBatteryValid = 0x2;
constexpr int64_t kTicksPerSecond = 10000000;

testplugin::tDeviceSpec BatteryMouse(QD_DEVICE_MODEL Model, uint32_t AncestorInstance, const char* pszName)
{
    testplugin::tDeviceSpec desc = sys::ScriptedMouse(AncestorInstance, pszName, {QD_GET_BATTERY_STATUS});
    desc.Model = Model;
    desc.Events[0] = QD_EVENT_MOUSE_STATUS;
    desc.Events[1] = QD_EVENT_MOUSE_BUTTON;
    desc.Events[2] = QD_EVENT_LAST_EVENT;
    return desc;
}

// An enhanced device running on its battery at level/range.
testplugin::tDeviceData InUse(uint32_t ulLevel, uint32_t ulRange, uint32_t ulNominal)
{
    testplugin::tDeviceData data{};
    data.bSet = TRUE;
    data.PowerState = QD_POWER_STATE_IN_USE;
    data.ulBatteryLevel = ulLevel;
    data.ulBatteryRange = ulRange;
    data.ulRawBatteryValue = 77;
    data.ulNominalBatteryMileage = ulNominal;
    return data;
}

std::string BatteryLogPath(QD_DEVICE_MODEL Model, const char* pszName)
{
    char szFolder[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, szFolder);
    char szPath[MAX_PATH * 2];
    snprintf(szPath, sizeof szPath, "%s\\Quantrel\\ZARN\\Battery\\%08X-%s.log", szFolder,
             static_cast<unsigned>(Model), pszName);
    return szPath;
}

int64_t FileTimeOf(const SYSTEMTIME& st)
{
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return static_cast<int64_t>((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime);
}

// Now, in whole seconds of FILETIME.
int64_t NowSeconds()
{
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    return static_cast<int64_t>((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime) / kTicksPerSecond;
}

std::string LogLine(int64_t llSeconds, int lPercent)
{
    const int64_t llTicks = llSeconds * kTicksPerSecond;
    FILETIME ft{static_cast<DWORD>(llTicks), static_cast<DWORD>(static_cast<uint64_t>(llTicks) >> 32)};
    SYSTEMTIME st{};
    FileTimeToSystemTime(&ft, &st);
    char szLine[64];
    snprintf(szLine, sizeof szLine, "%02d/%02d/%04d-%02d:%02d:%02d-%d\r\n", st.wMonth, st.wDay, st.wYear,
             st.wHour, st.wMinute, st.wSecond, lPercent);
    return szLine;
}

struct LogSample
{
    int64_t llSeconds;
    int lPercent;
};

// The samples of a log, read as the format says: month/day/year-h:m:s-percent.
std::vector<LogSample> ReadLog(const std::string& path)
{
    std::vector<LogSample> samples;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        SYSTEMTIME st{};
        int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0, percent = -1;
        if (sscanf(line.c_str(), "%d/%d/%d-%d:%d:%d-%d", &month, &day, &year, &hour, &minute, &second,
                   &percent)
            != 7)
            continue;
        st.wMonth = static_cast<WORD>(month);
        st.wDay = static_cast<WORD>(day);
        st.wYear = static_cast<WORD>(year);
        st.wHour = static_cast<WORD>(hour);
        st.wMinute = static_cast<WORD>(minute);
        st.wSecond = static_cast<WORD>(second);
        samples.push_back({FileTimeOf(st) / kTicksPerSecond, percent});
    }
    return samples;
}

// Whether the plug-in's call record holds a call of this entry with this
// code (or event type).
bool PluginSaw(sys::ScriptedSlot& slot, testplugin::tEntry Entry, uint32_t Code)
{
    MemoryBarrier();
    const testplugin::tPluginScript& script = slot.Script();
    for (LONG i = 0; i < script.lCallCount && i < static_cast<LONG>(testplugin::kMaxCalls); ++i)
        if (script.Calls[i].Entry == Entry && script.Calls[i].Function == Code)
            return true;
    return false;
}

// w1..w7 of a power answer.
std::vector<uint64_t> Words(const sys::Answer& answer)
{
    std::vector<uint64_t> words;
    for (int i = 1; i <= 7; ++i)
        words.push_back(answer.Number("w" + std::to_string(i)));
    return words;
}

TEST_F(Power, BothLayoutsOfAnEnhancedDeviceAndTheLogItsStartBegins)
{
    // Nominal life N = 100001 s. The new log begins with 100 % N seconds
    // ago and 0 % one second ago, then the current 80 %. The filter cuts the
    // rise from 0 to 80 and closes it up: (T-N+1, 180), (T, 80), so the rate
    // is -100 / (N - 1) = -0.001 % per second and the life at 80 % is
    // 80 / 0.001 = 80000 s, less the seconds since T.
    constexpr uint32_t kNominal = 100001;
    constexpr char kName[] = "POWER-0001";
    const std::string log = BatteryLogPath(kBatteryMouseModel, kName);
    DeleteFileA(log.c_str());
    sys::ScriptedSlot slot("HidMouse");
    ASSERT_TRUE(slot.IsReady());
    const uint32_t mouse = slot.Declare(BatteryMouse(kBatteryMouseModel, 0x6701, kName), true);
    slot.Script().DeviceData[mouse] = InUse(8, 10, kNominal);
    const int64_t llStart = NowSeconds();
    sys::ClientProcess& client = StartClient(m_Folder, {}, true);
    ASSERT_EQ(FindModel(client, kBatteryMouseModel).Status(), QD_SUCCESS);

    const sys::Answer current = Ask(client, "power 28");
    const int64_t llElapsed = NowSeconds() - llStart;
    ASSERT_EQ(current.Status(), QD_SUCCESS);
    const std::vector<uint64_t> w = Words(current);
    EXPECT_EQ(w[0], static_cast<uint64_t>(QD_POWER_STATE_IN_USE));
    EXPECT_EQ(w[1], 10u);
    EXPECT_EQ(w[2], 8u);
    EXPECT_EQ(w[3], 77u);
    EXPECT_EQ(w[4], 20u) << "two level steps of ten are 20 %";
    EXPECT_LE(w[5], 80000u);
    EXPECT_GE(w[5], static_cast<uint64_t>(80000 - llElapsed - 2));
    EXPECT_EQ(w[6], kUnwritten);

    const std::vector<LogSample> samples = ReadLog(log);
    ASSERT_EQ(samples.size(), 3u);
    const int64_t T = samples[2].llSeconds;
    EXPECT_GE(T, llStart - 1);
    EXPECT_LE(T, llStart + llElapsed + 1);
    EXPECT_EQ(samples[0].llSeconds, T - kNominal);
    EXPECT_EQ(samples[0].lPercent, 100);
    EXPECT_EQ(samples[1].llSeconds, T - 1);
    EXPECT_EQ(samples[1].lPercent, 0);
    EXPECT_EQ(samples[2].lPercent, 80);

    // Any other size of 24 or more: the older layout, the life in word 5,
    // and nothing written past its 24 bytes.
    for (uint32_t ulSize : {24u, 27u, 32u}) {
        const sys::Answer older = Ask(client, sys::Command("power", ulSize));
        const int64_t llSince = NowSeconds() - llStart;
        ASSERT_EQ(older.Status(), QD_SUCCESS) << ulSize;
        const std::vector<uint64_t> o = Words(older);
        EXPECT_EQ(o[2], 8u) << ulSize;
        EXPECT_LE(o[4], 80000u) << ulSize;
        EXPECT_GE(o[4], static_cast<uint64_t>(80000 - llSince - 2)) << ulSize;
        EXPECT_EQ(o[5], kUnwritten) << ulSize;
    }
    EXPECT_EQ(Ask(client, "power 23").Status(), QD_INVALID_PARAMETER);
    EXPECT_EQ(ReadLog(log).size(), 3u) << "asking writes nothing";
}

TEST_F(Power, ALegacyStatusByteBecomesALevelOfTheDeclaredScale)
{
    sys::ScriptedSlot slot("HidMouse");
    ASSERT_TRUE(slot.IsReady());
    const uint32_t mouse = slot.Declare(BatteryMouse(kLegacyMouseModel, 0x6702, "LEGACY-0001"), true);
    testplugin::tDeviceData& data = slot.Script().DeviceData[mouse];
    data.bSet = TRUE;
    data.dwDataValidFlags = kDataBatteryValid;
    data.ulBatteryStatus = 0x0302;
    sys::ClientProcess& client = StartClient(m_Folder, {}, true);
    ASSERT_EQ(FindModel(client, kLegacyMouseModel).Status(), QD_SUCCESS);

    EXPECT_TRUE(PluginSaw(slot, testplugin::ENTRY_REGISTER_EVENT, QD_EVENT_MOUSE_STATUS))
        << "its start registered the main process for its battery reports";

    const sys::Answer battery = Ask(client, "battery");
    EXPECT_EQ(battery.Status(), QD_SUCCESS);
    EXPECT_EQ(battery.Number("byte"), 2u);
    EXPECT_EQ(battery.Number("charge"), 3u);

    // Discharge levels are bits 0-3 of 0x0E | 1 (range 3), charge levels
    // bits 0-7 of 0xFE | 1 (range 7).
    struct Case
    {
        uint32_t ulStatus; // status byte, second byte above it
        uint64_t State, Range, Level;
    };
    constexpr uint64_t kNone = 0xFFFFFFFFu;
    const Case cases[] = {
        {0x0302, QD_POWER_STATE_IN_USE, 3, 2},          {0x0001, QD_POWER_STATE_IN_USE, 3, 1},
        {0x0381, QD_POWER_STATE_CHARGING, 7, 3},        {0x0085, 6, kNone, kNone},
        {0x0005, QD_POWER_STATE_UNKNOWN, kNone, kNone}, // no declared level, no ancestor declares one
    };
    for (const Case& c : cases) {
        data.ulBatteryStatus = c.ulStatus;
        ASSERT_EQ(slot.Run(testplugin::COMMAND_SET_DEVICE_DATA, mouse), QD_SUCCESS);
        const sys::Answer answer = Ask(client, "power 28");
        EXPECT_EQ(answer.Status(), QD_SUCCESS) << std::hex << c.ulStatus;
        const std::vector<uint64_t> w = Words(answer);
        EXPECT_EQ(w[0], c.State) << std::hex << c.ulStatus;
        EXPECT_EQ(w[1], c.Range) << std::hex << c.ulStatus;
        EXPECT_EQ(w[2], c.Level) << std::hex << c.ulStatus;
        EXPECT_EQ(w[3], c.ulStatus & 0xFF) << std::hex << c.ulStatus;
        EXPECT_EQ(w[4], 10u) << "the default warning level";
        EXPECT_EQ(w[5], 0u) << "a legacy device has no mileage";
    }
    const sys::Answer older = Ask(client, "power 24");
    EXPECT_EQ(older.Status(), QD_SUCCESS);
    EXPECT_EQ(Words(older)[4], 0u);
    EXPECT_EQ(Words(older)[5], kUnwritten);
}

TEST_F(Power, TheMileageOfALogFileAndTheSampleOfAReport)
{
    // Six hourly samples, the last one 600 s ago:
    //   hour   0   1   2   3   4   5
    //   %     90  88  85  84  81  80
    // No step is cut with a nominal life of 10 days (no rise, no fall faster
    // than one point per 86 s, no gap longer than 2 days). Least squares:
    // mean hour 2.5, sum of (h - 2.5)^2 = 17.5, sum of (h - 2.5) * % = -36,
    // so the slope is -36 / 17.5 % per hour = -1/1750 % per second. At 80 %
    // that is 80 * 1750 = 140000 s; a level step of 1 % is due every 1750 s,
    // and 600 s (and the test's own seconds) have passed since the last
    // change, which the estimate takes off.
    constexpr uint32_t kNominal = 864000;
    constexpr char kName[] = "MILEAGE-0001";
    const std::string log = BatteryLogPath(kBatteryMouseModel, kName);
    const int64_t llLast = NowSeconds() - 600;
    {
        SHCreateDirectoryExA(nullptr, log.substr(0, log.rfind('\\')).c_str(), nullptr);
        std::ofstream file(log, std::ios::binary | std::ios::trunc);
        const int percents[] = {90, 88, 85, 84, 81, 80};
        for (int hour = 0; hour < 6; ++hour)
            file << LogLine(llLast - (5 - hour) * 3600, percents[hour]);
    }
    sys::ScriptedSlot slot("HidMouse");
    ASSERT_TRUE(slot.IsReady());
    const uint32_t mouse = slot.Declare(BatteryMouse(kBatteryMouseModel, 0x6703, kName), true);
    // Not on its battery at start, so the start adds no sample.
    testplugin::tDeviceData& data = slot.Script().DeviceData[mouse];
    data = InUse(80, 100, kNominal);
    data.PowerState = QD_POWER_STATE_UNKNOWN;
    sys::ClientProcess& client = StartClient(m_Folder, {}, true);
    const sys::Answer found = FindModel(client, kBatteryMouseModel);
    ASSERT_EQ(found.Status(), QD_SUCCESS);
    ASSERT_EQ(ReadLog(log).size(), 6u);

    data.PowerState = QD_POWER_STATE_IN_USE;
    ASSERT_EQ(slot.Run(testplugin::COMMAND_SET_DEVICE_DATA, mouse), QD_SUCCESS);
    const int64_t llBefore = NowSeconds();
    const sys::Answer power = Ask(client, "power 28");
    const int64_t llAfter = NowSeconds();
    ASSERT_EQ(power.Status(), QD_SUCCESS);
    const int64_t llMileage = static_cast<int64_t>(Words(power)[5]);
    EXPECT_LE(llMileage, 140000 - (llBefore - llLast) + 1);
    EXPECT_GE(llMileage, 140000 - (llAfter - llLast) - 2);
    tDevice record{};
    ASSERT_TRUE(sys::ReadDeviceRecord(found.Number("duid"), &record));
    EXPECT_NEAR(record.CurrentDischargeRate, -1.0 / 1750.0, 1e-12) << "the slope kept for the device";

    // A report while a reader holds the log still adds its sample.
    UniqueHandle reader(CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader);
    ASSERT_EQ(slot.Run(testplugin::COMMAND_RAISE_EVENT, mouse, QD_EVENT_MOUSE_STATUS, (80u << 16) | 5u),
              QD_SUCCESS);
    EXPECT_TRUE(sys::WaitUntil([&] { return ReadLog(log).size() == 7; }, sys::kAnswerDeadlineMs))
        << "the report's sample is written";
    const std::vector<LogSample> samples = ReadLog(log);
    ASSERT_EQ(samples.size(), 7u);
    EXPECT_EQ(samples[6].lPercent, 80);
    EXPECT_GE(samples[6].llSeconds, llAfter - 1);
}

// A receiver answers for itself only: the battery and channel of the devices
// paired with it are never asked of its plug-in.
TEST_F(Power, AReceiverRefusesTheQueriesOfItsPairedDevices)
{
    constexpr QD_DEVICE_MODEL kScriptedReceiverModel = 0x03000B01; // \CH, no \BAT
    sys::ScriptedSlot slot("HidOther");
    ASSERT_TRUE(slot.IsReady());
    testplugin::tDeviceSpec desc = sys::ScriptedMouse(
        0x6704, "RECEIVER-0001", {QD_GET_CHANNEL_STATUS, QD_GET_BATTERY_STATUS, QD_SET_RCV_SESSION_ACTIVE});
    desc.DeviceType = QD_DEVICETYPE_RECEIVER;
    desc.Model = kScriptedReceiverModel;
    desc.Events[0] = QD_EVENT_RECEIVER_STATUS;
    desc.Events[1] = QD_EVENT_LAST_EVENT;
    slot.Declare(desc, true);
    sys::ClientProcess& client = StartClient(m_Folder, {}, true);
    ASSERT_EQ(FindModel(client, kScriptedReceiverModel).Status(), QD_SUCCESS);

    const LONG lCalls = slot.Calls(testplugin::ENTRY_DEVICE_CONTROL);
    EXPECT_EQ(Ask(client, "power 28").Status(), QD_INVALID_FUNCTION) << "the receiver has no battery";
    EXPECT_EQ(Ask(client, "battery").Status(), QD_INVALID_FUNCTION);
    EXPECT_EQ(Ask(client, sys::Command("get", QD_GET_CHANNEL_STATUS)).Status(), QD_IOCONTROL_ERROR)
        << "a channel belongs to the paired devices";
    EXPECT_EQ(slot.Calls(testplugin::ENTRY_DEVICE_CONTROL), lCalls);

    EXPECT_TRUE(PluginSaw(slot, testplugin::ENTRY_DEVICE_CONTROL, QD_SET_RCV_SESSION_ACTIVE))
        << "its start told it that the session is active";
}

// Least-squares slope of percent over seconds, worked out here from the
// samples a test expects the estimate to keep.
double ReferenceSlope(const std::vector<LogSample>& samples)
{
    double dMeanT = 0.0, dMeanP = 0.0;
    for (const LogSample& sample : samples) {
        dMeanT += static_cast<double>(sample.llSeconds);
        dMeanP += sample.lPercent;
    }
    dMeanT /= static_cast<double>(samples.size());
    dMeanP /= static_cast<double>(samples.size());
    double dCovariance = 0.0, dVariance = 0.0;
    for (const LogSample& sample : samples) {
        const double dT = static_cast<double>(sample.llSeconds) - dMeanT;
        dCovariance += dT * (sample.lPercent - dMeanP);
        dVariance += dT * dT;
    }
    return dCovariance / dVariance;
}

// A log of 200000 bytes is read from its last 131072: the 68912 bytes of
// lines that are no samples in front of them would make it corrupt (more
// than a tenth of bad lines). The window begins 16 bytes into the first
// sample line, which is skipped as partial.
TEST_F(Power, ALargeLogIsReadFromItsLastPart)
{
    constexpr uint32_t kNominal = 2592000; // 30 days: no step of this log is cut
    constexpr char kName[] = "LARGE-0001";
    constexpr size_t kLogBytes = 200000;
    constexpr size_t kWindowBytes = 131072;
    constexpr int kSampleLines = 5462; // of 24 bytes each
    constexpr int kLinesPerPoint = 61;
    const std::string log = BatteryLogPath(kBatteryMouseModel, kName);
    DeleteFileA((log + ".bad").c_str());
    const int64_t llFirst = NowSeconds() - 600 - 60 * (kSampleLines - 1);
    // One line a minute, one point less every 61 lines: 99 % down to 10 %.
    auto percentOf = [](int i) { return 99 - i / kLinesPerPoint; };
    const size_t cbNoSamples = kLogBytes - 24 * kSampleLines;
    ASSERT_EQ(cbNoSamples + 16, kLogBytes - kWindowBytes);
    const std::string noSample = "no sample on this line\r\n";
    std::string text;
    while (text.size() + noSample.size() + 8 <= cbNoSamples)
        text += noSample;
    text += std::string(cbNoSamples - text.size() - 2, 'x') + "\r\n";
    for (int i = 0; i < kSampleLines; ++i)
        text += LogLine(llFirst + 60 * i, percentOf(i));
    ASSERT_EQ(text.size(), kLogBytes);
    SHCreateDirectoryExA(nullptr, log.substr(0, log.rfind('\\')).c_str(), nullptr);
    std::ofstream(log, std::ios::binary | std::ios::trunc) << text;

    // Kept: the first whole line, the first line of every new percent, and
    // the last line of the text.
    std::vector<LogSample> kept = {{llFirst + 60, percentOf(1)}};
    for (int i = kLinesPerPoint; i < kSampleLines; i += kLinesPerPoint)
        kept.push_back({llFirst + 60 * i, percentOf(i)});
    kept.push_back({llFirst + 60 * (kSampleLines - 1), percentOf(kSampleLines - 1)});

    sys::ScriptedSlot slot("HidMouse");
    ASSERT_TRUE(slot.IsReady());
    const uint32_t mouse = slot.Declare(BatteryMouse(kBatteryMouseModel, 0x6705, kName), true);
    testplugin::tDeviceData& data = slot.Script().DeviceData[mouse];
    data = InUse(10, 100, kNominal);
    data.PowerState = QD_POWER_STATE_UNKNOWN;
    sys::ClientProcess& client = StartClient(m_Folder, {}, true);
    const sys::Answer found = FindModel(client, kBatteryMouseModel);
    ASSERT_EQ(found.Status(), QD_SUCCESS);
    data.PowerState = QD_POWER_STATE_IN_USE;
    ASSERT_EQ(slot.Run(testplugin::COMMAND_SET_DEVICE_DATA, mouse), QD_SUCCESS);

    const sys::Answer power = Ask(client, "power 28");
    ASSERT_EQ(power.Status(), QD_SUCCESS);
    EXPECT_GT(Words(power)[5], 0u);
    tDevice record{};
    ASSERT_TRUE(sys::ReadDeviceRecord(found.Number("duid"), &record));
    EXPECT_NEAR(record.CurrentDischargeRate, ReferenceSlope(kept), 1e-12);
    EXPECT_EQ(GetFileAttributesA((log + ".bad").c_str()), INVALID_FILE_ATTRIBUTES) << "not taken for corrupt";
}

} // namespace
