// Battery log text and the maths of the mileage estimate, without files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BatteryEstimate.h"
#include "PowerParse.h"

// Found by argument-dependent look-up, so at global scope.
static bool operator==(const tPowerSample& a, const tPowerSample& b)
{
    return a.ulTime == b.ulTime && a.lCharge == b.lCharge;
}

namespace {

std::vector<tPowerSample> Parse(const std::string& text, int32_t* plCount, uint32_t ulMax = 5000,
                                bool bSkip = false, int64_t* pllLastChange = nullptr)
{
    std::vector<tPowerSample> samples(ulMax);
    *plCount =
        PowerParseLogText(text.data(), text.size(), samples.data(), ulMax, bSkip, pllLastChange, nullptr);
    samples.resize(*plCount > 0 ? *plCount : 0);
    return samples;
}

std::string Line(int minute, int second, int charge)
{
    char sz[kPowerLogLineBytes];
    PowerFormatLogLine(sz, sizeof(sz),
                       {2024, 3, 5, 10, static_cast<uint16_t>(minute), static_cast<uint16_t>(second)},
                       static_cast<uint32_t>(charge));
    return sz;
}

// An ordinary least-squares slope computed from the means, apart from the
// scaled form under test.
double ReferenceSlope(const std::vector<tPowerSample>& samples)
{
    long double meanT = 0, meanC = 0;
    for (const auto& s : samples) {
        meanT += s.ulTime;
        meanC += s.lCharge;
    }
    meanT /= samples.size();
    meanC /= samples.size();
    long double cov = 0, var = 0;
    for (const auto& s : samples) {
        cov += (s.ulTime - meanT) * (s.lCharge - meanC);
        var += (s.ulTime - meanT) * (s.ulTime - meanT);
    }
    return static_cast<double>(cov / var);
}

TEST(BatteryLogText, FormatsAndReadsBackLines)
{
    EXPECT_EQ(Line(7, 9, 85), "03/05/2024-10:07:09-85\r\n");
    char szTiny[8];
    EXPECT_EQ(PowerFormatLogLine(szTiny, sizeof(szTiny), {2024, 3, 5, 10, 7, 9}, 85), 0u);

    int32_t lCount = 0;
    int64_t llLastChange = 0;
    // Any non-digit separates; the newest change is the 70 % line.
    const auto samples = Parse("1.1.2024 0:0:0 90\n01/01/2024-00:01:00-80\r\n01/01/2024-00:02:30-70\r\n",
                               &lCount, 5000, false, &llLastChange);
    ASSERT_EQ(lCount, 3);
    EXPECT_EQ(samples, (std::vector<tPowerSample>{{0, 90}, {60, 80}, {150, 70}}));
    int64_t llExpected = 0;
    ASSERT_TRUE(PowerLogTimeToFileTime({2024, 1, 1, 0, 2, 30}, &llExpected));
    EXPECT_EQ(llLastChange, llExpected);
    // 1 January 1601 is FILETIME 0; 1 January 1970 is 11644473600 s later.
    ASSERT_TRUE(PowerLogTimeToFileTime({1970, 1, 1, 0, 0, 0}, &llExpected));
    EXPECT_EQ(llExpected, 11644473600LL * kFileTimeTicksPerSecond);
    EXPECT_FALSE(PowerLogTimeToFileTime({2023, 2, 29, 0, 0, 0}, &llExpected));
    EXPECT_TRUE(PowerLogTimeToFileTime({2024, 2, 29, 0, 0, 0}, &llExpected));
}

TEST(BatteryLogText, KeepsOnlyChangesAndTheLastLine)
{
    int32_t lCount = 0;
    // Same charge: dropped unless last. Same second: the later replaces the
    // earlier. Dated before the last kept sample: a bad line, skipped.
    const std::string text = Line(0, 0, 90) + Line(1, 0, 90) + Line(2, 0, 85) + Line(2, 0, 84)
                             + Line(1, 30, 60) + Line(3, 0, 80) + Line(4, 0, 80) + Line(5, 0, 80)
                             + Line(6, 0, 75) + Line(7, 0, 70) + Line(8, 0, 70);
    const auto samples = Parse(text, &lCount);
    ASSERT_EQ(lCount, 6);
    EXPECT_EQ(samples,
              (std::vector<tPowerSample>{{0, 90}, {120, 84}, {180, 80}, {360, 75}, {420, 70}, {480, 70}}));
}

TEST(BatteryLogText, MoreThanATenthOfBadLinesIsCorrupt)
{
    struct Case
    {
        int iBad;
        int32_t lExpected;
    };
    for (const Case& c : {Case{1, 9}, Case{2, -1}}) {
        std::string text;
        for (int i = 0; i < 10; ++i)
            text += i < c.iBad ? "13/40/2024-10:00:00-50\r\n" : Line(i, 0, 100 - i);
        int32_t lCount = 0;
        Parse(text, &lCount);
        EXPECT_EQ(lCount, c.lExpected) << c.iBad << " bad lines";
    }
    int32_t lCount = 0;
    Parse(Line(0, 0, 50) + "01/01/2024-00:00:00-101\r\n", &lCount); // charge above 100: 1 of 2 bad
    EXPECT_EQ(lCount, -1);
    Parse("", &lCount);
    EXPECT_EQ(lCount, 0);
    // Digits that overflow are a bad field, never a wrapped one.
    Parse("4294967297/01/2024-00:00:00-50\r\n", &lCount);
    EXPECT_EQ(lCount, -1);
}

TEST(BatteryLogText, EveryLineItSetsAsideIsReportedAsWhatItIs)
{
    const std::string text = Line(0, 0, 90) + Line(1, 0, 90) + Line(3, 0, 80) + Line(3, 0, 79)
                             + Line(2, 30, 70) + "13/01/2024-10:00:00-50\r\n" + Line(5, 0, 101)
                             + "02/30/2024-10:06:00-80\r\n" + std::string(256, '9') + "\r\n" + Line(7, 0, 60);
    std::vector<tPowerLineNote> notes;
    auto collect = [](void* pContext, const tPowerLineNote& note) {
        static_cast<std::vector<tPowerLineNote>*>(pContext)->push_back(note);
    };
    std::vector<tPowerSample> samples(16);
    const int32_t lCount = PowerParseLogText(text.data(), text.size(), samples.data(), 16, false, nullptr,
                                             nullptr, collect, &notes);
    EXPECT_EQ(lCount, -1) << "6 of 11 lines are bad";

    using K = ePowerLineNote;
    const std::vector<K> expected = {K::Dropped,   K::Overwritten, K::Backward, K::BadDate,
                                     K::BadCharge, K::NoSuchDate,  K::BadSize,  K::BadDate};
    ASSERT_EQ(notes.size(), expected.size());
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ(notes[i].Kind, expected[i]) << "note " << i;
    EXPECT_EQ(notes[0].Time.wMinute, 1);
    EXPECT_EQ(notes[0].lCharge, 90);
    EXPECT_EQ(notes[1].lCharge, 79);
    EXPECT_EQ(notes[4].lCharge, 101);
    EXPECT_EQ(notes[6].cchLine, 256u) << "then its last 255 characters are read as a line";
}

TEST(BatteryLogText, ATailStartsAfterItsPartialLineAndEndsAtANul)
{
    const std::string whole = Line(0, 0, 90) + Line(1, 0, 80) + Line(2, 0, 70);
    int32_t lCount = 0;
    const auto samples = Parse(whole.substr(5) + std::string(1, '\0') + Line(3, 0, 60), &lCount, 5000, true);
    ASSERT_EQ(lCount, 2);
    EXPECT_EQ(samples, (std::vector<tPowerSample>{{0, 80}, {60, 70}}));
}

TEST(BatteryLogText, BeyondTheBufferTheNewestSamplesAreKept)
{
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += Line(i, 0, 100 - i);
    int32_t lCount = 0;
    const auto samples = Parse(text, &lCount, 5);
    ASSERT_EQ(lCount, 5);
    EXPECT_EQ(samples.front(), (tPowerSample{7 * 60, 93}));
    EXPECT_EQ(samples.back(), (tPowerSample{11 * 60, 89}));
}

TEST(BatterySlope, MatchesAnIndependentFit)
{
    // Hand-worked: 100, 90, 80 at 0, 100, 200 s fall by 0.1 % per second.
    const std::vector<tPowerSample> line = {{0, 100}, {100, 90}, {200, 80}};
    EXPECT_DOUBLE_EQ(LeastSquareMethod(line.data(), 3), -0.1);
    // Newest first, as the filter hands them on: the same slope.
    const std::vector<tPowerSample> reversed = {{200, 80}, {100, 90}, {0, 100}};
    EXPECT_DOUBLE_EQ(LeastSquareMethod(reversed.data(), 3), -0.1);

    const std::vector<std::vector<tPowerSample>> cases = {
        {{0, 100}, {10, 97}, {35, 95}, {60, 90}, {61, 88}},
        {{4000000000u, 50}, {4000003600u, 49}, {4000007300u, 47}, {4000010000u, 47}},
        {{7, 3}, {9, 0}},
    };
    for (const auto& samples : cases)
        EXPECT_NEAR(LeastSquareMethod(samples.data(), static_cast<uint32_t>(samples.size())),
                    ReferenceSlope(samples), 1e-12);

    const std::vector<tPowerSample> sameTime = {{5, 90}, {5, 80}, {5, 70}};
    EXPECT_EQ(LeastSquareMethod(sameTime.data(), 3), 0.0);
    EXPECT_EQ(LeastSquareMethod(line.data(), 1), 0.0);
}

TEST(BatterySlope, FilterClosesUpRechargesDropsAndGaps)
{
    constexpr uint32_t kNominal = 36000;
    // The seeds of a new log and a first real sample at 80 %: the recharge to
    // 80 is cut, so the history runs from 180 at 1 s to 80 at 36000 s.
    const std::vector<tPowerSample> seeded = {{0, 100}, {kNominal - 1, 0}, {kNominal, 80}};
    std::vector<tPowerSample> out(3);
    ASSERT_EQ(PowerFilterSamples(seeded.data(), 3, out.data(), kNominal), 2u);
    EXPECT_EQ(out[0], (tPowerSample{kNominal, 80}));
    EXPECT_EQ(out[1], (tPowerSample{1, 180}));
    EXPECT_DOUBLE_EQ(LeastSquareMethod(out.data(), 2), -100.0 / (kNominal - 1));

    // A drop of 20 points in 10 s (faster than a point per 3 s) is cut, and so
    // are three idle hours at one charge (longer than N / 5 = 7200 s): the
    // older samples move 10810 s later and 20 points down.
    const std::vector<tPowerSample> history = {
        {0, 100}, {3600, 90}, {3610, 70}, {3610 + 10800, 70}, {18010, 60}};
    out.assign(5, {});
    ASSERT_EQ(PowerFilterSamples(history.data(), 5, out.data(), kNominal), 3u);
    EXPECT_EQ(out[0], (tPowerSample{18010, 60}));
    EXPECT_EQ(out[1], (tPowerSample{3600 + 10810, 90 - 20}));
    EXPECT_EQ(out[2], (tPowerSample{0 + 10810, 100 - 20}));
}

TEST(BatteryMileageMaths, SaturatesInsteadOfWrapping)
{
    bool bFromRate = false;
    EXPECT_EQ(BatteryMileage(80, -100.0 / 35999, 36000, &bFromRate), 28799u);
    EXPECT_TRUE(bFromRate);
    EXPECT_EQ(BatteryMileage(0, -0.125, 0, nullptr), 8u); // 0 % counts as 1 %
    EXPECT_EQ(BatteryMileage(50, -1e-9, 86400, &bFromRate), 43200u);
    EXPECT_FALSE(bFromRate);
    // Beyond the int32 range, and a charge above 100 % taken as 100 %.
    EXPECT_GE(BatteryMileage(250, 0.0, 0xFFFFFFFFu, nullptr), 0xFFFFFFFEu);
    EXPECT_NEAR(BatteryMileage(250, kBatteryRateThreshold * 1.0000001, 0, nullptr), 2147483647.0 / 1.0000001,
                1.0);
    EXPECT_EQ(BatteryMileage(50, 0.0, 0, nullptr), 0u);

    EXPECT_EQ(BatteryPercent(0xFFFFFFFFu, 0xFFFFFFFFu), 100u);
    EXPECT_EQ(BatteryPercent(12, 10), 100u);
    EXPECT_EQ(BatteryPercent(8, 10), 80u);
    EXPECT_EQ(BatteryPercent(5, 0), 0u);
}

TEST(BatteryMileageMaths, ExtrapolationShortensByTheTimeSinceTheLastChange)
{
    constexpr int64_t kSecond = kFileTimeTicksPerSecond;
    constexpr int64_t kNow = 4000000 * kSecond;
    // A step of a range of 10 is expected every 100 / (0.03125 * 10) = 320 s.
    const double dRate = -0.03125;
    struct Case
    {
        uint32_t ulMileage;
        int64_t llLastChange;
        uint32_t ulExpected;
        eExtrapolation Outcome;
    };
    const Case cases[] = {
        {10000, kNow - 1000 * kSecond, 9340, eExtrapolation::Slowed}, // 320 + 680 / 2 = 660 s
        {10000, kNow - 200 * kSecond, 9800, eExtrapolation::Shortened},
        {500, kNow - 1000 * kSecond, 0, eExtrapolation::Exhausted},
        {10000, kNow + 5 * kSecond, 10000, eExtrapolation::InFuture},
        {10000, 0, 10000, eExtrapolation::NotPossible},
    };
    for (const Case& c : cases) {
        const tExtrapolation result = BatteryExtrapolate(c.ulMileage, c.llLastChange, kNow, dRate, 10);
        EXPECT_EQ(result.ulMileage, c.ulExpected) << c.llLastChange;
        EXPECT_EQ(result.Outcome, c.Outcome) << c.llLastChange;
    }
    // Without a step time the elapsed time counts in full.
    EXPECT_EQ(BatteryExtrapolate(10000, kNow - 1000 * kSecond, kNow, dRate, 0).ulMileage, 9000u);
    // Two hours since the last change, a step expected each hour: the second
    // hour counts half, 10000 - 5400 s.
    const double dHourlyStep = -100.0 / (3600.0 * 10);
    EXPECT_NEAR(BatteryExtrapolate(10000, kNow - 7200 * kSecond, kNow, dHourlyStep, 10).ulMileage, 4600.0,
                1.0);
}

TEST(BatterySlope, FloatingAverageLeavesOutRecharges)
{
    // The rise of 35 points at 300 s is left out with its time.
    const std::vector<tPowerSample> samples = {{0, 100}, {100, 90}, {200, 80}, {300, 115}, {400, 105}};
    EXPECT_DOUBLE_EQ(FloatingAverageMethod(samples.data(), 5, 0), -30.0 / 300.0);
    EXPECT_DOUBLE_EQ(FloatingAverageMethod(samples.data(), 5, 150), -10.0 / 100.0);
    EXPECT_EQ(FloatingAverageMethod(samples.data(), 1, 0), 0.0);
}

} // namespace
