// What the Event files share: the registry's mutex, node conversions, the
// walk over a hardware event's providers and the calls that tell them about
// a changed list. Internal to the Event module.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "DrvApi.h"
#include "Event.h"
#include "Guards.h"
#include "MainProc.h"
#include "ZUDADAZUmd.h"

static_assert(offsetof(tHWEventNode, Event) == 0 && offsetof(tSWEventNode, Event) == 0,
              "a record's address is its node's");

// The registry's mutex (HWEventList and both tables), entered with the
// bounded wait. Not held when there is no main-process block.
inline CriticalRegionGuard EnterRegistry()
{
    return CriticalRegionGuard(g_pMain != nullptr ? g_pMain->hHWListMutex : nullptr);
}

inline tHWEventNode* HardwareNode(HWEvent* pEvent)
{
    return reinterpret_cast<tHWEventNode*>(pEvent);
}

// The low 32 bits of a DUID or handle, for "%08X" traces.
inline unsigned Low32(uint64_t ullValue)
{
    return static_cast<unsigned>(ullValue);
}

// TRUE when a set of plug-in bits holds the slot.
inline bool HasSlot(uint32_t ulSet, uint32_t ulSlot)
{
    return (ulSet & UMD_BIT(ulSlot)) != 0;
}

// Unlinks a node without freeing it. FALSE when it is not in the list.
BOOL HWEventListUnlink(tHWEventList* pList, tHWEventNode* pNode);

// Takes a registration out of its table slot and its hardware event's list
// and frees it. The caller holds hHWListMutex and the hardware event's
// mutex. FALSE when the node is not in that list (nothing is changed then).
bool TakeOutSoftwareEvent(tHWEventNode* pHardware, tSWEventNode* pSoftware);

// The plug-ins that provide EventType on the device: those whose entry of
// the device's event list names it, that have started the device and whose
// three event entry points exist. Read under the device's
// hDeviceUMDStateMutex, before any registry mutex. QD_SUCCESS with *pulMask
// set (0: none), or QD_MUTEX_ERROR.
QD_STATUS CollectProviders(tDevice* pDevice, QD_EVENT_TYPE EventType, uint32_t* pulMask);

// TRUE when every provider of the hardware event (one at least) accepts that
// the registration shares it: EvaluateEventCompatibility in slot order, up
// to the first refusal.
bool ProvidersAccept(tDevice* pDevice, QD_REG_INFO* pRegInfo, HWEvent* pHWEvent);

// RegisterEvent to every provider of the hardware event in slot order; a
// provider that no longer has the device started counts as
// QD_DEVICE_REMOVAL without a call. The last provider's status is the
// result. The caller holds the hardware event's mutex.
QD_STATUS TellProviders(tDevice* pDevice, HWEvent* pHWEvent);

// Why a hardware event's list changed: a registration ended, or a new one
// that its providers refused was taken back.
enum class ListChange
{
    Unregistered,
    RolledBack,
};

// Tells a hardware event's providers that its list changed: while
// registrations remain, RegisterEvent to each provider whose bit is in
// ulRefreshMask (the others are reported); when none remain, UnregisterEvent
// to each provider that has started the device. Their answers other than
// QD_SUCCESS and QD_DEVICE_REMOVAL are reported. The caller holds the
// hardware event's mutex.
void RefreshProviders(tDevice* pDevice, HWEvent* pHWEvent, uint32_t ulRefreshMask, ListChange change);

// Returns once no look-up of a hardware event (they run without
// hHWListMutex) is between reading its slot and taking the record's Lock, so
// that a record just taken out of the table can be freed once its holders
// have left. FALSE when look-ups kept coming for the whole removal bound.
bool WaitForHardwareLookups();

// Frees what a hardware event owns and the node itself: the plug-in blocks,
// the list header, the mutex. It must be out of the table and the list, its
// list empty, and nobody else may hold it.
void DestroyHardwareEvent(tHWEventNode* pNode);

// ---- exclusive registrations -----------------------------------------------------------------

// The lock under which an exclusive registration is judged and placed. It
// comes before every other lock of the registry and the device list.
CriticalRegionGuard EnterExclusiveRegistrations();

// Copies of the exclusive registrations of one hardware event, taken under
// its list mutex, so that they can be judged after the registry's mutexes
// are given back.
struct tExclusiveSnapshot
{
    HeapBlock block; // ulCapacity SWEvent records
    uint32_t ulCount = 0;
    uint32_t ulCapacity = 0;

    // FALSE when memory ran out.
    bool Add(const SWEvent& event);
};

// Adds the exclusive registrations of the list to the snapshot. The caller
// holds the list's mutex. FALSE when memory ran out.
bool SnapshotExclusives(const tSWEventList* pList, tExclusiveSnapshot* pSnapshot);

// QD_EXCLUSIVE_CONFLICT when one of the copied exclusive registrations would
// be delivered what a new exclusive registration with ulAddedParam asks for
// (its class's CompareEvent answers COMPARE_MATCH_NOTIFY), else QD_SUCCESS.
// Runs the handlers: the caller holds no registry mutex.
QD_STATUS FindExclusiveConflict(tDevice* pDevice, const tExclusiveSnapshot& snapshot, uint32_t ulAddedParam);
