// What the Device files share: the device list in the shared memory, the
// device-list mutex, a snapshot of the list, and the bounded form of a
// record's texts for traces. Internal to the Device module.
#pragma once

#include <windows.h>

#include <cstdint>

#include "CapsParse.h"
#include "DrvApi.h"
#include "Guards.h"
#include "ListMgr.h"
#include "MainProc.h"
#include "ZUDADAZUmd.h"

// Texts of a record lie in shared memory: traces print them within their field.
inline constexpr int kModelNameChars = static_cast<int>(sizeof(tDevice::sModelName)) - 1;

// The low 32 bits of a DUID or position, for "%08X" traces.
inline unsigned DuidLow(QD_DUID DUID)
{
    return static_cast<unsigned>(DUID);
}

// Enters the device-list mutex of this process (bounded). Not held when the
// process has no shared memory or no mutex.
inline CriticalRegionGuard EnterDeviceList()
{
    if (!g_pMainShare || !g_pGbl)
        return CriticalRegionGuard();
    return CriticalRegionGuard(g_pGbl->hDeviceListMutex);
}

// The record at a live position of the device list, or NULL. The caller
// holds the device-list mutex.
inline tDevice* DeviceAtPosition(QD_POSITION Position)
{
    if (!g_pMainShare)
        return nullptr;
    tList* pList = &g_pMainShare->deviceList;
    if (!ListAssertPosition(g_pMainShare, pList, Position))
        return nullptr;
    return static_cast<tDevice*>(ListGetAt(g_pMainShare, pList, Position));
}

// Calls visit(pDevice) for every record in list order until it answers
// false. The caller holds the device-list mutex.
template <class Visit>
void DeviceForEachLocked(Visit visit)
{
    if (!g_pMainShare)
        return;
    tList* pList = &g_pMainShare->deviceList;
    QD_POSITION Position = ListGetFirstPosition(pList);
    while (Position != QD_INVALID_POS) {
        auto* pDevice = static_cast<tDevice*>(ListGetAtMoveNext(g_pMainShare, pList, &Position));
        if (pDevice == nullptr || !visit(pDevice))
            return;
    }
}

// TRUE when the capabilities are loaded and the own value of capability
// ulIndex has one of the bits of ulMask.
inline bool OwnCapabilityHas(const tDevice* pDevice, uint32_t ulIndex, uint32_t ulMask)
{
    return pDevice->bCapsLoaded && ulIndex < DEVICE_CAPS_COUNT && (pDevice->CapsList[ulIndex] & ulMask) != 0;
}

// The handlers of a record's device type; NULL for a type outside the table.
inline const DeviceTypeApi* DeviceTypeRow(const tDevice* pDevice)
{
    if (!g_pGbl || pDevice->DeviceType >= DEVICE_TYPE_API_ROWS)
        return nullptr;
    return &g_pGbl->DeviceTypeApi[pDevice->DeviceType];
}

// TRUE for a plug-in slot 0..12.
inline bool IsUmdSlot(uint32_t DeviceUMD)
{
    return DeviceUMD < UMD_MAX_INDEX;
}

// The plug-in row of a slot in the main process; NULL elsewhere.
inline HwApi* UmdRow(uint32_t DeviceUMD)
{
    if (!g_pMain || !IsUmdSlot(DeviceUMD))
        return nullptr;
    return &g_pMain->HwApi[DeviceUMD];
}

// The plug-in masks of a record are changed under different mutexes (a join
// under the device-list mutex, a removal under the record's own): every
// change is one interlocked operation, so none is lost.
inline void DeviceMaskSet(uint32_t* pulMask, uint32_t ulBits)
{
    InterlockedOr(reinterpret_cast<volatile LONG*>(pulMask), static_cast<LONG>(ulBits));
}
inline void DeviceMaskClear(uint32_t* pulMask, uint32_t ulBits)
{
    const uint32_t ulKept = ~ulBits;
    InterlockedAnd(reinterpret_cast<volatile LONG*>(pulMask), static_cast<LONG>(ulKept));
}
