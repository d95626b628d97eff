// The maths of the battery life estimate: cleaning a discharge history of
// recharges, sudden drops and idle gaps, fitting a discharge rate to it, and
// turning a rate and a charge into seconds of battery life. Pure arithmetic
// on samples, so it builds and can be fuzzed on any host. Every result
// saturates instead of wrapping.
#pragma once

#include <cstdint>

#include "PowerParse.h"

// Rates at or above this (percent per second) are no discharge worth the
// name: 100 points would take longer than the largest int32 of seconds.
inline constexpr double kBatteryRateThreshold = -100.0 / 2147483647.0;
// The filter keeps at least this many samples before it looks at the window.
inline constexpr uint32_t kBatteryFilterMinSamples = 11;

// Percent of a level on a scale 0..ulRange: level * 100 / range, at most 100;
// 0 for a range of 0.
uint32_t BatteryPercent(uint32_t ulLevel, uint32_t ulRange);

// Walks the samples (oldest first) from the newest to the oldest and writes
// to pOut, newest first, the history with every recharge, drop faster than
// one point per N/10000 s and idle gap (longer than N/5 s at less than half
// the nominal rate) cut out and closed up; N is the nominal mileage in
// seconds for 100 %. Stops once the window of N seconds (plus the cut time)
// is covered and at least kBatteryFilterMinSamples were written. pOut holds
// ulCount samples. The number written.
uint32_t PowerFilterSamples(const tPowerSample* pSamples, uint32_t ulCount, tPowerSample* pOut,
                            uint32_t ulNominalMileage);

// Least-squares slope of charge over time, in percent per second (negative
// while discharging). 0.0 for fewer than two samples or samples that all
// share one time.
double LeastSquareMethod(const tPowerSample* pSamples, uint32_t ulCount);

// Average slope over the pairs of samples (oldest first) within the last
// ulWindow seconds (0: all), leaving out rises of 30 points or more. 0.0
// when there is nothing to average.
double FloatingAverageMethod(const tPowerSample* pSamples, uint32_t ulCount, uint32_t ulWindow);

// Seconds of battery life for a charge: charge / -rate when the rate is a
// real discharge (below kBatteryRateThreshold), else charge * N / 100. A
// charge of 0 counts as 1 %, one above 100 as 100 %. *pbFromRate (when
// given) tells which of the two was used.
uint32_t BatteryMileage(uint32_t ulCharge, double dRate, uint32_t ulNominalMileage, bool* pbFromRate);

// How an extrapolation went, for the traces.
enum class eExtrapolation
{
    NotPossible, // no mileage or no last change: unchanged
    InFuture,    // the last change lies after now: unchanged
    Shortened,   // by the time since the last change
    Slowed,      // the next change is overdue: shortened by half the overdue time beyond it
    Exhausted,   // more time passed than the mileage: 0
};

struct tExtrapolation
{
    uint32_t ulMileage;
    eExtrapolation Outcome;
    int64_t llElapsed;   // seconds since the last change, as counted
    uint32_t ulStepTime; // expected seconds per level step; UINT32_MAX unknown
};

// Shortens a mileage by the time since the battery percent last changed
// (FILETIME values). A change is expected every -100 / (rate * range)
// seconds; beyond that the elapsed time counts half.
tExtrapolation BatteryExtrapolate(uint32_t ulMileage, int64_t llLastChange, int64_t llNow, double dRate,
                                  uint32_t ulRange);
