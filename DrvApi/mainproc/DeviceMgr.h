// DeviceMgr: the built-in occupant of plug-in slot 0 and its pseudo-device,
// the global device (QD_DEVICETYPE_GLOBAL), on which clients register for the
// system events and to which they send the device-manager requests.
//
// It is a plug-in like the others (HwApi row 0, filled by MainInit) and the
// handler row of device type 0 (DeviceTypeApi row 0, filled at process
// start-up). Main process only, except the type-0 handlers, which run in the
// calling process. Nothing here throws.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZUmd.h"

// The global device's model and name.
inline constexpr QD_DEVICE_MODEL kDeviceMgrModel = 1;
inline constexpr char kDeviceMgrModelName[] = "DeviceManager";

// The request for the path of a model's feature-information file
// (QD_FEATURE_PATH_PARAM) on the global device.
inline constexpr QD_FUNCTION kDeviceMgrFeatureInfoPath = 0x0000001D;

// ---- HwApi row 0 --------------------------------------------------------------------------

// Creates and starts the global device once and publishes its DUID in
// tMainShare.GlobalDUID and DeviceMgrPos. Always TRUE.
BOOL DeviceMgrMainInit(DevMgrApi* pDevMgrApi, ULONG_PTR Reserved1, ULONG_PTR Reserved2);
// TRUE. The global device is removed by MainExit.
BOOL DeviceMgrMainExit(ULONG_PTR Reserved1, ULONG_PTR Reserved2);
// Console disconnect and connect: TRUE. Refresh: the device manager's own
// enumeration is complete at once (DevMgrSignalRefreshComplete), TRUE. Every
// other code: FALSE.
BOOL DeviceMgrControl(UMD_CONTROL Code, void* pArgument, ULONG_PTR Reserved1, ULONG_PTR Reserved2);
// TRUE when the hardware event belongs to this device, is provided by slot 0
// and has the registration's event type.
BOOL DeviceMgrEvaluateEventCompatibility(tDevice* pDevice, QD_REG_INFO* pRegInfo, HWEvent* pHWEvent,
                                         ULONG_PTR Reserved);
// Records the hardware event's handle in the global device's field of its
// event type, and the client that registered exclusively for arrivals.
// QD_INTERNAL_ERROR for a NULL hardware event.
QD_STATUS DeviceMgrRegisterEvent(tDevice* pDevice, HWEvent* pHWEvent, ULONG_PTR Reserved);
// Clears that field (the hardware event has no registrations left) and ends
// exclusive arrivals. QD_INTERNAL_ERROR for an unknown event type.
QD_STATUS DeviceMgrUnregisterEvent(tDevice* pDevice, HWEvent* pHWEvent, ULONG_PTR Reserved);
// The device-manager requests on the global device: QD_GET_DRIVER_VERSION,
// QD_GET_LAST_USED_DEVICE and the feature-information path (0x1D); the
// others answer QD_NOT_IMPLEMENTED. *pulSize becomes the answer size.
QD_STATUS DeviceMgrDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t* pulSize,
                                 UMD_PHASE Phase, void* pReserved);

// ---- End of the first enumeration ---------------------------------------------------------

// A plug-in finished the enumeration that the first refresh asked for: counts
// tMainProcess.lPendingRefreshCount down. A service of the service table.
void DevMgrSignalRefreshComplete();
// The device manager's own answer to the refresh.
void DeviceMgrRefreshComplete();

// ---- DeviceTypeApi row 0 (the calling process) --------------------------------------------

// QD_FAKE_DEVICE_ARRIVAL: replaces the (empty) parameter by an 8-byte block
// holding the caller's client position. Every other function goes on.
QD_STATUS DeviceMgrPreDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam,
                                    uint32_t* pulSize);
// Frees the block of DeviceMgrPreDeviceControl and puts NULL back.
void DeviceMgrPostDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus);
// The global device has no settings to restore.
void DeviceMgrRestoreAllSettings(tDevice* pDevice, RESTORE_REASON Reason);
