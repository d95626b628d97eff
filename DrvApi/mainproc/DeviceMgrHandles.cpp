// The global device and the hardware events of its system events, as the
// device manager's files reach them (main process).
#define QD_TRACE_SOURCE ".\\DeviceMgr"

#include "Device.h"
#include "DeviceMgrInternal.h"
#include "DrvApi.h"
#include "Event.h"
#include "SynchMgr.h"
#include "Trace.h"

QD_HANDLE* DevMgrHandleField(tDevice* pGlobalDevice, QD_EVENT_TYPE EventType)
{
    tDeviceMgrPart& part = pGlobalDevice->devMgr;
    switch (EventType) {
    case QD_EVENT_DEVICE_ARRIVAL:
        return &part.DeviceEventArrival;
    case QD_EVENT_DEVICE_REMOVAL:
        return &part.DeviceEventRemoval;
    case QD_EVENT_UNKNOWN_DEVICE:
        return &part.UnknownDeviceEvent;
    case QD_EVENT_USER_SESSION:
        return &part.UserSessionEvent;
    case QD_EVENT_ENUMERATION_COMPLETE:
        return &part.EnumerationCompleteEvent;
    case QD_EVENT_DEVICE_DUMP:
        return &part.DeviceEventDump;
    case QD_EVENT_CURSOR_SETT_CHANGED:
        return &part.CursorSettingsChangeEvent;
    default:
        return nullptr;
    }
}

QD_HANDLE DevMgrLoadHandle(const QD_HANDLE* pField)
{
    return __atomic_load_n(pField, __ATOMIC_ACQUIRE);
}

DeviceLockGuard DevMgrHoldGlobalDevice(uint32_t ulLockId)
{
    if (g_pMainShare == nullptr)
        return DeviceLockGuard();
    const QD_DUID GlobalDUID = __atomic_load_n(&g_pMainShare->GlobalDUID, __ATOMIC_ACQUIRE);
    return DeviceLockGuard::Adopt(UMD_DEVICE_MGR, ulLockId,
                                  DeviceGetAndLock(UMD_DEVICE_MGR, ulLockId, GlobalDUID));
}

HardwareEventHold::HardwareEventHold(QD_HANDLE hEvent) : m_pEvent(GetAndLockHardwareEventFromHandle(hEvent))
{
}

HardwareEventHold::~HardwareEventHold()
{
    if (m_pEvent != nullptr)
        ReleaseRemoveLock(&m_pEvent->Lock);
}
