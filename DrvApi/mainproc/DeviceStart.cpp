// Start of a device: each plug-in that holds the record reports that it has
// started it; once the started plug-ins meet a minterm, the device starts as
// a whole and, unless hidden, becomes visible to clients (main process).
#define QD_TRACE_SOURCE ".\\Device"

#include <type_traits>

#include "DebugNames.h"
#include "Device.h"
#include "DeviceAnalytics.h"
#include "DeviceInternal.h"
#include "DeviceMgr.h"
#include "PowerMgr.h"
#include "SynchMgr.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&DeviceStart), PFN_DeviceStart>);

namespace {

constexpr uint32_t kLockDeviceStart = 11;
// \HIDE bit that keeps a device away from clients.
constexpr uint32_t kHideFromClients = 0x1;

// Whether the device's parent lets it be seen: TRUE without a parent or when
// the parent cannot be found. Read before the device's own mutex is taken,
// so that the device-list mutex is never requested while it is held.
bool ParentIsVisible(const tDevice* pDevice)
{
    const QD_DUID ParentDUID = pDevice->ParentDevice;
    if (ParentDUID == QD_INVALID_DUID_VALUE)
        return true;
    DeviceLockGuard parent = DeviceLockGuard::Adopt(
        QD_DEVICE_LOCK, kLockDeviceStart, DeviceGetAndLock(QD_DEVICE_LOCK, kLockDeviceStart, ParentDUID));
    if (!parent) {
        QD_TRACE_WARNING("Unable to get parent (DUID:%08X).", DuidLow(ParentDUID));
        return true;
    }
    return parent->bVisible != 0;
}

// The plug-in's own start: its codes join the provider lists once. The
// caller holds hDeviceUMDStateMutex.
void StartForUmd(tDevice* pDevice, uint32_t dwFlags, uint32_t DeviceUMD, const QD_FUNCTION* pFunctions,
                 const QD_EVENT_TYPE* pEvents)
{
    const uint32_t ulBit = UMD_BIT(DeviceUMD);
    if ((pDevice->UMDcreated & ulBit) == 0 || (pDevice->UMDstarted & ulBit) != 0)
        return;
    if (CriticalRegionGuard lists(pDevice->hFunctionAndEventListMutex); lists) {
        DeviceAddFunctionList(pDevice, pFunctions, DeviceUMD);
        DeviceAddEventList(pDevice, pEvents, DeviceUMD);
    } else {
        QD_TRACE_ERROR("Failed to acquire mutex hFunctionAndEventListMutex");
    }
    DeviceMaskSet(&pDevice->UMDstarted, ulBit);
    DeviceMaskSet(&pDevice->UMDflavor, dwFlags & DEVSTART_FLAVOR_MASK);
}

// The first complete start, or the first after a removal stopped the device.
void StartWholeDevice(tDevice* pDevice)
{
    if (InterlockedCompareExchange(&pDevice->bStarted, 1, 0) != 0)
        return;
    QD_TRACE(TRACE_DEVICE, "DeviceStart - Device 0x%08X '%.*s' is started.\n", DuidLow(pDevice->DUID),
             kModelNameChars, pDevice->sModelName);
    DeviceRegisterBatteryStatus(pDevice);
    DeviceSendAnalyticsEvent(pDevice, "arrival");
    if (const DeviceTypeApi* pRow = DeviceTypeRow(pDevice); pRow != nullptr && pRow->Start != nullptr)
        pRow->Start(pDevice);
}

// Shows the device unless it is hidden; TRUE only for the call that made it
// visible, which is the one to announce its arrival.
bool ShowDevice(tDevice* pDevice, uint32_t dwFlags, bool bParentVisible)
{
    if (OwnCapabilityHas(pDevice, CAP_HIDE, kHideFromClients) || (dwFlags & DEVSTART_HIDDEN) != 0
        || !bParentVisible)
        return false;
    QD_TRACE(TRACE_DEVICE, "DeviceStart - Making Device 0x%08X '%.*s' visible.\n", DuidLow(pDevice->DUID),
             kModelNameChars, pDevice->sModelName);
    if (InterlockedCompareExchange(&pDevice->bVisible, 1, 0) != 0) {
        QD_TRACE(TRACE_DEVICE, "DeviceStart - Show state already set to visible.\n");
        return false;
    }
    return true;
}

} // namespace

uint32_t DeviceStartChildCallback(tDevice* pDevice, uint32_t DeviceUMD, void* pContext)
{
    const auto ParentDUID = static_cast<QD_DUID>(reinterpret_cast<uintptr_t>(pContext));
    if (pDevice->ParentDevice == ParentDUID)
        DeviceStart(pDevice, 0, DeviceUMD, nullptr, nullptr);
    return TRUE;
}

BOOL DeviceStart(tDevice* pDevice, uint32_t dwFlags, uint32_t DeviceUMD, const QD_FUNCTION* pFunctions,
                 const QD_EVENT_TYPE* pEvents)
{
    if (!QD_ASSERT(pDevice != NULL) || !QD_ASSERT(IsUmdSlot(DeviceUMD)))
        return TRUE;
    QD_TRACE(TRACE_DEVICE, "DeviceStart - Entry - DUID:0x%08X UMD:%s Flags:0x%X.\n", DuidLow(pDevice->DUID),
             UmdToName(DeviceUMD), dwFlags);
    const bool bParentVisible = ParentIsVisible(pDevice);
    {
        CriticalRegionGuard state(pDevice->hDeviceUMDStateMutex);
        if (!state) {
            QD_ASSERT(FALSE);
        } else {
            StartForUmd(pDevice, dwFlags, DeviceUMD, pFunctions, pEvents);
            if (!IsDeviceMintermComplete(pDevice)) {
                QD_TRACE(TRACE_DEVICE, "DeviceStart - Exit (minterm not complete)\n");
                return TRUE;
            }
            StartWholeDevice(pDevice);
            // The arrival takes its place among the other changes here, and
            // goes out once the record's state mutex is released.
            if (ShowDevice(pDevice, dwFlags, bParentVisible))
                DeviceMgrQueueDeviceEvent(pDevice->DUID, TRUE);
        }
    }
    DeviceMgrSendDeviceEvents();
    DeviceParseList(DeviceStartChildCallback, DeviceUMD,
                    reinterpret_cast<void*>(static_cast<uintptr_t>(pDevice->DUID)), QD_ALL_UMDS);
    return TRUE;
}
