// A mouse's first complete start in the main process: the report rate, the
// button, wheel, chording and sensor set-up that its capabilities ask for.
// Each step is one request to the device through the main process's own
// road, so the mouse's pre and post steps run and remember what succeeds.
#define QD_TRACE_SOURCE ".\\Mouse"

#include <type_traits>

#include "DeviceCaps.h"
#include "Mouse.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&MouseStart), PFN_DeviceTypeStart>);

namespace {

// \TPFW bits that together say the device has a fifteenth button that must
// act as the first.
constexpr uint32_t kTpfwButtonFifteen = 0x2000u | 0x20u;
constexpr uint32_t kButtonFifteen = 15;
constexpr uint32_t kTgwWheelFilter = 0x100u;
constexpr uint32_t kStartChordingDelay = 50;
// \RES 8 with \RVC: a sensor that starts at 800 dots per inch.
constexpr uint32_t kResSensorNeedsSetting = 8;
constexpr uint32_t kStartSensorResolution = 800;

uint32_t Capability(tDevice* pDevice, uint32_t ulIndex)
{
    const uint32_t value = DeviceGetCapability(pDevice, ulIndex, CAP_REC_NONE);
    return value == CAP_VALUE_UNKNOWN ? 0 : value;
}

template <typename T>
QD_STATUS Send(tDevice* pDevice, QD_FUNCTION Function, T& record)
{
    return QD_DeviceControl(pDevice->DUID, Function, &record);
}

QD_STATUS SendValue(tDevice* pDevice, QD_FUNCTION Function, uint32_t ulValue)
{
    QD_VALUE_PARAM record = {sizeof(record), ulValue};
    return Send(pDevice, Function, record);
}

void StartReportRate(tDevice* pDevice)
{
    const uint32_t ulRate = Capability(pDevice, CAP_RATE);
    if (pDevice->DeviceType != QD_DEVICETYPE_MOUSE || pDevice->BusType == QD_PS2 || ulRate == 0)
        return;
    uint32_t ulValue = 0;
    if (!MouseStartReportRate(ulRate, &ulValue)) {
        QD_VALUE_PARAM current = {sizeof(current), 0};
        if (Send(pDevice, QD_GET_MOUSE_REPORT_RATE, current) != QD_SUCCESS)
            return;
        ulValue = current.ulValue;
    }
    SendValue(pDevice, QD_SET_MOUSE_REPORT_RATE, ulValue);
    SendValue(pDevice, QD_SET_MOUSE_REPORT_RATE_ACC, ulValue);
}

void StartChording(tDevice* pDevice)
{
    SendValue(pDevice, QD_SET_MOUSE_CHORDING_DELAY, kStartChordingDelay);
    QD_CHORDING_PARMS_PARAM parms = {sizeof(parms), kStartChordingDelay, 0};
    QD_TRACE(TRACE_MAIN, "%s - calling QD_SET_CHORDING_PARMS.\n", "MouseStart");
    Send(pDevice, QD_SET_CHORDING_PARMS, parms);
    QD_TRACE(TRACE_MAIN, "%s - returned from QD_SET_CHORDING_PARMS.\n", "MouseStart");
}

} // namespace

BOOL MouseStartReportRate(uint32_t ulRate, uint32_t* pulValue)
{
    const uint32_t ulLowest = ulRate & 0xFu;
    const uint32_t ulDefault = (ulRate >> 8) & 0xFu;
    if (ulDefault == 0 || ulDefault < ulLowest)
        return FALSE;
    *pulValue = ulDefault;
    return TRUE;
}

void MouseStart(tDevice* pDevice)
{
    if (!QD_ASSERT(pDevice != NULL))
        return;
    QD_TRACE(TRACE_MAIN, "MouseStart - DUID:%08X Model:0x%08X.\n", static_cast<unsigned>(pDevice->DUID),
             static_cast<unsigned>(pDevice->Model));
    StartReportRate(pDevice);
    if ((Capability(pDevice, CAP_TPFW) & kTpfwButtonFifteen) == kTpfwButtonFifteen) {
        QD_MOUSE_BUTTON_MAPPING_PARAM mapping = {sizeof(mapping), kButtonFifteen, 1};
        Send(pDevice, QD_SET_MOUSE_BUTTON_MAPPING, mapping);
    }
    if (Capability(pDevice, CAP_TGW) & kTgwWheelFilter) {
        QD_DATA20_PARAM filter = {};
        filter.ulSize = sizeof(filter);
        Send(pDevice, QD_SET_MOUSE_WHEEL_FILTER, filter);
    }
    if (Capability(pDevice, CAP_CHRD) != 0)
        StartChording(pDevice);
    if (Capability(pDevice, CAP_RVC) != 0 && Capability(pDevice, CAP_RES) == kResSensorNeedsSetting
        && pDevice->BusType != QD_PS2)
        SendValue(pDevice, QD_SET_MOUSE_SENSOR_RESOLUTION, kStartSensorResolution);
    // Every mouse start applies the stored driver type again, so that the
    // registry, the plug-ins and the cursor monitor follow it.
    MouseApplyStoredDriverType();
}
