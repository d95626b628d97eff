// The mouse handlers around a device record and its event registrations:
// defaults of a new record, the stop, which registrations are valid and
// which events each of them wants.
#define QD_TRACE_SOURCE ".\\Mouse"

#include <atomic>
#include <cstring>
#include <type_traits>

#include "DeviceCaps.h"
#include "Device.h"
#include "DeviceTypeRow.h"
#include "Mouse.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&MouseInit), PFN_DeviceTypeInit>);
static_assert(std::is_same_v<decltype(&MouseStop), PFN_DeviceTypeStop>);
static_assert(std::is_same_v<decltype(&MouseCompareEvent), PFN_DeviceTypeCompareEvent>);
static_assert(std::is_same_v<decltype(&MouseIsEventValid), PFN_DeviceTypeIsEventValid>);

namespace {

constexpr char kGenericMouseName[] = "Generic Mouse";
constexpr QD_EVENT_TYPE kUnnamedMouseEvent = 0x01000007;
// A button registration must ask for a press or a release.
constexpr uint32_t kButtonTransitionBits = 0x30000u;
constexpr uint32_t kMrolWheel = 0x1;
constexpr uint32_t kMrolHScroll = 0x2;

uint32_t Low16(uint64_t v)
{
    return static_cast<uint32_t>(v) & 0xFFFFu;
}

COMPARE_RESULT CompareButton(uint32_t ulReg, uint32_t ulData)
{
    const uint32_t regKey = MouseButtonKey(ulReg);
    const uint32_t dataKey = MouseButtonKey(ulData);
    if (regKey != 0 && dataKey != 0 && regKey != dataKey)
        return COMPARE_NO_MATCH;
    return (MouseButtonTransitions(ulReg) & MouseButtonTransitions(ulData)) ? COMPARE_MATCH_NOTIFY
                                                                            : COMPARE_MATCH_SILENT;
}

QD_STATUS CapabilityBit(tDevice* pDevice, uint32_t ulIndex, uint32_t ulBit)
{
    const uint32_t value = DeviceGetCapability(pDevice, ulIndex, CAP_REC_NONE);
    return (value != CAP_VALUE_UNKNOWN && (value & ulBit)) ? QD_SUCCESS : QD_DEVICE_NOT_CAPABLE;
}

QD_STATUS CapabilityPresent(tDevice* pDevice, uint32_t ulIndex)
{
    const uint32_t value = DeviceGetCapability(pDevice, ulIndex, CAP_REC_NONE);
    return (value != CAP_VALUE_UNKNOWN && value != 0) ? QD_SUCCESS : QD_DEVICE_NOT_CAPABLE;
}

QD_STATUS CheckButtonRegistration(tDevice* pDevice, uint32_t ulParam)
{
    QD_STATUS status = (ulParam & kButtonTransitionBits) ? QD_SUCCESS : QD_INVALID_PARAMETER;
    const uint32_t buttons = DeviceGetCapability(pDevice, CAP_BUT, CAP_REC_NONE);
    if (buttons != 0 && buttons != CAP_VALUE_UNKNOWN && MouseButtonKey(ulParam) > buttons)
        status = QD_DEVICE_NOT_CAPABLE;
    return status;
}

} // namespace

void MouseSetSettingFlags(tDevice* pDevice, uint32_t ulBits)
{
    std::atomic_ref<uint32_t>(pDevice->mse.dwSettingsFlags).fetch_or(ulBits);
}

void MouseClearSettingFlags(tDevice* pDevice, uint32_t ulBits)
{
    std::atomic_ref<uint32_t>(pDevice->mse.dwSettingsFlags).fetch_and(~ulBits);
}

uint32_t MouseGetSettingFlags(const tDevice* pDevice)
{
    return std::atomic_ref<uint32_t>(const_cast<tDevice*>(pDevice)->mse.dwSettingsFlags).load();
}

void MouseInit(tDevice* pDevice)
{
    if (!QD_ASSERT(pDevice != NULL))
        return;
    QD_ASSERT(pDevice->DeviceType == QD_DEVICETYPE_MOUSE);
    SetGenericModelName(pDevice, kGenericMouseName);
    tMousePart& mse = pDevice->mse;
    mse.dwSettingsFlags = 0;
    mse.dwButtonSwappingFlag = 0;
    mse.dwDataValidFlags = 0;
    mse.SMSDisabledReasons = 0;
    for (uint32_t i = 0; i < MOUSE_PHYSICAL_BUTTONS; ++i)
        mse.ulLogicalButton[i] = i + 1;
    mse.ulWheelResolution = 0;
    std::memset(mse.abReserved0, 0, sizeof(mse.abReserved0));
    for (QD_HANDLE& handle : mse.hFeatureDisable)
        handle = QD_INVALID_HANDLE_VALUE;
}

void MouseStop(tDevice* pDevice, uint32_t dwFlags)
{
    if (!QD_ASSERT(pDevice != NULL))
        return;
    QD_TRACE(TRACE_DEVICE, "MouseStop - DUID:%08X Model:0x%08X Flags:%08X.\n",
             static_cast<unsigned>(pDevice->DUID), static_cast<unsigned>(pDevice->Model), dwFlags);
    // The stop drops the device's registrations, those that turned its input
    // off among them: a handle left behind would report input as off after
    // a restart while it flows.
    for (QD_HANDLE& handle : pDevice->mse.hFeatureDisable)
        std::atomic_ref<QD_HANDLE>(handle).store(QD_INVALID_HANDLE_VALUE);
}

COMPARE_RESULT MouseCompareEvent(tDevice*, SWEvent* pSWEvent, uint64_t ulEventParam, void*)
{
    if (!QD_ASSERT(pSWEvent != NULL))
        return COMPARE_NO_MATCH;
    const uint32_t reg = pSWEvent->ulParam;
    const uint32_t data = static_cast<uint32_t>(ulEventParam);
    switch (pSWEvent->EventType) {
    case QD_EVENT_MOUSE_BUTTON:
    case QD_EVENT_MOUSE_EXTRA_BUTTONS:
        return CompareButton(reg, data);
    case QD_EVENT_MOUSE_WHEEL:
        return Low16(reg) == Low16(data) ? COMPARE_MATCH_NOTIFY : COMPARE_NO_MATCH;
    case QD_EVENT_MOUSE_STATUS:
        return (Low16(reg) == Low16(data) || Low16(reg) == 0 || Low16(data) == 0) ? COMPARE_MATCH_NOTIFY
                                                                                  : COMPARE_NO_MATCH;
    case QD_EVENT_MOUSE_MOVE:
    case QD_EVENT_MOUSE_H_SCROLL:
    case QD_EVENT_MOUSE_GESTURE:
    case kUnnamedMouseEvent:
    case QD_EVENT_TOUCHPAD_RAW_XY:
    case QD_EVENT_TOUCHMOUSE_RAW_POINTS:
    case QD_EVENT_TOUCHPAD_MODELESS_XY:
    case QD_EVENT_TOUCHMOUSE_6120:
        return COMPARE_MATCH_NOTIFY;
    default:
        QD_ASSERT(FALSE);
        return COMPARE_NO_MATCH;
    }
}

QD_STATUS MouseIsEventValid(tDevice* pDevice, QD_REG_INFO* pRegInfo, void*)
{
    if (!QD_ASSERT(pDevice != NULL && pRegInfo != NULL))
        return QD_INTERNAL_ERROR;
    if (!QD_ASSERT(pDevice->DeviceType == QD_DEVICETYPE_MOUSE))
        return QD_INTERNAL_ERROR;
    QD_STATUS status = QD_SUCCESS;
    switch (pRegInfo->EventType) {
    case QD_EVENT_READ_COMPLETE:
        DefaultReadCompleteCount(pRegInfo);
        break;
    case QD_EVENT_HOT_STATUS:
    case QD_EVENT_MOUSE_MOVE:
    case QD_EVENT_MOUSE_GESTURE:
        break;
    case QD_EVENT_MOUSE_BUTTON:
        status = CheckButtonRegistration(pDevice, pRegInfo->ulParam);
        break;
    case QD_EVENT_MOUSE_WHEEL:
        status = CapabilityBit(pDevice, CAP_MROL, kMrolWheel);
        break;
    case QD_EVENT_MOUSE_H_SCROLL:
        status = CapabilityBit(pDevice, CAP_MROL, kMrolHScroll);
        break;
    case QD_EVENT_MOUSE_STATUS:
    case QD_EVENT_TOUCHPAD_RAW_XY:
    case QD_EVENT_TOUCHMOUSE_RAW_POINTS:
        status = IsStatusValid(pDevice, pRegInfo->ulParam & 0xFFFFu);
        break;
    case QD_EVENT_TOUCHPAD_MODELESS_XY:
        status = CapabilityPresent(pDevice, CAP_TPML);
        break;
    case QD_EVENT_TOUCHMOUSE_6120:
        status = CapabilityPresent(pDevice, CAP_T6120);
        break;
    default:
        status = QD_INVALID_EVENT;
        break;
    }
    QD_TRACE(TRACE_DEVICE, "MouseeIsEventValid - Exit - %X.\n", static_cast<unsigned>(status));
    return status;
}
