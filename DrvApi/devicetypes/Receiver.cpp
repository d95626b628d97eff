// The receiver row: session state, status filter and refused queries.
#define QD_TRACE_SOURCE ".\\Receiver"

#include "Receiver.h"

#include <type_traits>

#include "CapsParse.h"
#include "Device.h"
#include "DeviceCaps.h"
#include "DeviceTypeRow.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&ReceiverInit), PFN_DeviceTypeInit>);
static_assert(std::is_same_v<decltype(&ReceiverStart), PFN_DeviceTypeStart>);
static_assert(std::is_same_v<decltype(&ReceiverCompareEvent), PFN_DeviceTypeCompareEvent>);
static_assert(std::is_same_v<decltype(&ReceiverPreDeviceControl), PFN_DeviceTypePreDeviceControl>);
static_assert(std::is_same_v<decltype(&ReceiverPostDeviceControl), PFN_DeviceTypePostDeviceControl>);
static_assert(std::is_same_v<decltype(&ReceiverIsEventValid), PFN_DeviceTypeIsEventValid>);
static_assert(std::is_same_v<decltype(&ReceiverRestoreAllSettings), PFN_DeviceTypeRestoreAllSettings>);

namespace {

constexpr char kGenericName[] = "Generic Receiver";
constexpr uint32_t kStatusMask = 0xFFFF;

uint32_t OwnCapability(tDevice* pDevice, uint32_t ulIndex)
{
    return DeviceGetCapability(pDevice, ulIndex, static_cast<uint32_t>(CapRec::None));
}

// A query that only the paired devices can answer: refused when the
// receiver has no such capability at all, else failed before any plug-in.
QD_STATUS RefusePairedQuery(tDevice* pDevice, uint32_t ulCapIndex)
{
    return OwnCapability(pDevice, ulCapIndex) == 0 ? QD_INVALID_FUNCTION : QD_IOCONTROL_ERROR;
}

bool IsReceiverStatus(uint32_t ulStatus)
{
    return ulStatus == 0 || (ulStatus >= kReceiverStatusFirst && ulStatus <= kReceiverStatusLast);
}

void SendSessionActive(tDevice* pDevice, BOOL bActive)
{
    QD_VALUE_PARAM request = {sizeof(request), bActive ? 1u : 0u};
    const QD_STATUS status = QD_DeviceControl(pDevice->DUID, QD_SET_RCV_SESSION_ACTIVE, &request);
    QD_TRACE(TRACE_DEVICE, "Receiver - session active %u on DUID:%08X - Status %08X.\n", request.ulValue,
             static_cast<unsigned>(pDevice->DUID), static_cast<unsigned>(status));
}

// The session is active again after a console connect and a resume only.
BOOL SessionActiveFor(RESTORE_REASON Reason)
{
    return (Reason == RESTORE_CONSOLE_CONNECT || Reason == RESTORE_RESUME) ? TRUE : FALSE;
}

} // namespace

void ReceiverInit(tDevice* pDevice)
{
    if (!QD_ASSERT(pDevice != NULL))
        return;
    SetGenericModelName(pDevice, kGenericName);
    pDevice->rcv.bWaitLockOpen = FALSE;
    pDevice->rcv.bForceFLockON = FALSE;
}

void ReceiverStart(tDevice* pDevice)
{
    if (QD_ASSERT(pDevice != NULL))
        SendSessionActive(pDevice, TRUE);
}

COMPARE_RESULT ReceiverCompareEvent(tDevice*, SWEvent* pSWEvent, uint64_t ulEventParam, void*)
{
    if (!QD_ASSERT(pSWEvent != NULL) || !QD_ASSERT(pSWEvent->EventType == QD_EVENT_RECEIVER_STATUS))
        return COMPARE_NO_MATCH;
    const uint32_t ulWanted = pSWEvent->ulParam & kStatusMask;
    const uint32_t ulGot = static_cast<uint32_t>(ulEventParam) & kStatusMask;
    return (ulWanted == ulGot || ulWanted == 0 || ulGot == 0) ? COMPARE_MATCH_NOTIFY : COMPARE_NO_MATCH;
}

QD_STATUS ReceiverPreDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, uint32_t* pulSize)
{
    if (!QD_ASSERT(ppParam != NULL) || !QD_ASSERT(pulSize != NULL))
        return QD_INTERNAL_ERROR;
    if (QD_STATUS status = QD_SUCCESS; PreSharedRequest(pDevice, Function, ppParam, pulSize, &status))
        return status;
    switch (Function) {
    case QD_GET_BATTERY_STATUS:
    case QD_GET_POWER_STATUS:
        return RefusePairedQuery(pDevice, CAP_BAT);
    case QD_GET_CHANNEL_STATUS:
        return RefusePairedQuery(pDevice, CAP_CH);
    default:
        return QD_MORE_PROCESSING_REQUIRED;
    }
}

// The flattened blocks go back whatever the status: a failed request must
// not leave the caller without its record, nor the block on the heap.
void ReceiverPostDeviceControl(tDevice*, QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus)
{
    if (QD_ASSERT(ppParam != NULL))
        UnflattenRequest(Function, ppParam, pStatus);
}

QD_STATUS ReceiverIsEventValid(tDevice* pDevice, QD_REG_INFO* pRegInfo, void*)
{
    if (!QD_ASSERT(pDevice != NULL && pDevice->DeviceType == QD_DEVICETYPE_RECEIVER)
        || !QD_ASSERT(pRegInfo != NULL))
        return QD_INVALID_EVENT;
    switch (pRegInfo->EventType) {
    case QD_EVENT_READ_COMPLETE:
        DefaultReadCompleteCount(pRegInfo);
        return QD_SUCCESS;
    case QD_EVENT_RECEIVER_STATUS:
        return IsReceiverStatus(pRegInfo->ulParam & kStatusMask) ? QD_SUCCESS : QD_INVALID_PARAMETER;
    default:
        return QD_INVALID_EVENT;
    }
}

void ReceiverRestoreAllSettings(tDevice* pDevice, RESTORE_REASON Reason)
{
    if (QD_ASSERT(pDevice != NULL))
        SendSessionActive(pDevice, SessionActiveFor(Reason));
}
