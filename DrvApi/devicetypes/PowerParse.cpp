// Battery log lines: formatting, the field parser and the loader that turns
// log text into samples.
#include "PowerParse.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t kFirstFileTimeYear = 1601;
constexpr uint16_t kLastFileTimeYear = 30827;
constexpr int32_t kHighestCharge = 100;
constexpr int32_t kSecondsPerDay = 86400;
// In the order of a line: month, day, year, hour, minute, second and charge.
constexpr int kNumbersPerLine = 7;

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLeapYear(int32_t lYear)
{
    // So 2024 and 2000 are leap years, while 1900 is not.
    return (lYear % 4 == 0 && lYear % 100 != 0) || lYear % 400 == 0;
}

// The month indexes the table, so it must be 1 to 12; PowerLogTimeToFileTime tests it before it
// makes this call.
int32_t DaysInMonth(int32_t lYear, int32_t lMonth)
{
    constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return lMonth == 2 && IsLeapYear(lYear) ? 29 : kDays[lMonth - 1];
}

// Days from 1 January of year 0 of the proleptic Gregorian calendar, counted
// in 400-year eras that start on 1 March so that 29 February ends a year.
int64_t DaysFromCivil(int32_t lYear, int32_t lMonth, int32_t lDay)
{
    // January and February count with the year before. The origin of the count does not matter to
    // the loader, which uses only the difference between two results.
    const int32_t lMarchYear = lMonth <= 2 ? lYear - 1 : lYear;
    const int32_t lEra = lMarchYear / 400;
    const int32_t lYearOfEra = lMarchYear - lEra * 400;
    const int32_t lMarchMonth = lMonth > 2 ? lMonth - 3 : lMonth + 9;
    // Gives the days before the month in a year that starts in March: April is month 1 and gives
    // 155 / 5 = 31, May is month 2 and gives 308 / 5 = 61.
    const int32_t lDayOfYear = (153 * lMarchMonth + 2) / 5 + lDay - 1;
    const int32_t lDayOfEra = lYearOfEra * 365 + lYearOfEra / 4 - lYearOfEra / 100 + lDayOfYear;
    // A 400-year era has 400 * 365 + 97 = 146097 days.
    return static_cast<int64_t>(lEra) * 146097 + lDayOfEra;
}

// The seven numbers of one line, as read.
struct tLineFields
{
    int32_t alValue[kNumbersPerLine];
};

// The fields of a line of L characters at pLine (1..255).
tLineFields ReadLineFields(const char* pLine, size_t cchLine)
{
    char szLine[kPowerLogMaxLineChars + 1] = {};
    std::memcpy(szLine, pLine, cchLine);
    for (size_t i = 0; i < cchLine; ++i) {
        if (!IsDigit(szLine[i]))
            szLine[i] = '\0';
    }
    tLineFields fields = {};
    const char* pCursor = szLine;
    // Each call moves the cursor past one number. Fields missing at the end come out as -1, which
    // the range checks refuse; anything after the seventh number is ignored.
    for (int32_t& lValue : fields.alValue)
        PowerParseNextNumber(&pCursor, szLine + cchLine, &lValue);
    return fields;
}

// The calendar time of the fields, false when a field is out of range. A
// year beyond what a FILETIME holds is kept as the first such year, which
// the conversion then refuses.
bool FieldsToTime(const tLineFields& fields, tPowerLogTime* pTime)
{
    const int32_t* v = fields.alValue;
    // The day is only held to 31 here. A date such as 02/30/2024 passes and is refused later, by
    // PowerLogTimeToFileTime, as NoSuchDate.
    const bool bValid = v[0] >= 1 && v[0] <= 12 && v[1] >= 1 && v[1] <= 31 && v[2] >= kPowerLogEarliestYear
                        && v[3] >= 0 && v[3] <= 23 && v[4] >= 0 && v[4] <= 59 && v[5] >= 0 && v[5] <= 59;
    if (!bValid)
        return false;
    // Without the limit, the narrowing to 16 bits could turn a wrong year into a plausible one:
    // 67560 would become 2024.
    const int32_t lYear = std::min<int32_t>(v[2], kLastFileTimeYear + 1);
    *pTime = {static_cast<uint16_t>(lYear), static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]),
              static_cast<uint16_t>(v[3]),  static_cast<uint16_t>(v[4]), static_cast<uint16_t>(v[5])};
    return true;
}

// The kept samples: at most ulMax, the oldest given up first, stored in place
// as a ring and laid out oldest first by Finish.
class SampleRing
{
  public:
    SampleRing(tPowerSample* pSamples, uint32_t ulMax) : m_pSamples(pSamples), m_ulMax(ulMax) {}

    uint32_t Count() const { return m_ulCount; }
    // Removes the newest sample.
    void DropNewest() { --m_ulCount; }
    // Appends a sample; false when the oldest had to give way.
    bool Push(tPowerSample sample)
    {
        // Without room for a sample the modulo below would divide by zero. Each sample is then
        // counted as given up.
        if (m_ulMax == 0)
            return false;
        if (m_ulCount < m_ulMax) {
            m_pSamples[(m_ulFirst + m_ulCount++) % m_ulMax] = sample;
            return true;
        }
        // The newest sample takes the place of the oldest, and the start moves on. With room for
        // three, A B C D is stored as D B C with the start at 1, and Finish turns it into B C D.
        m_pSamples[m_ulFirst] = sample;
        m_ulFirst = (m_ulFirst + 1) % m_ulMax;
        return false;
    }
    void Finish()
    {
        // The ring only wraps once it is full.
        if (m_ulFirst != 0)
            std::rotate(m_pSamples, m_pSamples + m_ulFirst, m_pSamples + m_ulMax);
        m_ulFirst = 0;
    }

  private:
    tPowerSample* m_pSamples;
    uint32_t m_ulMax;
    uint32_t m_ulFirst = 0;
    uint32_t m_ulCount = 0;
};

// Where the line that starts at p ends: its line break, or pEnd.
const char* LineEnd(const char* p, const char* pEnd)
{
    while (p < pEnd && !IsLineEnd(*p))
        ++p;
    return p;
}

const char* SkipLineBreaks(const char* p, const char* pEnd)
{
    // Takes a whole run of breaks at once, so that the two characters of a line end, or blank
    // lines between samples, are not counted as empty lines.
    while (p < pEnd && (*p == '\r' || *p == '\n'))
        ++p;
    return p;
}

// The state of one load, advanced line by line.
class LogLoader
{
  public:
    LogLoader(tPowerSample* pSamples, uint32_t ulMaxSamples, int64_t* pllLastChange, tPowerLoadStats& stats,
              PFN_PowerLineNote pfnNote, void* pNoteContext)
        : m_ring(pSamples, ulMaxSamples), m_pllLastChange(pllLastChange), m_stats(stats), m_pfnNote(pfnNote),
          m_pNoteContext(pNoteContext)
    {
    }

    // One well-sized line; bLast when nothing follows it.
    void TakeLine(const char* pLine, size_t cchLine, bool bLast)
    {
        // Checks date, charge and calendar in turn, and the first failure makes the line bad. A
        // good line is dated in seconds from the first good one and handed to Keep.
        const tLineFields fields = ReadLineFields(pLine, cchLine);
        tPowerLogTime time = {};
        int64_t llFileTime = 0;
        const int32_t lCharge = fields.alValue[6];
        if (!FieldsToTime(fields, &time)) {
            BadLine({ePowerLineNote::BadDate, cchLine, {}, lCharge});
            return;
        }
        if (lCharge < 0 || lCharge > kHighestCharge) {
            BadLine({ePowerLineNote::BadCharge, cchLine, time, lCharge});
            return;
        }
        if (!PowerLogTimeToFileTime(time, &llFileTime)) {
            BadLine({ePowerLineNote::NoSuchDate, cchLine, time, lCharge});
            return;
        }
        int64_t llTime = 0;
        if (m_bHaveBase) {
            llTime = (llFileTime - m_llBase) / kFileTimeTicksPerSecond;
            // The comparison is with the last kept sample, not with the last line. An equal time
            // is allowed, as Keep replaces the sample in that case. The upper limit is there
            // because a sample stores its time in 32 bits.
            if (llFileTime < m_llBase || llTime < m_llPreviousTime || llTime > UINT32_MAX) {
                BadLine({ePowerLineNote::Backward, cchLine, time, lCharge});
                return;
            }
            // Must come before Keep, which overwrites the previous charge. The first good line is
            // no change, having nothing to differ from: for 90, 90, 80 the time of the third line
            // is stored.
            if (lCharge != m_lPreviousCharge && m_pllLastChange)
                *m_pllLastChange = llFileTime;
        } else {
            m_llBase = llFileTime;
            m_bHaveBase = true;
        }
        Keep(static_cast<uint32_t>(llTime), lCharge, bLast, time);
    }

    // Public because lines of a wrong size are found by PowerParseLogText, before TakeLine sees
    // them.
    void BadLine(const tPowerLineNote& note)
    {
        ++m_stats.ulBadLines;
        Note(note);
    }
    uint32_t Finish()
    {
        m_ring.Finish();
        return m_ring.Count();
    }

  private:
    void Note(const tPowerLineNote& note) const
    {
        if (m_pfnNote)
            m_pfnNote(m_pNoteContext, note);
    }

    void Keep(uint32_t ulTime, int32_t lCharge, bool bLast, const tPowerLogTime& time)
    {
        // Only the first sample of a run with the same charge is kept: 90, 90, 90, 80 leaves 90
        // and 80. The last line is kept even if it repeats the charge, so that the samples reach
        // up to the latest report.
        if (!bLast && lCharge == m_lPreviousCharge) {
            ++m_stats.ulDropped;
            Note({ePowerLineNote::Dropped, 0, time, lCharge});
            return;
        }
        if (m_ring.Count() != 0 && ulTime == m_llPreviousTime) {
            // Two charges at one time would make a vertical step, so the later replaces the
            // earlier. The Push below refills the place at once, which keeps a full ring full, as
            // the rotation in Finish needs.
            m_ring.DropNewest();
            ++m_stats.ulOverwritten;
            Note({ePowerLineNote::Overwritten, 0, time, lCharge});
        }
        if (!m_ring.Push({ulTime, lCharge}))
            ++m_stats.ulShifted;
        // Dropped lines do not get here, so both values describe the newest kept sample.
        m_lPreviousCharge = lCharge;
        m_llPreviousTime = ulTime;
    }

    SampleRing m_ring;
    int64_t* m_pllLastChange;
    tPowerLoadStats& m_stats;
    PFN_PowerLineNote m_pfnNote;
    void* m_pNoteContext;
    bool m_bHaveBase = false;
    int64_t m_llBase = 0;
    // Neither a time nor a charge of a good line can be -1, so the first one is never taken for a
    // repeat.
    int64_t m_llPreviousTime = -1;
    int32_t m_lPreviousCharge = -1;
};

} // namespace

// Returns the length without the terminator, 24 for 03/05/2024-08:30:00-87 with its line end, or 0
// when the line cannot be written whole.
size_t PowerFormatLogLine(char* pBuffer, size_t cbBuffer, const tPowerLogTime& time, uint32_t ulPercent)
{
    if (pBuffer == nullptr || cbBuffer == 0)
        return 0;
    const int cch = std::snprintf(pBuffer, cbBuffer, "%02u/%02u/%04u-%02u:%02u:%02u-%u\r\n", time.wMonth,
                                  time.wDay, time.wYear, time.wHour, time.wMinute, time.wSecond, ulPercent);
    // snprintf returns the length it needed, so a value of cbBuffer or more means a cut line. The
    // buffer is emptied so that no partial line can be used.
    if (cch < 0 || static_cast<size_t>(cch) >= cbBuffer) {
        pBuffer[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(cch);
}

void PowerParseNextNumber(const char** ppCursor, const char* pEnd, int32_t* plValue)
{
    const char* p = *ppCursor;
    while (p < pEnd && *p == '\0')
        ++p;
    if (p >= pEnd || !IsDigit(*p)) {
        *plValue = -1;
    } else {
        int64_t llValue = 0;
        // The value stops at INT32_MAX however many digits follow, and the 64-bit sum leaves room
        // for one more digit before the limit is applied. Such a number then fails its range check
        // instead of wrapping into a valid one.
        for (; p < pEnd && IsDigit(*p); ++p)
            llValue = std::min<int64_t>(llValue * 10 + (*p - '0'), INT32_MAX);
        *plValue = static_cast<int32_t>(llValue);
    }
    while (p < pEnd && *p != '\0')
        ++p;
    *ppCursor = p;
}

bool PowerLogTimeToFileTime(const tPowerLogTime& time, int64_t* pllFileTime)
{
    if (time.wYear < kFirstFileTimeYear || time.wYear > kLastFileTimeYear || time.wMonth < 1
        || time.wMonth > 12 || time.wDay < 1 || time.wDay > DaysInMonth(time.wYear, time.wMonth)
        || time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59)
        return false;
    // Days since 1 January 1601, where FILETIME starts: 2 January 1601 gives 1 day, or 86400
    // seconds.
    const int64_t llDays =
        DaysFromCivil(time.wYear, time.wMonth, time.wDay) - DaysFromCivil(kFirstFileTimeYear, 1, 1);
    const int64_t llSeconds = llDays * kSecondsPerDay + time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
    *pllFileTime = llSeconds * kFileTimeTicksPerSecond;
    return true;
}

int32_t PowerParseLogText(const char* pText, size_t cbText, tPowerSample* pSamples, uint32_t ulMaxSamples,
                          bool bSkipFirstLine, int64_t* pllLastChange, tPowerLoadStats* pStats,
                          PFN_PowerLineNote pfnNote, void* pNoteContext)
{
    // Counted locally, so that the caller may pass no pStats and the ratio at the end can still be
    // worked out.
    tPowerLoadStats stats;
    if (pText == nullptr) {
        static const char kEmpty[] = "";
        pText = kEmpty;
        cbText = 0;
    }
    const char* pEnd = pText + cbText;
    // The text ends at the first zero byte, even if cbText goes further.
    if (const void* pNul = std::memchr(pText, '\0', cbText))
        pEnd = static_cast<const char*>(pNul);

    const char* p = pText;
    // The skipped piece is not counted as a line, so it does not weigh in the share of bad lines.
    if (bSkipFirstLine)
        p = SkipLineBreaks(LineEnd(p, pEnd), pEnd);

    LogLoader loader(pSamples, ulMaxSamples, pllLastChange, stats, pfnNote, pNoteContext);
    while (p < pEnd) {
        ++stats.ulLines;
        const char* pLineEnd = LineEnd(p, pEnd);
        const size_t cchLine = static_cast<size_t>(pLineEnd - p);
        // An over-long line counts once for each character beyond the limit,
        // after which its last characters are read as a line.
        if (cchLine == 0 || cchLine > kPowerLogMaxLineChars) {
            loader.BadLine({ePowerLineNote::BadSize, cchLine, {}, 0});
            // Moving on by at least one character also keeps an empty line, such as a break at the
            // very start of the text, from holding the loop forever.
            ++p;
            continue;
        }
        const char* pLine = p;
        // The breaks are skipped before the test for the last line, so a line end that closes the
        // file does not hide that this line is the last.
        p = SkipLineBreaks(pLineEnd, pEnd);
        loader.TakeLine(pLine, cchLine, p >= pEnd);
    }

    const uint32_t ulCount = loader.Finish();
    if (pStats)
        *pStats = stats;
    // The first test avoids dividing by zero for an empty text, which gives 0 samples and does not
    // count as corrupt. The statistics are already copied out at this point, so the caller can
    // report them along with the -1.
    if (stats.ulLines != 0
        && static_cast<double>(stats.ulBadLines) / static_cast<double>(stats.ulLines) > kPowerLogBadLineRatio)
        return -1;
    return static_cast<int32_t>(ulCount);
}
