// The device manager as a plug-in: the creation of the global device, the
// control codes it answers, and the count of plug-ins that have not yet
// finished their first enumeration (main process).
#define QD_TRACE_SOURCE ".\\DeviceMgr"

#include "DeviceMgr.h"

#include <cstring>
#include <type_traits>

#include "CapsParse.h"
#include "DeviceMgrInternal.h"
#include "Device.h"
#include "DrvApi.h"
#include "MainProc.h"
#include "SynchMgr.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&DeviceMgrMainInit), PFN_UmdMainInit>);
static_assert(std::is_same_v<decltype(&DeviceMgrMainExit), PFN_UmdMainExit>);
static_assert(std::is_same_v<decltype(&DeviceMgrControl), PFN_UmdControl>);
static_assert(std::is_same_v<decltype(&DevMgrSignalRefreshComplete), PFN_DevMgrSignalRefreshComplete>);

namespace {

// The functions and events that the device manager serves on its device.
constexpr QD_FUNCTION kDeviceMgrFunctions[] = {
    QD_SET_MOUSE_DRIVER_TYPE,
    QD_REGISTER_EVENT,
    QD_UNREGISTER_EVENT,
    QD_GET_DRIVER_VERSION,
    QD_SEND_INPUT,
    QD_GET_LAST_USED_DEVICE,
    QD_FAKE_DEVICE_ARRIVAL,
    kDeviceMgrFeatureInfoPath,
    QD_SET_MOUSE_WHEEL_RESOLUTION_WITH_PRIORITY,
    QD_LAST_FUNCTION,
};
constexpr QD_EVENT_TYPE kDeviceMgrEvents[] = {
    QD_EVENT_DEVICE_ARRIVAL,      QD_EVENT_DEVICE_REMOVAL, QD_EVENT_DEVICE_DUMP,
    QD_EVENT_UNKNOWN_DEVICE,      QD_EVENT_USER_SESSION,   QD_EVENT_ENUMERATION_COMPLETE,
    QD_EVENT_CURSOR_SETT_CHANGED, QD_EVENT_LAST_EVENT,
};

// The global device is never shown to clients nor listed for them.
constexpr uint32_t kHideGlobalDevice = 1;

void InitGlobalDevice(tDevice* pDevice)
{
    std::memcpy(pDevice->sModelName, kDeviceMgrModelName, sizeof(kDeviceMgrModelName));
    pDevice->Model = kDeviceMgrModel;
    pDevice->bCapsLoaded = TRUE;
    pDevice->CapsList[CAP_HIDE] = kHideGlobalDevice;
    tDeviceMgrPart& part = pDevice->devMgr;
    part.DeviceEventArrival = QD_INVALID_HANDLE_VALUE;
    part.DeviceEventRemoval = QD_INVALID_HANDLE_VALUE;
    part.UnknownDeviceEvent = QD_INVALID_HANDLE_VALUE;
    part.DeviceEventDump = QD_INVALID_HANDLE_VALUE;
    part.UserSessionEvent = QD_INVALID_HANDLE_VALUE;
    part.EnumerationCompleteEvent = QD_INVALID_HANDLE_VALUE;
    part.CursorSettingsChangeEvent = QD_INVALID_HANDLE_VALUE;
    part.ExclusiveClient = QD_INVALID_POS;
    part.ExclusiveFilter = 0;
}

} // namespace

BOOL DeviceMgrMainInit(DevMgrApi*, ULONG_PTR, ULONG_PTR)
{
    QD_TRACE(TRACE_DEVICE, "DeviceMgrMainInit - Entry.\n");
    if (!QD_ASSERT(g_pMainShare != NULL))
        return TRUE;
    if (g_pMainShare->DeviceMgrPos != QD_INVALID_POS) {
        QD_ASSERT(FALSE);
        return TRUE;
    }
    tDevice* pDevice =
        DeviceCreate(LOCK_CreateDeviceMgr, QD_DEVICETYPE_GLOBAL, UMD_DEVICE_MGR, 0, 0, QD_BUS_UNKNOWN, 0);
    if (pDevice == nullptr) {
        QD_ASSERT(FALSE);
        return TRUE;
    }
    InitGlobalDevice(pDevice);
    g_pMainShare->GlobalDUID = pDevice->DUID;
    g_pMainShare->DeviceMgrPos = pDevice->ThisPos;
    DeviceStart(pDevice, 0, UMD_DEVICE_MGR, kDeviceMgrFunctions, kDeviceMgrEvents);
    ReleaseRemoveLock(UMD_DEVICE_MGR, LOCK_CreateDeviceMgr, pDevice);
    QD_TRACE(TRACE_DEVICE, "DeviceMgrMainInit - Exit - global device 0x%08X.\n",
             static_cast<unsigned>(g_pMainShare->GlobalDUID));
    return TRUE;
}

BOOL DeviceMgrMainExit(ULONG_PTR, ULONG_PTR)
{
    QD_TRACE(TRACE_DEVICE, "DeviceMgrMainExit - Entry.\n");
    DevMgrStopAutoRepeat();
    DevMgrFreeHiResSettings();
    return TRUE;
}

BOOL DeviceMgrControl(UMD_CONTROL Code, void*, ULONG_PTR, ULONG_PTR)
{
    switch (Code) {
    case UMD_CONTROL_CONSOLE_DISCONNECT:
    case UMD_CONTROL_CONSOLE_CONNECT:
        return TRUE;
    case UMD_CONTROL_REFRESH:
        DeviceMgrRefreshComplete();
        return TRUE;
    default:
        return FALSE;
    }
}

void DeviceMgrRefreshComplete()
{
    DevMgrSignalRefreshComplete();
}

void DevMgrSignalRefreshComplete()
{
    if (!QD_ASSERT(g_pMain != NULL))
        return;
    QD_TRACE_INFO("DevMgrSignalRefreshComplete. Pending : %d",
                  static_cast<int>(InterlockedCompareExchange(&g_pMain->lPendingRefreshCount, 0, 0)));
    // Only the completion that brings the count to 0 ends the first
    // enumeration; later ones drive it below 0 and send nothing.
    if (InterlockedDecrement(&g_pMain->lPendingRefreshCount) != 0)
        return;
    QD_TRACE(TRACE_DEVICE, "DevMgrSignalRefreshComplete - every plug-in finished its first enumeration.\n");
    {
        DeviceLockGuard global = DevMgrHoldGlobalDevice(kLockDispatchEvent);
        tDevice* pDeviceMgr = global.Get();
        if (!QD_ASSERT(NULL != pDeviceMgr))
            return;
        const QD_HANDLE hDump = DevMgrLoadHandle(&pDeviceMgr->devMgr.DeviceEventDump);
        if (hDump != QD_INVALID_HANDLE_VALUE) {
            if (HardwareEventHold dump(hDump); dump)
                DeviceMgrDump(pDeviceMgr, dump.Get(), 0);
        }
    }
    DeviceMgrDispatchEvent(QD_EVENT_ENUMERATION_COMPLETE, 0, nullptr, 0);
}
