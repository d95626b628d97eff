// Unregistration of one event by its handle, on whatever device it was made
// (main process).
#define QD_TRACE_SOURCE ".\\Event"

#include <type_traits>

#include "Device.h"
#include "EventInternal.h"
#include "SynchMgr.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&DeviceUnregisterEvent), PFN_DeviceUnregisterEvent>);

namespace {

// The hardware event of a registration, held by its Lock, and its device.
struct Target
{
    RemoveLockGuard hold;
    tHWEventNode* pHardware = nullptr;
    QD_DUID DevicePos = QD_INVALID_DUID_VALUE;
};

// Finds the registration's hardware event and holds it, so that it stays
// while the device is looked up outside the registry's mutex (the
// device-list mutex is never requested under it).
QD_STATUS FindTarget(QD_HANDLE hEvent, Target* pTarget)
{
    CriticalRegionGuard registry = EnterRegistry();
    if (!registry) {
        QD_TRACE_ERROR("Failed to get mutex");
        return QD_MUTEX_ERROR;
    }
    const tSWEventNode* pSoftware = GetSoftwareEventFromHandle(hEvent);
    if (pSoftware == nullptr) {
        QD_TRACE_WARNING("Handle 0x%X invalid", Low32(hEvent));
        return QD_INVALID_HANDLE;
    }
    HWEvent* pHardware = GetAndLockHardwareEventFromHandle(pSoftware->Event.hHWEvent);
    if (pHardware == nullptr) {
        QD_TRACE_WARNING("Hardware event is being removed.");
        return QD_INVALID_PARAMETER;
    }
    pTarget->hold = RemoveLockGuard::Adopt(&pHardware->Lock);
    pTarget->pHardware = HardwareNode(pHardware);
    pTarget->DevicePos = pHardware->DevicePos;
    return QD_SUCCESS;
}

// Takes the registration out, if it is still there, and tells the providers.
QD_STATUS Withdraw(tDevice* pDevice, tHWEventNode* pHardware, QD_HANDLE hEvent)
{
    CriticalRegionGuard registry = EnterRegistry();
    if (!registry) {
        QD_TRACE_ERROR("Failed to get mutex");
        return QD_MUTEX_ERROR;
    }
    CriticalRegionGuard list(pHardware->Event.hEventListMutex);
    if (!list) {
        QD_TRACE_ERROR("Unable to get the hardware event handle (0x%X).",
                       static_cast<unsigned>(GetLastError()));
        return QD_MUTEX_ERROR;
    }
    // Another unregistration of the same handle may have come first.
    tSWEventNode* pSoftware = GetSoftwareEventFromHandle(hEvent);
    if (pSoftware == nullptr)
        return QD_INVALID_HANDLE;
    if (!TakeOutSoftwareEvent(pHardware, pSoftware)) {
        QD_TRACE_ERROR("Event handle mismatch.");
        return QD_INVALID_HANDLE;
    }
    registry.Reset();
    // The plug-ins that still hold the device get the remaining list.
    RefreshProviders(pDevice, &pHardware->Event, pDevice->UMDcreated, ListChange::Unregistered);
    return QD_SUCCESS;
}

QD_STATUS Unregister(QD_HANDLE hEvent)
{
    Target target;
    if (QD_STATUS status = FindTarget(hEvent, &target); status != QD_SUCCESS)
        return status;
    DeviceLockGuard device =
        DeviceLockGuard::Adopt(QD_ALL_UMDS, LOCK_DeviceUnregisterEvent,
                               DeviceGetAndLock(QD_ALL_UMDS, LOCK_DeviceUnregisterEvent, target.DevicePos));
    if (!device) {
        QD_TRACE_WARNING("Got an orphan HWEvent. Device 0x%X is gone.", Low32(target.DevicePos));
        return QD_INVALID_PARAMETER;
    }
    return Withdraw(device.Get(), target.pHardware, hEvent);
}

} // namespace

QD_STATUS DeviceUnregisterEvent(tDevice*, QD_HANDLE* phEvent, uint32_t* pulSize, ULONG_PTR)
{
    if (phEvent == nullptr || pulSize == nullptr || !QD_ASSERT(g_pMain != NULL))
        return QD_INVALID_PARAMETER;
    *pulSize = 0;
    const QD_HANDLE hEvent = *phEvent;
    QD_TRACE(TRACE_DEVICE, "Enter (hEvent:0x%08X).", Low32(hEvent));
    const QD_STATUS status = Unregister(hEvent);
    QD_TRACE(TRACE_DEVICE, "Exit - 0x%08X.", static_cast<unsigned>(status));
    return status;
}
