// The re-application of a mouse's remembered settings after a console
// change or a resume: each one is one request to the device, sent in the
// main process, whose Post step remembers it again on success.
#define QD_TRACE_SOURCE ".\\Mouse"

#include <atomic>
#include <type_traits>

#include "DebugNames.h"
#include "DeviceCaps.h"
#include "Mouse.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&MouseRestoreAllSettings), PFN_DeviceTypeRestoreAllSettings>);

namespace {

template <typename T>
QD_STATUS Send(tDevice* pDevice, QD_FUNCTION Function, T& record)
{
    const QD_STATUS status = QD_DeviceControl(pDevice->DUID, Function, &record);
    if (status != QD_SUCCESS && status != QD_DEVICE_REMOVAL)
        QD_TRACE_ERROR("Device unexpected status:0x%08X.", static_cast<unsigned>(status));
    return status;
}

void SendValue(tDevice* pDevice, QD_FUNCTION Function, uint32_t ulValue)
{
    QD_VALUE_PARAM record = {sizeof(QD_VALUE_PARAM), ulValue};
    Send(pDevice, Function, record);
}

// Settings that a console session owns: they come back only when the
// console is connected again.
void RestoreConsoleSettings(tDevice* pDevice)
{
    const tMousePart& mse = pDevice->mse;
    const uint32_t flags = MouseGetSettingFlags(pDevice);
    if (flags & MSE_SETTING_SPEED) {
        QD_MOUSE_SPEED_PARAM speed = {sizeof(QD_MOUSE_SPEED_PARAM), mse.ulSpeedX, mse.ulSpeedY};
        Send(pDevice, QD_SET_MOUSE_SPEED, speed);
    }
    if (flags & MSE_SETTING_ACCELERATION)
        SendValue(pDevice, QD_SET_MOUSE_ACCELERATION, mse.ulAcceleration);
    if (flags & MSE_SETTING_ORIENTATION)
        SendValue(pDevice, QD_SET_MOUSE_ORIENTATION, mse.ulOrientation);
    if (flags & MSE_SETTING_CHORDING_DELAY)
        SendValue(pDevice, QD_SET_MOUSE_CHORDING_DELAY, mse.ulChordingDelay);
}

// Settings the device itself loses on a power cycle. The plug-in that takes
// the smart-scroll or resolution-button state sets its bit again.
void RestoreDeviceSettings(tDevice* pDevice)
{
    tMousePart& mse = pDevice->mse;
    const uint32_t flags = MouseGetSettingFlags(pDevice);
    if (flags & MSE_SETTING_SMART_SCROLL) {
        MouseClearSettingFlags(pDevice, MSE_SETTING_SMART_SCROLL);
        SendValue(pDevice, QD_SET_MOUSE_SMART_SCROLL, static_cast<uint32_t>(mse.bSMSEnabled));
    }
    if (flags & MSE_SETTING_RES_CHANGE_BTN) {
        MouseClearSettingFlags(pDevice, MSE_SETTING_RES_CHANGE_BTN);
        SendValue(pDevice, QD_SET_MOUSE_RES_CHANGE_BTN, static_cast<uint32_t>(mse.bRCBEnabled));
    }
    if (flags & MSE_SETTING_RESOLUTION_XY) {
        // No field keeps the two last words of the record: they go as 0.
        QD_MOUSE_RESOLUTION_XY_PARAM resolution = {};
        resolution.ulSize = sizeof(resolution);
        resolution.ulResolutionX = mse.dwResolutionX;
        resolution.ulResolutionY = mse.dwResolutionY;
        Send(pDevice, QD_SET_MOUSE_RESOLUTION_XY, resolution);
    }
    if (flags & MSE_SETTING_RESOLUTION_LIST)
        Send(pDevice, QD_SET_MOUSE_RESOLUTION_LIST, mse.mrlFlysettings);
    if (flags & MSE_SETTING_RESOLUTION_BUTTONS)
        Send(pDevice, QD_SET_MOUSE_RESOLUTION_BUTTONS, mse.mrlFlysettingsButtons);
    if (flags & MSE_SETTING_REPORT_RATE)
        SendValue(pDevice, QD_SET_MOUSE_REPORT_RATE, mse.dwReportRate);
    if (flags & MSE_SETTING_SLEEP)
        SendValue(pDevice, QD_SET_MOUSE_SLEEP_SETTINGS, mse.dwSleepSetting);
}

// A connect sends the remembered mappings, a disconnect the identity; the
// remembered mapping stays in the record either way. The Post step of a
// successful send sets the button's bit again, so a failed one is forgotten.
void RestoreButtonMappings(tDevice* pDevice, RESTORE_REASON Reason)
{
    uint32_t buttons = DeviceGetCapability(pDevice, CAP_BUT, CAP_REC_NONE);
    if (!QD_ASSERT(buttons != CAP_VALUE_UNKNOWN)) {
        QD_TRACE_ERROR(
            "MouseRestoreAllSettings - Invalid Button Capability. Model:0x%08X DUID:0x%08X '%s'.\n",
            static_cast<unsigned>(pDevice->Model), static_cast<unsigned>(pDevice->DUID),
            DeviceLogName(pDevice));
        return;
    }
    if (buttons == 0 || buttons > MOUSE_PHYSICAL_BUTTONS)
        buttons = MOUSE_PHYSICAL_BUTTONS;
    tMousePart& mse = pDevice->mse;
    for (uint32_t b = 1; b <= buttons; ++b) {
        const uint32_t bit = 1u << (b - 1);
        if (!(mse.dwButtonSwappingFlag & bit))
            continue;
        std::atomic_ref<uint32_t>(mse.dwButtonSwappingFlag).fetch_and(~bit);
        const uint32_t logical = mse.ulLogicalButton[b - 1];
        QD_MOUSE_BUTTON_MAPPING_PARAM mapping = {sizeof(QD_MOUSE_BUTTON_MAPPING_PARAM), b,
                                                 Reason == RESTORE_CONSOLE_CONNECT ? logical : b};
        const QD_STATUS status = Send(pDevice, QD_SET_MOUSE_BUTTON_MAPPING, mapping);
        QD_TRACE(TRACE_DEVICE, "MouseRestoreAllSettings - Physical Button %d Mapped to %d - Status %08X.\n",
                 static_cast<int>(b), static_cast<int>(mapping.ulLogicalButton),
                 static_cast<unsigned>(status));
        mse.ulLogicalButton[b - 1] = logical;
    }
}

} // namespace

void MouseRestoreAllSettings(tDevice* pDevice, RESTORE_REASON Reason)
{
    if (!QD_ASSERT(pDevice != NULL))
        return;
    if (Reason == RESTORE_CONSOLE_CONNECT)
        RestoreConsoleSettings(pDevice);
    if (Reason == RESTORE_CONSOLE_CONNECT || Reason == RESTORE_RESUME)
        RestoreDeviceSettings(pDevice);
    if (Reason == RESTORE_CONSOLE_CONNECT || Reason == RESTORE_CONSOLE_DISCONNECT)
        RestoreButtonMappings(pDevice, Reason);
}
