// The scriptable plug-in's own state: one record per slot it serves.
#pragma once

#include "TestPluginScript.h"

namespace testplugin {

// Lock ids of the plug-in's call sites (they only name the caller in logs).
inline constexpr uint32_t kLockCreate = 120;
inline constexpr uint32_t kLockCommand = 121;

// Hardware events that the library handed to this slot, so that a raised
// event can name the hardware event of its registrations.
inline constexpr size_t kMaxHardwareEvents = 32;

struct tHardwareEventRef
{
    QD_DUID DUID;
    QD_EVENT_TYPE EventType;
    QD_HANDLE hEvent; // all ones when the entry is free
};

struct tSlotState
{
    size_t ulIndex; // into kSlots
    QD_UMD_TYPE Slot;
    const char* pszPrefix;
    HANDLE hMapping;
    tPluginScript* pScript; // the view; nullptr until the slot opened it
    bool bScripted;         // the test made the mapping
    HANDLE hCommandEvent;
    HANDLE hDoneEvent;
    HANDLE hReleaseEvent;
    HANDLE hStopEvent;
    HANDLE hCommandThread;
    // Guards the script's Devices. The library calls back into the slot
    // (RegisterEvent, UnregisterEvent) while a device starts or goes, so the
    // hardware events have a lock of their own.
    SRWLOCK Lock;
    SRWLOCK EventLock; // guards HardwareEvents
    tHardwareEventRef HardwareEvents[kMaxHardwareEvents];
};

tSlotState& Slot(size_t ulIndex);
DevMgrApi* Api();
void SetApi(DevMgrApi* pApi);

// Opens the slot's channel (once per process); false without a view.
bool OpenChannel(tSlotState& slot);
void RecordCall(tSlotState& slot, tEntry Entry, QD_FUNCTION Function, uint32_t ulPhase, uint32_t ulSize,
                QD_DUID DUID, uint32_t ulValue = 0, uint32_t ulValue2 = 0);
// Ends the main process on purpose, after noting the time in the script.
[[noreturn]] void EndHostProcess(tSlotState& slot);

bool StartCommandThread(tSlotState& slot);
void StopCommandThread(tSlotState& slot);

// Devices of the script.
QD_STATUS CreateScriptedDevice(tSlotState& slot, uint32_t ulDevice);
QD_STATUS RemoveScriptedDevice(tSlotState& slot, uint32_t ulDevice);
QD_STATUS RaiseScriptedEvent(tSlotState& slot, uint32_t ulDevice, QD_EVENT_TYPE EventType, uint64_t Param);
// The same with cbExtra bytes of the ExtraByte pattern of the data.
QD_STATUS RaiseScriptedEventWithExtra(tSlotState& slot, uint32_t ulDevice, QD_EVENT_TYPE EventType,
                                      uint32_t ulData, uint32_t cbExtra);
QD_STATUS SetScriptedDeviceData(tSlotState& slot, uint32_t ulDevice);
void CreateRefreshDevices(tSlotState& slot);
void RemoveAllDevices(tSlotState& slot);
void NoteHardwareEvent(tSlotState& slot, tDevice* pDevice, HWEvent* pHWEvent);
void ForgetHardwareEvent(tSlotState& slot, HWEvent* pHWEvent);
// Records how many registrations the hardware event holds; the main process
// calls RegisterEvent and UnregisterEvent under the event's list mutex.
void NoteRegistrations(tSlotState& slot, const tDevice* pDevice, const HWEvent* pHWEvent);

QD_STATUS ServeRequest(tSlotState& slot, tDevice* pDevice, QD_FUNCTION Function, void* pParam,
                       uint32_t* pulSize, UMD_PHASE Phase);

} // namespace testplugin
