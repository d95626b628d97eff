// The scripted devices: created, removed and given events through the
// service table, as a driver plug-in does for the devices it finds.
#include "TestPlugin.h"

#include "PlugKitDevices.h"

namespace testplugin {
namespace {

using plugkit::ExclusiveLock;
using plugkit::HasDeviceServices;
using plugkit::HeldDevice;

// The parent of a desc under the slot's lock; false when it should exist and does not.
bool HoldParent(tSlotState& slot, DevMgrApi* pApi, const tDeviceSpec& desc, tDevice** ppParent)
{
    *ppParent = nullptr;
    // A negative index means the device has no parent: that is success with a null *ppParent, so
    // callers must test the pointer as well as the result. An index of -1 gives true and null; an
    // index of kMaxDevices gives false and null.
    if (desc.lParent < 0)
        return true;
    if (static_cast<size_t>(desc.lParent) >= kMaxDevices)
        return false;
    const tDeviceSlot& parent = slot.pScript->Devices[desc.lParent];
    // Parents must come first: a parent that is described in the script but not yet created counts
    // as missing, since its DUID is not valid before then.
    if (!parent.bPresent)
        return false;
    *ppParent = pApi->DeviceGetAndLock(slot.Slot, kLockCreate, parent.DUID);
    return *ppParent != nullptr;
}

// What a driver keeps in the record beside the library: the display's
// geometry, the battery's state.
void ApplyDeviceData(const tDeviceData& data, tDevice* pDevice)
{
    // The text geometry belongs to displays alone; for any other device type these script values
    // are ignored, while the battery fields below are copied for every type.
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
    // The valid flags go in last, behind a barrier, so that they never announce values that are
    // still being written. Moving a field below this point would break that order.
    MemoryBarrier();
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&pDevice->dwDataValidFlags),
                        static_cast<LONG>(data.dwDataValidFlags));
}

// Builds one device in a fixed order: parent, record, name, model, relationship, data, then start.
// The caller holds slot.Lock, and device must be an element of the script's Devices array, because
// its position there also picks its DeviceData. Until the record is complete bPresent stays as it
// was, so a failed attempt can be repeated.
QD_STATUS Create(tSlotState& slot, tDeviceSlot& device)
{
    DevMgrApi* pApi = Api();
    if (!HasDeviceServices(pApi))
        return QD_NOT_IMPLEMENTED;
    // A second create of a device that is still present is refused before any record is made, so
    // one script entry never stands for two records.
    if (device.bPresent)
        return QD_EVENT_DUPLICATION;
    const tDeviceSpec& desc = device.Desc;
    tDevice* pParentRecord = nullptr;
    if (!HoldParent(slot, pApi, desc, &pParentRecord))
        return QD_INVALID_DUID;
    // Declared before the new record and therefore destroyed after it: the parent stays held
    // through the model and relationship calls below. Without a parent it wraps null, which the
    // later Get() tests allow for.
    HeldDevice parent(slot.Slot, pParentRecord);

    const plugkit::tNewDevice place{desc.DeviceType, desc.BusType, desc.AncestorInstance, desc.DeviceIndex,
                                    0};
    HeldDevice record = plugkit::CreateDevice(pApi, slot.Slot, kLockCreate, place);
    if (record.Get() == nullptr)
        return QD_LIST_OVERFLOW;
    plugkit::CopyName(record.Get()->sPersitentName, sizeof record.Get()->sPersitentName,
                      desc.szPersistentName, sizeof desc.szPersistentName);

    // From here a record exists, so a failure has to take it out again; returning alone would
    // leave a device that the script does not list as present.
    if (!plugkit::SetDeviceModel(pApi, slot.Slot, record.Get(), parent.Get(), desc.Model)) {
        record.Remove(pApi, kLockCreate);
        return QD_DLL_OR_FUNCTION_NOT_FOUND;
    }
    if (parent.Get() != nullptr)
        pApi->DeviceSetRelationship(slot.Slot, record.Get(), parent.Get()->DUID, RELATIONSHIP_PARENT);
    // The pointer difference is the device's index: the entry at Devices[3] takes DeviceData[3].
    // Data whose bSet is clear leaves the record's fields as CreateDevice made them.
    const tDeviceData& data = slot.pScript->DeviceData[&device - slot.pScript->Devices];
    if (data.bSet)
        ApplyDeviceData(data, record.Get());
    // The script learns the DUID and presence before the start, so a test that sees effects of
    // DeviceStart can already find the device by its DUID. The start runs under slot.Lock, so
    // callbacks it triggers must not take that lock: an SRWLOCK cannot be acquired twice by one
    // thread.
    device.DUID = record.Get()->DUID;
    device.bPresent = TRUE;
    pApi->DeviceStart(record.Get(), desc.dwStartFlags, slot.Slot, desc.Functions, desc.Events);
    return QD_SUCCESS;
}

// The caller holds slot.EventLock. The handle is tested first because a freed entry keeps its old
// DUID and event type, which could otherwise still match.
QD_HANDLE FindHardwareEvent(const tSlotState& slot, QD_DUID DUID, QD_EVENT_TYPE EventType)
{
    for (const tHardwareEventRef& ref : slot.HardwareEvents) {
        if (ref.hEvent != QD_INVALID_HANDLE_VALUE && ref.DUID == DUID && ref.EventType == EventType)
            return ref.hEvent;
    }
    return QD_INVALID_HANDLE_VALUE;
}

// The device a command names, when it is present; the caller holds
// slot.Lock. bServices: the services the command needs are at hand.
QD_STATUS FindPresentDevice(tSlotState& slot, uint32_t ulDevice, bool bServices, tDeviceSlot** ppDevice)
{
    // The checks run from the command's own error to the device's state: bad index, missing
    // services, absent device. *ppDevice is written only on success, and the pointer is good for
    // use only while slot.Lock stays held.
    if (ulDevice >= kMaxDevices)
        return QD_INVALID_PARAMETER;
    if (!bServices)
        return QD_NOT_IMPLEMENTED;
    tDeviceSlot& device = slot.pScript->Devices[ulDevice];
    if (!device.bPresent)
        return QD_INVALID_DUID;
    *ppDevice = &device;
    return QD_SUCCESS;
}

} // namespace

QD_STATUS CreateScriptedDevice(tSlotState& slot, uint32_t ulDevice)
{
    // The index is checked ahead of the lock, as it needs nothing from the shared script.
    if (ulDevice >= kMaxDevices)
        return QD_INVALID_PARAMETER;
    ExclusiveLock lock(&slot.Lock);
    return Create(slot, slot.pScript->Devices[ulDevice]);
}

QD_STATUS RemoveScriptedDevice(tSlotState& slot, uint32_t ulDevice)
{
    DevMgrApi* pApi = Api();
    ExclusiveLock lock(&slot.Lock);
    tDeviceSlot* pDevice = nullptr;
    if (QD_STATUS status = FindPresentDevice(slot, ulDevice, HasDeviceServices(pApi), &pDevice);
        status != QD_SUCCESS)
        return status;
    // Presence is cleared before the record is looked up, so whichever way the removal ends, the
    // entry is free to be created again. A record that is already gone is reported as
    // QD_DEVICE_REMOVAL.
    pDevice->bPresent = FALSE;
    HeldDevice record = plugkit::HoldDevice(pApi, slot.Slot, kLockCommand, pDevice->DUID);
    if (record.Get() == nullptr)
        return QD_DEVICE_REMOVAL;
    return record.Remove(pApi, kLockCommand) ? QD_SUCCESS : QD_UNSUCCESSFULL;
}

namespace {

// Common path of both raise functions. It turns the device index and event type into the handle
// noted at registration, holds the event and the device, and dispatches. pExtra stays the caller's
// and may be null when cbExtra is 0.
QD_STATUS RaiseWithExtra(tSlotState& slot, uint32_t ulDevice, QD_EVENT_TYPE EventType, uint64_t Param,
                         void* pExtra, uint32_t cbExtra)
{
    DevMgrApi* pApi = Api();
    ExclusiveLock lock(&slot.Lock);
    tDeviceSlot* pDevice = nullptr;
    // The dispatch services belong to the event registry: without them
    // there is nothing to raise an event through.
    if (QD_STATUS status = FindPresentDevice(slot, ulDevice, plugkit::HasDispatchServices(pApi), &pDevice);
        status != QD_SUCCESS)
        return status;
    QD_HANDLE hEvent = QD_INVALID_HANDLE_VALUE;
    {
        // Lock order is slot.Lock, then EventLock. The inner lock covers only the table search and
        // is released before calling the library, whose register callbacks need it themselves.
        ExclusiveLock events(&slot.EventLock);
        hEvent = FindHardwareEvent(slot, pDevice->DUID, EventType);
    }
    // No noted handle means that nothing is registered for this device and type as far as the slot
    // knows, which differs from a device that is absent.
    if (hEvent == QD_INVALID_HANDLE_VALUE)
        return QD_INVALID_EVENT;
    const plugkit::HeldHardwareEvent hardwareEvent(pApi->GetAndLockHardwareEventFromHandle(hEvent));
    const HeldDevice record = plugkit::HoldDevice(pApi, slot.Slot, kLockCommand, pDevice->DUID);
    // The handle was copied out of the table and the lock dropped, so the event may have gone
    // since; both records are therefore tested before use.
    if (hardwareEvent.Get() == nullptr || record.Get() == nullptr)
        return QD_DEVICE_REMOVAL;
    // The dispatch result goes into the script and not into the status: QD_SUCCESS says that the
    // event was handed over, and bLastForward says what the library answered.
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
    // No extra bytes means a null pointer and no allocation, exactly as in RaiseScriptedEvent.
    if (cbExtra == 0)
        return RaiseWithExtra(slot, ulDevice, EventType, ulData, nullptr, 0);
    auto* pbExtra = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, cbExtra));
    if (pbExtra == nullptr)
        return QD_LOW_RESOURCES;
    // Each byte follows from ulData and its position, so a receiver that gets ulData as the event
    // parameter can compute the expected bytes itself.
    for (uint32_t i = 0; i < cbExtra; ++i)
        pbExtra[i] = ExtraByte(ulData, i);
    const QD_STATUS status = RaiseWithExtra(slot, ulDevice, EventType, ulData, pbExtra, cbExtra);
    HeapFree(GetProcessHeap(), 0, pbExtra);
    return status;
}

QD_STATUS SetScriptedDeviceData(tSlotState& slot, uint32_t ulDevice)
{
    DevMgrApi* pApi = Api();
    ExclusiveLock lock(&slot.Lock);
    tDeviceSlot* pDevice = nullptr;
    if (QD_STATUS status = FindPresentDevice(slot, ulDevice, HasDeviceServices(pApi), &pDevice);
        status != QD_SUCCESS)
        return status;
    const HeldDevice record = plugkit::HoldDevice(pApi, slot.Slot, kLockCommand, pDevice->DUID);
    if (record.Get() == nullptr)
        return QD_DEVICE_REMOVAL;
    // Unlike at creation, bSet is not consulted: the command itself asks for the data to be
    // applied. No event is raised here.
    ApplyDeviceData(slot.pScript->DeviceData[ulDevice], record.Get());
    return QD_SUCCESS;
}

void CreateRefreshDevices(tSlotState& slot)
{
    ExclusiveLock lock(&slot.Lock);
    // Devices are created in table order, and the result of each is ignored so that one failure
    // does not stop the rest. A parent made in the same pass must stand before its child: entry 2
    // with lParent 0 works, while entry 0 with lParent 2 fails unless entry 2 was already present.
    for (tDeviceSlot& device : slot.pScript->Devices) {
        if (device.bAtRefresh && !device.bPresent)
            Create(slot, device);
    }
}

void RemoveAllDevices(tSlotState& slot)
{
    DevMgrApi* pApi = Api();
    ExclusiveLock lock(&slot.Lock);
    plugkit::RemoveSlotDevices(pApi, slot.Slot);
    // Only the presence marks are cleared; specs and data stay, so the same devices can be created
    // again.
    for (tDeviceSlot& device : slot.pScript->Devices)
        device.bPresent = FALSE;
}

void NoteHardwareEvent(tSlotState& slot, tDevice* pDevice, HWEvent* pHWEvent)
{
    if (pDevice == nullptr || pHWEvent == nullptr)
        return;
    ExclusiveLock lock(&slot.EventLock);
    // The first handle for a DUID and event type is kept, so repeated registrations take up one
    // entry only.
    if (FindHardwareEvent(slot, pDevice->DUID, pHWEvent->EventType) != QD_INVALID_HANDLE_VALUE)
        return;
    // With all kMaxHardwareEvents entries in use the event is not noted, and raising it later
    // gives QD_INVALID_EVENT.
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
        // Resetting the handle is enough to free the entry, as both searches judge an entry by it.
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
    // -1 stands for an event without a list, which keeps it apart from a list that holds 0
    // registrations.
    const LONG lCount =
        pHWEvent->pSWEventList != nullptr ? static_cast<LONG>(pHWEvent->pSWEventList->ulCount) : -1;
    // The count is exchanged last, so that whoever sees the new count also finds the DUID and type
    // it belongs to already stored.
    InterlockedExchange(&pScript->lRegistrations, lCount);
}

} // namespace testplugin
