// DrvIntf: the exported device interface of a process - the discipline that
// every device export follows before it touches anything, the exports that
// enumerate the device list and copy device records, names and versions,
// QD_Open and QD_Close, and the client side of QD_DeviceControl.
//
// The device exports run these steps in order; the first failing one is the
// result: the main process must be running (AssertMainProcessStarted), this
// process must be attached to it (AssertClientInitialized), every caller
// buffer is probed (AssertParamIsValid), and a named device must exist and be
// visible to the caller (AssertClientCanUseDevice).
//
// QD_DeviceControl validates the function code against the per-device-type
// descriptor tables below, probes the parameter, lets the device type's
// PreDeviceControl answer or reshape it, and then runs the request: in a
// client through the request FIFO and one of the four request/reply pipe
// pairs, in the main process in-process. The reply wait of a client ends when
// the main process it registered with dies. Nothing here throws out of an
// export.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZUmd.h"

// ---- Caller buffers and device visibility ---------------------------------------------------

// Probes a caller buffer by its PARAM_* flags, in this order: writable over
// Size (PARAM_WRITE), readable over Size (PARAM_READ), executable code when
// Size is 0 (PARAM_CODE), first u32 equal to Size (PARAM_EXACT_SIZE), first
// u32 at least Size (PARAM_VAR_SIZE). The size word is read only after the
// first four bytes were found readable. A Size of 0 passes every test but the
// code test, whatever the pointer. QD_SUCCESS, QD_INVALID_POINTER,
// QD_INVALID_CALLBACK or QD_INVALID_SIZE, each failure with a warning line.
QD_STATUS AssertParamIsValid(void* pParam, uint32_t Size, uint32_t Flags);

// Reads the size word that a caller record begins with, once its four bytes
// are known to be readable: QD_SUCCESS, or QD_INVALID_POINTER with a warning
// line. The value read is the one to go by from then on, so that a caller
// that changes the word meanwhile gets no more than was probed.
QD_STATUS DrvIntfReadSizeWord(const void* pParam, uint32_t* pulSize);

// TRUE when the caller may use the device: it is visible, it is the global
// device, or the calling process is the main process. FALSE for NULL and for
// a hidden or removed device (the caller answers QD_INVALID_DUID).
BOOL AssertClientCanUseDevice(tDevice* pDevice);

// The device DUID names, looked up without a lock, when the caller may use
// it; NULL (with a warning line when there is no such device) answers
// QD_INVALID_DUID.
tDevice* DrvIntfFindDeviceForClient(QD_DUID DUID);

// ---- Function descriptor tables -------------------------------------------------------------

// Rows of the six device types 0..5 (QD_FUNCTION >> 24), in the library's
// read-only data. A code is looked up by its index (its low 24 bits) in its
// type's rows.
extern const tFctDescTableRow FctDescTable[DEVICE_TYPE_API_ROWS];

// The descriptor of Function on a device of DeviceType: QD_SUCCESS with
// *ppDesc set, or QD_INVALID_FUNCTION when the code's type is neither 0 nor
// DeviceType, or its index lies beyond the type's rows.
QD_STATUS DrvIntfFindFctDesc(QD_FUNCTION Function, QD_DEVICETYPE DeviceType, const tFctDesc** ppDesc);

// Probes a request parameter by its descriptor and gives the parameter size
// the request uses in *pulSize: the row's size, or for a variable row the
// caller's size word, which must cover the row's minimum. The few rows whose
// parameter carries a caller pointer that the request reads (the name of
// QD_GET_CAPABILITY) have it probed too. QD_SUCCESS, QD_INVALID_POINTER,
// QD_INVALID_SIZE, QD_INVALID_PARAMETER (a power-status record below the
// oldest layout).
QD_STATUS DrvIntfValidateParam(const tFctDesc* pDesc, QD_FUNCTION Function, void* pParam, uint32_t* pulSize);

// ---- Request transport ----------------------------------------------------------------------

// The client road of one request block (IOFctData header, ulSize parameter
// bytes after it): takes a free pipe slot, queues the FIFO entry, writes the
// whole block and reads the whole reply into it, cutting an output size that
// exceeds the block. QD_SUCCESS when the reply was read (the request's own
// status is then in the block's Status and OutSize is at most ulSize);
// QD_MUTEX_ERROR (the slot mutex was not taken); QD_LOW_RESOURCES (all four
// slots busy, or the FIFO refused the entry); QD_MAIN_PROCESS_ERROR (the main
// process ended, before or during the call); QD_INTERNAL_ERROR (a pipe or the
// reply failed). *pbDelivered becomes true once the entry is queued: from
// then on the main process takes the block.
QD_STATUS DrvIntfSendToMainProcess(QD_DUID DUID, QD_FUNCTION Function, IOFctData* pBlock, uint32_t ulSize,
                                   bool* pbDelivered);

// The in-process road of one request block in the main process: the device is
// held under the remove locks of every plug-in slot while the request runs;
// registrations and unregistrations go to the event registry, every other
// code to the plug-ins (MainProcessIoRequest).
// QD_SUCCESS when it ran (its status is in the block's Status, OutSize cut to
// ulSize); QD_INVALID_DUID when the device went away meanwhile.
// *pbDelivered becomes true when it ran.
QD_STATUS DrvIntfRunInProcess(QD_DUID DUID, QD_FUNCTION Function, IOFctData* pBlock, uint32_t ulSize,
                              bool* pbDelivered);

// ---- Texts ----------------------------------------------------------------------------------

// The library's build version, as QD_GetDriverVersionString gives it.
inline constexpr char kDriverVersionString[] = "6.00.115";

// Where the installed product keeps its version text (QD_GetXCVerStringA).
inline constexpr char kProductVersionKey[] = "SOFTWARE\\Quantrel\\xc6";
inline constexpr char kProductVersionValue[] = "version";

// ---- Forwarders -----------------------------------------------------------------------------

// One-line forwarders to the exports of the same name, kept for callers that
// link the library statically and want to reach the interface without the
// export names. Neither exported nor called by the library.
void FwdQD_Main(HINSTANCE hInstance);
QD_STATUS FwdQD_GetDeviceCount(uint32_t* pCount);
QD_STATUS FwdQD_GetVeltoDeviceCount(uint32_t* pCount);
QD_STATUS FwdQD_GetFirstDevicePosition(QD_POSITION* pPos);
QD_STATUS FwdQD_GetNextDevicePosition(QD_POSITION* pPos);
QD_STATUS FwdQD_GetDeviceInfo(QD_POSITION Position, QD_DEVICE_INFO* pInfo);
QD_STATUS FwdQD_GetDeviceInfo2(QD_POSITION Position, QD_DEVICE_INFO2* pInfo);
QD_STATUS FwdQD_GetDeviceDetails(QD_DUID DUID, void* pDetails);
QD_STATUS FwdQD_DeviceControl(QD_DUID DUID, QD_FUNCTION Function, void* pParam);
QD_STATUS FwdQD_GetDeviceName(QD_DUID DUID, char* pszName, uint32_t cchName);
QD_STATUS FwdQD_GetDriverVersionString(char* pszVersion, uint32_t cchVersion);
QD_STATUS FwdQD_Open();
QD_STATUS FwdQD_Close();
