// The mileage estimate: the discharge rate of a device's battery log, kept
// in the shared record until the log changes, and the remaining battery life
// it gives. Runs in any process.
#define QD_TRACE_SOURCE ".\\PowerMgr"

#include <cstdio>
#include <cstring>

#include "BatteryEstimate.h"
#include "DeviceCaps.h"
#include "Guards.h"
#include "PowerMgr.h"
#include "Trace.h"
#include "WndAppData.h"
#include "WndBatteryLog.h"

namespace {

constexpr char kBadLogSuffix[] = ".bad";
// Used only to show seconds as days in the traces.
constexpr uint32_t kSecondsPerDay = 86400;

// The cache fields of the shared record are written by whichever process
// recomputes, without a lock: each moves as one 64-bit word.
int64_t LoadWord(const void* pField)
{
    // The acquire load pairs with the release store in StoreWord: a process that sees a new word
    // also sees what the writer stored before it. The single 64-bit access keeps a reader from
    // seeing half of an old value and half of a new one.
    return __atomic_load_n(static_cast<const int64_t*>(pField), __ATOMIC_ACQUIRE);
}
void StoreWord(void* pField, int64_t llValue)
{
    __atomic_store_n(static_cast<int64_t*>(pField), llValue, __ATOMIC_RELEASE);
}

double LoadRate(const tDevice* pDevice)
{
    // The bits are copied, not converted. A rate is a small fraction, and a numeric conversion to
    // an integer would turn -0.00001 into 0.
    const int64_t llBits = LoadWord(&pDevice->CurrentDischargeRate);
    double dRate = 0.0;
    std::memcpy(&dRate, &llBits, sizeof(dRate));
    return dRate;
}
void StoreRate(tDevice* pDevice, double dRate)
{
    int64_t llBits = 0;
    std::memcpy(&llBits, &dRate, sizeof(llBits));
    StoreWord(&pDevice->CurrentDischargeRate, llBits);
}

int64_t FileTimeValue(const FILETIME& time)
{
    return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

// Opens the log for reading. Writers may keep appending meanwhile: the
// reader must never cost the writer its sample.
UniqueHandle OpenLogForReading(const tDevice* pDevice, tWndPath& szFile)
{
    // The name is left in szFile for the caller, which needs it again if the log has to be set
    // aside.
    if (!WndGetBatteryLogFileName(pDevice, szFile, sizeof(szFile)))
        return UniqueHandle();
    return UniqueHandle(CreateFileA(szFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Fits the discharge rate to the tail of the open log and stores it (and the
// time of the last change) in the record. The sample count, -1 for a corrupt
// log; the cached rate stays when the log cannot be read.
int32_t RecomputeRate(tDevice* pDevice, HANDLE hFile)
{
    // The steps are to pick the tail, load it into samples, filter them, fit a line and publish
    // its slope. The result is the number of loaded samples, not of those that passed the filter.
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(hFile, &size))
        return 0;
    // The narrowed size is used only for a log within the tail limit; for a larger one it is
    // replaced below.
    uint32_t ulBytes = static_cast<uint32_t>(size.QuadPart);
    BOOL bSkipFirstLine = FALSE;
    if (size.QuadPart > kBatteryLogTailBytes) {
        QD_TRACE_WARNING("PowerGetMileage - File is too Large - %lld Bytes are ignored.\n",
                         static_cast<long long>(size.QuadPart - kBatteryLogTailBytes));
        LARGE_INTEGER back = {};
        // A negative offset from the end: a log 1000 bytes over the limit is read from byte 1000
        // on.
        back.QuadPart = -static_cast<LONGLONG>(kBatteryLogTailBytes);
        if (!SetFilePointerEx(hFile, back, nullptr, FILE_END))
            return 0;
        ulBytes = kBatteryLogTailBytes;
        // The cut can fall inside a line, and the remains of that line could be misread as other
        // numbers, so the loader skips to the next one.
        bSkipFirstLine = TRUE;
    }
    HeapBlock samples = HeapBlock::Allocate(kBatteryLogMaxSamples * sizeof(tPowerSample));
    if (!samples) {
        QD_TRACE_ERROR("PowerGetMileage - Failed to allocate %u bytes for storing samples.\n",
                       static_cast<unsigned>(kBatteryLogMaxSamples * sizeof(tPowerSample)));
        return 0;
    }
    // The loader writes this value only when it meets a change of charge. Starting from the cached
    // time keeps that time when the log shows no change.
    int64_t llLastChange = LoadWord(&pDevice->LastChangeTime);
    const int32_t lCount = PowerLoadLogFile(hFile, ulBytes, samples.As<tPowerSample>(), kBatteryLogMaxSamples,
                                            bSkipFirstLine, &llLastChange);
    StoreWord(&pDevice->LastChangeTime, llLastChange);
    // One sample has no slope, so a rate of 0 replaces the cached one. A corrupt log takes this
    // way too, and its -1 is passed on to the caller.
    if (lCount < 2) {
        StoreRate(pDevice, 0.0);
        return lCount;
    }
    // Sized for all loaded samples, in case the filter removes none.
    HeapBlock filtered = HeapBlock::Allocate(size_t(lCount) * sizeof(tPowerSample));
    if (!filtered) {
        QD_TRACE_ERROR("PowerGetMileage - Failed to allocate %u bytes for storing samples.\n",
                       static_cast<unsigned>(lCount * sizeof(tPowerSample)));
        return lCount;
    }
    const uint32_t ulKept = PowerFilterSamples(samples.As<tPowerSample>(), static_cast<uint32_t>(lCount),
                                               filtered.As<tPowerSample>(), pDevice->ulNominalBatteryMileage);
    const double dRate = LeastSquareMethod(filtered.As<tPowerSample>(), ulKept);
    QD_TRACE(TRACE_BATTERY, "LeastSquareMethod - Exit - Slope:%.8f.\n", dRate);
    StoreRate(pDevice, dRate);
    return lCount;
}

// Refreshes the cached rate when the log changed since it was computed.
// -1 when the log turned out corrupt.
int32_t RefreshRate(tDevice* pDevice, HANDLE hFile)
{
    FILETIME lastWrite = {};
    if (!GetFileTime(hFile, nullptr, nullptr, &lastWrite)) {
        QD_TRACE_ERROR("PowerGetMileage - GetFileTime failed - hLogFile:%0x08X. dwLastError:%u.\n",
                       static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(hFile)),
                       static_cast<unsigned>(GetLastError()));
        return 0;
    }
    const int64_t llLastWrite = FileTimeValue(lastWrite);
    // The test is for equality, so a log whose time moved backward, for instance a restored copy,
    // is computed again as well.
    if (llLastWrite == LoadWord(&pDevice->LogFileLastModifiedTime)) {
        QD_TRACE(TRACE_BATTERY, "PowerGetMileage - LogFile NOT modified. Discharge Rate is:%.8f.\n",
                 LoadRate(pDevice));
        return 0;
    }
    // Stored before the work starts, so that other processes meanwhile use the cached rate instead
    // of repeating the load. The time was read before the text: a sample appended during the load
    // gives the file a newer time, and the next call computes again. A load that fails is likewise
    // not repeated until the log changes.
    StoreWord(&pDevice->LogFileLastModifiedTime, llLastWrite);
    return RecomputeRate(pDevice, hFile);
}

// A corrupt log is kept aside as "<name>.bad" (replacing an older copy), or
// deleted, so that the next sample starts a new one.
void SetCorruptLogAside(const char* pszFile)
{
    QD_TRACE(TRACE_BATTERY, "PowerGetMileage - Log File is corrupted - Saving a copy.\n");
    // The sizeof of the suffix counts its terminator, so a path of full length still fits with the
    // suffix added.
    char szBad[kWndMaxPathChars + sizeof(kBadLogSuffix)];
    const int cch = std::snprintf(szBad, sizeof(szBad), "%s%s", pszFile, kBadLogSuffix);
    // A truncated name would move the log to some other file, so it is treated like a failed move
    // and the log is deleted.
    if (cch > 0 && static_cast<size_t>(cch) < sizeof(szBad)
        && MoveFileExA(pszFile, szBad, MOVEFILE_REPLACE_EXISTING))
        return;
    QD_TRACE(TRACE_BATTERY, "PowerGetMileage - Backup failed. Deleting File.\n");
    DeleteFileA(pszFile);
}

} // namespace

// Gives the remaining life in seconds for a charge in percent. A missing or unreadable log does
// not end the call: the estimate then uses the cached rate or, failing that, the nominal mileage.
uint32_t PowerGetMileage(tDevice* pDevice, uint32_t ulCharge)
{
    if (pDevice == nullptr
        || !(DeviceGetCapability(pDevice, kBatCapabilityIndex, CAP_REC_NONE) & kBatMileageBit)) {
        QD_TRACE(TRACE_DEVICE, "PowerGetMileage - Device does NOT support battery Mileage'.\n");
        return 0;
    }
    tWndPath szFile = {};
    UniqueHandle file = OpenLogForReading(pDevice, szFile);
    if (!file) {
        QD_TRACE(TRACE_BATTERY, "PowerGetMileage - LogFile not Open.\n");
    } else if (const int32_t lCount = RefreshRate(pDevice, file.Get()); lCount < 0) {
        // The log was opened without FILE_SHARE_DELETE, so it can be neither renamed nor deleted
        // until this handle is closed.
        file.Reset();
        SetCorruptLogAside(szFile);
    }

    if (ulCharge == 0)
        QD_TRACE_INFO("Current battery charge modified from 0%% to 1%%");
    const uint32_t ulNominal = pDevice->ulNominalBatteryMileage;
    bool bFromRate = false;
    // The rate is read again from the record, since RefreshRate passes it on only there. bFromRate
    // tells whether the result rests on that rate or on the nominal mileage.
    uint32_t ulMileage = BatteryMileage(ulCharge, LoadRate(pDevice), ulNominal, &bFromRate);
    if (bFromRate) {
        ulMileage = ExtrapolateMilageBetweenSamples(pDevice, ulMileage);
    } else {
        QD_TRACE_INFO("Dischage rate result is abnormal. Using nominal mileage (%u days) instead.",
                      ulNominal / kSecondsPerDay);
    }
    QD_TRACE(TRACE_DEVICE, "PowerGetMileage - Exit - Mileage:%u Sec.\n", ulMileage);
    return ulMileage;
}

// Corrects an estimate for the time that has passed since the charge last changed, because the
// reported level stays the same between two steps while the battery goes on draining.
uint32_t ExtrapolateMilageBetweenSamples(tDevice* pDevice, uint32_t ulMileage)
{
    if (pDevice == nullptr) {
        QD_TRACE_INFO("Error : Extrapolation not possible");
        return ulMileage;
    }
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    const tExtrapolation result =
        BatteryExtrapolate(ulMileage, LoadWord(&pDevice->LastChangeTime), FileTimeValue(now),
                           LoadRate(pDevice), pDevice->ulBatteryRange);
    switch (result.Outcome) {
    case eExtrapolation::NotPossible:
        QD_TRACE_INFO("Error : Extrapolation not possible");
        return result.ulMileage;
    // The last change can lie ahead of the present when the system clock was set back. The
    // condition of the assertion is false in this case, so it serves as a report.
    case eExtrapolation::InFuture:
        QD_TRACE_ERROR("LastChangeTime:%lld is greater than current time:%lld. No Extrapolation.",
                       static_cast<long long>(LoadWord(&pDevice->LastChangeTime)),
                       static_cast<long long>(FileTimeValue(now)));
        QD_ASSERT(result.Outcome != eExtrapolation::InFuture);
        return result.ulMileage;
    default:
        break;
    }
    // UINT32_MAX marks a step time that could not be computed. The next trace then shows
    // 4294967295 seconds, or 49710 days.
    if (result.ulStepTime == UINT32_MAX)
        QD_TRACE_ERROR("Average Time between sample can not be computed. Use infinite.");
    QD_TRACE_INFO(
        "Time since last sample change:%lld sec (%lld days) - Average Time between samples:%u sec (%u days).",
        static_cast<long long>(result.llElapsed), static_cast<long long>(result.llElapsed / kSecondsPerDay),
        result.ulStepTime, result.ulStepTime / kSecondsPerDay);
    // This adds a trace only; a slowed result goes on to the lines below and is reported there
    // with the seconds taken off.
    if (result.Outcome == eExtrapolation::Slowed)
        QD_TRACE_INFO("Next sample is overdue. Slow down extrapolation by half");
    if (result.Outcome == eExtrapolation::Exhausted)
        QD_TRACE_INFO("Mileage set to zero.");
    else
        QD_TRACE_INFO("Mileage shortned by %lld sec.", static_cast<long long>(ulMileage - result.ulMileage));
    return result.ulMileage;
}
