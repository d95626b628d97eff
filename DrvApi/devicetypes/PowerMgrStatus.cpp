// QD_GET_POWER_STATUS and QD_GET_BATTERY_STATUS, answered from the device
// record in the calling process.
#define QD_TRACE_SOURCE ".\\PowerMgr"

#include "BatteryEstimate.h"
#include "Device.h"
#include "DeviceCaps.h"
#include "Guards.h"
#include "PowerMgr.h"
#include "Trace.h"

namespace {

constexpr uint32_t kPowerStatusSize = sizeof(QD_POWER_STATUS);
constexpr uint32_t kPowerStatusOldSize = sizeof(QD_POWER_STATUS_OLD);
constexpr uint32_t kLevelBits = 8;
// A status from 1 to 7 is a discharge level and also the number of a bit in the discharge mask. A
// status of 0 is not a level, although bit 0 counts as declared in every mask.
constexpr uint32_t kLowestStatusLevel = 1;
constexpr uint32_t kHighestStatusLevel = 7;
// The charger codes of a legacy status byte.
constexpr uint32_t kStatusChargingLevel = 0x81;
constexpr uint32_t kStatusCharging = 0x84;
constexpr uint32_t kStatusCharger3a = 0x82;
constexpr uint32_t kStatusCharger3b = 0x86;
constexpr uint32_t kStatusCharger4 = 0x83;
constexpr uint32_t kStatusCharger6 = 0x85;
constexpr uint32_t kByteMask = 0xFF;

uint32_t BatCapability(tDevice* pDevice)
{
    return DeviceGetCapability(pDevice, kBatCapabilityIndex, CAP_REC_NONE);
}

// Writes the words that follow the raw value: the warning level and the
// mileage in the current layout, the mileage alone in the older one, whose
// buffer may end after word 5.
void SetTail(QD_POWER_STATUS* pStatus, uint32_t ulWarningLevel, uint32_t ulMileage)
{
    // The test is for equality: any other accepted size, even a larger one, is filled in the older
    // layout and gets no warning level.
    if (pStatus->ulSize == kPowerStatusSize) {
        pStatus->ulWarningLevel = ulWarningLevel;
        pStatus->ulMileage = ulMileage;
    } else {
        reinterpret_cast<QD_POWER_STATUS_OLD*>(pStatus)->ulMileage = ulMileage;
    }
}

// Must pass before the first field is written, since a smaller buffer would end before the fields
// that both layouts share.
bool IsSizeAcceptable(const QD_POWER_STATUS* pStatus)
{
    if (pStatus->ulSize >= kPowerStatusOldSize)
        return true;
    QD_TRACE_ERROR("Power status size (%d) is too small even for legacy client",
                   static_cast<int>(pStatus->ulSize));
    return false;
}

// A legacy status: the status byte and the second byte.
struct tLegacyStatus
{
    uint32_t ulStatus;
    uint32_t ulSecond;
};

QD_STATUS ReadLegacyStatus(tDevice* pDevice, tLegacyStatus* pStatus)
{
    if (pDevice->dwDataValidFlags & DEVICE_DATA_BATTERY_VALID) {
        // The low byte is the status and the next one the second byte: 0x0381 gives status 0x81
        // and second byte 3.
        const uint32_t ulCached = pDevice->ulBatteryStatus;
        *pStatus = {ulCached & kByteMask, (ulCached >> kLevelBits) & kByteMask};
        return QD_SUCCESS;
    }
    // The record holds no status yet, so the device is asked. On failure pStatus stays untouched
    // and the error goes to the caller.
    QD_BATTERY_STATUS request = {};
    request.ulSize = sizeof(request);
    const QD_STATUS status = QD_DeviceControl(pDevice->DUID, QD_GET_BATTERY_STATUS, &request);
    if (status == QD_SUCCESS)
        *pStatus = {request.ulStatus, request.ulChargeLevel};
    return status;
}

QD_POWER_STATE ChargerState(uint32_t ulStatus)
{
    switch (ulStatus) {
    case kStatusChargingLevel:
    case kStatusCharging:
        return QD_POWER_STATE_CHARGING;
    case kStatusCharger3a:
    case kStatusCharger3b:
        return QD_POWER_STATE_CHARGER_3;
    case kStatusCharger4:
        return QD_POWER_STATE_CHARGER_4;
    case kStatusCharger6:
        return QD_POWER_STATE_CHARGER_6;
    default:
        return QD_POWER_STATE_UNKNOWN;
    }
}

// The level of index on a mask of declared levels (bit 0 always counts):
// the number of declared levels below it. false when index is not one.
bool LevelOnMask(uint32_t ulMask, uint32_t ulIndex, uint32_t* pulLevel, uint32_t* pulRange)
{
    // With mask 0x16 and index 2, the declared bits are 0, 1, 2 and 4. Bit 2 is the third of them,
    // which gives level 2, and the last one has number 3, which gives range 3.
    ulMask |= 1;
    // Starts at -1 so that bit 0 becomes level 0.
    int32_t lCounter = -1;
    bool bFound = false;
    // The loop goes on after a match because the range is the number of the highest declared
    // level. An index of 8 or more, which a second byte can hold, matches no bit.
    for (uint32_t ulBit = 0; ulBit < kLevelBits; ++ulBit) {
        if (!(ulMask & (1u << ulBit)))
            continue;
        ++lCounter;
        if (ulBit == ulIndex) {
            *pulLevel = static_cast<uint32_t>(lCounter);
            bFound = true;
        }
    }
    // Both outputs stay as they were when the index is not declared, so the caller's unknown marks
    // survive.
    if (bFound)
        *pulRange = static_cast<uint32_t>(lCounter);
    return bFound;
}

// The masks and parent of the next device up the chain, read under its
// remove lock. false when there is no such device.
bool ParentMasks(QD_DUID ParentDUID, uint32_t* pulMasks, QD_DUID* pNext)
{
    if (ParentDUID == QD_INVALID_DUID_VALUE)
        return false;
    // The lock is dropped on return, so only copies of the masks and of the next parent leave this
    // function, no pointer into the record.
    DeviceLockGuard parent =
        DeviceLockGuard::Adopt(UMD_DEVICE_MGR, LOCK_DeviceGetPowerStatus,
                               DeviceGetAndLock(UMD_DEVICE_MGR, LOCK_DeviceGetPowerStatus, ParentDUID));
    if (!parent)
        return false;
    *pulMasks = BatCapability(parent.Get());
    *pNext = parent->ParentDevice;
    return true;
}

} // namespace

QD_STATUS DeviceGetPowerStatus(tDevice* pDevice, QD_POWER_STATUS* pStatus, uint32_t* pulSize)
{
    // Stays the answer when the capability word is 0, that is, for a device without a battery.
    QD_STATUS status = QD_DEVICE_NOT_CAPABLE;
    if (pDevice == nullptr || pStatus == nullptr) {
        status = QD_INVALID_PARAMETER;
    } else {
        const uint32_t ulBat = BatCapability(pDevice);
        // A device whose capabilities are not loaded reads all ones: enhanced.
        if (ulBat & kBatEnhancedMask)
            status = DeviceGetEnhancedPowerStatus(pDevice, pStatus);
        else if (ulBat != 0)
            status = DeviceGetLegacyPowerStatus(pDevice, pStatus);
    }
    // The size is optional, and it is 0 on every failure.
    if (pulSize)
        *pulSize = status == QD_SUCCESS ? kPowerStatusSize : 0;
    return status;
}

QD_STATUS DeviceGetEnhancedPowerStatus(tDevice* pDevice, QD_POWER_STATUS* pStatus)
{
    if (!IsSizeAcceptable(pStatus))
        return QD_INVALID_PARAMETER;
    pStatus->PowerState = pDevice->PowerState;
    pStatus->ulBatteryRange = pDevice->ulBatteryRange;
    pStatus->ulBatteryLevel = pDevice->ulBatteryLevel;
    pStatus->ulRawBatteryValue = pDevice->ulRawBatteryValue;
    // Filled before the early return below, so a device that is charging or has no range still
    // gives a complete answer, with a mileage of 0.
    SetTail(pStatus, kDefaultWarningPercent, 0);
    // The copy is used from here on, so the test for zero and the division see the same value even
    // if the record changes in between.
    const uint32_t ulRange = pStatus->ulBatteryRange;
    if (pStatus->PowerState != QD_POWER_STATE_IN_USE || ulRange == 0)
        return QD_SUCCESS;

    const uint32_t ulMileage = PowerGetMileage(pDevice, BatteryPercent(pStatus->ulBatteryLevel, ulRange));
    const uint32_t ulWarningSteps = (BatCapability(pDevice) & kBatWarningMask) >> kBatWarningShift;
    // The capability gives the warning level in battery steps. It is turned into a percentage,
    // rounded down: 2 steps in a range of 8 give 25, and 1 step in a range of 7 gives 14. No steps
    // means the default.
    SetTail(pStatus, ulWarningSteps ? ulWarningSteps * 100 / ulRange : kDefaultWarningPercent, ulMileage);
    return QD_SUCCESS;
}

// Turns the status byte into a level by counting the levels that the device declares. If the byte
// is not among them, the masks of its parents are tried in turn.
QD_STATUS DeviceGetLegacyPowerStatus(tDevice* pDevice, QD_POWER_STATUS* pStatus)
{
    if (!IsSizeAcceptable(pStatus))
        return QD_INVALID_PARAMETER;
    pStatus->PowerState = QD_POWER_STATE_UNKNOWN;
    pStatus->ulBatteryRange = pStatus->ulBatteryLevel = pStatus->ulRawBatteryValue = 0;
    SetTail(pStatus, kDefaultWarningPercent, 0);

    // Returned unchanged when the loop is not entered: masks of 0 or 1 declare no level above bit
    // 0, and unloaded capabilities give no masks at all.
    QD_STATUS answer = QD_DEVICE_NOT_CAPABLE;
    uint32_t ulMasks = BatCapability(pDevice);
    QD_DUID Next = pDevice->ParentDevice;
    // Each round moves one device up the chain; a chain is never longer
    // than the device list.
    for (uint32_t ulRound = 0; ulRound <= MAX_DEVICES && ulMasks >= 2 && ulMasks != CAP_VALUE_UNKNOWN;
         ++ulRound) {
        tLegacyStatus legacy = {};
        // Each round reads the status of the same device; only the masks come from further up the
        // chain.
        answer = ReadLegacyStatus(pDevice, &legacy);
        if (answer != QD_SUCCESS)
            break;
        pStatus->ulRawBatteryValue = legacy.ulStatus;
        pStatus->ulBatteryLevel = pStatus->ulBatteryRange = kPowerLevelUnknown;

        const uint32_t ulChargeMask = (ulMasks & kBatChargeMask) >> kBatChargeShift;
        const bool bDischarging =
            legacy.ulStatus >= kLowestStatusLevel && legacy.ulStatus <= kHighestStatusLevel;
        // The charging code carries a level only if the device declares charge levels; otherwise
        // the second byte has nothing to be looked up in.
        const bool bChargingLevel = legacy.ulStatus == kStatusChargingLevel && ulChargeMask != 0;
        if (!bDischarging && !bChargingLevel) {
            pStatus->PowerState =
                ulChargeMask ? ChargerState(legacy.ulStatus) : QD_POWER_STATE(QD_POWER_STATE_UNKNOWN);
            break;
        }
        pStatus->PowerState =
            QD_POWER_STATE(bChargingLevel ? QD_POWER_STATE_CHARGING : QD_POWER_STATE_IN_USE);
        const uint32_t ulMask = bChargingLevel ? ulChargeMask : ulMasks & kBatDischargeMask;
        // While charging, the level is in the second byte; while discharging, the status is itself
        // the level. Status 0x81 with second byte 3 looks for bit 3 of the charge mask, and status
        // 3 looks for bit 3 of the discharge mask.
        const uint32_t ulIndex = bChargingLevel ? legacy.ulSecond : legacy.ulStatus;
        if (LevelOnMask(ulMask, ulIndex, &pStatus->ulBatteryLevel, &pStatus->ulBatteryRange))
            break;

        // Takes back the state set above, since a level that the masks do not declare cannot be
        // trusted to mean it. If a parent's masks declare it, the next round sets the state again;
        // if the chain ends, unknown stands and the successful read is still the answer.
        pStatus->PowerState = QD_POWER_STATE_UNKNOWN;
        // Next is both the device to read and the place for its parent. The DUID is passed by
        // value, so overwriting Next does not disturb the lookup.
        if (!ParentMasks(Next, &ulMasks, &Next)) {
            QD_TRACE_ERROR(
                "DeviceGetLegacyPowerStatus - Device '%.63s'(0x%08X). Unexpected battery status.\n",
                pDevice->sModelName, static_cast<unsigned>(pDevice->DUID));
            break;
        }
    }
    return answer;
}

// Answers from the record alone and never asks the device. Without a cached status it returns
// QD_MORE_PROCESSING_REQUIRED and leaves pStatus untouched.
QD_STATUS DeviceGetBatteryStatus(tDevice* pDevice, QD_BATTERY_STATUS* pStatus, uint32_t*)
{
    if (pDevice == nullptr || pStatus == nullptr)
        return QD_INVALID_PARAMETER;
    if (BatCapability(pDevice) == 0)
        return QD_INVALID_FUNCTION;
    if (!(pDevice->dwDataValidFlags & DEVICE_DATA_BATTERY_VALID))
        return QD_MORE_PROCESSING_REQUIRED;
    const uint32_t ulCached = pDevice->ulBatteryStatus;
    pStatus->ulStatus = ulCached & kByteMask;
    pStatus->ulChargeLevel = (ulCached >> kLevelBits) & kByteMask;
    return QD_SUCCESS;
}
