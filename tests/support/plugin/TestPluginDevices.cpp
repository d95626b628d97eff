// The scripted devices: created, removed and given events through the
// service table, as a driver plug-in does for the devices it finds.
#include "TestPlugin.h"

namespace testplugin {
namespace {

class ExclusiveLock
{
  public:
    explicit ExclusiveLock(SRWLOCK* pLock) : m_pLock(pLock) { AcquireSRWLockExclusive(m_pLock); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(m_pLock); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

  private:
    SRWLOCK* m_pLock;
};

// A device record under the slot's remove lock.
class HeldDevice
{
  public:
    HeldDevice(QD_UMD_TYPE Slot, tDevice* pDevice) : m_Slot(Slot), m_pDevice(pDevice) {}
    ~HeldDevice()
    {
        if (m_pDevice != nullptr)
            UmdReleaseDeviceRemoveLock(m_Slot, m_pDevice);
    }
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;

    tDevice* Get() const { return m_pDevice; }
    tDevice* Release()
    {
        tDevice* pDevice = m_pDevice;
        m_pDevice = nullptr;
        return pDevice;
    }

  private:
    QD_UMD_TYPE m_Slot;
    tDevice* m_pDevice;
};

// A hardware event under its own remove lock.
class HeldHardwareEvent
{
  public:
    explicit HeldHardwareEvent(HWEvent* pHWEvent) : m_pHWEvent(pHWEvent) {}
    ~HeldHardwareEvent()
    {
        if (m_pHWEvent != nullptr)
            InterlockedDecrement(&m_pHWEvent->Lock.lLock);
    }
    HeldHardwareEvent(const HeldHardwareEvent&) = delete;
    HeldHardwareEvent& operator=(const HeldHardwareEvent&) = delete;

    HWEvent* Get() const { return m_pHWEvent; }

  private:
    HWEvent* m_pHWEvent;
};

BOOL MatchesModel(tModelInfo* pModelInfo, uint32_t ulModel, void*)
{
    return pModelInfo != nullptr && pModelInfo->Model == ulModel && pModelInfo->Sub == 0;
}

bool HasDeviceServices(const DevMgrApi* pApi)
{
    return pApi != nullptr && pApi->DeviceCreate != nullptr && pApi->DeviceGetAndLock != nullptr
           && pApi->DeviceSetModel != nullptr && pApi->DeviceSetRelationship != nullptr
           && pApi->DeviceStart != nullptr && pApi->DeviceRemove != nullptr
           && pApi->DeviceFindModelInfo != nullptr;
}

void CopyName(char* pszTarget, size_t cchTarget, const char* pszSource, size_t cchSource)
{
    size_t cch = 0;
    while (cch + 1 < cchTarget && cch < cchSource && pszSource[cch] != '\0') {
        pszTarget[cch] = pszSource[cch];
        ++cch;
    }
    pszTarget[cch] = '\0';
}

// The parent of a desc under the slot's lock; false when it should exist and does not.
bool HoldParent(tSlotState& slot, DevMgrApi* pApi, const tDeviceSpec& desc, tDevice** ppParent)
{
    *ppParent = nullptr;
    if (desc.lParent < 0)
        return true;
    if (static_cast<size_t>(desc.lParent) >= kMaxDevices)
        return false;
    const tDeviceSlot& parent = slot.pScript->Devices[desc.lParent];
    if (!parent.bPresent)
        return false;
    *ppParent = pApi->DeviceGetAndLock(slot.Slot, kLockCreate, parent.DUID);
    return *ppParent != nullptr;
}

// What a driver keeps in the record beside the library: the display's
// geometry, the battery's state.
void ApplyDeviceData(const tDeviceData& data, tDevice* pDevice)
{
    if (pDevice->DeviceType == QD_DEVICETYPE_DISPLAY) {
        pDevice->dsp.ulVisibleTextColumns = data.ulVisibleTextColumns;
        pDevice->dsp.ulVisibleTextLines = data.ulVisibleTextLines;
        pDevice->dsp.ulBufferPerLine = data.ulBufferPerLine;
        pDevice->dsp.dwMessages = data.dwMessages;
    }
    pDevice->ulBatteryStatus = data.ulBatteryStatus;
    pDevice->PowerState = static_cast<QD_POWER_STATE>(data.PowerState);
    pDevice->ulBatteryLevel = data.ulBatteryLevel;
    pDevice->ulBatteryRange = data.ulBatteryRange;
    pDevice->ulRawBatteryValue = data.ulRawBatteryValue;
    pDevice->ulNominalBatteryMileage = data.ulNominalBatteryMileage;
    MemoryBarrier();
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&pDevice->dwDataValidFlags),
                        static_cast<LONG>(data.dwDataValidFlags));
}

QD_STATUS Create(tSlotState& slot, tDeviceSlot& device)
{
    DevMgrApi* pApi = Api();
    if (!HasDeviceServices(pApi))
        return QD_NOT_IMPLEMENTED;
    if (device.bPresent)
        return QD_EVENT_DUPLICATION;
    const tDeviceSpec& desc = device.Desc;
    tDevice* pParentRecord = nullptr;
    if (!HoldParent(slot, pApi, desc, &pParentRecord))
        return QD_INVALID_DUID;
    HeldDevice parent(slot.Slot, pParentRecord);

    HeldDevice record(slot.Slot,
                      pApi->DeviceCreate(kLockCreate, desc.DeviceType, slot.Slot, desc.AncestorInstance,
                                         desc.DeviceIndex, desc.BusType, 0));
    if (record.Get() == nullptr)
        return QD_LIST_OVERFLOW;
    CopyName(record.Get()->sPersitentName, sizeof record.Get()->sPersitentName, desc.szPersistentName,
             sizeof desc.szPersistentName);

    tModelInfo* pModelInfo = pApi->DeviceFindModelInfo(parent.Get(), MatchesModel, desc.Model, nullptr);
    if (pModelInfo == nullptr) {
        pApi->DeviceRemove(kLockCreate, slot.Slot, record.Release(), 0);
        return QD_DLL_OR_FUNCTION_NOT_FOUND;
    }
    pApi->DeviceSetModel(slot.Slot, record.Get(), pModelInfo);
    if (parent.Get() != nullptr)
        pApi->DeviceSetRelationship(slot.Slot, record.Get(), parent.Get()->DUID, RELATIONSHIP_PARENT);
    const tDeviceData& data = slot.pScript->DeviceData[&device - slot.pScript->Devices];
    if (data.bSet)
        ApplyDeviceData(data, record.Get());
    device.DUID = record.Get()->DUID;
    device.bPresent = TRUE;
    pApi->DeviceStart(record.Get(), desc.dwStartFlags, slot.Slot, desc.Functions, desc.Events);
    return QD_SUCCESS;
}

QD_HANDLE FindHardwareEvent(const tSlotState& slot, QD_DUID DUID, QD_EVENT_TYPE EventType)
{
    for (const tHardwareEventRef& ref : slot.HardwareEvents) {
        if (ref.hEvent != QD_INVALID_HANDLE_VALUE && ref.DUID == DUID && ref.EventType == EventType)
            return ref.hEvent;
    }
    return QD_INVALID_HANDLE_VALUE;
}

} // namespace

QD_STATUS CreateScriptedDevice(tSlotState& slot, uint32_t ulDevice)
{
    if (ulDevice >= kMaxDevices)
        return QD_INVALID_PARAMETER;
    ExclusiveLock lock(&slot.Lock);
    return Create(slot, slot.pScript->Devices[ulDevice]);
}

QD_STATUS RemoveScriptedDevice(tSlotState& slot, uint32_t ulDevice)
{
    DevMgrApi* pApi = Api();
    if (ulDevice >= kMaxDevices)
        return QD_INVALID_PARAMETER;
    if (!HasDeviceServices(pApi))
        return QD_NOT_IMPLEMENTED;
    ExclusiveLock lock(&slot.Lock);
    tDeviceSlot& device = slot.pScript->Devices[ulDevice];
    if (!device.bPresent)
        return QD_INVALID_DUID;
    device.bPresent = FALSE;
    tDevice* pDevice = pApi->DeviceGetAndLock(slot.Slot, kLockCommand, device.DUID);
    if (pDevice == nullptr)
        return QD_DEVICE_REMOVAL;
    return pApi->DeviceRemove(kLockCommand, slot.Slot, pDevice, 0) ? QD_SUCCESS : QD_UNSUCCESSFULL;
}

namespace {

QD_STATUS RaiseWithExtra(tSlotState& slot, uint32_t ulDevice, QD_EVENT_TYPE EventType, uint64_t Param,
                         void* pExtra, uint32_t cbExtra)
{
    DevMgrApi* pApi = Api();
    if (ulDevice >= kMaxDevices)
        return QD_INVALID_PARAMETER;
    // The dispatch services belong to the event registry: without them
    // there is nothing to raise an event through.
    if (pApi == nullptr || pApi->DeviceDispatchEvent == nullptr
        || pApi->GetAndLockHardwareEventFromHandle == nullptr || pApi->DeviceGetAndLock == nullptr)
        return QD_NOT_IMPLEMENTED;
    ExclusiveLock lock(&slot.Lock);
    const tDeviceSlot& device = slot.pScript->Devices[ulDevice];
    if (!device.bPresent)
        return QD_INVALID_DUID;
    QD_HANDLE hEvent = QD_INVALID_HANDLE_VALUE;
    {
        ExclusiveLock events(&slot.EventLock);
        hEvent = FindHardwareEvent(slot, device.DUID, EventType);
    }
    if (hEvent == QD_INVALID_HANDLE_VALUE)
        return QD_INVALID_EVENT;
    HeldHardwareEvent hardwareEvent(pApi->GetAndLockHardwareEventFromHandle(hEvent));
    HeldDevice record(slot.Slot, pApi->DeviceGetAndLock(slot.Slot, kLockCommand, device.DUID));
    if (hardwareEvent.Get() == nullptr || record.Get() == nullptr)
        return QD_DEVICE_REMOVAL;
    slot.pScript->bLastForward =
        pApi->DeviceDispatchEvent(record.Get(), hardwareEvent.Get(), Param, pExtra, cbExtra);
    return QD_SUCCESS;
}

} // namespace

QD_STATUS RaiseScriptedEvent(tSlotState& slot, uint32_t ulDevice, QD_EVENT_TYPE EventType, uint64_t Param)
{
    return RaiseWithExtra(slot, ulDevice, EventType, Param, nullptr, 0);
}

QD_STATUS RaiseScriptedEventWithExtra(tSlotState& slot, uint32_t ulDevice, QD_EVENT_TYPE EventType,
                                      uint32_t ulData, uint32_t cbExtra)
{
    if (cbExtra > kMaxExtraBytes)
        return QD_INVALID_PARAMETER;
    if (cbExtra == 0)
        return RaiseWithExtra(slot, ulDevice, EventType, ulData, nullptr, 0);
    auto* pbExtra = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, cbExtra));
    if (pbExtra == nullptr)
        return QD_LOW_RESOURCES;
    for (uint32_t i = 0; i < cbExtra; ++i)
        pbExtra[i] = ExtraByte(ulData, i);
    const QD_STATUS status = RaiseWithExtra(slot, ulDevice, EventType, ulData, pbExtra, cbExtra);
    HeapFree(GetProcessHeap(), 0, pbExtra);
    return status;
}

QD_STATUS SetScriptedDeviceData(tSlotState& slot, uint32_t ulDevice)
{
    DevMgrApi* pApi = Api();
    if (ulDevice >= kMaxDevices)
        return QD_INVALID_PARAMETER;
    if (!HasDeviceServices(pApi))
        return QD_NOT_IMPLEMENTED;
    ExclusiveLock lock(&slot.Lock);
    const tDeviceSlot& device = slot.pScript->Devices[ulDevice];
    if (!device.bPresent)
        return QD_INVALID_DUID;
    HeldDevice record(slot.Slot, pApi->DeviceGetAndLock(slot.Slot, kLockCommand, device.DUID));
    if (record.Get() == nullptr)
        return QD_DEVICE_REMOVAL;
    ApplyDeviceData(slot.pScript->DeviceData[ulDevice], record.Get());
    return QD_SUCCESS;
}

void CreateRefreshDevices(tSlotState& slot)
{
    ExclusiveLock lock(&slot.Lock);
    for (tDeviceSlot& device : slot.pScript->Devices) {
        if (device.bAtRefresh && !device.bPresent)
            Create(slot, device);
    }
}

void RemoveAllDevices(tSlotState& slot)
{
    DevMgrApi* pApi = Api();
    ExclusiveLock lock(&slot.Lock);
    if (pApi != nullptr && pApi->DeviceParseListRemoveUmd != nullptr)
        pApi->DeviceParseListRemoveUmd(nullptr, 0, nullptr, slot.Slot, 0);
    for (tDeviceSlot& device : slot.pScript->Devices)
        device.bPresent = FALSE;
}

void NoteHardwareEvent(tSlotState& slot, tDevice* pDevice, HWEvent* pHWEvent)
{
    if (pDevice == nullptr || pHWEvent == nullptr)
        return;
    ExclusiveLock lock(&slot.EventLock);
    if (FindHardwareEvent(slot, pDevice->DUID, pHWEvent->EventType) != QD_INVALID_HANDLE_VALUE)
        return;
    for (tHardwareEventRef& ref : slot.HardwareEvents) {
        if (ref.hEvent == QD_INVALID_HANDLE_VALUE) {
            ref = tHardwareEventRef{pDevice->DUID, pHWEvent->EventType, pHWEvent->EventHandle};
            return;
        }
    }
}

void ForgetHardwareEvent(tSlotState& slot, HWEvent* pHWEvent)
{
    if (pHWEvent == nullptr)
        return;
    ExclusiveLock lock(&slot.EventLock);
    for (tHardwareEventRef& ref : slot.HardwareEvents) {
        if (ref.hEvent == pHWEvent->EventHandle)
            ref.hEvent = QD_INVALID_HANDLE_VALUE;
    }
}

void NoteRegistrations(tSlotState& slot, const tDevice* pDevice, const HWEvent* pHWEvent)
{
    tPluginScript* pScript = slot.pScript;
    if (pScript == nullptr || pDevice == nullptr || pHWEvent == nullptr)
        return;
    pScript->RegistrationsDUID = pDevice->DUID;
    pScript->RegistrationsType = pHWEvent->EventType;
    const LONG lCount =
        pHWEvent->pSWEventList != nullptr ? static_cast<LONG>(pHWEvent->pSWEventList->ulCount) : -1;
    InterlockedExchange(&pScript->lRegistrations, lCount);
}

} // namespace testplugin
