// What the simulated devices keep in their records beside their settings:
// the mouse's battery, the display's screen, and the display's lines.
#include "SimPlugin.h"

#include <cstring>

namespace {

// The mouse runs on its battery at level 7 of 10.
constexpr uint32_t kMouseBatteryLevel = 7;
constexpr uint32_t kMouseBatteryRange = 10;
constexpr uint32_t kMouseRawBattery = 0x46;

// Two lines of sixteen characters (the \LN and \CL capabilities of its model).
constexpr uint32_t kDisplayLines = 2;
constexpr uint32_t kDisplayColumns = 16;

void SetBattery(tDevice* pDevice)
{
    pDevice->PowerState = QD_POWER_STATE_IN_USE;
    pDevice->ulBatteryLevel = kMouseBatteryLevel;
    pDevice->ulBatteryRange = kMouseBatteryRange;
    pDevice->ulRawBatteryValue = kMouseRawBattery;
}

void SetScreen(tDevice* pDevice)
{
    pDevice->dsp.ulVisibleTextColumns = kDisplayColumns;
    pDevice->dsp.ulVisibleTextLines = kDisplayLines;
    pDevice->dsp.ulBufferPerLine = kDisplayColumns;
}

// A line write reaches the display as one block: the record, then the text
// at the offset that pData holds.
QD_STATUS WriteLine(void* pParam, uint32_t ulSize)
{
    QD_DISPLAY_LINES record;
    if (pParam == nullptr || ulSize < sizeof record)
        return QD_INVALID_PARAMETER;
    memcpy(&record, pParam, sizeof record);
    if (record.ulMode == QD_DISPLAY_LINE_CLEAR) {
        SimTrace("display: clear line %u", record.ulLine);
        return QD_SUCCESS;
    }
    const auto ullOffset = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record.pData));
    if (record.ulLine >= kDisplayLines || ullOffset + record.ulLength > ulSize)
        return QD_INVALID_PARAMETER;
    const uint32_t cchShown = record.ulLength < kDisplayColumns ? record.ulLength : kDisplayColumns;
    SimTrace("display: line %u shows \"%.*s\"", record.ulLine, static_cast<int>(cchShown),
             static_cast<const char*>(pParam) + ullOffset);
    return QD_SUCCESS;
}

} // namespace

void SimSetDeviceData(tDevice* pDevice)
{
    if (pDevice->DeviceType == QD_DEVICETYPE_MOUSE)
        SetBattery(pDevice);
    else if (pDevice->DeviceType == QD_DEVICETYPE_DISPLAY)
        SetScreen(pDevice);
}

size_t SimAppendDeviceDataFunctions(QD_DEVICETYPE DeviceType, QD_FUNCTION* pFunctions, size_t n, size_t cMax)
{
    if (DeviceType == QD_DEVICETYPE_DISPLAY && n + 1 < cMax)
        pFunctions[n++] = QD_SET_DISPLAY_LINES;
    pFunctions[n] = QD_LAST_FUNCTION;
    return n;
}

bool SimServeDeviceData(tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t* pulSize,
                        UMD_PHASE Phase, QD_STATUS* pStatus)
{
    if (pDevice->DeviceType != QD_DEVICETYPE_DISPLAY || Function != QD_SET_DISPLAY_LINES)
        return false;
    const uint32_t ulSize = *pulSize;
    *pulSize = 0;
    *pStatus = Phase == UMD_PHASE_PREPARE || Phase == UMD_PHASE_UNDO ? QD_SUCCESS : WriteLine(pParam, ulSize);
    return true;
}
