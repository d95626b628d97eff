// The handler row of device type 0 as it judges events: which registration
// of a device-manager event class receives an event, and the model filter of
// the arrival registrations.
#define QD_TRACE_SOURCE ".\\DeviceMgr"

#include "DeviceMgr.h"

#include <type_traits>

#include "Device.h"
#include "DeviceMgrInternal.h"
#include "SynchMgr.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&DeviceMgrCompareEvent), PFN_DeviceTypeCompareEvent>);
static_assert(std::is_same_v<decltype(&DeviceMgrIsEventValid), PFN_DeviceTypeIsEventValid>);

namespace {

constexpr uint32_t kUnknownIdMask = 0xFFFF;
constexpr int kFirstEventType = QD_EVENT_DEVICE_ARRIVAL;
constexpr int kLastEventType = QD_EVENT_CURSOR_SETT_CHANGED;

// A filter of one model, or of every model of a type (its generic model).
bool ModelMatches(uint32_t ulFilter, QD_DEVICE_MODEL Model)
{
    if (ulFilter == 0 || ulFilter == Model)
        return true;
    return IsGenericModel(ulFilter) && QD_MODEL_TYPE(ulFilter) == QD_MODEL_TYPE(Model);
}

// Delivered to the filter's client alone; the others match silently.
COMPARE_RESULT ToFilterClient(const SWEvent& registration, QD_POSITION Filter, COMPARE_RESULT Others)
{
    if (Filter == 0 || registration.Client == Filter)
        return COMPARE_MATCH_NOTIFY;
    return Others;
}

// An unknown-device key filter: 0 takes every key; one whose identifier bits
// are 0 every key of its kind (and itself); any other that key alone.
bool UnknownKeyMatches(uint32_t ulFilter, uint32_t ulKey)
{
    if (ulFilter == 0 || ulFilter == ulKey)
        return true;
    return (ulFilter & kUnknownIdMask) == 0 && (ulFilter >> 24) == (ulKey >> 24);
}

COMPARE_RESULT Judge(const SWEvent& registration, uint64_t ulData, QD_POSITION Filter)
{
    switch (registration.EventType) {
    case QD_EVENT_DEVICE_ARRIVAL:
        if (!DeviceMgrMatchModelFilter(static_cast<QD_DUID>(ulData), registration.ulParam))
            return COMPARE_NO_MATCH;
        return ToFilterClient(registration, Filter, COMPARE_MATCH_SILENT);
    case QD_EVENT_DEVICE_REMOVAL:
        // The filter names the client that keeps the device: everybody else
        // is told it is gone.
        if (Filter == 0 || registration.Client != Filter)
            return COMPARE_MATCH_NOTIFY;
        return COMPARE_NO_MATCH;
    case QD_EVENT_READ_COMPLETE:
        return (registration.ulParam & ulData) != 0 ? COMPARE_MATCH_NOTIFY : COMPARE_NO_MATCH;
    case QD_EVENT_UNKNOWN_DEVICE:
        if (Filter != 0 && registration.Client != Filter)
            return COMPARE_NO_MATCH;
        return UnknownKeyMatches(registration.ulParam, static_cast<uint32_t>(ulData)) ? COMPARE_MATCH_NOTIFY
                                                                                      : COMPARE_NO_MATCH;
    case QD_EVENT_HOT_STATUS:
        QD_TRACE(TRACE_DEVICE, "QD_EVENT_HOT_STATUS - case statement.\n");
        return ToFilterClient(registration, Filter, COMPARE_MATCH_SILENT);
    case QD_EVENT_USER_SESSION:
    case QD_EVENT_CURSOR_SETT_CHANGED:
        return COMPARE_MATCH_NOTIFY;
    case QD_EVENT_ENUMERATION_COMPLETE:
        return ToFilterClient(registration, Filter, COMPARE_NO_MATCH);
    case QD_EVENT_DEVICE_DUMP:
        // A dump names its client in the data: 0 is every client.
        return ToFilterClient(registration, static_cast<QD_POSITION>(ulData), COMPARE_NO_MATCH);
    default:
        QD_ASSERT(FALSE);
        return COMPARE_NO_MATCH;
    }
}

} // namespace

COMPARE_RESULT DeviceMgrCompareEvent(tDevice*, SWEvent* pSWEvent, uint64_t ulData, void* pFilter)
{
    if (!QD_ASSERT(pSWEvent != NULL))
        return COMPARE_NO_MATCH;
    const QD_POSITION Filter = DevMgrFilterOf(pFilter);
    QD_TRACE(TRACE_DEVICE, "DeviceMgrCompareEvent - %08X - %08X - %08X - %08X.\n", pSWEvent->ulParam,
             DevMgrLow32(ulData), DevMgrLow32(pSWEvent->Client), DevMgrLow32(Filter));
    const COMPARE_RESULT result = Judge(*pSWEvent, ulData, Filter);
    QD_TRACE(TRACE_DEVICE, "DeviceMgrCompareEvent - Exit - Ret %d.\n", static_cast<int>(result));
    return result;
}

QD_STATUS DeviceMgrIsEventValid(tDevice*, QD_REG_INFO* pRegInfo, void*)
{
    if (!QD_ASSERT(pRegInfo != NULL))
        return QD_INTERNAL_ERROR;
    const int lType = static_cast<int>(pRegInfo->EventType);
    if (lType >= kFirstEventType && lType <= kLastEventType)
        return QD_SUCCESS;
    QD_ASSERT(FALSE);
    QD_TRACE_ERROR("Unknown event type %d", lType);
    return QD_INTERNAL_ERROR;
}

BOOL DeviceMgrMatchModelFilter(QD_DUID DUID, uint32_t ulFilter)
{
    // The parent chain is walked up to the depth of the device list: a chain
    // that loops ends there.
    for (uint32_t ulDepth = 0; ulDepth < MAX_DEVICES && DUID != QD_INVALID_DUID_VALUE; ++ulDepth) {
        DeviceLockGuard device =
            DeviceLockGuard::Adopt(UMD_DEVICE_MGR, kLockMatchModelFilter,
                                   DeviceGetAndLock(UMD_DEVICE_MGR, kLockMatchModelFilter, DUID));
        if (!device)
            return FALSE;
        if (ModelMatches(ulFilter, device->Model))
            return TRUE;
        DUID = device->ParentDevice;
    }
    return FALSE;
}
