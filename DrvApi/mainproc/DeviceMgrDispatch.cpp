// Sending one system event of the global device to the clients registered
// for it (main process).
#define QD_TRACE_SOURCE ".\\DeviceMgr"

#include "DeviceMgr.h"

#include "DeviceMgrInternal.h"
#include "Dispatch.h"
#include "DrvApi.h"
#include "Trace.h"

namespace {

// The event kinds that the global device raises, and what a trace calls them.
const char* KindName(uint32_t ulKind)
{
    switch (ulKind) {
    case QD_EVENT_DEVICE_ARRIVAL:
        return "Device Arrival";
    case QD_EVENT_DEVICE_REMOVAL:
        return "Device Removal";
    case QD_EVENT_UNKNOWN_DEVICE:
        return "Unknown Device";
    case QD_EVENT_USER_SESSION:
        return "User Session";
    case QD_EVENT_ENUMERATION_COMPLETE:
        return "Enumeration Complete";
    case QD_EVENT_DEVICE_DUMP:
        return "Device Dump";
    case QD_EVENT_CURSOR_SETT_CHANGED:
        return "Cursor Settings Changed";
    default:
        return nullptr;
    }
}

} // namespace

BOOL DeviceMgrDispatchEvent(uint32_t ulKind, uint32_t ulData, void* pExtra, uint32_t ulExtraSize)
{
    QD_TRACE(TRACE_DEVICE, "DeviceMgrDispatchEvent - enter - kind %u, data 0x%08X.\n", ulKind, ulData);
    DeviceLockGuard global = DevMgrHoldGlobalDevice(kLockDispatchEvent);
    tDevice* pDeviceMgr = global.Get();
    if (!QD_ASSERT(NULL != pDeviceMgr)) {
        QD_TRACE(TRACE_DEVICE, "DeviceMgrDispatchEvent - Device Manager (DUID:0x%08X) not Found.\n",
                 g_pMainShare ? DevMgrLow32(g_pMainShare->GlobalDUID) : 0u);
        return FALSE;
    }
    const char* pszKind = KindName(ulKind);
    QD_HANDLE* pField = pszKind ? DevMgrHandleField(pDeviceMgr, ulKind) : nullptr;
    if (pField == nullptr) {
        QD_ASSERT(FALSE);
        return FALSE;
    }
    QD_TRACE(TRACE_DEVICE, "DeviceMgrDispatchEvent - %s.\n", pszKind);
    const QD_HANDLE hEvent = DevMgrLoadHandle(pField);
    if (hEvent == QD_INVALID_HANDLE_VALUE) {
        QD_TRACE(TRACE_DEVICE, "No client registered for this Event");
        return FALSE;
    }
    HardwareEventHold event(hEvent);
    if (!event)
        return FALSE;
    return DeviceDispatchEvent(pDeviceMgr, event.Get(), ulData, pExtra, ulExtraSize);
}
