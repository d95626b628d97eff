// The splitting of a client's notification stream into records, apart from
// the pipe I/O so that it also builds natively. Plain C++, no platform header.
//
// The stream is a run of records, each a header of kNotifyHeaderBytes whose
// first u32 is the whole record's size (header plus extra bytes), whose u32
// at kNotifyExtraSizeOffset is the number of extra bytes, and whose u32 at
// kNotifyEventTypeOffset is the registration's event type. The reader keeps
// the bytes it has received in one buffer and asks this module, after each
// read, which whole records the buffer starts with.
#pragma once

#include <cstddef>
#include <cstdint>

// Layout of a record header (checked against the shared record where the
// reader is built).
inline constexpr uint32_t kNotifyHeaderBytes = 152;
inline constexpr uint32_t kNotifyEventTypeOffset = 48;
inline constexpr uint32_t kNotifyExtraSizeOffset = 144;
// The event type of the record that tells the reader to stop.
inline constexpr uint32_t kNotifyLastEventType = 0x06000000u;
// The largest record the reader accepts; a larger size word means the stream
// is damaged, and the reader must not allocate what it asks for.
inline constexpr uint32_t kNotifyMaxRecordBytes = 1u << 20;

// Called for each whole record, in stream order, with its first byte and size.
// The record lies in the caller's buffer, at any alignment.
using NotifyRecordHandler = void (*)(uint8_t* pRecord, uint32_t ulSize, void* pContext);

struct NotifySplitResult
{
    size_t cbConsumed = 0;   // bytes of whole records at the start of the buffer
    uint32_t ulRecords = 0;  // whole records handed to the handler (the last-event record excluded)
    bool bLastEvent = false; // a last-event record ended the split; the reader stops
    bool bCorrupt = false;   // a size word no record can have; the reader stops
    // Size of the incomplete record that follows the whole ones, when its size
    // word has arrived; 0 while fewer than four of its bytes are held.
    uint32_t ulPendingSize = 0;
};

// Splits the cbHeld bytes at pBuffer. Whole records are handed to pfnHandler
// (which may be NULL) until a last-event record, a damaged size word or an
// incomplete record. Nothing is copied or moved.
NotifySplitResult NotifySplitRecords(uint8_t* pBuffer, size_t cbHeld, NotifyRecordHandler pfnHandler,
                                     void* pContext);
