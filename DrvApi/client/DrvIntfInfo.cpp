// Device records for clients: QD_GetDeviceInfo, QD_GetDeviceInfo2 and
// QD_GetDeviceDetails.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include <algorithm>
#include <cstring>

#include "CapsParse.h"
#include "DebugNames.h"
#include "Device.h"
#include "DeviceCaps.h"
#include "DrvApi.h"
#include "DrvIntf.h"
#include "DrvIntfExport.h"
#include "Guards.h"
#include "ListMgr.h"
#include "Trace.h"

namespace {

// A record export holds the device under the main process's own remove lock
// while it copies.
constexpr uint32_t kRecordLockOwner = QD_DEVICE_LOCK;
constexpr uint32_t kRecordLockId = LOCK_Unknown24;

// Category of the line that describes a QD_DEVICE_INFO2 answer.
constexpr DWORD kTraceRecordDetails = TRACE_MAIN;

// What each record's size word must cover for its parts to be filled, and
// the part of the size word that the name may not use (everything up to and
// after it).
struct RecordLayout
{
    const char* pszExport;
    uint32_t cbMain;     // DUID to szName
    uint32_t cbCaps;     // ulHXPVersion and ulTargetSW; 0 when the record has none
    uint32_t cbPid;      // szPID
    uint32_t cbNameCost; // the name takes at most cbSize - cbNameCost characters
};

constexpr RecordLayout kInfoLayout = {"QD_GetDeviceInfo", 104, 0, 120, 56};
constexpr RecordLayout kInfo2Layout = {"QD_GetDeviceInfo2", 112, 124, 128, 64};

// The record must hold its DUID when it names the device by it.
constexpr uint32_t kDuidFieldEnd = offsetof(QD_DEVICE_INFO, DUID) + sizeof(QD_DUID);

void CopyText(char* pszTarget, size_t cchTarget, const char* pszSource, size_t cchSource, size_t cchMost)
{
    const size_t cch = std::min({strnlen(pszSource, cchSource), cchTarget - 1, cchMost});
    std::memcpy(pszTarget, pszSource, cch);
    pszTarget[cch] = '\0';
}

// The device a record names, under the record lock: by position, or by the
// record's DUID when the position is QD_INVALID_POS.
QD_STATUS LockNamedDevice(const RecordLayout& layout, QD_POSITION Position, const QD_DEVICE_INFO* pInfo,
                          uint32_t cbSize, DeviceLockGuard* pDevice)
{
    const bool bByPosition = Position != QD_INVALID_POS;
    if (!bByPosition && cbSize < kDuidFieldEnd)
        return QD_INVALID_SIZE;
    const QD_DUID DUID = bByPosition ? Position : pInfo->DUID;
    QD_TRACE(TRACE_API, "%s - Position:0x%08X - DUID:0x%08x.\n", layout.pszExport,
             static_cast<unsigned>(Position), static_cast<unsigned>(DUID));
    *pDevice = DeviceLockGuard::Adopt(kRecordLockOwner, kRecordLockId,
                                      DeviceGetAndLock(kRecordLockOwner, kRecordLockId, DUID));
    if (*pDevice)
        return InterlockedCompareExchange(&pDevice->Get()->bVisible, 0, 0) ? QD_SUCCESS : QD_INVALID_DUID;
    if (!bByPosition)
        return QD_INVALID_DUID;
    // A position of the list whose device refuses the lock is being removed;
    // any other position names no device.
    CriticalRegionGuard list(g_pGbl->hDeviceListMutex);
    if (!ListAssertPosition(g_pMainShare, &g_pMainShare->deviceList, Position))
        return QD_INVALID_DUID;
    QD_TRACE_WARNING("%s - Device is being Removed.\n", layout.pszExport);
    return QD_DEVICE_REMOVAL;
}

// DUID to szName, the part the two records share.
template <class Record>
void FillMain(const tDevice* pDevice, const RecordLayout& layout, Record* pInfo, uint32_t cbSize)
{
    // The assertion line quotes the condition as spelled here.
    // clang-format off
    QD_ASSERT(QD_MODEL_TYPE( pDevice->Model ) == pDevice->DeviceType);
    // clang-format on
    pInfo->DeviceType = pDevice->DeviceType;
    pInfo->DUID = pDevice->DUID;
    pInfo->Model = pDevice->Model;
    pInfo->BusType = pDevice->BusType;
    pInfo->ParentDevice = pDevice->ParentDevice;
    CopyText(pInfo->szName, sizeof(pInfo->szName), pDevice->sPersitentName, sizeof(pDevice->sPersitentName),
             cbSize - layout.cbNameCost);
}

template <class Record>
void FillPid(const tDevice* pDevice, Record* pInfo)
{
    CopyText(pInfo->szPID, sizeof(pInfo->szPID), pDevice->sPidString, sizeof(pDevice->sPidString),
             sizeof(pInfo->szPID));
}

// Only the parts that cbSize, the size word as it was probed, covers are
// written.
void FillRecord(tDevice* pDevice, QD_DEVICE_INFO* pInfo, uint32_t cbSize)
{
    if (cbSize >= kInfoLayout.cbMain)
        FillMain(pDevice, kInfoLayout, pInfo, cbSize);
    if (cbSize >= kInfoLayout.cbPid)
        FillPid(pDevice, pInfo);
}

void FillRecord(tDevice* pDevice, QD_DEVICE_INFO2* pInfo, uint32_t cbSize)
{
    if (cbSize >= kInfo2Layout.cbMain)
        FillMain(pDevice, kInfo2Layout, pInfo, cbSize);
    uint32_t ulHXPVersion = 0;
    uint32_t ulTargetSW = 0;
    if (cbSize >= kInfo2Layout.cbCaps) {
        ulHXPVersion = DeviceGetCapability(pDevice, CAP_HXPVER, static_cast<uint32_t>(CapRec::None));
        ulTargetSW = DeviceGetCapability(pDevice, CAP_TARGETSW, static_cast<uint32_t>(CapRec::None));
        pInfo->ulHXPVersion = ulHXPVersion;
        pInfo->ulTargetSW = ulTargetSW;
    }
    if (cbSize >= kInfo2Layout.cbPid)
        FillPid(pDevice, pInfo);
    QD_TRACE(kTraceRecordDetails,
             "QD_GetDeviceInfo2 - DUID:0x%08X Model:0x%08X Type:%u '%s' Fct:%u HXP:0x%X SW:0x%X.\n",
             static_cast<unsigned>(pDevice->DUID), pDevice->Model, pDevice->DeviceType,
             DeviceLogName(pDevice), pDevice->ulFctCount, ulHXPVersion, ulTargetSW);
}

// The size word is read only once it is known to be readable, and the whole
// record as the size word declares it must be writable before anything is
// looked up.
template <class Record>
QD_STATUS GetDeviceRecord(const RecordLayout& layout, QD_POSITION Position, Record* pInfo)
{
    if (QD_STATUS status = DrvIntfCheckLink(); status != QD_SUCCESS)
        return status;
    uint32_t cbSize = 0;
    if (QD_STATUS status = DrvIntfReadSizeWord(pInfo, &cbSize); status != QD_SUCCESS)
        return status;
    if (QD_STATUS status = AssertParamIsValid(pInfo, cbSize, PARAM_WRITE); status != QD_SUCCESS)
        return status;
    DeviceLockGuard device;
    const auto* pCommon = reinterpret_cast<const QD_DEVICE_INFO*>(pInfo);
    if (QD_STATUS status = LockNamedDevice(layout, Position, pCommon, cbSize, &device); status != QD_SUCCESS)
        return status;
    FillRecord(device.Get(), pInfo, cbSize);
    return QD_SUCCESS;
}

// The exact size of the details record of each device type; 0 where the
// type has no details to check.
constexpr uint32_t DetailsSize(uint32_t DeviceType)
{
    switch (DeviceType) {
    case QD_DEVICETYPE_MOUSE:
        return sizeof(QD_MOUSE_DETAILS);
    case QD_DEVICETYPE_KEYBOARD:
        return sizeof(QD_KEYBOARD_DETAILS);
    case QD_DEVICETYPE_RECEIVER:
        return sizeof(QD_RECEIVER_DETAILS);
    default:
        return 0;
    }
}

QD_STATUS GetDeviceDetails(QD_DUID DUID, void* pDetails)
{
    if (QD_STATUS status = DrvIntfCheckLink(); status != QD_SUCCESS)
        return status;
    const tDevice* pDevice = DrvIntfFindDeviceForClient(DUID);
    if (!pDevice)
        return QD_INVALID_DUID;
    const uint32_t DeviceType = pDevice->DeviceType;
    if (DeviceType == QD_DEVICETYPE_GLOBAL || DeviceType >= DEVICE_TYPE_API_ROWS) {
        QD_ASSERT(DeviceType != QD_DEVICETYPE_GLOBAL && DeviceType < DEVICE_TYPE_API_ROWS);
        return QD_INTERNAL_ERROR;
    }
    const uint32_t cbDetails = DetailsSize(DeviceType);
    if (!QD_ASSERT(cbDetails != 0))
        return QD_SUCCESS; // displays and audio devices have no details
    if (QD_STATUS status = AssertParamIsValid(pDetails, cbDetails, PARAM_WRITE | PARAM_EXACT_SIZE);
        status != QD_SUCCESS)
        return status;
    if (DeviceType == QD_DEVICETYPE_MOUSE)
        static_cast<QD_MOUSE_DETAILS*>(pDetails)->ulDetails = 0;
    return QD_SUCCESS;
}

} // namespace

QD_EXPORT QD_STATUS QD_API QD_GetDeviceInfo(QD_POSITION Position, QD_DEVICE_INFO* pInfo)
{
    return RunTracedExport("QD_GetDeviceInfo", [&] { return GetDeviceRecord(kInfoLayout, Position, pInfo); });
}

QD_EXPORT QD_STATUS QD_API QD_GetDeviceInfo2(QD_POSITION Position, QD_DEVICE_INFO2* pInfo)
{
    return RunTracedExport("QD_GetDeviceInfo2",
                           [&] { return GetDeviceRecord(kInfo2Layout, Position, pInfo); });
}

QD_EXPORT QD_STATUS QD_API QD_GetDeviceDetails(QD_DUID DUID, void* pDetails)
{
    return RunTracedExport("QD_GetDeviceDetails", [&] { return GetDeviceDetails(DUID, pDetails); });
}
