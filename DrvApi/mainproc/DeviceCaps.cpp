// A device's capability by index, combined over its parent chain. Runs in
// every process on the records of the shared device list.
#define QD_TRACE_SOURCE ".\\DeviceCaps"

#include "DeviceCaps.h"

#include <atomic>
#include <type_traits>

#include "Guards.h"
#include "Trace.h"

static_assert(static_cast<uint32_t>(CapRec::And) == CAP_REC_AND);
static_assert(static_cast<uint32_t>(CapRec::Parent) == CAP_REC_PARENT);
static_assert(kCapRecCount == CAP_REC_PARENT + 1);
// The services are handed to the plug-ins as these slots of the service table.
static_assert(std::is_same_v<decltype(&DeviceGetCapability), PFN_DeviceGetCapability>);
static_assert(std::is_same_v<decltype(&DeviceBuildMintermString), PFN_DeviceBuildMintermString>);
static_assert(std::is_same_v<decltype(&DeviceBuildCapabilityString), PFN_DeviceBuildCapabilityString>);

namespace {

std::atomic<PFN_DeviceGetAndLock> g_pfnDeviceLookup{nullptr};

// A parent chain longer than the device list can hold is a loop: the walk
// stops there instead of recursing without end.
constexpr uint32_t kMaxParentDepth = MAX_DEVICES - 1;

// The model name lies in shared memory: trace it within its field.
constexpr int kNameChars = static_cast<int>(sizeof(tDevice::sModelName)) - 1;

uint32_t GetCapabilityAtDepth(tDevice* pDevice, uint32_t ulIndex, uint32_t ulMode, uint32_t ulDepth);

// The own value v combined with what the parent chain gives.
uint32_t CombineWithParent(const tDevice* pDevice, uint32_t ulIndex, uint32_t ulMode, uint32_t ulOwn,
                           uint32_t ulDepth)
{
    if (!QD_ASSERT(ulMode < kCapRecCount))
        return ulOwn;
    if (!QD_ASSERT(ulDepth < kMaxParentDepth))
        return ulOwn;
    PFN_DeviceGetAndLock pfnLookup = g_pfnDeviceLookup.load();
    if (pfnLookup == nullptr)
        return ulOwn;
    DeviceLockGuard parent =
        DeviceLockGuard::Adopt(kCapsParentOwner, kCapsParentLockId,
                               pfnLookup(kCapsParentOwner, kCapsParentLockId, pDevice->ParentDevice));
    if (!parent)
        return ulOwn;
    const uint32_t ulParent = GetCapabilityAtDepth(parent.Get(), ulIndex, ulMode, ulDepth + 1);
    QD_TRACE(TRACE_DEVICE, "DeviceGetCapability - %08X - %08X - Recursive Capability.\n", ulOwn, ulParent);
    uint32_t ulCombined = ulOwn;
    CapsCombine(ulMode, ulOwn, ulParent, &ulCombined);
    return ulCombined;
}

uint32_t GetCapabilityAtDepth(tDevice* pDevice, uint32_t ulIndex, uint32_t ulMode, uint32_t ulDepth)
{
    if (!QD_ASSERT(pDevice)) {
        QD_TRACE(TRACE_DEVICE, "DeviceGetCapability - Got NULL pointer.\n");
        return CAP_VALUE_UNKNOWN;
    }
    if (!QD_ASSERT(pDevice->bCapsLoaded)) {
        QD_TRACE(TRACE_DEVICE, "DeviceGetCapability - NOT LOADED %08X '%.*s'.\n",
                 static_cast<unsigned>(pDevice->DUID), kNameChars, pDevice->sModelName);
        return CAP_VALUE_UNKNOWN;
    }
    if (!QD_ASSERT(ulIndex < DEVICE_CAPS_COUNT))
        return CAP_VALUE_UNKNOWN;
    uint32_t ulValue = pDevice->CapsList[ulIndex];
    if (ulMode != CAP_REC_NONE && pDevice->ParentDevice != QD_INVALID_DUID_VALUE)
        ulValue = CombineWithParent(pDevice, ulIndex, ulMode, ulValue, ulDepth);
    QD_TRACE(TRACE_DEVICE,
             "DeviceGetCapability - DUID:0x%08X '%.*s' - Capability:%d (Rec:%d) = 0x%08X(%d).\n",
             static_cast<unsigned>(pDevice->DUID), kNameChars, pDevice->sModelName, static_cast<int>(ulIndex),
             static_cast<int>(ulMode), ulValue, static_cast<int>(ulValue));
    return ulValue;
}

} // namespace

void DeviceCapsSetDeviceLookup(PFN_DeviceGetAndLock pfnLookup)
{
    g_pfnDeviceLookup.store(pfnLookup);
}

uint32_t DeviceGetCapability(tDevice* pDevice, uint32_t ulIndex, uint32_t ulRecursionMode)
{
    return GetCapabilityAtDepth(pDevice, ulIndex, ulRecursionMode, 0);
}
