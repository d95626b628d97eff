// The look-up of a device record by its DUID, in every process: the DUID is
// checked against the live positions of the shared device list under the
// device-list mutex, and the record is handed out under a remove lock or,
// for a plain read, only while no removal is pending.
#define QD_TRACE_SOURCE ".\\Device"

#include <type_traits>

#include "Device.h"
#include "DeviceInternal.h"
#include "SynchMgr.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&DeviceGetAndLock), PFN_DeviceGetAndLock>);

tDevice* DeviceGetAndLock(uint32_t DeviceUMD, uint32_t ulLockId, QD_DUID DUID)
{
    CriticalRegionGuard region = EnterDeviceList();
    if (!region) {
        QD_TRACE_ERROR("Couldn't acquire hDeviceListMutex");
        return nullptr;
    }
    tDevice* pDevice = DeviceAtPosition(DUID);
    if (pDevice == nullptr) {
        QD_TRACE_INFO("DUID is not a valid position.");
        return nullptr;
    }
    if (ulLockId != LOCK_DoNotAcquireLock)
        return AcquireRemoveLock(DeviceUMD, ulLockId, pDevice) ? pDevice : nullptr;
    if (DeviceUMD > QD_ALL_UMDS || IsRemovalPending(DeviceUMD, pDevice)) {
        QD_TRACE_INFO("Device being removed.");
        return nullptr;
    }
    return pDevice;
}
