// Parent and master relations between device records: setting one, the test
// whether a device is related to another, and the child of a given type.
#define QD_TRACE_SOURCE ".\\Device"

#include <type_traits>
#include <utility>

#include "DebugNames.h"
#include "Device.h"
#include "DeviceInternal.h"
#include "SynchMgr.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&DeviceSetRelationship), PFN_DeviceSetRelationship>);
static_assert(std::is_same_v<decltype(&DeviceIsRelatedTo), PFN_DeviceIsRelatedTo>);

namespace {

constexpr uint32_t kLockRelative = LOCK_Unknown30;
constexpr uint32_t kLockRelatedParent = 16;

// Whether Target can be reached from Start by following parent and master
// links. The caller holds the device-list mutex, under which relations are
// set, so the links cannot change meanwhile.
bool Reaches(QD_DUID Start, QD_DUID Target)
{
    QD_DUID aPending[2 * MAX_DEVICES];
    QD_DUID aSeen[MAX_DEVICES];
    uint32_t ulPending = 0;
    uint32_t ulSeen = 0;
    aPending[ulPending++] = Start;
    while (ulPending != 0) {
        const QD_DUID DUID = aPending[--ulPending];
        if (DUID == Target)
            return true;
        bool bSeen = false;
        for (uint32_t i = 0; i < ulSeen && !bSeen; ++i)
            bSeen = aSeen[i] == DUID;
        const tDevice* pDevice = bSeen ? nullptr : DeviceAtPosition(DUID);
        if (pDevice == nullptr || ulSeen == MAX_DEVICES)
            continue;
        aSeen[ulSeen++] = DUID;
        for (QD_DUID Next : {pDevice->ParentDevice, pDevice->MasterDevice}) {
            if (Next != QD_INVALID_DUID_VALUE && ulPending < 2 * MAX_DEVICES)
                aPending[ulPending++] = Next;
        }
    }
    return false;
}

// Writes the relation; FALSE for an unknown code. The caller holds the
// device-list mutex and the relative.
BOOL WriteRelation(tDevice* pDevice, uint32_t DeviceUMD, QD_DUID Relative, uint32_t Relationship)
{
    switch (Relationship) {
    case RELATIONSHIP_PARENT:
        QD_ASSERT(pDevice->ParentDevice == QD_INVALID_DUID_VALUE || pDevice->ParentDevice == Relative);
        QD_ASSERT(pDevice->UMDrelationship == 0);
        pDevice->ParentDevice = Relative;
        DeviceMaskSet(&pDevice->UMDrelationship, UMD_BIT(DeviceUMD));
        return TRUE;
    case RELATIONSHIP_MASTER:
        QD_ASSERT(pDevice->MasterDevice == QD_INVALID_DUID_VALUE || pDevice->MasterDevice == Relative);
        pDevice->MasterDevice = Relative;
        return TRUE;
    default:
        QD_TRACE_ERROR("Invalid relationship.");
        return FALSE;
    }
}

} // namespace

BOOL DeviceSetRelationship(uint32_t DeviceUMD, tDevice* pDevice, QD_DUID RelativeDUID, uint32_t Relationship)
{
    if (pDevice == nullptr) {
        QD_TRACE_ERROR("Got Null device Pointer.");
        return FALSE;
    }
    if (RelativeDUID == QD_INVALID_DUID_VALUE) {
        QD_TRACE_ERROR("Got invalid device DUID as a parent.");
        return FALSE;
    }
    if (Relationship != RELATIONSHIP_PARENT && Relationship != RELATIONSHIP_MASTER) {
        QD_TRACE_ERROR("Invalid relationship.");
        return FALSE;
    }
    if (!IsUmdSlot(DeviceUMD)) {
        QD_TRACE_ERROR("UMD slot %d out of range.", static_cast<int>(DeviceUMD));
        return FALSE;
    }
    // Relations are set under the device-list mutex, so that the cycle test
    // and the write see the same links.
    CriticalRegionGuard region = EnterDeviceList();
    if (!region) {
        QD_TRACE_ERROR("Couldn't acquire hDeviceListMutex");
        return FALSE;
    }
    DeviceLockGuard relative = DeviceLockGuard::Adopt(
        UMD_DEVICE_MGR, kLockRelative, DeviceGetAndLock(UMD_DEVICE_MGR, kLockRelative, RelativeDUID));
    if (!relative) {
        QD_TRACE_WARNING("Relative is being removed (Acquirelock failed).");
        return FALSE;
    }
    if ((relative->UMDremovePending & UMD_BIT(DeviceUMD)) != 0) {
        QD_TRACE_WARNING("Relative is being removed. (Removal is pending).");
        return FALSE;
    }
    if (Reaches(RelativeDUID, pDevice->DUID)) {
        QD_TRACE_ERROR("Device 0x%08X cannot take 0x%08X as %s: the relation would close a cycle.",
                       DuidLow(pDevice->DUID), DuidLow(RelativeDUID),
                       Relationship == RELATIONSHIP_PARENT ? "parent" : "master");
        return FALSE;
    }
    return WriteRelation(pDevice, DeviceUMD, RelativeDUID, Relationship);
}

BOOL DeviceIsRelatedTo(tDevice* pDevice, QD_DUID DUID)
{
    if (!QD_ASSERT(pDevice != NULL))
        return FALSE;
    tDevice* pCurrent = pDevice;
    DeviceLockGuard held;
    // The chain cannot be longer than the list; a longer one is a loop.
    for (uint32_t ulDepth = 0; ulDepth < MAX_DEVICES; ++ulDepth) {
        if (DUID == pCurrent->DUID || DUID == pCurrent->MasterDevice)
            return TRUE;
        const QD_DUID ParentDUID = pCurrent->ParentDevice;
        if (ParentDUID == QD_INVALID_DUID_VALUE)
            return FALSE;
        DeviceLockGuard parent =
            DeviceLockGuard::Adopt(QD_DEVICE_LOCK, kLockRelatedParent,
                                   DeviceGetAndLock(QD_DEVICE_LOCK, kLockRelatedParent, ParentDUID));
        if (!parent)
            return FALSE;
        pCurrent = parent.Get();
        held = std::move(parent);
    }
    QD_ASSERT(FALSE);
    return FALSE;
}

uint32_t FindChildOfTypeCallback(tDevice* pDevice, uint32_t DeviceType, void* pContext)
{
    const auto ParentDUID = static_cast<QD_DUID>(reinterpret_cast<uintptr_t>(pContext));
    return pDevice->ParentDevice == ParentDUID && pDevice->DeviceType == DeviceType ? 0 : TRUE;
}

tDevice* GetAndLockChildOfType(tDevice* pDevice, uint32_t DeviceType)
{
    if (!QD_ASSERT(pDevice != NULL))
        return nullptr;
    if (pDevice->DeviceType == DeviceType) {
        QD_TRACE(TRACE_DEVICE, "Device the type of device we want.");
        return pDevice;
    }
    const QD_DUID ChildDUID =
        DeviceParseList(FindChildOfTypeCallback, DeviceType,
                        reinterpret_cast<void*>(static_cast<uintptr_t>(pDevice->DUID)), QD_DEVICE_LOCK);
    if (ChildDUID == QD_INVALID_DUID_VALUE)
        return nullptr;
    tDevice* pChild = DeviceGetAndLock(QD_DEVICE_LOCK, kChildOfTypeLockId, ChildDUID);
    if (pChild == nullptr) {
        QD_TRACE_ERROR("Unable to get the lock on device 0x%08X", DuidLow(ChildDUID));
        return nullptr;
    }
    QD_TRACE(TRACE_DEVICE, "Found Child 0x%08X(%.*s).", DuidLow(ChildDUID), kModelNameChars,
             pChild->sModelName);
    return pChild;
}
