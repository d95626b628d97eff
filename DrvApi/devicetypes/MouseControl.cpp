// The mouse handlers around a request: what the calling process answers by
// itself before a request goes out, and what it remembers in the shared
// record once the request has been answered.
#define QD_TRACE_SOURCE ".\\Mouse"

#include <atomic>
#include <cstring>
#include <type_traits>

#include "ClientMgr.h"
#include "DeviceCaps.h"
#include "Device.h"
#include "DeviceTypeRow.h"
#include "DrvApi.h"
#include "Mouse.h"
#include "PowerMgr.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&MousePreDeviceControl), PFN_DeviceTypePreDeviceControl>);
static_assert(std::is_same_v<decltype(&MousePostDeviceControl), PFN_DeviceTypePostDeviceControl>);

namespace {

constexpr uint32_t kBatPowerSetMask = 0xF0000u;
constexpr uint32_t kTgwWheelStateMask = 0xFFu;
constexpr uint32_t kTgwWheelResolutionShift = 16;
constexpr uint32_t kResolutionButtonsShortSize = 12;
constexpr uint32_t kResolutionButtonsFullSize = 16;

template <typename T>
T* Record(void** ppParam)
{
    return static_cast<T*>(*ppParam);
}

// A capability of a record whose capabilities are not loaded reads as 0: no
// feature is offered on a guess.
uint32_t KnownCapability(tDevice* pDevice, uint32_t ulIndex)
{
    const uint32_t value = DeviceGetCapability(pDevice, ulIndex, CAP_REC_NONE);
    return value == CAP_VALUE_UNKNOWN ? 0 : value;
}

bool IsPhysicalButton(uint32_t b)
{
    return b >= 1 && b <= MOUSE_PHYSICAL_BUTTONS;
}

bool IsDriverScheme()
{
    const auto scheme = static_cast<MOUSE_SPEED_SCHEME>(
        InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&g_pMainShare->dwDriverType), 0, 0));
    return scheme >= MOUSE_SPEED_DRIVER && scheme <= MOUSE_SPEED_COHAB_RAWINPUT;
}

// The first process to change the resolution is remembered, so that the
// default comes back when it leaves. Only an empty slot is taken.
void ClaimResolutionChange(tDevice* pDevice)
{
    const QD_POSITION self = g_pClientShare ? g_pClientShare->ThisPos : QD_INVALID_POS;
    if (self == QD_INVALID_POS)
        return;
    QD_POSITION expected = QD_INVALID_POS;
    if (std::atomic_ref<QD_POSITION>(pDevice->ClientChangedDeviceSetting[0])
            .compare_exchange_strong(expected, self))
        QD_TRACE(
            TRACE_DEVICE,
            "MousePreDeviceControl - We are the first client to change the device resolution settings\n");
}

QD_STATUS PreButtonMapping(tDevice* pDevice, QD_MOUSE_BUTTON_MAPPING_PARAM* pRecord)
{
    const uint32_t b = pRecord->ulPhysicalButton;
    if (!IsPhysicalButton(b) || !(pDevice->mse.dwButtonSwappingFlag & (1u << (b - 1))))
        return QD_MORE_PROCESSING_REQUIRED;
    pRecord->ulLogicalButton = pDevice->mse.ulLogicalButton[b - 1];
    return QD_SUCCESS;
}

QD_STATUS PreRemembered(tDevice* pDevice, uint32_t ulBit, uint32_t ulValue, QD_VALUE_PARAM* pRecord)
{
    if (!(MouseGetSettingFlags(pDevice) & ulBit))
        return QD_MORE_PROCESSING_REQUIRED;
    pRecord->ulValue = ulValue;
    return QD_SUCCESS;
}

QD_STATUS PreGetWheelResolution(tDevice* pDevice, QD_MOUSE_WHEEL_RESOLUTION_PARAM* pRecord, uint32_t ulSize)
{
    const uint32_t w = (KnownCapability(pDevice, CAP_TGW) >> kTgwWheelResolutionShift) & 0xFFu;
    if (w == 0)
        return QD_DEVICE_NOT_CAPABLE;
    if (ulSize >= sizeof(QD_MOUSE_WHEEL_RESOLUTION_PARAM))
        pRecord->ulWheelResolution = w;
    return QD_MORE_PROCESSING_REQUIRED;
}

// A client's wheel resolution goes through the main process's priority
// list; the main process itself sends it on to the plug-ins.
QD_STATUS PreSetWheelResolution(tDevice* pDevice, const QD_MOUSE_WHEEL_RESOLUTION_PARAM* pRecord)
{
    if (DllIsMainProcess())
        return QD_MORE_PROCESSING_REQUIRED;
    QD_WHEEL_PRIORITY_PARAM priority = {};
    priority.ulSize = sizeof(priority);
    priority.Client = g_pClientShare ? g_pClientShare->ThisPos : QD_INVALID_POS;
    priority.DUID = pDevice->DUID;
    priority.ulSetting = pRecord->ulSetting;
    return QD_DeviceControl(QD_GLOBAL_DUID, QD_SET_MOUSE_WHEEL_RESOLUTION_WITH_PRIORITY, &priority);
}

QD_STATUS PreByFunction(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, uint32_t* pulSize)
{
    if (QD_STATUS status = QD_SUCCESS; PreSharedRequest(pDevice, Function, ppParam, pulSize, &status))
        return status;
    switch (Function) {
    case QD_GET_BATTERY_STATUS:
        return DeviceGetBatteryStatus(pDevice, Record<QD_BATTERY_STATUS>(ppParam), pulSize);
    case QD_GET_CHANNEL_STATUS:
        return DeviceGetCachedChannel(pDevice, Record<QD_VALUE_PARAM>(ppParam), pulSize);
    case QD_GET_POWER_STATUS:
        return DeviceGetPowerStatus(pDevice, Record<QD_POWER_STATUS>(ppParam), pulSize);
    case QD_SET_POWER_STATUS:
        return (KnownCapability(pDevice, CAP_BAT) & kBatPowerSetMask) ? QD_MORE_PROCESSING_REQUIRED
                                                                      : QD_DEVICE_NOT_CAPABLE;
    case QD_GET_3GWHEEL_STATE:
    case QD_SET_3GWHEEL_STATE:
        return (KnownCapability(pDevice, CAP_TGW) & kTgwWheelStateMask) ? QD_MORE_PROCESSING_REQUIRED
                                                                        : QD_DEVICE_NOT_CAPABLE;
    case QD_GET_MOUSE_SPEED:
        return MouseGetSpeed(pDevice, Record<QD_MOUSE_SPEED_PARAM>(ppParam), pulSize);
    case QD_SET_MOUSE_SPEED:
        return MouseSetSpeed(pDevice, Record<QD_MOUSE_SPEED_PARAM>(ppParam), pulSize);
    case QD_GET_MOUSE_ACCELERATION:
        return MouseGetAcceleration(pDevice, Record<QD_VALUE_PARAM>(ppParam), pulSize);
    case QD_SET_MOUSE_ACCELERATION:
        return MouseSetAcceleration(pDevice, Record<QD_VALUE_PARAM>(ppParam), pulSize);
    case QD_GET_MOUSE_BUTTON_MAPPING:
        return PreButtonMapping(pDevice, Record<QD_MOUSE_BUTTON_MAPPING_PARAM>(ppParam));
    case QD_GET_MOUSE_CHORDING_DELAY:
        return PreRemembered(pDevice, MSE_SETTING_CHORDING_DELAY, pDevice->mse.ulChordingDelay,
                             Record<QD_VALUE_PARAM>(ppParam));
    case QD_GET_MOUSE_ORIENTATION:
        return PreRemembered(pDevice, MSE_SETTING_ORIENTATION, pDevice->mse.ulOrientation,
                             Record<QD_VALUE_PARAM>(ppParam));
    case QD_GET_MOUSE_WHEEL_RESOLUTION:
        return PreGetWheelResolution(pDevice, Record<QD_MOUSE_WHEEL_RESOLUTION_PARAM>(ppParam), *pulSize);
    case QD_SET_MOUSE_WHEEL_RESOLUTION:
        return PreSetWheelResolution(pDevice, Record<QD_MOUSE_WHEEL_RESOLUTION_PARAM>(ppParam));
    default:
        return QD_MORE_PROCESSING_REQUIRED;
    }
}

void RememberButton(tDevice* pDevice, const QD_MOUSE_BUTTON_MAPPING_PARAM* pRecord)
{
    const uint32_t b = pRecord->ulPhysicalButton;
    if (!IsPhysicalButton(b))
        return;
    pDevice->mse.ulLogicalButton[b - 1] = pRecord->ulLogicalButton;
    QD_TRACE(TRACE_DEVICE, "MousePostDeviceControl - Button %d mapped to %d.\n", static_cast<int>(b),
             static_cast<int>(pRecord->ulLogicalButton));
    std::atomic_ref<uint32_t>(pDevice->mse.dwButtonSwappingFlag).fetch_or(1u << (b - 1));
}

void RememberResolutionButtons(tDevice* pDevice, const QD_MOUSE_RESOLUTION_BUTTONS_PARAM* pRecord)
{
    QD_MOUSE_RESOLUTION_BUTTONS_PARAM& kept = pDevice->mse.mrlFlysettingsButtons;
    if (pRecord->ulSize < kResolutionButtonsFullSize) {
        kept.ulSize = kResolutionButtonsShortSize;
        kept.aulButtons[0] = pRecord->aulButtons[0];
        kept.aulButtons[1] = pRecord->aulButtons[1];
        kept.aulButtons[2] = 0;
    } else {
        std::memmove(&kept, pRecord, sizeof(kept));
    }
    MouseSetSettingFlags(pDevice, MSE_SETTING_RESOLUTION_BUTTONS);
}

void RememberOnSuccess(tDevice* pDevice, QD_FUNCTION Function, void** ppParam)
{
    tMousePart& mse = pDevice->mse;
    switch (Function) {
    case QD_GET_MOUSE_SPEED:
    case QD_SET_MOUSE_SPEED:
        if (!IsDriverScheme())
            return;
        mse.ulSpeedX = Record<QD_MOUSE_SPEED_PARAM>(ppParam)->ulSpeedX;
        mse.ulSpeedY = Record<QD_MOUSE_SPEED_PARAM>(ppParam)->ulSpeedY;
        MouseSetSettingFlags(pDevice, MSE_SETTING_SPEED);
        return;
    case QD_GET_MOUSE_ACCELERATION:
    case QD_SET_MOUSE_ACCELERATION:
        if (!IsDriverScheme())
            return;
        mse.ulAcceleration = Record<QD_VALUE_PARAM>(ppParam)->ulValue;
        MouseSetSettingFlags(pDevice, MSE_SETTING_ACCELERATION);
        return;
    case QD_GET_MOUSE_BUTTON_MAPPING:
    case QD_SET_MOUSE_BUTTON_MAPPING:
        RememberButton(pDevice, Record<QD_MOUSE_BUTTON_MAPPING_PARAM>(ppParam));
        return;
    case QD_GET_MOUSE_CHORDING_DELAY:
    case QD_SET_MOUSE_CHORDING_DELAY:
        mse.ulChordingDelay = Record<QD_VALUE_PARAM>(ppParam)->ulValue;
        MouseSetSettingFlags(pDevice, MSE_SETTING_CHORDING_DELAY);
        return;
    case QD_GET_MOUSE_ORIENTATION:
    case QD_SET_MOUSE_ORIENTATION:
        mse.ulOrientation = Record<QD_VALUE_PARAM>(ppParam)->ulValue;
        MouseSetSettingFlags(pDevice, MSE_SETTING_ORIENTATION);
        return;
    case QD_SET_MOUSE_RESOLUTION_LIST:
        // The restore sends the remembered record itself: source and target
        // may be one.
        std::memmove(&mse.mrlFlysettings, *ppParam, sizeof(mse.mrlFlysettings));
        MouseSetSettingFlags(pDevice, MSE_SETTING_RESOLUTION_LIST);
        return;
    case QD_SET_MOUSE_RESOLUTION_BUTTONS:
        RememberResolutionButtons(pDevice, Record<QD_MOUSE_RESOLUTION_BUTTONS_PARAM>(ppParam));
        return;
    case QD_SET_MOUSE_WHEEL_RESOLUTION:
        if (DllIsMainProcess())
            mse.ulWheelResolution = Record<QD_MOUSE_WHEEL_RESOLUTION_PARAM>(ppParam)->ulSetting;
        return;
    default:
        return;
    }
}

} // namespace

QD_STATUS MousePreDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, uint32_t* pulSize)
{
    if (!QD_ASSERT(pDevice != NULL && ppParam != NULL && pulSize != NULL))
        return QD_INTERNAL_ERROR;
    if (Function == QD_SET_MOUSE_RESOLUTION || Function == QD_SET_MOUSE_RESOLUTION_XY
        || Function == QD_SET_MOUSE_RESOLUTION_LIST)
        ClaimResolutionChange(pDevice);
    if (*ppParam == NULL)
        return QD_MORE_PROCESSING_REQUIRED;
    return PreByFunction(pDevice, Function, ppParam, pulSize);
}

void MousePostDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus)
{
    if (!QD_ASSERT(pDevice != NULL && ppParam != NULL))
        return;
    // A flattened block is freed and the caller's record put back whatever
    // the status, so that no failure leaks the block or hands it out.
    if (UnflattenRequest(Function, ppParam, pStatus))
        return;
    if (!QD_ASSERT(pStatus != NULL) || *pStatus != QD_SUCCESS || *ppParam == NULL)
        return;
    RememberOnSuccess(pDevice, Function, ppParam);
}
