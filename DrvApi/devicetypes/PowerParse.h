// Battery log text: one line per sample, "MM/DD/YYYY-hh:mm:ss-P\r\n" (UTC
// time, battery charge in percent). The writer formats lines here; the
// reader turns the tail of a log into samples here. Nothing in this file
// touches the system, so it builds and can be fuzzed on any host.
#pragma once

#include <cstddef>
#include <cstdint>

// One kept sample of a loaded log.
struct tPowerSample
{
    uint32_t ulTime; // seconds since the first kept sample (the filter shifts it)
    int32_t lCharge; // percent
};
static_assert(sizeof(tPowerSample) == 8, "the sample buffer holds 8-byte samples");

// A calendar time of a log line, in UTC.
struct tPowerLogTime
{
    uint16_t wYear;
    uint16_t wMonth; // 1..12
    uint16_t wDay;   // 1..31
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
};

inline constexpr size_t kPowerLogLineBytes = 256;    // the writer's line buffer
inline constexpr size_t kPowerLogMaxLineChars = 255; // longer lines are bad lines
inline constexpr uint16_t kPowerLogEarliestYear = 1900;
inline constexpr int64_t kFileTimeTicksPerSecond = 10000000;
// A log in which more than this share of the lines is bad is corrupt.
inline constexpr double kPowerLogBadLineRatio = 0.1;

// Formats one log line with its CR LF into pBuffer. The number of characters
// written (without the terminator), or 0 when the line does not fit.
size_t PowerFormatLogLine(char* pBuffer, size_t cbBuffer, const tPowerLogTime& time, uint32_t ulPercent);

// The reader's field parser over a line whose separators were turned into
// NULs: skips NULs, reads a decimal number into *plValue (-1 when there is
// none, the largest int32 when the digits overflow), then skips past it.
void PowerParseNextNumber(const char** ppCursor, const char* pEnd, int32_t* plValue);

// The FILETIME value (100 ns ticks since 1601-01-01 UTC) of a calendar time.
// false for a date that does not exist (30 February) or lies outside the
// years 1601..30827 that a FILETIME covers.
bool PowerLogTimeToFileTime(const tPowerLogTime& time, int64_t* pllFileTime);

// What loading a log found, for the traces.
struct tPowerLoadStats
{
    uint32_t ulLines = 0;
    uint32_t ulBadLines = 0;
    uint32_t ulDropped = 0;     // same charge as the sample before
    uint32_t ulOverwritten = 0; // same second as the sample before
    uint32_t ulShifted = 0;     // oldest samples given up so that the newest fit
};

// What the loader finds in one line that it does not keep as a new sample,
// so that the caller can report it.
enum class ePowerLineNote
{
    BadSize,     // empty, or longer than kPowerLogMaxLineChars: cchLine
    BadDate,     // a field of the date or time is out of range
    BadCharge,   // the charge lies outside 0..100: lCharge
    NoSuchDate,  // the fields name no time a FILETIME holds (30 February)
    Backward,    // dated before the sample kept last
    Dropped,     // the charge of the sample kept last: Time, lCharge
    Overwritten, // the second of the sample kept last, which it replaces: Time, lCharge
};

struct tPowerLineNote
{
    ePowerLineNote Kind;
    size_t cchLine;
    tPowerLogTime Time;
    int32_t lCharge;
};

// Called once for every note, in the order of the lines.
using PFN_PowerLineNote = void (*)(void* pContext, const tPowerLineNote& note);

// Turns log text into samples, oldest first. cbText bytes at pText (a NUL
// also ends the text). With bSkipFirstLine the text starts inside a line,
// which is skipped. Lines with a bad length, date or charge, or dated before
// the sample kept last, are bad lines. A line with the charge of the sample
// kept last is dropped unless it is the last line; one in the same second
// replaces that sample. When more than ulMaxSamples are kept the oldest are
// given up, so the newest remain. *pllLastChange (when given) becomes the
// FILETIME of the last line whose charge differed from the one before, and is
// left alone when there is none. The number of samples, or -1 when more than
// a tenth of the lines are bad. pfnNote (when given) hears of every bad,
// dropped or overwritten line.
int32_t PowerParseLogText(const char* pText, size_t cbText, tPowerSample* pSamples, uint32_t ulMaxSamples,
                          bool bSkipFirstLine, int64_t* pllLastChange, tPowerLoadStats* pStats,
                          PFN_PowerLineNote pfnNote = nullptr, void* pNoteContext = nullptr);
