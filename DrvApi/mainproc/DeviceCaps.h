// Capabilities of a device record, read in any process: one value by index,
// combined with the parent chain's when asked, and the query by name behind
// QD_GET_CAPABILITY. Also the text services of the plug-ins' service table
// and the trace form of a minterm mask.
//
// Loading capabilities and minterms into a record runs in the main process
// only: DeviceCapsLoad.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "CapsParse.h"
#include "ZUDADAZUmd.h"

static_assert(CAP_COUNT == DEVICE_CAPS_COUNT, "a device record holds every capability index");
static_assert(MINTERM_MAX == DEVICE_MINTERM_SLOTS, "a device record holds every minterm");

// Capability ulIndex (0..70) of the device. With a recursion mode other than
// CAP_REC_NONE the value is combined with the one the device's parent gives
// for the same index and mode, so the whole ancestor chain takes part, the
// top first; a parent that cannot be taken leaves the device's own value.
// CAP_VALUE_UNKNOWN for a NULL device, capabilities not loaded, or an index
// out of range. The caller holds the device; each parent is held under its
// remove lock while it is read.
uint32_t DeviceGetCapability(tDevice* pDevice, uint32_t ulIndex, uint32_t ulRecursionMode);

// Answers a capability query by name, in the calling process: QD_SUCCESS
// with the value in pQuery->ulValue and *pulAnswerSize = 24, or
// QD_INVALID_PARAMETER with *pulAnswerSize = 0 when the name is missing,
// longer than CAP_MAX_NAME_LENGTH characters or unknown.
QD_STATUS DeviceGetCapabilityByName(tDevice* pDevice, QD_CAPABILITY_QUERY* pQuery, uint32_t* pulAnswerSize);

// Post-processing of the named capabilities: value & mask, and the dots per
// inch of the highest resolution bit (the argument is not read).
uint32_t CapMaskValue(tDevice* pDevice, uint32_t ulValue, uint32_t ulMask);
uint32_t CapResolutionValue(tDevice* pDevice, uint32_t ulValue, uint32_t ulArgument);

// How DeviceGetCapability finds a parent: a device look-up by DUID that
// returns the record under the owner's remove lock (the form of
// DeviceGetAndLock). The parent is released with ReleaseRemoveLock under the
// same owner and lock id. Until one is installed no parent can be taken.
void DeviceCapsSetDeviceLookup(PFN_DeviceGetAndLock pfnLookup);
// The owner and lock id under which a parent is held.
inline constexpr uint32_t kCapsParentOwner = UMD_DEVICE_MGR;
inline constexpr uint32_t kCapsParentLockId = LOCK_Unknown128;

// Service of the service table: writes the capability string of
// DEVICE_CAPS_COUNT values into pszText (DEVICE_CAPS_TEXT_SIZE characters).
// 0 when the text was written. Non-zero for a NULL argument, or when the
// text would not fit, which leaves an empty text.
uint32_t DeviceBuildCapabilityString(const uint32_t* pulCaps, char* pszText);
inline constexpr size_t DEVICE_CAPS_TEXT_SIZE = 260;

// Service of the service table: appends the minterm names of a set of
// plug-in bits to pszText (MINTERM_TEXT_SIZE characters, empty at the call).
void DeviceBuildMintermString(uint32_t ulUMDMask, char* pszText);

// The trace form of a minterm mask, at most MINTERM_TRACE_SIZE characters. The
// text stays valid for the next nine calls of any thread, so one trace line
// may use two results.
const char* MintermToString(uint32_t ulMask);
