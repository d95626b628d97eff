// What the Dispatch files share: a client held for a delivery, the building
// of a notification record, and the per-client writer of the pipes.
// Internal to the Dispatch module.
#pragma once

#include <windows.h>

#include <cstdint>

#include "Guards.h"
#include "ZUDADAZUmd.h"

// The low 32 bits of a DUID or position, for "%08X" traces.
inline unsigned DispatchLow32(uint64_t ullValue)
{
    return static_cast<unsigned>(ullValue);
}

// ---- one event and one registration ----------------------------------------------------------

// The event being dispatched, as the plug-in gave it.
struct tDispatchEvent
{
    tDevice* pDevice;
    HWEvent* pHWEvent;
    uint64_t ulEventParam;
    void* pExtra; // may be NULL
    uint32_t ulExtraSize;
};

// Delivers the event to one matching, enabled registration (the dispatch's
// private copy of it) as it asks: a message posted from here, a record on
// its client's pipe, or both. FALSE when its client is gone, leaving, or no
// longer takes events: the registration is skipped as if it had not
// matched. TRUE otherwise, also for a registration that asks for no
// delivery and for a delivery that failed.
bool DispatchDeliver(const tDispatchEvent& event, const SWEvent& registration);

// ---- the client of a registration -------------------------------------------------------------

// A client record held under its remove lock for one delivery.
struct tHeldClient
{
    tClient* pClient = nullptr;
    RemoveLockGuard lock;

    explicit operator bool() const { return pClient != nullptr; }
};

// The client at ClientPos under its remove lock; empty when the position is
// not live, the client is being removed, or the slot was taken by another
// client between the look-up and the lock. Takes no mutex: the dispatch runs
// under a hardware event's list mutex, which the client manager may wait for
// while it holds the client-list mutex.
tHeldClient DispatchHoldClient(QD_POSITION ClientPos);

// Whether a held client still takes events: it is attached, not leaving, and
// has not ended its event delivery (its last QD_Close stops its reader).
bool DispatchClientTakesEvents(const tClient* pClient);

// ---- notification records ---------------------------------------------------------------------

// The largest record the dispatch writes: the reader refuses larger ones and
// would end the link.
uint32_t DispatchMaxRecordBytes();

// A zero-filled heap block holding one record: the header (size, sequence,
// the event data, the registration copy, the extra size) and a copy of the
// ulExtraSize bytes at pExtra (none when pExtra is NULL). Empty when the
// record would exceed DispatchMaxRecordBytes or memory runs out; *pcbRecord
// is the record's size either way (0 when it cannot be expressed).
HeapBlock DispatchBuildRecord(const SWEvent& registration, uint32_t ulSequence, uint64_t ulEventParam,
                              const void* pExtra, uint32_t ulExtraSize, uint32_t* pcbRecord);

// "QD_ZARN_EVENT_%X_%X": the completion event of one record of one client.
void DispatchCompletionEventName(uint32_t ulSequence, QD_POSITION ClientPos, char* pszName, size_t cchName);

// ---- the writer -------------------------------------------------------------------------------

// What one write to a client came to.
struct tWriteOutcome
{
    bool bWritten = false;   // the client's pipe took the whole record
    UniqueHandle completion; // the completion event, when one was asked for and made
    uint32_t ulSequence = 0; // the record's sequence number, when one was given
};

// Writes one record for the registration to the held client's pipe, as the
// client's only writer at this moment: the sequence number is taken, the
// record built, the completion event created (bWantCompletion) and the
// record written, in that order, so that sequence numbers follow the stream.
// The wait for the pipe is kNotifyWriteWaitMs, or kNotifyStalledWriteWaitMs
// after a previous time-out; a write that times out stays pending until the
// client takes it or leaves, and while it is pending the next records are
// not written.
tWriteOutcome DispatchWriteRecord(tClient* pClient, const SWEvent& registration, uint64_t ulEventParam,
                                  const void* pExtra, uint32_t ulExtraSize, bool bWantCompletion);
