// The event registration exports of a process: QD_RegisterEvent,
// QD_RegisterMultipleEvents and QD_UnregisterEvent (declared in ZUDADAZ.h).
//
// A registration is checked in the calling process (record, callback,
// device, the device type's IsEventValid handler) and then sent to the main
// process as the request QD_REGISTER_EVENT, whose event registry keeps it
// and answers its handle; an unregistration is the request
// QD_UNREGISTER_EVENT on the global device. In the main process both run
// in-process. Nothing here throws out of an export.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZUmd.h"

// Records one QD_RegisterMultipleEvents call registers at most.
inline constexpr uint32_t kMaxRegistrationsPerCall = 2048;

// One-line forwarders to the exports of the same name, for callers that link
// the library statically. Neither exported nor called by the library.
QD_HANDLE FwdQD_RegisterEvent(QD_REG_INFO* pRegInfo);
QD_STATUS FwdQD_RegisterMultipleEvents(uint32_t ulCount, QD_REG_INFO* pRegInfo);
QD_STATUS FwdQD_UnregisterEvent(QD_HANDLE hEvent);
