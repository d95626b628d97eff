// The battery log: the writer of the main process, the battery-status
// callbacks that feed it, and the loading of a log for the estimate.
#define QD_TRACE_SOURCE ".\\PowerMgr"

#include "BatteryEstimate.h"
#include "Device.h"
#include "DeviceCaps.h"
#include "Guards.h"
#include "MainProc.h"
#include "PowerMgr.h"
#include "Trace.h"
#include "WndBatteryLog.h"

namespace {

// One second in FILETIME ticks of 100 ns, the unit in which this code adds and subtracts times.
constexpr int64_t kOneSecond = kFileTimeTicksPerSecond;
constexpr uint32_t kFullCharge = 100;
constexpr uint32_t kEmptyCharge = 0;

int64_t CurrentFileTime()
{
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    // The high half is widened to 64 bits before the shift, as shifting a 32-bit value by 32 is
    // undefined.
    return static_cast<int64_t>((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

// Appends one line dated llFileTime; a failure is an assertion line.
void WriteLogLine(HANDLE hFile, int64_t llFileTime, uint32_t ulPercent)
{
    FILETIME fileTime = {static_cast<DWORD>(llFileTime), static_cast<DWORD>(uint64_t(llFileTime) >> 32)};
    SYSTEMTIME st = {};
    // A date before 1601 would be negative and has no calendar time, so it is refused before the
    // conversion and no line is written.
    if (!QD_ASSERT(llFileTime >= 0 && FileTimeToSystemTime(&fileTime, &st)))
        return;
    // Milliseconds are left out, so two samples within one second carry the same time in the log;
    // the loader then keeps the later one.
    const tPowerLogTime time = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
    char szLine[kPowerLogLineBytes];
    const size_t cchLine = PowerFormatLogLine(szLine, sizeof(szLine), time, ulPercent);
    DWORD cbWritten = 0;
    // A formatted length of 0 means that the line did not fit. The write is then skipped and the
    // assertion below reports it, just as it reports a short write.
    const BOOL bWritten =
        cchLine != 0 && WriteFile(hFile, szLine, static_cast<DWORD>(cchLine), &cbWritten, nullptr);
    QD_ASSERT(bWritten && cbWritten == cchLine);
}

uint32_t BatCapability(tDevice* pDevice)
{
    return DeviceGetCapability(pDevice, kBatCapabilityIndex, CAP_REC_NONE);
}

// One line of a log that the loader did not keep as a new sample.
void TraceLineNote(void*, const tPowerLineNote& note)
{
    // Time is filled only once the date fields have passed their range check. The BadSize and
    // BadDate notes carry an empty one, so those cases must not print it.
    const tPowerLogTime& t = note.Time;
    switch (note.Kind) {
    case ePowerLineNote::BadSize:
        QD_TRACE_ERROR("PowerGetMileage - File Error - Invalid line size:%d.\n",
                       static_cast<int>(note.cchLine));
        break;
    case ePowerLineNote::BadDate:
        QD_TRACE_WARNING("PowerGetMileage - File Error - Invalid Date.");
        break;
    // A line without a charge field shows up here as -1, the value the field parser gives where it
    // finds no digits.
    case ePowerLineNote::BadCharge:
        QD_TRACE_WARNING("PowerGetMileage - File Error - Invalid Charge value (q:%d).\n",
                         static_cast<int>(note.lCharge));
        break;
    case ePowerLineNote::NoSuchDate:
        // The error the system reports for a calendar time it cannot convert.
        QD_TRACE_ERROR("PowerGetMileage - File Error - SystemTimeToFileTime( ) Failed %d.\n",
                       static_cast<int>(ERROR_INVALID_PARAMETER));
        break;
    case ePowerLineNote::Backward:
        QD_TRACE_ERROR("PowerGetMileage - File Error - Backward Sample discarded.\n");
        break;
    case ePowerLineNote::Dropped:
        QD_TRACE(TRACE_BATTERY,
                 "PowerGetMileage - Sample[xxx] = %02d/%02d/%04d %02d:%02d.%02d %d - DROPPED (SAME VALUE).\n",
                 t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond, static_cast<int>(note.lCharge));
        break;
    case ePowerLineNote::Overwritten:
        QD_TRACE(
            TRACE_BATTERY,
            "PowerGetMileage - Sample[xxx] = %02d/%02d/%04d %02d:%02d.%02d %d - OVERWRITE (SAME TIME).\n",
            t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond, static_cast<int>(note.lCharge));
        break;
    }
}

} // namespace

// Appends the record's present level to the log as a percentage. Only a device in use is logged,
// so charging periods add no lines that would disturb the discharge rate.
BOOL SaveCurrentEnhancedBatteryLevel(tDevice* pDevice)
{
    if (!QD_ASSERT(pDevice != nullptr))
        return FALSE;
    const QD_POWER_STATE State = pDevice->PowerState;
    if (State != QD_POWER_STATE_IN_USE) {
        QD_TRACE(TRACE_BATTERY, "SaveCurrentEnhancedBatteryLevel - Device Power State not 'IN USE' (%d).\n",
                 static_cast<int>(State));
        return FALSE;
    }
    const uint32_t ulLevel = pDevice->ulBatteryLevel;
    const uint32_t ulRange = pDevice->ulBatteryRange;
    // A zero range gives no scale for a percentage, and a level above the range would stand for
    // more than 100 percent, which the loader counts as a bad line.
    if (ulRange == 0 || ulLevel > ulRange) {
        QD_TRACE(TRACE_BATTERY, "SaveCurrentEnhancedBatteryLevel - Battery level is out of range (%u/%u).\n",
                 ulLevel, ulRange);
        return FALSE;
    }
    if (g_pMain == nullptr)
        return FALSE;

    BOOL bNewFile = FALSE;
    UniqueHandle file(WndOpenBatteryLogFile(pDevice, &g_pMain->SecurityAttributes, &bNewFile));
    if (!file)
        return FALSE;
    LARGE_INTEGER zero = {};
    QD_ASSERT(SetFilePointerEx(file.Get(), zero, nullptr, FILE_END));
    // One reading of the clock dates all the lines written below, which keeps them in ascending
    // order; the loader rejects a line that goes back in time.
    const int64_t llNow = CurrentFileTime();

    const uint32_t ulNominal = pDevice->ulNominalBatteryMileage;
    // A new log starts with an artificial full discharge over the nominal life. With a nominal
    // mileage of 8640000 seconds, it gets 100 percent dated 100 days ago and 0 percent dated one
    // second ago, then the real sample. The loader so has samples of differing charge from the
    // first report on. Without a nominal mileage only the real sample is written.
    if (bNewFile && ulNominal != 0) {
        WriteLogLine(file.Get(), llNow - int64_t{ulNominal} * kOneSecond, kFullCharge);
        WriteLogLine(file.Get(), llNow - kOneSecond, kEmptyCharge);
    }
    const uint32_t ulPercent = BatteryPercent(ulLevel, ulRange);
    QD_TRACE(TRACE_BATTERY, "Saving current battery level %u %% (%u/%u)", ulPercent, ulLevel, ulRange);
    WriteLogLine(file.Get(), llNow, ulPercent);
    // The handle is released from its owner first, so that it is closed once and the result of the
    // close can be returned. A failed line shows as an assertion and does not change this result.
    return CloseHandle(file.Release());
}

// Reads from the current file position, so the caller moves there first when it wants only the
// tail. Returns the number of samples, 0 when the text cannot be allocated or read, or -1 when too
// many lines are bad.
int32_t PowerLoadLogFile(HANDLE hFile, uint32_t ulBytes, tPowerSample* pSamples, uint32_t ulMaxSamples,
                         BOOL bSkipFirstLine, int64_t* pllLastChangeTime)
{
    // The sum is made in size_t, and the extra byte keeps the request above zero for an empty log.
    HeapBlock text = HeapBlock::Allocate(size_t{ulBytes} + 1);
    if (!text) {
        QD_TRACE_ERROR("PowerLoadLogFile - Failed to Allocate %u bytes.\n", ulBytes);
        return 0;
    }
    DWORD cbRead = 0;
    if (!ReadFile(hFile, text.Get(), ulBytes, &cbRead, nullptr)) {
        QD_TRACE_ERROR("PowerLoadLogFile - Failed to Read from File. dwLastError:%u.\n",
                       static_cast<unsigned>(GetLastError()));
        return 0;
    }
    tPowerLoadStats stats;
    // The parser gets the byte count really read, not the one asked for, so it never looks at
    // unfilled memory if the file turns out shorter.
    const int32_t lCount =
        PowerParseLogText(text.As<const char>(), cbRead, pSamples, ulMaxSamples, bSkipFirstLine != FALSE,
                          pllLastChangeTime, &stats, TraceLineNote);
    QD_TRACE(TRACE_BATTERY,
             "PowerLoadLogFile - %u lines, %u bad, %u dropped (same value), %u overwritten (same time), "
             "%u oldest given up.\n",
             stats.ulLines, stats.ulBadLines, stats.ulDropped, stats.ulOverwritten, stats.ulShifted);
    if (lCount < 0)
        QD_TRACE(TRACE_BATTERY, "PowerGetMileage - Too many lines with errors (%u/%u).\n", stats.ulBadLines,
                 stats.ulLines);
    return lCount;
}

uint32_t QD_API OnEnhancedBatteryStatusChange(LPARAM, QD_EVENT_DATA* pEventData)
{
    // A null event becomes the invalid DUID instead of being dereferenced.
    const QD_DUID DUID = pEventData ? pEventData->DUID : QD_INVALID_DUID_VALUE;
    // The guard takes over the lock that DeviceGetAndLock obtained, so both must name the same
    // manager and lock id. It holds the record until the callback returns, which covers the write
    // to the log.
    DeviceLockGuard device =
        DeviceLockGuard::Adopt(UMD_DEVICE_MGR, kBatteryCallbackLockId,
                               DeviceGetAndLock(UMD_DEVICE_MGR, kBatteryCallbackLockId, DUID));
    if (!device) {
        QD_TRACE(TRACE_MAIN, "OnEnhancedBatteryStatusChange - Invalid Event DUID.\n");
        return 1;
    }
    // PowerGetMileage tests the same bit, so a device that will not be asked for an estimate gets
    // no log either.
    if (BatCapability(device.Get()) & kBatMileageBit) {
        SaveCurrentEnhancedBatteryLevel(device.Get());
    } else {
        QD_TRACE(TRACE_BATTERY,
                 "HXPProcessBatteryMileage - Device 0x%X '%.63s' - Mileage not declared in INI file.\n",
                 static_cast<unsigned>(DUID), device->sModelName);
    }
    return 1;
}

// Looks the device up and traces a failure; no sample is written on this path, and the result is 1
// either way.
uint32_t QD_API OnLegacyBatteryStatusChange(LPARAM, QD_EVENT_DATA* pEventData)
{
    const QD_DUID DUID = pEventData ? pEventData->DUID : QD_INVALID_DUID_VALUE;
    DeviceLockGuard device =
        DeviceLockGuard::Adopt(UMD_DEVICE_MGR, kBatteryCallbackLockId,
                               DeviceGetAndLock(UMD_DEVICE_MGR, kBatteryCallbackLockId, DUID));
    if (!device)
        QD_TRACE(TRACE_MAIN, "OnLegacyBatteryStatusChange - Invalid Event DUID.\n");
    return 1;
}
