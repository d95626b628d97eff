// What the plug-ins built from the public headers share about devices: the
// lock guard of their own tables, the holds on a device record and on a
// hardware event, and the steps that create, model and remove a device.
//
// The kit includes the plug-in header and the platform alone, like the
// plug-ins themselves: it proves nothing of the library is needed to drive
// devices through the service table.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "ZUDADAZUmd.h"

namespace plugkit {

// Holds a slim reader/writer lock exclusively for its scope. The plug-ins
// guard their own tables with it (the DUIDs of the devices they made, the
// settings they keep), never anything of the library's.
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

// A device record under one slot's remove lock, as DeviceCreate and
// DeviceGetAndLock hand it out (nullptr: nothing is held). The library
// owns the record; the hold only keeps it from being reused, and is given
// back when the holder goes out of scope, unless Remove hands it on first.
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

    // Takes the slot's part of the device away. DeviceRemove releases the
    // hold on every path, so the holder no longer has one afterwards.
    bool Remove(const DevMgrApi* pApi, uint32_t ulLockId)
    {
        tDevice* pDevice = m_pDevice;
        m_pDevice = nullptr;
        return pApi->DeviceRemove(ulLockId, m_Slot, pDevice, 0) != FALSE;
    }

  private:
    QD_UMD_TYPE m_Slot;
    tDevice* m_pDevice;
};

// The device of a DUID under the slot's remove lock; an empty hold when it
// is gone or a removal is pending.
inline HeldDevice HoldDevice(const DevMgrApi* pApi, QD_UMD_TYPE Slot, uint32_t ulLockId, QD_DUID DUID)
{
    return HeldDevice(Slot, pApi->DeviceGetAndLock(Slot, ulLockId, DUID));
}

// A hardware event under its own lock, as GetAndLockHardwareEventFromHandle
// hands it out (nullptr: nothing is held). The registry owns the record;
// the hold keeps it in the lookup table until the holder goes out of scope.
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

// The services that create, model, link, start and remove devices.
inline bool HasDeviceServices(const DevMgrApi* pApi)
{
    return pApi != nullptr && pApi->DeviceCreate != nullptr && pApi->DeviceGetAndLock != nullptr
           && pApi->DeviceSetModel != nullptr && pApi->DeviceSetRelationship != nullptr
           && pApi->DeviceStart != nullptr && pApi->DeviceRemove != nullptr
           && pApi->DeviceFindModelInfo != nullptr;
}

// The services that raise an event on a device the plug-in finds by DUID.
inline bool HasDispatchServices(const DevMgrApi* pApi)
{
    return pApi != nullptr && pApi->DeviceDispatchEvent != nullptr
           && pApi->GetAndLockHardwareEventFromHandle != nullptr && pApi->DeviceGetAndLock != nullptr;
}

// Where a new device sits and what the slot keeps in it.
struct tNewDevice
{
    QD_DEVICETYPE DeviceType;
    QD_BUS_TYPE BusType;
    uint32_t AncestorInstance;
    uint32_t DeviceIndex;
    uint32_t cbPluginBlock; // zero-filled bytes at pUMDinfo[Slot]
};

// A new record for the slot, or the one another plug-in made for the same
// device, held as DeviceCreate hands it out; an empty hold when the list
// refused it.
inline HeldDevice CreateDevice(const DevMgrApi* pApi, QD_UMD_TYPE Slot, uint32_t ulLockId,
                               const tNewDevice& device)
{
    return HeldDevice(Slot, pApi->DeviceCreate(ulLockId, device.DeviceType, Slot, device.AncestorInstance,
                                               device.DeviceIndex, device.BusType, device.cbPluginBlock));
}

// Gives the held device the model of this value with no sub-model, as the
// parent's model maps it (pParent may be nullptr). False when no INI file
// defines the model: the device cannot be completed.
inline bool SetDeviceModel(const DevMgrApi* pApi, QD_UMD_TYPE Slot, tDevice* pDevice, tDevice* pParent,
                           QD_DEVICE_MODEL Model)
{
    const PFN_ModelCompareCallback pfnMatches = [](tModelInfo* pModelInfo, uint32_t ulModel, void*) -> BOOL {
        return pModelInfo != nullptr && pModelInfo->Model == ulModel && pModelInfo->Sub == 0;
    };
    tModelInfo* pModelInfo = pApi->DeviceFindModelInfo(pParent, pfnMatches, Model, nullptr);
    if (pModelInfo == nullptr)
        return false;
    pApi->DeviceSetModel(Slot, pDevice, pModelInfo);
    return true;
}

// Copies a name of at most cchSource characters into a record's field,
// cut to fit and always terminated.
inline void CopyName(char* pszTarget, size_t cchTarget, const char* pszSource, size_t cchSource = SIZE_MAX)
{
    if (cchTarget == 0)
        return;
    size_t cch = 0;
    while (cch + 1 < cchTarget && cch < cchSource && pszSource[cch] != '\0') {
        pszTarget[cch] = pszSource[cch];
        ++cch;
    }
    pszTarget[cch] = '\0';
}

// Takes the slot's part away from every device it holds (the plug-in's exit).
inline void RemoveSlotDevices(const DevMgrApi* pApi, QD_UMD_TYPE Slot)
{
    if (pApi != nullptr && pApi->DeviceParseListRemoveUmd != nullptr)
        pApi->DeviceParseListRemoveUmd(nullptr, 0, nullptr, Slot, 0);
}

} // namespace plugkit
