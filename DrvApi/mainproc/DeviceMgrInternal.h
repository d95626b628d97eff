// What the DeviceMgr files share: the global device under its lock, the
// handle field of each system event, the low half of positions for traces,
// and the records private to the module. Internal to the DeviceMgr module.
#pragma once

#include <windows.h>

#include <cstdint>

#include "Guards.h"
#include "ZUDADAZUmd.h"

// Lock ids of the device manager's call sites (they name the caller in log
// lines only). The first ones have names in the lock-id table.
inline constexpr uint32_t kLockMatchModelFilter = LOCK_IsDeviceMatchingExclusiveFilter;
inline constexpr uint32_t kLockDispatchEvent = LOCK_DeviceMgrDispatchEvent;
inline constexpr uint32_t kLockInitialArrival = LOCK_DeviceMgrInitialArrivalThread;
inline constexpr uint32_t kLockExclusiveRemoval = LOCK_DeviceMgrExclusiveRemovalThread;
inline constexpr uint32_t kLockDump = 17;

// The low 32 bits of a DUID, position or handle, for "%08X" traces.
inline unsigned DevMgrLow32(uint64_t value)
{
    return static_cast<unsigned>(value);
}

// The client position that a dispatch carries in its pointer-sized "extra"
// argument (arrivals, removals, unknown devices, enumeration complete); 0
// stands for every client.
inline QD_POSITION DevMgrFilterOf(const void* pExtra)
{
    return static_cast<QD_POSITION>(reinterpret_cast<uintptr_t>(pExtra));
}
inline void* DevMgrFilterArgument(QD_POSITION ClientPos)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(ClientPos));
}

// The global device's field that holds the hardware-event handle of a system
// event type; NULL for the types it does not raise (2, 4 and any other).
QD_HANDLE* DevMgrHandleField(tDevice* pGlobalDevice, QD_EVENT_TYPE EventType);

// The handle field read as one aligned 64-bit load: the fields are written
// under a hardware event's list mutex and read by the dispatchers without one.
QD_HANDLE DevMgrLoadHandle(const QD_HANDLE* pField);

// The global device under the device manager's remove lock (owner 0), or an
// empty guard when it does not exist (before MainInit, after MainExit).
DeviceLockGuard DevMgrHoldGlobalDevice(uint32_t ulLockId);

// A hardware event held under its Lock, released with the guard.
class HardwareEventHold
{
  public:
    HardwareEventHold() = default;
    // Looks the handle up (GetAndLockHardwareEventFromHandle); empty when it
    // names nothing or the record is being removed.
    explicit HardwareEventHold(QD_HANDLE hEvent);
    HardwareEventHold(HardwareEventHold&& other) noexcept : m_pEvent(other.m_pEvent)
    {
        other.m_pEvent = nullptr;
    }
    HardwareEventHold& operator=(HardwareEventHold&&) = delete;
    HardwareEventHold(const HardwareEventHold&) = delete;
    HardwareEventHold& operator=(const HardwareEventHold&) = delete;
    ~HardwareEventHold();

    HWEvent* Get() const { return m_pEvent; }
    explicit operator bool() const { return m_pEvent != nullptr; }

  private:
    HWEvent* m_pEvent = nullptr;
};

// One client's wheel-resolution setting on one mouse, a node of
// tMainProcess.HiResSettingList.
struct tHiResSettingNode
{
    QD_POSITION Client;
    QD_DUID DUID;
    uint32_t ulSetting; // QD_WHEEL_SETTING(value, priority)
    uint32_t bDone;     // scratch mark of the apply pass
    tHiResSettingNode* pNext;
};

// ---- Requests that read (DeviceMgrQueries.cpp) ----------------------------------------------
// Each takes the parameter block of ulBlock bytes and sets *pulSize to the
// answer's size.

// QD_GET_DRIVER_VERSION: the plug-ins' version strings, concatenated.
// QD_SUCCESS; QD_INVALID_PARAMETER (one did not fit; those before it stay);
// QD_LOW_RESOURCES; QD_INVALID_SIZE (a block below 8 bytes).
QD_STATUS DeviceMgrGetDriverVersion(void* pParam, uint32_t ulBlock, uint32_t* pulSize);
// QD_GET_LAST_USED_DEVICE: the DUID of the device its plug-ins saw in use
// last, all ones when none tells. Never fails but for a short block.
QD_STATUS DeviceMgrGetLastUsedDevice(void* pParam, uint32_t ulBlock, uint32_t* pulSize);
// Walk callback of DeviceMgrGetLastUsedDevice: asks each plug-in that started
// the device for its time stamp (QD_GET_TIME_STAMP). Always TRUE.
uint32_t EnumerateUMDsLastUsed(tDevice* pDevice, uint32_t ulParam, void* pContext);
// The feature-information path of a model: QD_SUCCESS, QD_INVALID_PARAMETER
// (no such model), QD_DEVICE_NOT_CAPABLE (the model has none).
QD_STATUS DeviceMgrGetFeatureInfoPath(void* pParam, uint32_t ulBlock, uint32_t* pulSize);

// ---- Input injection (DeviceMgrInput.cpp) ---------------------------------------------------

// One tick of the key repetition: the key's release and press again.
VOID CALLBACK DeviceMgrAutoRepeat(PVOID pContext, BOOLEAN bTimerOrWaitFired);
// Ends the repetition; a tick that runs finishes first.
void DevMgrStopAutoRepeat();

// ---- Wheel-resolution settings (DeviceMgrHiRes.cpp) -----------------------------------------

// Copies the item into a new node, at the head when bHead is set or the
// list is empty, else at the tail. NULL when memory runs out.
tHiResSettingNode* HiResListAdd(tHiResSettingList* pList, const tHiResSettingNode* pItem, BOOL bHead);
// Unlinks and frees the node. FALSE for NULL or a node not in the list.
BOOL HiResListRemove(tHiResSettingList* pList, tHiResSettingNode* pNode);
// Frees every setting (the main process ends).
void DevMgrFreeHiResSettings();
