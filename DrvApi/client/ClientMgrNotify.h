// ClientMgr, event side: the delivery of one notification record in the
// process that registered for it, and the two clean-ups that the main
// process runs for a client that leaves or dies (its registrations, and the
// device settings it changed).
//
// Nothing here throws.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZUmd.h"

// Delivers one whole record of the notification stream (a tNotifyMessage
// header and its ulExtraSize extra bytes, at any alignment) as it was
// registered, in this order: a posted message, the callback, a sent message;
// then, when the main process waits for the delivery, sets its completion
// event. The callback and the window get the record's QD_EVENT_DATA with
// pExtra naming the extra bytes in place (NULL when there are none); both
// are valid only during the call. A record that names another client's
// registration is dropped. Runs on the notification reader.
void ClientNotifyEvent(uint8_t* pRecord);

// Main process: undoes the device settings that a client changed (today the
// mouse resolution, back to the device's default) on every device (DUID
// QD_GLOBAL_DUID) or on one. A NULL client is only traced.
void ClientRestoreOriginalDeviceSettings(tClient* pClient, QD_DUID DUID);

// What ClientRestoreOriginalDeviceSettings hands to its walk of the devices.
struct tRestoreSettingsContext
{
    QD_POSITION ClientPos;
    QD_DUID DUID; // QD_GLOBAL_DUID: every device
};

// Walk callback of ClientRestoreOriginalDeviceSettings (pContext: a
// tRestoreSettingsContext). Always TRUE: the walk goes on.
uint32_t ClientRestoreOriginalDeviceSettingsCallback(tDevice* pDevice, uint32_t ulUnused, void* pContext);

// Main process: the event registrations of a client, on every device (DUID
// QD_GLOBAL_DUID) or on one. With bCleanup they are unregistered; without,
// they stay but are muted (QD_EVENT_FLAG_ENABLED cleared). The registry's
// lists are walked under its locks; the unregistrations run after they are
// released. A NULL client is only traced.
void ClientUnregisterAllEvents(tClient* pClient, BOOL bCleanup, QD_DUID DUID);
