// Device-change notifications delivered to a window.
#define QD_TRACE_SOURCE ".\\WndMgr"

#include "WndDevices.h"

#include "DebugNames.h"
#include "Trace.h"

namespace {

// The filters' sizes as the system expects them on x86-64.
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) == 32);
static_assert(sizeof(DEV_BROADCAST_HANDLE) == 56);

HDEVNOTIFY Register(HWND hWnd, void* pFilter)
{
    HDEVNOTIFY hNotifyDevNode = RegisterDeviceNotificationA(hWnd, pFilter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!QD_ASSERT(NULL != hNotifyDevNode))
        QD_TRACE(TRACE_MAIN, "RegisterDeviceNotification failed, LastError:%u.\n",
                 static_cast<unsigned>(GetLastError()));
    return hNotifyDevNode;
}

} // namespace

HDEVNOTIFY WndRegisterClassChangeNotifications(HWND hWnd, const GUID* pClassGuid)
{
    if (!QD_ASSERT(NULL != pClassGuid))
        return NULL;
    QD_TRACE(TRACE_MAIN, "WndRegisterClassChangeNotifications - %s.\n", ClassGuidToName(pClassGuid));
    DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = *pClassGuid;
    return Register(hWnd, &filter);
}

HDEVNOTIFY WndRegisterHandleChangeNotifications(HWND hWnd, HANDLE hDevice)
{
    DEV_BROADCAST_HANDLE filter = {};
    filter.dbch_size = sizeof(filter);
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = hDevice;
    return Register(hWnd, &filter);
}

void WndUnregisterDeviceChangeNotifications(HDEVNOTIFY hNotify)
{
    if (hNotify == NULL)
        return;
    if (!UnregisterDeviceNotification(hNotify))
        QD_TRACE(TRACE_MAIN, "UnregisterDeviceNotification failed, LastError:%u.\n",
                 static_cast<unsigned>(GetLastError()));
}
