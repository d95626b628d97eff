// The device dump: every device record, field by field, to the clients
// registered for QD_EVENT_DEVICE_DUMP, followed by the fields that each
// plug-in holding the device adds (main process).
#define QD_TRACE_SOURCE ".\\DeviceMgr"

#include "DeviceMgr.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <type_traits>

#include "Device.h"
#include "DeviceMgrDumpRecord.h"
#include "DeviceMgrInternal.h"
#include "Dispatch.h"
#include "DrvApi.h"
#include "ListMgr.h"
#include "MainProc.h"
#include "SynchMgr.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&DeviceMgrDumpField), PFN_DumpField>);

namespace {

// Display codes of the records: flags, counts and enumerations, identifiers
// and masks, floating point, arrays and structures, text.
enum : uint8_t
{
    kCodeFlag = 10,
    kCodeCount = 11,
    kCodeId = 12,
    kCodeDouble = 13,
    kCodeArray = 23,
    kCodeText = 30,
};

// One field of tDevice as the dump shows it.
struct tDumpField
{
    const char* pszName;
    const char* pszType;
    uint8_t bCode;
    uint16_t wOffset;
    uint16_t wSize;
};

// The bytes of a field of the record (arrays and handles whole).
template <class T>
constexpr uint16_t kFieldBytes = static_cast<uint16_t>(sizeof(T));

// A field of the common part, of a per-type part, and a pointer field (the
// pointer's own bytes).
// clang-format off
#define QD_DUMP(member, type, code)                                                                          \
    tDumpField{#member, type, code, static_cast<uint16_t>(offsetof(tDevice, member)),                      \
               kFieldBytes<decltype(static_cast<tDevice*>(nullptr)->member)>}
#define QD_DUMP_PART(part, member, type, code)                                                               \
    tDumpField{#member, type, code, static_cast<uint16_t>(offsetof(tDevice, part.member)),                 \
               kFieldBytes<decltype(static_cast<tDevice*>(nullptr)->part.member)>}
#define QD_DUMP_POINTER(member, type, code)                                                                  \
    tDumpField{#member, type, code, static_cast<uint16_t>(offsetof(tDevice, member)),                      \
               static_cast<uint16_t>(sizeof(uintptr_t))}
// clang-format on
static_assert(std::is_pointer_v<decltype(tDevice::pFctList)>);
static_assert(std::is_pointer_v<decltype(tDevice::pEvtList)>);
static_assert(std::is_pointer_v<decltype(tDevice::pModelInfo)>);

// The common part, after the "DUID" record that opens each device.
constexpr tDumpField kCommonFields[] = {
    QD_DUMP(ThisPos, "QD_POSITION", kCodeId),
    QD_DUMP(bStarted, "LONG", kCodeFlag),
    QD_DUMP(bVisible, "LONG", kCodeFlag),
    QD_DUMP(Model, "QD_DEVICE_MODEL", kCodeId),
    QD_DUMP(ModelSetByUMD, "QD_UMD_TYPE", kCodeCount),
    QD_DUMP(ParentDevice, "QD_DUID", kCodeId),
    QD_DUMP(MasterDevice, "QD_DUID", kCodeId),
    QD_DUMP(BusType, "QD_BUS_TYPE", kCodeCount),
    QD_DUMP(AncestorInstance, "DEVINST", kCodeId),
    QD_DUMP(DeviceType, "QD_DEVICETYPE", kCodeCount),
    QD_DUMP(DeviceIndex, "ULONG", kCodeId),
    QD_DUMP(sPersitentName, "CHAR[]", kCodeText),
    QD_DUMP(sModelName, "CHAR[]", kCodeText),
    QD_DUMP(CapsList, "DWORD[]", kCodeArray),
    QD_DUMP(bCapsLoaded, "BOOL", kCodeFlag),
    QD_DUMP(dwDataValidFlags, "DWORD", kCodeId),
    QD_DUMP(dwEventEnabledFlags, "DWORD", kCodeId),
    QD_DUMP(ulChannel, "ULONG", kCodeCount),
    QD_DUMP(bChannelError, "BOOL", kCodeFlag),
    QD_DUMP(ulBatteryStatus, "ULONG", kCodeId),
    QD_DUMP(PowerState, "QD_POWER_STATE", kCodeCount),
    QD_DUMP(ulBatteryLevel, "ULONG", kCodeCount),
    QD_DUMP(ulBatteryRange, "ULONG", kCodeId),
    QD_DUMP(ulRawBatteryValue, "ULONG", kCodeId),
    QD_DUMP(ulNominalBatteryMileage, "ULONG", kCodeId),
    QD_DUMP(hEnhancedBatteryNotification, "QD_HANDLE", kCodeId),
    QD_DUMP(LogFileLastModifiedTime, "FILETIME", kCodeId),
    QD_DUMP(CurrentDischargeRate, "double", kCodeDouble),
    QD_DUMP(LastChangeTime, "__int64", kCodeId),
};

constexpr tDumpField kGlobalFields[] = {
    QD_DUMP_PART(devMgr, DeviceEventArrival, "QD_HANDLE", kCodeId),
    QD_DUMP_PART(devMgr, DeviceEventRemoval, "QD_HANDLE", kCodeId),
    QD_DUMP_PART(devMgr, UnknownDeviceEvent, "QD_HANDLE", kCodeId),
    QD_DUMP_PART(devMgr, DeviceEventDump, "QD_HANDLE", kCodeId),
    QD_DUMP_PART(devMgr, UserSessionEvent, "QD_HANDLE", kCodeId),
    QD_DUMP_PART(devMgr, EnumerationCompleteEvent, "QD_HANDLE", kCodeId),
    QD_DUMP_PART(devMgr, CursorSettingsChangeEvent, "QD_HANDLE", kCodeId),
    QD_DUMP_PART(devMgr, ExclusiveClient, "QD_HANDLE", kCodeId),
    QD_DUMP_PART(devMgr, ExclusiveFilter, "QD_HANDLE", kCodeId),
};

// The mouse's fields before its acceleration curves, and after them.
constexpr tDumpField kMouseFields[] = {
    QD_DUMP_PART(mse, dwDataValidFlags, "DWORD", kCodeId),
    QD_DUMP_PART(mse, dwSettingsFlags, "DWORD", kCodeId),
    QD_DUMP_PART(mse, ulSpeedX, "ULONG", kCodeCount),
    QD_DUMP_PART(mse, ulSpeedY, "ULONG", kCodeCount),
    QD_DUMP_PART(mse, ulAcceleration, "ULONG", kCodeCount),
    QD_DUMP_PART(mse, bSMSEnabled, "BOOL", kCodeFlag),
    QD_DUMP_PART(mse, SMSDisabledReasons, "DWORD", kCodeId),
    QD_DUMP_PART(mse, bRCBEnabled, "BOOL", kCodeFlag),
    QD_DUMP_PART(mse, dwResolutionX, "DWORD", kCodeId),
    QD_DUMP_PART(mse, dwResolutionY, "DWORD", kCodeId),
    QD_DUMP_PART(mse, dwPrescaler, "DWORD", kCodeId),
    QD_DUMP_PART(mse, mrlFlysettings.ulSize, "ULONG", kCodeCount),
    QD_DUMP_PART(mse, mrlFlysettings.ulResolutionX, "ULONG[]", kCodeArray),
    QD_DUMP_PART(mse, mrlFlysettings.ulResolutionY, "ULONG[]", kCodeArray),
    QD_DUMP_PART(mse, mrlFlysettings.ulResolutionCount, "ULONG", kCodeCount),
    QD_DUMP_PART(mse, mrlFlysettings.ulCurrentIndex, "ULONG", kCodeCount),
    QD_DUMP_PART(mse, mrlFlysettingsNativeActive, "BOOL", kCodeFlag),
    QD_DUMP_PART(mse, dwNativeToggleDpiValues, "DWORD[]", kCodeId),
    QD_DUMP_PART(mse, mrlFlysettingsButtons, "struct", kCodeArray),
    QD_DUMP_PART(mse, dwReportRate, "DWORD", kCodeCount),
    QD_DUMP_PART(mse, dwSleepSetting, "DWORD", kCodeCount),
    QD_DUMP_PART(mse, ulLogicalButton, "ULONG[]", kCodeArray),
    QD_DUMP_PART(mse, dwButtonSwappingFlag, "DWORD", kCodeId),
};
constexpr tDumpField kMouseTailFields[] = {
    QD_DUMP_PART(mse, ulChordingDelay, "ULONG", kCodeCount),
    QD_DUMP_PART(mse, ulOrientation, "ULONG", kCodeCount),
};

// The keyboard's key bytes, between ulKeyLength and hFLockNotification, are
// never dumped.
constexpr tDumpField kKeyboardFields[] = {
    QD_DUMP_PART(kdb, bCordless, "BOOL", kCodeFlag),
    QD_DUMP_PART(kdb, dwDataValidFlags, "DWORD", kCodeId),
    QD_DUMP_PART(kdb, bSecured, "BOOL", kCodeFlag),
    QD_DUMP_PART(kdb, bSecureRequest, "BOOL", kCodeFlag),
    QD_DUMP_PART(kdb, ulKeyLength, "ULONG", kCodeCount),
    QD_DUMP_PART(kdb, hFLockNotification, "QD_HANDLE", kCodeId),
};

constexpr tDumpField kReceiverFields[] = {
    QD_DUMP_PART(rcv, bWaitLockOpen, "BOOL", kCodeFlag),
    QD_DUMP_PART(rcv, bForceFLockON, "BOOL", kCodeFlag),
};

constexpr tDumpField kDisplayFields[] = {
    QD_DUMP_PART(dsp, ulVisibleTextColumns, "ULONG", kCodeId),
    QD_DUMP_PART(dsp, ulVisibleTextLines, "ULONG", kCodeId),
    QD_DUMP_PART(dsp, ulMaxHorizontalScroll, "ULONG", kCodeId),
    QD_DUMP_PART(dsp, ulMaxLineSwapping, "ULONG", kCodeId),
    QD_DUMP_PART(dsp, ulBufferPerLine, "ULONG", kCodeId),
    QD_DUMP_PART(dsp, ulMaxMonthLength, "ULONG", kCodeId),
    QD_DUMP_PART(dsp, dwMessages, "DWORD", kCodeId),
    QD_DUMP_PART(dsp, ulLEDs, "ULONG", kCodeId),
    QD_DUMP_PART(dsp, dwNewIcons, "DWORD", kCodeId),
};

constexpr tDumpField kClosingFields[] = {
    QD_DUMP(UMDcreated, "DWORD", kCodeId),
    QD_DUMP(UMDstarted, "DWORD", kCodeId),
    QD_DUMP(UMDflavor, "DWORD", kCodeId),
    QD_DUMP(UMDrelationship, "DWORD", kCodeId),
    QD_DUMP(MintermList, "DWORD[]", kCodeArray),
    QD_DUMP(MintermListCount, "ULONG", kCodeCount),
    QD_DUMP(MintermListLoaded, "BOOL", kCodeFlag),
    QD_DUMP(hDeviceUMDStateMutex, "HANDLE", kCodeId),
    QD_DUMP(hFunctionAndEventListMutex, "HANDLE", kCodeId),
    QD_DUMP_POINTER(pFctList, "struct*", kCodeId),
    QD_DUMP(ulFctCount, "ULONG", kCodeCount),
    QD_DUMP_POINTER(pEvtList, "struct*", kCodeId),
    QD_DUMP(ulEvtCount, "ULONG", kCodeCount),
    QD_DUMP(RemoveLock, "tRemoveLock[]", kCodeArray),
    QD_DUMP_POINTER(pModelInfo, "tModelInfo*", kCodeId),
    QD_DUMP(ClientChangedDeviceSetting, "QD_POSITION[]", kCodeArray),
};

#undef QD_DUMP
#undef QD_DUMP_POINTER
#undef QD_DUMP_PART

// Where one dump goes: the global device, the dump hardware event and the
// client it is for.
struct tDumpTarget
{
    tDevice* pGlobalDevice;
    HWEvent* pHWEvent;
    QD_POSITION Target;

    void Field(const char* pszSection, const char* pszName, const char* pszType, uint8_t bCode,
               uint16_t wSize, const void* pData) const
    {
        DeviceMgrDumpField(pGlobalDevice, pHWEvent, Target, pszSection, pszName, pszType, bCode, wSize,
                           pData);
    }

    template <size_t N>
    void Fields(const tDevice* pDevice, const char* pszSection, const tDumpField (&aFields)[N]) const
    {
        const auto* pRecord = reinterpret_cast<const uint8_t*>(pDevice);
        for (const tDumpField& field : aFields)
            Field(pszSection, field.pszName, field.pszType, field.bCode, field.wSize,
                  pRecord + field.wOffset);
    }
};

// Each curve shows its size word and as many bytes as it says it holds,
// never more than the curve element.
void DumpAccelerationCurves(const tDumpTarget& dump, const tDevice* pDevice)
{
    for (uint32_t i = 0; i < MOUSE_ACCELERATION_CURVES; ++i) {
        const tMouseAccelerationCurve& curve = pDevice->mse.AccelerationCurve[i];
        const uint32_t cbData = std::min<uint32_t>(curve.ulSize, sizeof(curve.abData));
        char szName[32];
        std::snprintf(szName, sizeof(szName), "AccelerationCurve[%d]", static_cast<int>(i));
        dump.Field("mse.", szName, "struct", kCodeArray, static_cast<uint16_t>(sizeof(curve.ulSize) + cbData),
                   &curve);
    }
}

void DumpTypePart(const tDumpTarget& dump, const tDevice* pDevice)
{
    switch (pDevice->DeviceType) {
    case QD_DEVICETYPE_GLOBAL:
        dump.Fields(pDevice, "devmgr.", kGlobalFields);
        break;
    case QD_DEVICETYPE_MOUSE:
        dump.Fields(pDevice, "mse.", kMouseFields);
        DumpAccelerationCurves(dump, pDevice);
        dump.Fields(pDevice, "mse.", kMouseTailFields);
        break;
    case QD_DEVICETYPE_KEYBOARD:
        dump.Fields(pDevice, "kdb.", kKeyboardFields);
        break;
    case QD_DEVICETYPE_RECEIVER:
        dump.Fields(pDevice, "rcv.", kReceiverFields);
        break;
    case QD_DEVICETYPE_DISPLAY:
        dump.Fields(pDevice, "dsp.", kDisplayFields);
        break;
    default:
        break;
    }
}

// Each plug-in that created the device adds its own fields, under its own
// remove lock on the device; one whose part is being removed adds nothing.
void DumpPluginParts(const tDumpTarget& dump, tDevice* pDevice)
{
    QD_TRACE(TRACE_DEVICE, "Dumping UMD info");
    tDumpFieldRequest request{DeviceMgrDumpField, dump.pGlobalDevice, dump.pHWEvent, dump.Target};
    for (uint32_t slot = 0; slot < UMD_MAX_INDEX; ++slot) {
        if ((pDevice->UMDcreated & UMD_BIT(slot)) == 0)
            continue;
        DeviceLockGuard part(slot, kLockDump, pDevice);
        const PFN_UmdDeviceControl pfnControl = g_pMain->HwApi[slot].DeviceControl;
        if (!part || pfnControl == nullptr)
            continue;
        uint32_t ulSize = sizeof(request);
        pfnControl(pDevice, UMD_FUNCTION_DUMP_DEVICE, &request, &ulSize, UMD_PHASE_DIRECT, nullptr);
    }
}

void DumpDevice(const tDumpTarget& dump, QD_DUID DUID)
{
    dump.Field("", "DUID", "QD_DUID", kCodeId, sizeof(DUID), &DUID);
    DeviceLockGuard device =
        DeviceLockGuard::Adopt(QD_DEVICE_LOCK, kLockDump, DeviceGetAndLock(QD_DEVICE_LOCK, kLockDump, DUID));
    if (!device)
        return;
    dump.Fields(device.Get(), "", kCommonFields);
    DumpTypePart(dump, device.Get());
    dump.Fields(device.Get(), "", kClosingFields);
    DumpPluginParts(dump, device.Get());
}

// The DUIDs of every record of the list, in list order; FALSE when the
// device-list mutex could not be taken.
BOOL SnapshotDevices(QD_DUID (&aDUID)[MAX_DEVICES], uint32_t* pulCount, DWORD* pdwError)
{
    CriticalRegionGuard region(g_pGbl->hDeviceListMutex);
    if (!region) {
        *pdwError = GetLastError();
        return FALSE;
    }
    tList* pList = &g_pMainShare->deviceList;
    QD_POSITION Position = ListGetFirstPosition(pList);
    while (Position != QD_INVALID_POS && *pulCount < MAX_DEVICES) {
        const auto* pDevice = static_cast<const tDevice*>(ListGetAtMoveNext(g_pMainShare, pList, &Position));
        if (pDevice == nullptr)
            break;
        QD_TRACE(TRACE_DEVICE, "Device duid 0x%08x", DevMgrLow32(pDevice->DUID));
        aDUID[(*pulCount)++] = pDevice->DUID;
    }
    return TRUE;
}

} // namespace

BOOL DeviceMgrDumpField(tDevice* pGlobalDevice, HWEvent* pHWEvent, QD_POSITION Target, const char* sSection,
                        const char* sName, const char* sType, uint8_t bCode, uint16_t wSize,
                        const void* pData)
{
    uint8_t abRecord[kDumpRecordBytes];
    const size_t cbRecord =
        DumpBuildRecord(sSection, sName, sType, bCode, pData, wSize, abRecord, sizeof(abRecord));
    if (cbRecord == 0) {
        QD_TRACE_ERROR("DeviceMgrDumpField - a record of %u data bytes does not fit; it is not sent.\n",
                       static_cast<unsigned>(wSize));
        return FALSE;
    }
    return DeviceDispatchEvent(pGlobalDevice, pHWEvent, Target, abRecord, static_cast<uint32_t>(cbRecord));
}

void DeviceMgrDump(tDevice* pGlobalDevice, HWEvent* pHWEvent, QD_POSITION Target)
{
    QD_TRACE(TRACE_DEVICE, "DeviceMgrDump - enter.\n");
    if (!QD_ASSERT(pGlobalDevice != NULL) || !QD_ASSERT(pHWEvent != NULL) || !QD_ASSERT(g_pMain != NULL))
        return;
    const tDumpTarget dump{pGlobalDevice, pHWEvent, Target};
    QD_DUID aDUID[MAX_DEVICES];
    uint32_t ulCount = 0;
    DWORD dwError = 0;
    if (!SnapshotDevices(aDUID, &ulCount, &dwError)) {
        QD_TRACE_ERROR("CriticalRegionEnter failed");
        dump.Field("", "CriticalRegionEnter", "Error", kCodeId, sizeof(dwError), &dwError);
        return;
    }
    QD_TRACE(TRACE_DEVICE, "Devices to dump: %d", static_cast<int>(ulCount));
    for (uint32_t i = 0; i < ulCount; ++i)
        DumpDevice(dump, aDUID[i]);
    QD_TRACE(TRACE_DEVICE, "DeviceMgrDump - exit.\n");
}
