// Decides in the calling process whether a display request, registration or event fits the device.
// DisplayPreDeviceControl lets the shared requests go first, then checks capabilities or hands
// over to a flattening step; QD_MORE_PROCESSING_REQUIRED sends the request on and any other status
// ends it there. DisplayPostDeviceControl mirrors that order and releases what the Pre step built.
// DisplayIsEventValid admits registrations by capability, and DisplayCompareEvent later matches
// events against them. No state is kept here; the answers come from the device record and its
// capabilities.
#define QD_TRACE_SOURCE ".\\Display"
#include <windows.h>

#include <type_traits>

#include "DeviceCaps.h"
#include "Device.h"
#include "DeviceTypeRow.h"
#include "Display.h"
#include "Trace.h"

// Ties each handler to its slot's pointer type, so a changed signature stops the build here.
static_assert(std::is_same_v<decltype(&DisplayInit), PFN_DeviceTypeInit>);
static_assert(std::is_same_v<decltype(&DisplayCompareEvent), PFN_DeviceTypeCompareEvent>);
static_assert(std::is_same_v<decltype(&DisplayPreDeviceControl), PFN_DeviceTypePreDeviceControl>);
static_assert(std::is_same_v<decltype(&DisplayPostDeviceControl), PFN_DeviceTypePostDeviceControl>);
static_assert(std::is_same_v<decltype(&DisplayIsEventValid), PFN_DeviceTypeIsEventValid>);
static_assert(std::is_same_v<decltype(&DisplayRestoreAllSettings), PFN_DeviceTypeRestoreAllSettings>);

namespace {

constexpr char kGenericDisplayName[] = "Generic Display";

// The display-status codes a registration may filter on, in bits 0-15.
constexpr uint32_t kStatusCodeMask = 0xFFFF;
constexpr uint32_t kStatusAny = 0;
constexpr uint32_t kStatusPlain = 3;
constexpr uint32_t kStatusBacklight = 7;
// A read-complete registration without a filter takes both kinds of data.
// \CALC bit: the separators can be set.
constexpr uint32_t kCalcFormatBit = 0x2;

uint32_t Capability(tDevice* pDevice, uint32_t ulIndex)
{
    return DeviceGetCapability(pDevice, ulIndex, CAP_REC_NONE);
}

// For requests: a present capability sends the request on instead of completing it, and the caller
// picks the status for an absent one. ValidIfCapable is the counterpart for registrations, where
// success is final.
QD_STATUS NeedCapability(tDevice* pDevice, uint32_t ulIndex, QD_STATUS Refusal)
{
    return Capability(pDevice, ulIndex) != 0 ? QD_MORE_PROCESSING_REQUIRED : Refusal;
}

bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

QD_STATUS ValidDisplayStatus(tDevice* pDevice, uint32_t ulParam)
{
    // Only bits 0-15 choose the case; higher bits of the parameter are ignored. The backlight code
    // also needs CAP_BKLT, while the any and plain codes pass on every display.
    switch (ulParam & kStatusCodeMask) {
    case kStatusAny:
    case kStatusPlain:
        return QD_SUCCESS;
    case kStatusBacklight:
        return Capability(pDevice, CAP_BKLT) != 0 ? QD_SUCCESS : QD_DEVICE_NOT_CAPABLE;
    default:
        return QD_DEVICE_INVALID_STATUS;
    }
}

QD_STATUS ValidIfCapable(tDevice* pDevice, uint32_t ulIndex)
{
    return Capability(pDevice, ulIndex) != 0 ? QD_SUCCESS : QD_DEVICE_NOT_CAPABLE;
}

} // namespace

void DisplayInit(tDevice* pDevice)
{
    if (!QD_ASSERT(pDevice != nullptr))
        return;
    SetGenericModelName(pDevice, kGenericDisplayName);
}

COMPARE_RESULT DisplayCompareEvent(tDevice*, SWEvent* pSWEvent, uint64_t ulEventParam, void*)
{
    if (!QD_ASSERT(pSWEvent != nullptr))
        return COMPARE_NO_MATCH;
    // The first three events carry no filter here, so a matching type is enough to notify.
    switch (pSWEvent->EventType) {
    case QD_EVENT_DISPLAY_CLEAR:
    case QD_EVENT_CALCULATOR_RESULT:
    case QD_EVENT_MENU_ITEM:
        return COMPARE_MATCH_NOTIFY;
    case QD_EVENT_DISPLAY_STATUS: {
        const uint32_t ulWanted = pSWEvent->ulParam & kStatusCodeMask;
        const uint32_t ulCode = static_cast<uint32_t>(ulEventParam) & kStatusCodeMask;
        // Zero on either side matches everything. A registration for 7 takes events with code 7 or
        // 0 but not 3; one for 0 takes them all.
        return (ulWanted == ulCode || ulWanted == 0 || ulCode == 0) ? COMPARE_MATCH_NOTIFY : COMPARE_NO_MATCH;
    }
    default:
        QD_ASSERT(!"display event type");
        return COMPARE_NO_MATCH;
    }
}

QD_STATUS DisplayIsEventValid(tDevice* pDevice, QD_REG_INFO* pRegInfo, void*)
{
    if (!QD_ASSERT(pDevice != nullptr && pDevice->DeviceType == QD_DEVICETYPE_DISPLAY) || !pRegInfo)
        return QD_INVALID_EVENT;
    switch (pRegInfo->EventType) {
    case QD_EVENT_READ_COMPLETE:
        // Changes the caller's registration: a count of 0 becomes 3, any other count stays.
        DefaultReadCompleteCount(pRegInfo);
        return QD_SUCCESS;
    case QD_EVENT_HOT_STATUS:
        return QD_SUCCESS;
    case QD_EVENT_DISPLAY_CLEAR:
        return ValidIfCapable(pDevice, CAP_CLR);
    case QD_EVENT_CALCULATOR_RESULT:
        return ValidIfCapable(pDevice, CAP_CALC);
    case QD_EVENT_MENU_ITEM:
        return ValidIfCapable(pDevice, CAP_MENU);
    case QD_EVENT_DISPLAY_STATUS:
        return ValidDisplayStatus(pDevice, pRegInfo->ulParam);
    default:
        return QD_INVALID_EVENT;
    }
}

// Only traces the call and changes no setting; a null device is logged as DUID 0.
void DisplayRestoreAllSettings(tDevice* pDevice, RESTORE_REASON Reason)
{
    QD_TRACE(TRACE_DEVICE, "DisplayRestoreAllSettings - Entry - (DUID:%08X,ulReason:%d).\n",
             pDevice ? static_cast<unsigned>(pDevice->DUID) : 0u, static_cast<int>(Reason));
}

QD_STATUS DisplayPreSetCalcFormat(tDevice* pDevice, const QD_DISPLAY_CALC_FORMAT_PARAM* pRecord)
{
    // Having a calculator is not enough: a CAP_CALC value of 0x1 lacks the separator bit and is
    // refused.
    if ((Capability(pDevice, CAP_CALC) & kCalcFormatBit) == 0)
        return QD_DEVICE_NOT_CAPABLE;
    const char chFirst = pRecord->achSeparators[0];
    const char chSecond = pRecord->achSeparators[1];
    // The two separators must differ and neither may be a digit: '.' with ',' passes, '.' with '.'
    // or '5' with ',' does not.
    if (IsDigit(chFirst) || IsDigit(chSecond) || chFirst == chSecond)
        return QD_INVALID_PARAMETER;
    return QD_MORE_PROCESSING_REQUIRED;
}

QD_STATUS DisplayPreSetTempFormat(tDevice* pDevice, const QD_DISPLAY_TEMP_FORMAT_PARAM* pRecord)
{
    const uint32_t ulCaps = Capability(pDevice, CAP_TEMP);
    if (ulCaps == 0)
        return QD_DEVICE_NOT_CAPABLE;
    const uint32_t ulFormat = pRecord->ulFormat;
    // Must precede the shift below, which is valid only for a format of at least 1.
    if (ulFormat < 1 || ulFormat > 3)
        return QD_INVALID_PARAMETER;
    // Format n needs bit n - 1: format 3 tests 0x4, so a device reporting 0x3 takes formats 1 and
    // 2 and answers QD_DEVICE_NOT_CAPABLE for 3.
    return (ulCaps & (1u << (ulFormat - 1))) != 0 ? QD_MORE_PROCESSING_REQUIRED : QD_DEVICE_NOT_CAPABLE;
}

QD_STATUS DisplayPreDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, uint32_t* pulSize)
{
    if (!QD_ASSERT(pDevice != nullptr && ppParam != nullptr && pulSize != nullptr))
        return QD_INVALID_PARAMETER;
    // A shared request ends here whatever its status, so the switch below never sees one.
    if (QD_STATUS status = QD_SUCCESS; PreSharedRequest(pDevice, Function, ppParam, pulSize, &status))
        return status;
    switch (Function) {
    case QD_GET_BATTERY_STATUS:
    case QD_GET_POWER_STATUS:
        // A missing battery or channel capability is reported as an unknown function, unlike the
        // format steps, which answer QD_DEVICE_NOT_CAPABLE.
        return NeedCapability(pDevice, CAP_BAT, QD_INVALID_FUNCTION);
    case QD_GET_CHANNEL_STATUS:
        return NeedCapability(pDevice, CAP_CH, QD_INVALID_FUNCTION);
    case QD_SET_DISPLAY_LINES:
        return DisplayPreSetLines(pDevice, ppParam, pulSize);
    case QD_SET_LOCAL_MESSAGES:
    case QD_GET_LOCAL_MESSAGES:
        return DisplayPreLocalMessages(pDevice, ppParam, pulSize, Function == QD_GET_LOCAL_MESSAGES);
    case QD_SET_DISPLAY_CALC_FORMAT:
        return DisplayPreSetCalcFormat(pDevice, static_cast<const QD_DISPLAY_CALC_FORMAT_PARAM*>(*ppParam));
    case QD_SET_DISPLAY_TEMP_FORMAT:
        return DisplayPreSetTempFormat(pDevice, static_cast<const QD_DISPLAY_TEMP_FORMAT_PARAM*>(*ppParam));
    default:
        // Functions without a check of their own are passed on unchanged, not refused.
        return QD_MORE_PROCESSING_REQUIRED;
    }
}

void DisplayPostDeviceControl(tDevice*, QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus)
{
    // Shared blocks are undone first, as they were built first in the Pre handler.
    if (UnflattenRequest(Function, ppParam, pStatus))
        return;
    // Only the functions that DisplayPreDeviceControl flattens need a case; a new flattening step
    // there needs its release here, or its block stays allocated and *ppParam keeps pointing at
    // it.
    switch (Function) {
    case QD_SET_DISPLAY_LINES:
        DisplayPostSetLines(ppParam);
        break;
    case QD_SET_LOCAL_MESSAGES:
        DisplayPostSetLocalMessages(ppParam);
        break;
    case QD_GET_LOCAL_MESSAGES:
        DisplayPostGetLocalMessages(ppParam);
        break;
    default:
        break;
    }
}
