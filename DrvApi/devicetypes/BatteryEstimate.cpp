// Battery life maths: history filter, slope fits, mileage and extrapolation.
#include "BatteryEstimate.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kPercentScale = 100;
constexpr int64_t kDropStepDivisor = 10000; // a point per N/10000 s is a sudden drop
constexpr int64_t kIdleGapDivisor = 5;      // intervals beyond N/5 s may be idle gaps
constexpr double kIdleRateShare = 50.0;     // idle: below half of 100 points per N seconds
constexpr int32_t kRechargeStep = 30;       // the average leaves out rises of this much

uint32_t SaturateToU32(double dValue)
{
    // Written as a negation so that NaN, for which every comparison is false, also becomes 0.
    // Converting NaN or a value out of range to an integer would be undefined.
    if (!(dValue > 0.0))
        return 0;
    if (dValue >= static_cast<double>(UINT32_MAX))
        return UINT32_MAX;
    return static_cast<uint32_t>(dValue);
}

template <typename T>
T Clamp64(int64_t llValue, int64_t llLow, int64_t llHigh)
{
    return static_cast<T>(std::clamp(llValue, llLow, llHigh));
}

// Whether the step from the older sample to the newer one is cut from the
// history: a recharge, a sudden drop, or an idle gap.
bool IsStepCut(int64_t llCharge, int64_t llTime, int64_t llNominal)
{
    if (llCharge > 0)
        return true;
    // The sign test comes first and keeps the division from a zero charge. With a nominal of
    // 100000 s the limit is 10 s a point: 5 points in 45 s give 9 and are cut, 5 points in 50 s
    // give 10 and stay.
    if (llCharge < 0 && llTime / -llCharge < llNominal / kDropStepDivisor)
        return true;
    // With a nominal of 100000 s only steps longer than 20000 s can be idle, and the limit is
    // 0.0005 points a second. Over 25000 s a loss of 5 points (0.0002) is cut, while one of 15
    // points (0.0006) stays.
    return llTime > 0 && llNominal > 0 && llTime > llNominal / kIdleGapDivisor
           && kIdleRateShare / static_cast<double>(llNominal)
                  > static_cast<double>(-llCharge) / static_cast<double>(llTime);
}

} // namespace

uint32_t BatteryPercent(uint32_t ulLevel, uint32_t ulRange)
{
    if (ulRange == 0)
        return 0;
    // The product is formed in 64 bits, since level * 100 can exceed 32. The division rounds down:
    // 2 of 3 gives 66.
    return static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{ulLevel} * kPercentScale / ulRange, kPercentScale));
}

uint32_t PowerFilterSamples(const tPowerSample* pSamples, uint32_t ulCount, tPowerSample* pOut,
                            uint32_t ulNominalMileage)
{
    if (pSamples == nullptr || pOut == nullptr || ulCount == 0)
        return 0;
    const int64_t llNominal = ulNominalMileage;
    const int64_t llNewest = pSamples[ulCount - 1].ulTime;
    int64_t llShiftTime = 0;
    int64_t llShiftCharge = 0;
    uint32_t ulWritten = 0;
    for (uint32_t i = ulCount; i-- > 0;) {
        // Time that was cut out does not use up the window, so the limit grows with llShiftTime.
        if (llNewest - pSamples[i].ulTime > llNominal + llShiftTime && ulWritten >= kBatteryFilterMinSamples)
            break;
        if (i > 0) {
            const int64_t llStepCharge = int64_t{pSamples[i].lCharge} - pSamples[i - 1].lCharge;
            const int64_t llStepTime = int64_t{pSamples[i].ulTime} - pSamples[i - 1].ulTime;
            if (IsStepCut(llStepCharge, llStepTime, llNominal)) {
                // The older sample moves onto the place of the newer one, which is not written.
                // Take charge 50 at 900 s, then 80 at 1000 s: the rise is cut, and the older
                // sample is treated as 80 at 1000 s. The shifts add up, so all still older samples
                // move along.
                llShiftTime += llStepTime;
                llShiftCharge += llStepCharge;
                continue;
            }
        }
        pOut[ulWritten++] = {Clamp64<uint32_t>(pSamples[i].ulTime + llShiftTime, 0, UINT32_MAX),
                             Clamp64<int32_t>(pSamples[i].lCharge + llShiftCharge, INT32_MIN, INT32_MAX)};
    }
    return ulWritten;
}

double LeastSquareMethod(const tPowerSample* pSamples, uint32_t ulCount)
{
    if (pSamples == nullptr || ulCount <= 1)
        return 0.0;
    const int64_t llFirst = pSamples[0].ulTime;
    const int64_t llLast = pSamples[ulCount - 1].ulTime;
    if (llFirst == llLast)
        return 0.0;
    // The time axis is scaled to -1..+1 around the middle of the history, so
    // that the sums stay small whatever the times are.
    const double dScale = 2.0 / static_cast<double>(llLast - llFirst);
    const int64_t llCentre = -(llFirst + llLast) / 2;
    double dSumX = 0.0, dSumY = 0.0, dSumXX = 0.0, dSumXY = 0.0;
    for (uint32_t i = 0; i < ulCount; ++i) {
        const double dX = static_cast<double>(pSamples[i].ulTime + llCentre) * dScale;
        const double dY = pSamples[i].lCharge;
        dSumX += dX;
        dSumY += dY;
        dSumXX += dX * dX;
        dSumXY += dX * dY;
    }
    const double dCount = ulCount;
    const double dDenominator = dCount * dSumXX - dSumX * dSumX;
    if (dDenominator == 0.0 || !std::isfinite(dDenominator))
        return 0.0;
    // The fit is per scaled unit, and dScale turns it back into seconds. For 100 at 0 s and 90 at
    // 100 s the fit is -5, the scale 0.02 and the result -0.1 percent per second.
    return (dCount * dSumXY - dSumX * dSumY) / dDenominator * dScale;
}

double FloatingAverageMethod(const tPowerSample* pSamples, uint32_t ulCount, uint32_t ulWindow)
{
    if (pSamples == nullptr || ulCount <= 1)
        return 0.0;
    // Signed 64-bit arithmetic lets the start fall below zero when the window is longer than the
    // time covered; every pair then counts.
    const int64_t llStart =
        ulWindow ? int64_t{pSamples[ulCount - 1].ulTime} - ulWindow : int64_t{pSamples[0].ulTime};
    double dChargeSum = 0.0;
    int64_t llTimeSum = 0;
    // Only the newer sample of a pair has to lie in the window, so a step that crosses its start
    // counts in full. The loop ends at 1 because each step needs a predecessor.
    for (uint32_t i = ulCount - 1; i >= 1 && pSamples[i].ulTime >= llStart; --i) {
        const int32_t lStep = pSamples[i].lCharge - pSamples[i - 1].lCharge;
        // The step's time is left out with its charge. Smaller rises stay in and offset the drops.
        if (lStep >= kRechargeStep)
            continue;
        dChargeSum += lStep;
        llTimeSum += int64_t{pSamples[i].ulTime} - pSamples[i - 1].ulTime;
    }
    return llTimeSum == 0 ? 0.0 : dChargeSum / static_cast<double>(llTimeSum);
}

uint32_t BatteryMileage(uint32_t ulCharge, double dRate, uint32_t ulNominalMileage, bool* pbFromRate)
{
    const double dCharge = std::clamp<uint32_t>(ulCharge, 1, kPercentScale);
    // The threshold is negative, so a rate that passes can be divided by. At 50 % a rate of -0.125
    // gives 400 s; without a usable rate a nominal of 36000 s gives 18000 s.
    const bool bFromRate = dRate < kBatteryRateThreshold;
    if (pbFromRate)
        *pbFromRate = bFromRate;
    if (bFromRate)
        return SaturateToU32(dCharge / -dRate);
    return SaturateToU32(dCharge * (ulNominalMileage / 100.0));
}

tExtrapolation BatteryExtrapolate(uint32_t ulMileage, int64_t llLastChange, int64_t llNow, double dRate,
                                  uint32_t ulRange)
{
    tExtrapolation result = {ulMileage, eExtrapolation::NotPossible, 0, UINT32_MAX};
    if (ulMileage == 0 || llLastChange == 0)
        return result;
    if (llLastChange > llNow) {
        result.Outcome = eExtrapolation::InFuture;
        return result;
    }
    // Without a discharge rate or a range the step time stays at UINT32_MAX, which in practice
    // lets the elapsed time count in full.
    if (dRate < 0.0 && ulRange != 0)
        result.ulStepTime = SaturateToU32(-100.0 / (dRate * ulRange));
    int64_t llElapsed = (llNow - llLastChange) / kFileTimeTicksPerSecond;
    result.Outcome = eExtrapolation::Shortened;
    // With a rate of -0.125 and a range of 4 a step takes 200 s. After 300 s the count is 200 +
    // 100 / 2 = 250, so a mileage of 600 becomes 350.
    if (llElapsed > result.ulStepTime) {
        llElapsed = result.ulStepTime + (llElapsed - result.ulStepTime) / 2;
        result.Outcome = eExtrapolation::Slowed;
    }
    result.llElapsed = llElapsed;
    // Returning here keeps the subtraction below from going negative before it is cast to
    // unsigned.
    if (llElapsed > ulMileage) {
        result.ulMileage = 0;
        result.Outcome = eExtrapolation::Exhausted;
        return result;
    }
    result.ulMileage = static_cast<uint32_t>(ulMileage - llElapsed);
    return result;
}
