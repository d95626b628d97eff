// The audio row: shared queries in the calling process, nothing remembered.
#define QD_TRACE_SOURCE ".\\Audio"

#include "Audio.h"

#include <type_traits>

#include "Device.h"
#include "DeviceTypeRow.h"
#include "PowerMgr.h"
#include "Trace.h"

// These checks tie each function to the pointer type of its place in the row, so a changed
// signature stops the build here.
static_assert(std::is_same_v<decltype(&AudioInit), PFN_DeviceTypeInit>);
static_assert(std::is_same_v<decltype(&AudioCompareEvent), PFN_DeviceTypeCompareEvent>);
static_assert(std::is_same_v<decltype(&AudioPreDeviceControl), PFN_DeviceTypePreDeviceControl>);
static_assert(std::is_same_v<decltype(&AudioPostDeviceControl), PFN_DeviceTypePostDeviceControl>);
static_assert(std::is_same_v<decltype(&AudioIsEventValid), PFN_DeviceTypeIsEventValid>);
static_assert(std::is_same_v<decltype(&AudioRestoreAllSettings), PFN_DeviceTypeRestoreAllSettings>);

void AudioInit(tDevice*) {}

COMPARE_RESULT AudioCompareEvent(tDevice*, SWEvent*, uint64_t, void*)
{
    return COMPARE_MATCH_NOTIFY;
}

QD_STATUS AudioPreDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, uint32_t* pulSize)
{
    // The trace comes before the pointer checks, so it has to allow for a null pulSize itself and
    // prints 0 then.
    QD_TRACE(TRACE_DEVICE, "AudioPreDeviceControl - Entry( 0x%X,%d ).\n", static_cast<unsigned>(Function),
             pulSize ? static_cast<int>(*pulSize) : 0);
    if (!QD_ASSERT(ppParam != NULL) || !QD_ASSERT(pulSize != NULL))
        return QD_INTERNAL_ERROR;
    // A true result means that the request ends here with whatever status was filled in, be it
    // success or an error. Only when it is false does the switch below see the function.
    if (QD_STATUS status = QD_SUCCESS; PreSharedRequest(pDevice, Function, ppParam, pulSize, &status))
        return status;
    // *ppParam is untyped, and the function code alone decides which record it is taken for, so
    // each case must cast to the record of its own query.
    switch (Function) {
    case QD_GET_BATTERY_STATUS:
        return DeviceGetBatteryStatus(pDevice, static_cast<QD_BATTERY_STATUS*>(*ppParam), pulSize);
    case QD_GET_POWER_STATUS:
        return DeviceGetPowerStatus(pDevice, static_cast<QD_POWER_STATUS*>(*ppParam), pulSize);
    default:
        // Not a failure: it tells the caller that the request was not completed here and has to go
        // on.
        return QD_MORE_PROCESSING_REQUIRED;
    }
}

// The flattened blocks go back whatever the status: a failed request must
// not leave the caller without its record, nor the block on the heap.
void AudioPostDeviceControl(tDevice*, QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus)
{
    if (QD_ASSERT(ppParam != NULL))
        UnflattenRequest(Function, ppParam, pStatus);
}

QD_STATUS AudioIsEventValid(tDevice*, QD_REG_INFO*, void*)
{
    return QD_SUCCESS;
}

// The row changes no settings of its own, so there is nothing to put back for any reason.
void AudioRestoreAllSettings(tDevice*, RESTORE_REASON) {}
