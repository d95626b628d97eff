// Whether a device can report a given status value: the parameter check of
// the status events, read from the device's capabilities (every process).
#define QD_TRACE_SOURCE ".\\Device"

#include "Device.h"
#include "DeviceCaps.h"
#include "DeviceInternal.h"
#include "Trace.h"

namespace {

// Status 0 stands for any status the device has.
constexpr uint32_t kAnyStatus = 0;

struct StatusCapability
{
    uint32_t ulStatus;
    uint32_t ulCapability;
    uint32_t ulRecursion;
    uint32_t ulMask;
};

// A status is valid when one of its rows finds a bit of the mask in the
// capability value. Status 4 has two rows: either one makes it valid.
constexpr StatusCapability kStatusCapabilities[] = {
    {4, CAP_SECL, CAP_REC_AND, 0xFFFFFFFF},  {4, CAP_CH, CAP_REC_NONE, 0xFFFFFFFF},
    {1, CAP_BAT, CAP_REC_NONE, 0xFFFFFFFF},  {5, CAP_BAT, CAP_REC_NONE, 0x07000000},
    {7, CAP_BKLT, CAP_REC_NONE, 0xFFFFFFFF}, {2, CAP_BAT, CAP_REC_NONE, 0xFFFFFFFF},
    {0x201, CAP_FKEY, CAP_REC_AND, 0x1},     {0x204, CAP_SECL, CAP_REC_AND, 0xFFFFFFFF},
    {0x100, CAP_TGW, CAP_REC_NONE, 0xFF},
};

bool RowPasses(tDevice* pDevice, const StatusCapability& row)
{
    return (DeviceGetCapability(pDevice, row.ulCapability, row.ulRecursion) & row.ulMask) != 0;
}

} // namespace

QD_STATUS IsStatusValid(tDevice* pDevice, uint32_t ulStatus)
{
    if (!QD_ASSERT(pDevice != NULL))
        return QD_INVALID_PARAMETER;
    QD_STATUS status = ulStatus == kAnyStatus ? QD_DEVICE_NOT_CAPABLE : QD_DEVICE_INVALID_STATUS;
    for (const StatusCapability& row : kStatusCapabilities) {
        if (ulStatus != kAnyStatus && row.ulStatus != ulStatus)
            continue;
        if (RowPasses(pDevice, row))
            return QD_SUCCESS;
        status = QD_DEVICE_NOT_CAPABLE;
    }
    QD_TRACE(TRACE_DEVICE, "IsStatusValid - Status 0x%X - 0x%08X.\n", ulStatus,
             static_cast<unsigned>(status));
    return status;
}
