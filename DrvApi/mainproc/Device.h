// Device: the device records of the shared device list, from a plug-in's
// first report of a device to the removal of its last plug-in.
//
// A record lives in tMainShare.deviceList. Plug-ins create or join it
// (DeviceCreate), set its model and relatives, start it with the codes they
// serve (DeviceStart) and take their part away again (DeviceRemove); the last
// one to leave unlinks it. Every process reads records in place, but only
// the main process changes them.
//
// What runs in every process (clients read the shared list): the look-up
// DeviceGetAndLock, the walks DeviceParseList and DeviceParseListQuick, the
// feature requests and IsStatusValid. Everything else runs in the main
// process only.
//
// Locks, in this order: the device-list mutex (g_pGbl->hDeviceListMutex), a
// device's remove locks, its hDeviceUMDStateMutex, its
// hFunctionAndEventListMutex. Every mutex wait is bounded by
// CriticalRegionEnter. Nothing here throws.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZUmd.h"

// ---- Look-up (every process) ----------------------------------------------------------------

// The record whose DUID is given. With ulLockId non-zero it is returned under
// the remove lock of owner DeviceUMD (a plug-in slot, QD_DEVICE_LOCK, or
// QD_ALL_UMDS), to be released with ReleaseRemoveLock(DeviceUMD, ulLockId, p).
// With ulLockId 0 no lock is taken and the record is returned only while no
// removal is pending for the owner: a plain read. NULL for a DUID that is not
// a live position of the list (stale, foreign, made up), a refused lock, or a
// device-list mutex that cannot be taken.
tDevice* DeviceGetAndLock(uint32_t DeviceUMD, uint32_t ulLockId, QD_DUID DUID);

// ---- Walks (DeviceParseList, DeviceParseListQuick: every process) -------------------------

// Walks a snapshot of the list (at most MAX_DEVICES records, in list order),
// each record under Owner's remove lock and outside the device-list mutex, so
// the callback may block, take any lock, start or remove devices. Records
// gone or refusing the lock are skipped. Returns the DUID of the record whose
// callback answered 0, else QD_INVALID_DUID_VALUE (also when the mutex cannot
// be taken: nothing is visited then).
QD_DUID DeviceParseList(PFN_DeviceParseCallback pfnCallback, uint32_t ulParam, void* pContext,
                        uint32_t Owner);

// Walks the list under the device-list mutex, without remove locks; the
// callback must be short and must not wait for other processes. Same result.
QD_DUID DeviceParseListQuick(PFN_DeviceParseCallback pfnCallback, uint32_t ulParam, void* pContext);

// Removes plug-in DeviceUMD (DeviceRemove with dwFlags) from every record it
// holds, except those for which the callback answers 0. Main process.
void DeviceParseListRemoveUmd(PFN_DeviceParseCallback pfnCallback, uint32_t ulParam, void* pContext,
                              uint32_t DeviceUMD, uint32_t dwFlags);

// ---- Create and join (main process) -------------------------------------------------------

// Creates the record of a device of DeviceType (0..5) that plug-in DeviceUMD
// (0..12) found below AncestorInstance, or joins the record of another
// plug-in with the same ancestor, type and index (an index 0 on either side
// matches any; AncestorInstance 0 never joins). The plug-in gets a
// zero-filled block of cbUMDinfo bytes in pUMDinfo[DeviceUMD] (NULL for 0).
// Returns the record under DeviceUMD's remove lock (ulLockId names the caller
// in traces), or NULL when the type or slot is out of range, memory or the
// device-list mutex is not available, or the list is full; nothing is kept
// then. A new record starts zeroed apart from the fields set below.
tDevice* DeviceCreate(uint32_t ulLockId, uint32_t DeviceType, uint32_t DeviceUMD, uint32_t AncestorInstance,
                      uint32_t DeviceIndex, uint32_t BusType, uint32_t cbUMDinfo);

// The join search record that DeviceCreate hands to CompareDeviceAncestorNode.
struct tSearchAncestorInfo
{
    uint32_t DeviceType;
    uint32_t AncestorInstance;
    uint32_t DeviceIndex;
    uint32_t UMD;
    tDevice* pMatch; // the last matching record in list order; NULL = none
};

// Walk callback of the join search (pContext: a tSearchAncestorInfo). Always
// TRUE, so that the last match wins.
uint32_t CompareDeviceAncestorNode(tDevice* pDevice, uint32_t ulUnused, void* pContext);

// ---- Provider lists (main process, under hFunctionAndEventListMutex) ----------------------

// Appends the plug-in's codes (an array ended by QD_LAST_FUNCTION /
// QD_EVENT_LAST_EVENT) whose type byte is 0 or the device's type; other codes
// are skipped. A NULL device or array does nothing; so does an allocation
// failure (traced), which leaves the list as it was.
void DeviceAddFunctionList(tDevice* pDevice, const QD_FUNCTION* pFunctions, uint32_t DeviceUMD);
void DeviceAddEventList(tDevice* pDevice, const QD_EVENT_TYPE* pEvents, uint32_t DeviceUMD);
// Removes the plug-in's run of entries, keeping the order of the others.
// Always 0.
uint32_t DeviceRemoveFunctionList(tDevice* pDevice, uint32_t DeviceUMD);
uint32_t DeviceRemoveEventList(tDevice* pDevice, uint32_t DeviceUMD);

// TRUE when the device has no minterms or one of them contains the slot's bit.
BOOL IsUMDInMintermList(tDevice* pDevice, uint32_t DeviceUMD);

// Whether the device can report status ulStatus (the parameter of a status
// event): QD_SUCCESS, QD_DEVICE_NOT_CAPABLE, or QD_DEVICE_INVALID_STATUS for a
// status without a row. Status 0 asks for any of them. Every process.
QD_STATUS IsStatusValid(tDevice* pDevice, uint32_t ulStatus);

// ---- Start and removal (main process) -----------------------------------------------------

// Plug-in DeviceUMD has started the device and serves these codes (both
// arrays may be NULL). Once the started plug-ins meet one of the device's
// minterms the device starts as a whole (its type's Start handler) and,
// unless hidden (DEVSTART_HIDDEN, the \HIDE capability or a hidden parent),
// becomes visible; then its children are started by the same plug-in. The
// caller holds the record. Always TRUE.
BOOL DeviceStart(tDevice* pDevice, uint32_t dwFlags, uint32_t DeviceUMD, const QD_FUNCTION* pFunctions,
                 const QD_EVENT_TYPE* pEvents);

// Takes plug-in DeviceUMD's part of the device away (DEVREMOVE_* flags):
// removes the dependants first, stops and hides the device, calls the
// plug-in's DeviceStop and DeviceCleanup, drops its provider entries, its
// model and its parent relation, and unlinks the record when no plug-in holds
// it any more. With QD_DEVICE_LOCK only the children go and the device is
// stopped and hidden. The caller holds DeviceUMD's remove lock (ulLockId);
// it is released on every path. FALSE only for a NULL device or a failed
// unlink.
BOOL DeviceRemove(uint32_t ulLockId, uint32_t DeviceUMD, tDevice* pDevice, uint32_t dwFlags);

// TRUE when the started plug-ins (and flavors) meet one of the minterms.
BOOL IsDeviceMintermComplete(tDevice* pDevice);

// Walk callback: DeviceStart(pDevice, 0, DeviceUMD, NULL, NULL) for each
// device whose parent is the DUID carried in pContext. Always TRUE.
uint32_t DeviceStartChildCallback(tDevice* pDevice, uint32_t DeviceUMD, void* pContext);

// ---- Models (main process) ----------------------------------------------------------------

// A model number is its device type (QD_MODEL_TYPE, the high 8 bits) and its
// index within that type (the low 24 bits); index 0 is the type's generic
// model, which stands for every model of the type.
inline constexpr uint32_t kModelIndexMask = 0x00FFFFFF;
inline bool IsGenericModel(uint32_t Model)
{
    return (Model & kModelIndexMask) == 0;
}

// The last record of the model table that the callback accepts, remapped by
// the REMAP text of pParent's model (pParent may be NULL); NULL when none.
tModelInfo* DeviceFindModelInfo(tDevice* pParent, PFN_ModelCompareCallback pfnCompare, uint32_t ulContext,
                                void* pContext);
// pModel as pParent's REMAP text maps it (the last matching pair wins), or
// pModel itself when nothing applies or a destination does not exist.
tModelInfo* DeviceRemapModel(tDevice* pParent, tModelInfo* pModel);
// Sets a specific model on the device (type, name, capabilities, minterms).
// TRUE when the model value changed.
BOOL DeviceSetModel(uint32_t DeviceUMD, tDevice* pDevice, tModelInfo* pModelInfo);

// ---- Relationships (main process, DeviceIsRelatedTo also elsewhere) -----------------------

// Sets RELATIONSHIP_PARENT or RELATIONSHIP_MASTER of the device to the
// relative. FALSE for a NULL device, an unknown code, a relative that is
// unknown or being removed, the device itself, or a relation that would
// close a cycle of parents and masters.
BOOL DeviceSetRelationship(uint32_t DeviceUMD, tDevice* pDevice, QD_DUID RelativeDUID, uint32_t Relationship);
// TRUE when DUID is the device itself, its master, an ancestor or an
// ancestor's master.
BOOL DeviceIsRelatedTo(tDevice* pDevice, QD_DUID DUID);
// The device itself when it has the type (no new lock); else its first child
// of that type in list order under QD_DEVICE_LOCK's remove lock (lock id
// kChildOfTypeLockId), which the caller releases when the result is not the
// device it passed. NULL when there is none.
tDevice* GetAndLockChildOfType(tDevice* pDevice, uint32_t DeviceType);
inline constexpr uint32_t kChildOfTypeLockId = 18;
// Walk callback of GetAndLockChildOfType (pContext: the parent's DUID).
uint32_t FindChildOfTypeCallback(tDevice* pDevice, uint32_t DeviceType, void* pContext);

// Reports a device that no model describes (UNKNOWN_ID_* kind). FALSE when
// the key had been reported before; TRUE otherwise (also for a key on the
// unsupported list, which is not reported).
BOOL DeviceReportUnknown(uint32_t ulKind, uint32_t ulIdentifier, ULONG_PTR Reserved);

// ---- Feature requests (every process) -----------------------------------------------------

// Input of a device turned off by an exclusive registration: bGet reports in
// *pState whether *pHandle holds one; a set registers or unregisters it.
QD_STATUS DeviceDisableCapability(tDevice* pDevice, uint32_t* pState, BOOL bGet, QD_EVENT_TYPE EventType,
                                  uint32_t ulEventParam, QD_HANDLE* pHandle);
// Main process, after registrations went away (their client left): every
// feature-disable handle of a mouse or keyboard that names one of them no
// longer counts, so that a get does not report input as off while it flows.
void DeviceForgetFeatureHandles(const QD_HANDLE* ahHandles, size_t ulCount);
// QD_GET_DEVICE_FEATURE (bGet) and QD_SET_DEVICE_FEATURE: a step of the
// pre-handlers. QD_MORE_PROCESSING_REQUIRED sends the request on to the
// plug-ins; QD_INVALID_PARAMETER for an id outside 1..23;
// QD_DEVICE_NOT_CAPABLE when the capability test fails.
QD_STATUS DeviceGetSetFeature(tDevice* pDevice, QD_DEVICE_FEATURE_PARAM* pFeature, uint32_t* pulSize,
                              BOOL bGet);
// QD_GET_CHANNEL_STATUS from the cached channel: QD_SUCCESS with the channel,
// QD_MORE_PROCESSING_REQUIRED when none is cached, QD_INVALID_FUNCTION when
// the device has no channel.
QD_STATUS DeviceGetCachedChannel(tDevice* pDevice, QD_VALUE_PARAM* pParam, uint32_t* pulSize);
