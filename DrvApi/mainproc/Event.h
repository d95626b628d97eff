// Event: the main process's registry of who wants which device event.
//
// Two levels. A hardware event (HWEvent) stands for one event type on one
// device as served by a set of plug-ins; the providing plug-ins keep its
// address and hand it back when they raise the event. Under it hangs the
// list of its software events (SWEvent), one per client registration, in
// delivery order. Both are reached through 64-bit handles (QD_HANDLE) that
// name a slot of a lookup table: (generation << 16) | slot, sign-extended
// from 32 bits. A handle outlives its record harmlessly: a lookup accepts a
// slot only when the record in it carries exactly that handle. All ones
// names nothing; no handle ever equals it.
//
// Locks, in this order: a device's hDeviceUMDStateMutex, the registry's
// g_pMain->hHWListMutex (HWEventList and both tables), a hardware event's
// hEventListMutex (its list). Every change of a software-event list is made
// holding both of the last two, so a walker holding either one sees a
// stable list: dispatch holds the hardware event's mutex, a walk over every
// registration holds hHWListMutex. The device-list mutex is never requested
// while hHWListMutex is held, and no plug-in entry point is called with it
// held except EvaluateEventCompatibility. Looking a hardware event up by its
// handle takes none of them.
//
// A hardware event in use is held through its Lock (a tRemoveLock): whoever
// keeps its address outside the registry's mutexes holds it, and its removal
// waits for the holders before the record is freed.
//
// Main process only. Nothing here throws.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZUmd.h"

// Slots of the software-event table (all in tMainProcess).
inline constexpr uint32_t kSoftwareEventSlots = SW_EVENT_LOOKUP_SLOTS;
// Slots of the hardware-event table: the first HW_EVENT_LOOKUP_SLOTS are
// tMainProcess.HWEventLookup, the others the registry's own, so that every
// hardware event has a handle. A hardware event is made only by a
// registration that finds none to share, and stays until its device goes;
// the table takes as many as there are registration slots.
inline constexpr uint32_t kHardwareEventSlots = SW_EVENT_LOOKUP_SLOTS;

// The bytes of a registration record (QD_REGISTER_EVENT's parameter and answer).
inline constexpr uint32_t kRegistrationBytes = sizeof(QD_REG_INFO);

// ---- Registration and removal -------------------------------------------------------------

// Registers *pRegInfo on pDevice. A key registration for a letter or digit
// of the keyboard usage page stands for every usage of the page (its usage
// bits become 0xFFFF); a Client of 0 becomes the main process's own client
// position. Plug-ins that list the event type for the
// device and have started it provide it; an existing hardware event of the
// device and type that all its providers accept is shared, else a new one is
// made. An exclusive registration that an exclusive one already there
// would receive the same events as (its class's CompareEvent answers
// COMPARE_MATCH_NOTIFY for the new one's parameter) is refused before
// anything changes. The new registration is appended, then ordered
// (DeviceRegisterExclusiveEvent), then every provider is told
// (RegisterEvent); the last provider's status decides. A failed registration
// leaves nothing behind (the hardware event stays).
// *pulSize becomes kRegistrationBytes (the answer is the updated record);
// pRegInfo->Status holds the status and pRegInfo->hEventHandle the new
// handle, all ones on failure. Reserved is not read.
// QD_SUCCESS; QD_INTERNAL_ERROR (a NULL argument, no CompareEvent handler);
// QD_MUTEX_ERROR; QD_INVALID_EVENT (nobody provides the event);
// QD_LIST_OVERFLOW (no memory or no table slot); QD_EVENT_DUPLICATION;
// QD_EXCLUSIVE_CONFLICT; a provider's failure or QD_DEVICE_REMOVAL.
QD_STATUS DeviceRegisterEvent(tDevice* pDevice, QD_REG_INFO* pRegInfo, uint32_t* pulSize, ULONG_PTR Reserved);

// Unregisters the registration named by *phEvent, on whatever device it was
// made (pDevice is not used). The remaining registrations' providers are
// told again (RegisterEvent); when none remain, UnregisterEvent. The
// hardware event stays. *pulSize becomes 0.
// QD_SUCCESS (whatever the plug-ins answer); QD_INVALID_HANDLE (the handle
// names no registration, also the second time); QD_INVALID_PARAMETER (a
// NULL argument, or the registration's hardware event or device is being
// removed); QD_MUTEX_ERROR.
QD_STATUS DeviceUnregisterEvent(tDevice* pDevice, QD_HANDLE* phEvent, uint32_t* pulSize, ULONG_PTR Reserved);

// The ordering step of a registration: pSWEvent is the new registration at
// the tail of pHWEvent's list, whose mutex the caller holds. An exclusive one
// takes the place of the first registration that is neither exclusive nor
// non-maskable; a non-maskable one then changes places with the head. The
// conflict between exclusive registrations has been judged before, outside
// the registry's mutexes (DeviceRegisterEvent).
// QD_SUCCESS; QD_INTERNAL_ERROR (the device's type has no CompareEvent
// handler).
QD_STATUS DeviceRegisterExclusiveEvent(tDevice* pDevice, HWEvent* pHWEvent, SWEvent* pSWEvent);

// Removes every registration and every hardware event of a device (its
// removal): nobody is told. With DEVREMOVE_UNREGISTER in dwFlags each
// provider's UnregisterEvent is called for each hardware event, under the
// provider's own remove lock on the device unless that lock has holders.
// Each plug-in block hung on a hardware event is freed. Returns the status of
// the last UnregisterEvent call, QD_SUCCESS when none was made.
QD_STATUS UnregisterAllEvents(tDevice* pDevice, uint32_t dwFlags);

// Runs QD_REGISTER_EVENT or QD_UNREGISTER_EVENT on pDevice for the client at
// position Sender, with the request block's InSize parameter bytes; sets the
// block's Status and OutSize. The registration is made for the device the
// request was sent to and for its sender, whatever the record says; a
// parameter of the wrong size answers QD_INVALID_SIZE, another function
// QD_INVALID_FUNCTION. Called by the request threads and by the in-process
// road of QD_DeviceControl.
void EventRunRequest(tDevice* pDevice, QD_FUNCTION Function, QD_POSITION Sender, IOFctData* pBlock);

// ---- Look-ups ----------------------------------------------------------------------------

// The hardware event that hEvent names, under its Lock, which the caller
// releases (ReleaseRemoveLock(&pHWEvent->Lock)). NULL when the handle names
// nothing or the record is being removed. Takes no mutex and never waits, so
// any thread may call it whatever it holds; a removal waits for look-ups in
// progress, so the record cannot go between the look-up and the lock. Also a
// service of the service table.
HWEvent* GetAndLockHardwareEventFromHandle(QD_HANDLE hEvent);

// The software event that hEvent names, or NULL; no lock is taken. The
// caller holds hHWListMutex while it uses the record.
tSWEventNode* GetSoftwareEventFromHandle(QD_HANDLE hEvent);

// ---- Tables (the caller holds hHWListMutex) -----------------------------------------------

// Enters the record in the first free slot of its table and gives it a new
// handle (EventHandle, hSWEvent). FALSE when the table is full.
BOOL AddHardwareEventToLookupTable(tHWEventNode* pNode);
BOOL AddSoftwareEventToLookupTable(tSWEventNode* pNode);

// Clears the slot that hEvent names when the record in it carries that
// handle; any other slot content is only reported.
void RemoveHardwareEventFromLookupTable(QD_HANDLE hEvent);
void RemoveSoftwareEventFromLookupTable(QD_HANDLE hEvent);

// The slot a handle names.
inline uint32_t EventHandleSlot(QD_HANDLE hEvent)
{
    return static_cast<uint32_t>(hEvent) & 0xFFFFu;
}

// ---- Lists (the caller holds the list's mutexes) ------------------------------------------

// Copies the record into a new node, at the tail, or at the head when bHead
// is set or the list is empty. NULL when memory runs out.
tHWEventNode* HWEventListAdd(tHWEventList* pList, const HWEvent* pEvent, BOOL bHead);
tSWEventNode* SWEventListAdd(tSWEventList* pList, const SWEvent* pEvent, BOOL bHead);

// Unlinks and frees the node. FALSE for NULL or a node not in the list.
BOOL HWEventListRemove(tHWEventList* pList, tHWEventNode* pNode);
BOOL SWEventListRemove(tSWEventList* pList, tSWEventNode* pNode);

// Exchanges the places of two nodes of one list, adjacent or not, the head
// included; a node with itself changes nothing. FALSE when either is not in
// the list.
BOOL SWEventListSwap(tSWEventList* pList, tSWEventNode* pA, tSWEventNode* pB);

// A new hardware event of the device for an event type and its providers,
// appended to HWEventList and entered in the table, its Lock held by the
// caller ({1, 0}). The record is complete before it can be looked up. NULL
// when memory, a mutex or a table slot is missing. The caller holds
// hHWListMutex.
tHWEventNode* DeviceCreateHardwareEvent(tDevice* pDevice, QD_EVENT_TYPE EventType, uint32_t ulProviders);
