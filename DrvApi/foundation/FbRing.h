// The trace viewer's ring: the layout of its shared block and the placing,
// reading and bounding of records, apart from any system call. Plain C++ (no
// platform header), so that it also builds natively. The Windows bridge maps
// the block, supplies the hooks below and sets the viewer's event.
//
// Every offset read from the block (head, tail, record lengths) is bounded
// before it is used: a block that breaks the layout is reported as corrupt
// and nothing is written to it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kFbMappingBytes = 0x1A000; // size of the page-file mapping
inline constexpr uint32_t kFbSharedBytes = 102504;   // bytes of the mapping in use; also the size word
inline constexpr uint32_t kFbRingBytes = 102400;     // the ring itself
inline constexpr uint32_t kFbRecordOverhead = 19;    // record bytes besides its text
inline constexpr uint32_t kFbMaxTextBytes = 250;     // text bytes of a record, NUL included
inline constexpr uint32_t kFbRingGap = 3;            // bytes always left between newest and oldest record
inline constexpr uint32_t kFbPidSlots = 10;

// Record kinds, from the level of the line.
inline constexpr char kFbKindError = 'e';
inline constexpr char kFbKindWarning = 'w';
inline constexpr char kFbKindOther = 't';

// The shared block "Local\QuelFaultBox": fixed layout, 32-bit little-endian
// words, shared with the viewer program.
struct tFbSharedMemory
{
    uint32_t dwSize;                     // kFbSharedBytes; a block whose size word differs is not used
    uint32_t dwLaunching;                // 1 while a library process starts the viewer
    uint32_t dwViewerAttached;           // written by the viewer only
    uint32_t adwProcessIds[kFbPidSlots]; // processes writing to the ring, 0 = free
    uint8_t abReserved[12];
    uint32_t dwSequence;       // incremented once per record
    uint32_t dwHead;           // ring offset of the next record
    uint32_t dwTail;           // ring offset of the oldest record
    uint32_t dwDroppedOther;   // dropped 't' records
    uint32_t dwDroppedWarning; // dropped 'w' records
    uint32_t dwDroppedError;   // dropped 'e' records
    uint32_t dwStop;           // 1: every writer skips the ring
    uint32_t dwShutdown;       // 0 before the viewer starts, 1 asks it to end
    uint32_t dwViewerWord;     // written by the viewer only
    uint8_t abRing[kFbRingBytes];
    uint8_t abUnused[4];
};
static_assert(offsetof(tFbSharedMemory, dwLaunching) == 4);
static_assert(offsetof(tFbSharedMemory, dwViewerAttached) == 8);
static_assert(offsetof(tFbSharedMemory, adwProcessIds) == 12);
static_assert(offsetof(tFbSharedMemory, dwSequence) == 64);
static_assert(offsetof(tFbSharedMemory, dwHead) == 68);
static_assert(offsetof(tFbSharedMemory, dwTail) == 72);
static_assert(offsetof(tFbSharedMemory, dwDroppedOther) == 76);
static_assert(offsetof(tFbSharedMemory, dwDroppedWarning) == 80);
static_assert(offsetof(tFbSharedMemory, dwDroppedError) == 84);
static_assert(offsetof(tFbSharedMemory, dwStop) == 88);
static_assert(offsetof(tFbSharedMemory, dwShutdown) == 92);
static_assert(offsetof(tFbSharedMemory, dwViewerWord) == 96);
static_assert(offsetof(tFbSharedMemory, abRing) == 100);
static_assert(sizeof(tFbSharedMemory) == kFbSharedBytes);
static_assert(kFbSharedBytes <= kFbMappingBytes);

// What a writer needs from its platform.
struct tFbWriterHooks
{
    uint32_t dwProcessId;
    uint64_t (*pfnPerformanceCounter)();
    void (*pfnSleep)(uint32_t dwMilliseconds);
    void (*pfnYield)();
};

enum class FbWriteResult
{
    Written,   // the record is committed
    Stopped,   // the stop word is set: nothing written
    Contended, // lost the race for space to other writers 56 times: this line is dropped
    Corrupt,   // head, tail or a record breaks the layout: nothing written
};

enum class FbReadResult
{
    Record,  // a committed record
    Busy,    // its length byte is 0: still being written
    Corrupt, // not a record
};

// tFbRecord: one record of the ring, L + 19 bytes from a ring offset p. Every
// byte offset is taken modulo the ring size, so a record may wrap around the
// end of the ring; it is therefore written and read field by field, at these
// offsets from p.
enum : uint32_t
{
    FB_RECORD_LENGTH = 0,     // u8 L: text bytes with the NUL, 1 to 250; 0 while being written
    FB_RECORD_KIND = 1,       // u8 'e', 'w' or 't'
    FB_RECORD_PROCESS_ID = 2, // u32 the writer's process id
    FB_RECORD_SEQUENCE = 6,   // u32 the block's record counter after its increment
    FB_RECORD_COUNTER = 10,   // u64 the writer's performance counter
    FB_RECORD_TEXT = 18,      // L bytes of text, the last one 0
                              // then u8: the low byte of the performance counter
};

// One record, as read from the ring.
struct tFbRecord
{
    uint32_t cbText; // L: text bytes with the terminator
    char chKind;
    uint32_t dwProcessId;
    uint32_t dwSequence;
    uint64_t qwCounter;
    uint8_t bCheck; // low byte of qwCounter when the writer behaved
    char szText[kFbMaxTextBytes];
};

enum class FbPidResult
{
    AlreadyThere,
    Saved,
    ClobberedLast
};

// The kind of a line: 'e' for a level with the error bit, 'w' with the
// warning bit, 't' for any other.
char FbRecordKind(uint32_t dwLevel);
// Free bytes for the next record with the given head and tail; negative or
// above the ring size only for offsets that break the layout.
int64_t FbRingFreeBytes(uint32_t dwHead, uint32_t dwTail);
// Lays out a block that was just created: zeroes it and writes the size word.
void FbRingInit(tFbSharedMemory* pShared);
// Whether an existing block has the expected size word.
bool FbRingIsValid(const tFbSharedMemory* pShared);
// Enters the process id in the pid table unless it is there: in the first
// free slot, or, when all are taken, in the last one.
FbPidResult FbRingSavePid(tFbSharedMemory* pShared, uint32_t dwProcessId);
// Appends one record: drops the oldest records when the ring is full, waits
// (pfnSleep, 30 ms) for a record that is still being written, and after 56
// attempts sets the stop word for good if such a record held it up, or else
// drops only its own line. The text is cut to kFbMaxTextBytes - 1 characters.
FbWriteResult FbRingWrite(tFbSharedMemory* pShared, char chKind, const char* pszText,
                          const tFbWriterHooks& hooks);
// Reads the record at a ring offset, bounded: an offset outside the ring, a
// length above kFbMaxTextBytes, an unknown kind or a text without its
// terminator is Corrupt.
FbReadResult FbRingReadRecord(const tFbSharedMemory* pShared, uint32_t dwOffset, tFbRecord* pRecord);
