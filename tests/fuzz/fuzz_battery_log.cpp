// The battery log and its estimate: log text into samples, the history filter,
// the slope fits, the mileage and its extrapolation, as one estimate runs them.
#include <cmath>
#include <vector>

#include "BatteryEstimate.h"
#include "FuzzSupport.h"

namespace {

// The samples buffer of one estimate holds this many samples.
constexpr uint32_t kLogSamples = 5000;

struct EstimateInputs
{
    uint32_t ulNominal;
    uint32_t ulLevel; // battery level on a scale 0..ulRange, as the device reports it
    uint32_t ulRange;
    int64_t llSinceChange; // FILETIME ticks from the last change to now, may be negative
    uint32_t ulWindow;
};

EstimateInputs TakeInputs(FuzzBytes& bytes)
{
    EstimateInputs inputs;
    inputs.ulNominal = bytes.Word();
    inputs.ulLevel = bytes.Byte();
    inputs.ulRange = bytes.Byte();
    inputs.llSinceChange = static_cast<int32_t>(bytes.Word()) * int64_t{1000};
    inputs.ulWindow = bytes.Word();
    return inputs;
}

// Samples oldest first: times strictly rising, charges in percent.
void CheckSamples(const tPowerSample* pSamples, uint32_t ulCount)
{
    for (uint32_t i = 0; i < ulCount; ++i) {
        FUZZ_CHECK(pSamples[i].lCharge >= 0 && pSamples[i].lCharge <= 100);
        if (i > 0)
            FUZZ_CHECK(pSamples[i].ulTime > pSamples[i - 1].ulTime);
    }
}

// What one estimate does with a history.
void Estimate(const tPowerSample* pSamples, uint32_t ulCount, int64_t llLastChange, const EstimateInputs& in)
{
    double dRate = 0.0;
    if (ulCount >= 2) {
        std::vector<tPowerSample> filtered(ulCount);
        const uint32_t ulKept = PowerFilterSamples(pSamples, ulCount, filtered.data(), in.ulNominal);
        FUZZ_CHECK(ulKept >= 1 && ulKept <= ulCount);
        dRate = LeastSquareMethod(filtered.data(), ulKept);
        FUZZ_CHECK(std::isfinite(dRate));
    }
    FUZZ_CHECK(std::isfinite(FloatingAverageMethod(pSamples, ulCount, in.ulWindow)));
    const uint32_t ulCharge = BatteryPercent(in.ulLevel, in.ulRange);
    FUZZ_CHECK(ulCharge <= 100);
    bool bFromRate = false;
    const uint32_t ulMileage = BatteryMileage(ulCharge, dRate, in.ulNominal, &bFromRate);
    FUZZ_CHECK(bFromRate == (dRate < kBatteryRateThreshold));
    if (!bFromRate)
        FUZZ_CHECK(ulMileage <= in.ulNominal);
    const tExtrapolation result =
        BatteryExtrapolate(ulMileage, llLastChange, llLastChange + in.llSinceChange, dRate, in.ulRange);
    FUZZ_CHECK(result.ulMileage <= ulMileage);
    if (result.Outcome == eExtrapolation::NotPossible || result.Outcome == eExtrapolation::InFuture)
        FUZZ_CHECK(result.ulMileage == ulMileage);
}

// Log text, read as an estimate reads a log: the result is corrupt or a
// number of samples within the buffer, and the last change, when found, is a
// time of the log.
void LogText(FuzzBytes& bytes)
{
    const bool bSkipFirstLine = bytes.Byte() & 1;
    const uint32_t ulMax = (bytes.Byte() % 2 == 0) ? kLogSamples : 1 + bytes.Byte() % 16;
    const EstimateInputs inputs = TakeInputs(bytes);
    const std::string_view rest = bytes.Rest();
    const std::vector<char> text(rest.begin(), rest.end());
    std::vector<tPowerSample> samples(ulMax);
    int64_t llLastChange = 0;
    tPowerLoadStats stats;
    // Every line set aside is reported once, as what the counts say.
    struct NoteCounts
    {
        uint32_t ulBad = 0, ulDropped = 0, ulOverwritten = 0;
    } notes;
    auto count = [](void* pContext, const tPowerLineNote& note) {
        auto& counts = *static_cast<NoteCounts*>(pContext);
        if (note.Kind == ePowerLineNote::Dropped)
            ++counts.ulDropped;
        else if (note.Kind == ePowerLineNote::Overwritten)
            ++counts.ulOverwritten;
        else
            ++counts.ulBad;
        if (note.Kind == ePowerLineNote::BadSize)
            FUZZ_CHECK(note.cchLine == 0 || note.cchLine > kPowerLogMaxLineChars);
    };
    const int32_t lCount = PowerParseLogText(text.data(), text.size(), samples.data(), ulMax, bSkipFirstLine,
                                             &llLastChange, &stats, count, &notes);
    FUZZ_CHECK(notes.ulBad == stats.ulBadLines && notes.ulDropped == stats.ulDropped
               && notes.ulOverwritten == stats.ulOverwritten);
    FUZZ_CHECK(stats.ulBadLines <= stats.ulLines);
    FUZZ_CHECK(llLastChange >= 0);
    if (lCount < 0) {
        FUZZ_CHECK(lCount == -1 && stats.ulBadLines * 10 > stats.ulLines);
        return;
    }
    FUZZ_CHECK(static_cast<uint32_t>(lCount) <= ulMax);
    CheckSamples(samples.data(), static_cast<uint32_t>(lCount));
    Estimate(samples.data(), static_cast<uint32_t>(lCount), llLastChange, inputs);
}

// A history straight from the bytes, in the form a log gives: long and with
// any spacing, sooner than the text would reach it.
void History(FuzzBytes& bytes)
{
    const EstimateInputs inputs = TakeInputs(bytes);
    std::vector<tPowerSample> samples;
    uint32_t ulTime = 0;
    while (bytes.Left() >= 3 && samples.size() < kLogSamples) {
        const uint32_t ulStep = 1 + ((bytes.Byte() << 8 | bytes.Byte()) << (bytes.Byte() % 12));
        if (ulTime > UINT32_MAX - ulStep)
            break;
        ulTime += samples.empty() ? 0 : ulStep;
        samples.push_back({ulTime, static_cast<int32_t>(bytes.Byte() % 101)});
    }
    CheckSamples(samples.data(), static_cast<uint32_t>(samples.size()));
    Estimate(samples.data(), static_cast<uint32_t>(samples.size()), bytes.Word(), inputs);
}

// A line as the writer formats it reads back as one sample with its percent,
// exactly when its date exists.
void LineRoundTrip(FuzzBytes& bytes)
{
    const tPowerLogTime time = {
        static_cast<uint16_t>(bytes.Byte() << 8 | bytes.Byte()),
        static_cast<uint16_t>(bytes.Byte() % 14),
        static_cast<uint16_t>(bytes.Byte() % 33),
        static_cast<uint16_t>(bytes.Byte() % 25),
        static_cast<uint16_t>(bytes.Byte() % 61),
        static_cast<uint16_t>(bytes.Byte() % 61),
    };
    const uint32_t ulPercent = bytes.Byte() % 101;
    char szLine[kPowerLogLineBytes];
    const size_t cchLine = PowerFormatLogLine(szLine, sizeof(szLine), time, ulPercent);
    FUZZ_CHECK(cchLine > 0 && cchLine < sizeof(szLine));
    const std::vector<char> line(szLine, szLine + cchLine);
    tPowerSample sample = {};
    int64_t llLastChange = 0;
    const int32_t lCount =
        PowerParseLogText(line.data(), line.size(), &sample, 1, false, &llLastChange, nullptr);
    int64_t llFileTime = 0;
    const bool bExists = time.wYear >= kPowerLogEarliestYear && PowerLogTimeToFileTime(time, &llFileTime);
    FUZZ_CHECK(lCount == (bExists ? 1 : -1));
    if (bExists)
        FUZZ_CHECK(sample.ulTime == 0 && sample.lCharge == static_cast<int32_t>(ulPercent)
                   && llLastChange == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    FuzzBytes bytes(pData, cbData);
    switch (bytes.Byte() % 3) {
    case 0:
        LogText(bytes);
        break;
    case 1:
        History(bytes);
        break;
    default:
        LineRoundTrip(bytes);
        break;
    }
    return 0;
}
