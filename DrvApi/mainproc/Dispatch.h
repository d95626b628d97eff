// Dispatch: the delivery of one device event to the clients registered for
// it, and the writer of the notification pipes.
//
// A plug-in (or the device manager) that sees an event on a device calls
// DeviceDispatchEvent with the hardware event that collects the
// registrations of that event type on that device. Each registration is
// judged by the CompareEvent handler of its event class; a matching one is
// delivered by a window message posted straight from here, or by a
// tNotifyMessage written to the registering client's notification pipe,
// which the client's reader turns into a posted message, a callback or a
// sent message. The answer tells the plug-in whether the input should still
// go on to the system.
//
// Writes to one client never overlap: each client has one writer, so the
// records of several dispatching threads reach its pipe one after another,
// whole, with distinct sequence numbers in stream order. A write that the
// client does not take in time stays pending (it is never cut short, so no
// half record ever reaches the stream); while it is pending, later events for
// that client are dropped after a short wait.
//
// Main process only. Nothing here throws.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZUmd.h"

// Delivers an event (ulEventParam, and ulExtraSize bytes at pExtra, which may
// be NULL) to the registrations of pHWEvent on pDevice, in list order, under
// the hardware event's list mutex. The caller holds the hardware event (its
// Lock) and the device. TRUE when the input should go on to the system: no
// registration matched, or every matching one asked for
// QD_EVENT_FLAG_FORWARD; also when the list mutex could not be taken in time
// (nothing was delivered then). FALSE for a NULL device or hardware event and
// for a device type without a CompareEvent handler.
BOOL DeviceDispatchEvent(tDevice* pDevice, HWEvent* pHWEvent, uint64_t ulEventParam, void* pExtra,
                         uint32_t ulExtraSize);

// Clears *pForward unless the registration asks for QD_EVENT_FLAG_FORWARD.
void SWEventUpdateForwardFlag(const SWEvent* pSWEvent, BOOL* pForward);

// Gives up what the writer keeps for a client that leaves: a write still
// pending on its pipe is cancelled and waited for, then freed. Call it once
// no dispatch holds the client any more (its removal was signalled and
// waited for) and before its pipe handle is closed. Nothing to do for a
// client that has no writer state.
void DispatchForgetClient(QD_POSITION ClientPos);
