// DeviceMgr: the built-in occupant of plug-in slot 0 and its pseudo-device,
// the global device (QD_DEVICETYPE_GLOBAL), on which clients register for the
// system events and to which they send the device-manager requests.
//
// It is a plug-in like the others (HwApi row 0, filled by MainInit), the
// handler row of device type 0 (DeviceTypeApi row 0, filled at process
// start-up), and the raiser of the system events: device arrival and
// removal, unknown device, user session, enumeration complete, device dump
// and cursor settings changed. It keeps the client that holds exclusive
// arrivals, the arrivals and removals held back while the console is
// disconnected, the count of plug-ins still in their first enumeration, the
// key auto-repeat of injected input and the clients' wheel-resolution
// settings.
//
// Main process only, except the type-0 handlers marked "calling process".
// Nothing here throws.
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
// Stops the key auto-repeat and frees the wheel-resolution settings. TRUE.
// The global device itself is removed by MainExit.
BOOL DeviceMgrMainExit(ULONG_PTR Reserved1, ULONG_PTR Reserved2);
// Console disconnect and connect: TRUE. Refresh: the device manager's own
// enumeration is complete at once (DevMgrSignalRefreshComplete), TRUE. Every
// other code: FALSE.
BOOL DeviceMgrControl(UMD_CONTROL Code, void* pArgument, ULONG_PTR Reserved1, ULONG_PTR Reserved2);
// TRUE when the hardware event belongs to this device, is provided by slot 0
// and has the registration's event type.
BOOL DeviceMgrEvaluateEventCompatibility(tDevice* pDevice, QD_REG_INFO* pRegInfo, HWEvent* pHWEvent,
                                         ULONG_PTR Reserved);
// Called by the registry under the hardware event's list mutex after every
// registration and refresh: records the hardware event's handle in the global
// device's field of its event type; for arrivals, an exclusive registration
// makes its client the exclusive one (the other clients lose the devices of
// its model filter: DeviceMgrExclusiveRemovalThread is queued), and the end
// of every exclusive registration gives the arrivals back to every client
// (DeviceMgrInitialArrivalThread for all is queued). QD_INTERNAL_ERROR for a
// NULL hardware event, else QD_SUCCESS.
QD_STATUS DeviceMgrRegisterEvent(tDevice* pDevice, HWEvent* pHWEvent, ULONG_PTR Reserved);
// The hardware event has no registrations left: its field goes back to all
// ones, and exclusive arrivals end. QD_INTERNAL_ERROR for an unknown event
// type or a NULL hardware event.
QD_STATUS DeviceMgrUnregisterEvent(tDevice* pDevice, HWEvent* pHWEvent, ULONG_PTR Reserved);
// The device-manager requests on the global device (see "Requests" below).
// *pulSize holds the parameter's size on entry and the answer's on return.
QD_STATUS DeviceMgrDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t* pulSize,
                                 UMD_PHASE Phase, void* pReserved);

// ---- End of the first enumeration ---------------------------------------------------------

// A plug-in finished the enumeration that the first refresh asked for: counts
// tMainProcess.lPendingRefreshCount down; the completion that brings it to 0
// sends the device dump and QD_EVENT_ENUMERATION_COMPLETE to every client
// registered for them. Later completions send nothing. A service of the
// service table.
void DevMgrSignalRefreshComplete();
// The device manager's own answer to the refresh.
void DeviceMgrRefreshComplete();

// ---- DeviceTypeApi row 0 ------------------------------------------------------------------

// Judges a registration of a device-manager event class against an event:
// ulData is the event's data, pFilter the client position that arrivals,
// removals, unknown devices and enumeration complete carry (NULL: every
// client). Main process.
COMPARE_RESULT DeviceMgrCompareEvent(tDevice* pDevice, SWEvent* pSWEvent, uint64_t ulData, void* pFilter);
// Calling process: QD_SUCCESS for the event types 0 to 8, else
// QD_INTERNAL_ERROR.
QD_STATUS DeviceMgrIsEventValid(tDevice* pDevice, QD_REG_INFO* pRegInfo, void* pReserved);
// Calling process. QD_FAKE_DEVICE_ARRIVAL: replaces the (empty) parameter by
// an 8-byte block holding the caller's client position (the main process
// writes the true sender there again). QD_GET_MOUSE_DRIVER_TYPE is answered
// here, from the shared word, by the mouse handlers' MouseGetDriverType.
// Every other function goes on.
QD_STATUS DeviceMgrPreDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam,
                                    uint32_t* pulSize);
// Calling process: frees the block of DeviceMgrPreDeviceControl and puts
// NULL back.
void DeviceMgrPostDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus);
// The global device has no settings to restore.
void DeviceMgrRestoreAllSettings(tDevice* pDevice, RESTORE_REASON Reason);

// ---- System events ------------------------------------------------------------------------

// Sends one system event of the global device (kinds 0, 1, 3, 5, 6, 7 and 8:
// the device-manager event types) with its data to the clients registered
// for it. For arrivals, removals, unknown devices and enumeration complete
// pExtra carries a client position as filter (ulExtraSize 0); for the others
// it is the event's extra bytes. The dispatch's result (TRUE: pass the input
// on); FALSE when nothing was sent (unknown kind, nobody registered, no
// global device).
BOOL DeviceMgrDispatchEvent(uint32_t ulKind, uint32_t ulData, void* pExtra, uint32_t ulExtraSize);

// A device became visible (bArrival non-zero) or was hidden or removed:
// DeviceMgrQueueDeviceEvent and then DeviceMgrSendDeviceEvents. Always TRUE.
BOOL DeviceMgrDispatchDeviceEvent(QD_DUID DUID, BOOL bArrival);
// Records the change behind every change reported before it, or holds it
// back while the console is disconnected. It sends nothing and waits for
// nobody (only when a thousand changes already wait does it send the oldest
// itself), so a device's start and removal call it under the device's state
// mutex, where the order of the changes is decided.
void DeviceMgrQueueDeviceEvent(QD_DUID DUID, BOOL bArrival);
// Sends the recorded changes, oldest first, to every client registered for
// arrivals or removals, unless another thread is sending them already (it
// sends these too). Call it with no device's state mutex held: a delivery
// takes other locks and may wait for clients.
void DeviceMgrSendDeviceEvents();

// The console session was disconnected: from now on arrivals and removals are
// held back (SESSION_DISCONNECTED is set). The bit SESSION_DISCONNECTED of
// dwSessionState and the held-back lists change only through this function,
// the next and the two above.
void DeviceMgrOnConsoleDisconnect();
// The console session is back: SESSION_DISCONNECTED is cleared and the
// held-back removals, then the held-back arrivals, each in the order they
// happened, are sent before any change reported later; both lists end
// empty. Held back, an arrival and a later removal of the same device cancel
// out, and a device is held back at most once per list.
void DeviceMgrOnConsoleConnect();

// Work items of tMainProcess.WorkItemList; the context is a client position
// (0: every client). Both return 0.
// The full picture for that client: every visible device's arrival, parents
// first, every unknown device reported so far, and, once every plug-in
// finished its first enumeration, the dump and enumeration complete.
DWORD WINAPI DeviceMgrInitialArrivalThread(PVOID pClientPos);
// The exclusive client took its devices: every other client loses its
// registrations and settings on each visible device of the exclusive
// filter (children first) and receives its removal. Nothing happens when no
// client is registered for removals.
DWORD WINAPI DeviceMgrExclusiveRemovalThread(PVOID pExclusiveClientPos);

// TRUE when the device matches a model filter: 0, its own model, the generic
// model of its type (type << 24), or, failing that, when its parent matches.
BOOL DeviceMgrMatchModelFilter(QD_DUID DUID, uint32_t ulFilter);
// Appends, depth first and parents before children, the DUIDs of the visible
// devices whose parent is ParentDUID and whose ancestors are all visible
// (QD_INVALID_DUID_VALUE: start from the devices without a parent). aDUID
// holds MAX_DEVICES entries; *pulCount is the number filled. The caller holds
// the device-list mutex.
void DeviceMgrCollectVisibleDevices(QD_DUID* aDUID, uint32_t* pulCount, QD_DUID ParentDUID);

// ---- Device dump --------------------------------------------------------------------------

// Sends every device record, field by field, to the dump registrations of
// pHWEvent (held by the caller): Target is the client it is for, 0 every
// client. Each device opens with its "DUID" record; the plug-ins that created
// it add their own fields (UMD_FUNCTION_DUMP_DEVICE).
void DeviceMgrDump(tDevice* pGlobalDevice, HWEvent* pHWEvent, QD_POSITION Target);
// Writes one dump record (the name sSection + sName and the type text, each
// cut to 255 bytes, the code and wSize bytes at pData) and dispatches it.
// The dispatch's result; FALSE, with nothing sent, for a record that does not
// fit a dump record's buffer. The writer handed to the plug-ins.
BOOL DeviceMgrDumpField(tDevice* pGlobalDevice, HWEvent* pHWEvent, QD_POSITION Target, const char* sSection,
                        const char* sName, const char* sType, uint8_t bCode, uint16_t wSize,
                        const void* pData);

// ---- Requests -----------------------------------------------------------------------------

// Writes the sender's client position into the requests on the global device
// that name one (QD_FAKE_DEVICE_ARRIVAL, QD_SET_MOUSE_WHEEL_RESOLUTION_WITH_
// PRIORITY), whatever the sender put there. Run by the main process on every
// request to the global device before it is served; ulSize is the number of
// parameter bytes.
void DeviceMgrStampRequester(QD_FUNCTION Function, QD_POSITION Sender, void* pParam, uint32_t ulSize);

// QD_SEND_INPUT: one mouse or keyboard input record for the system;
// a keyboard record with QD_KEYBOARD_INPUT_AUTO_REPEAT starts (key down) or
// stops (key up) the repetition of the key at the system's keyboard delay
// and speed. QD_SUCCESS; QD_NOT_IMPLEMENTED (unknown input type);
// QD_UNSUCCESSFULL (refused by the system); QD_INVALID_SIZE.
QD_STATUS DeviceMgrSendInput(tDevice* pDevice, void* pParam, uint32_t* pulSize);
// The delay before the first repetition for the system keyboard delay setting
// (0 to 3), and the period of the next ones for the keyboard speed setting
// (0 to 31), in milliseconds; a setting out of range gives 500 and 50.
uint32_t DeviceMgrRepeatDelayMs(uint32_t ulDelaySetting);
uint32_t DeviceMgrRepeatPeriodMs(uint32_t ulSpeedSetting);

// QD_SET_MOUSE_WHEEL_RESOLUTION_WITH_PRIORITY: adds, changes or (priority
// QD_WHEEL_PRIORITY_RELEASE) gives up the client's setting on the mouse and,
// when that changed the list, applies the winner of each mouse. QD_SUCCESS;
// QD_MUTEX_ERROR when the list's mutex could not be taken (nothing changed).
QD_STATUS MouseSetWheelResolutionWithPriority(const QD_WHEEL_PRIORITY_PARAM* pParam);
// Sends each mouse the setting of the highest priority held on it (the
// newest among equals) as QD_SET_MOUSE_WHEEL_RESOLUTION; a mouse without
// settings gets nothing.
void DeviceMgrApplyHiResSettings();
// A client left: its settings go and the list is applied again.
void DeviceMgrRemoveClientHiResSettings(QD_POSITION Client);
// A mouse was removed: its settings go, nothing is applied.
void DeviceMgrRemoveDeviceHiResSettings(QD_DUID DUID);
