// HOTMgrBlock: the flattened request blocks of the calling process.
//
// A block is the request buffer from a Pre step to its Post step. Between
// them it travels to the main process, and the reply overwrites it, so
// nothing the Post step acts on (the caller's record, where the answer goes
// and how long it is, the events to close) may be read back from the block:
// each block carries a private copy of these in front of the bytes that
// travel, and the process keeps a list of its live blocks, so that a Post
// step never mistakes a caller's record, or bytes the reply made up, for a
// block.
#pragma once

#include <windows.h>

#include <cstdint>

// What the Post step of a block needs, fixed by the Pre step.
struct tFlatBlockInfo
{
    void* pCaller = nullptr;     // the caller's record, the request buffer again after the Post
    void* pAnswer = nullptr;     // caller memory that receives the answer, or NULL
    uint32_t cbAnswer = 0;       // bytes of pAnswer
    uint32_t dwFlags = 0;        // the request's flags (BLOCK_UNTIL_COMPLETE)
    uint32_t ulTimeOut = 0;      // milliseconds a blocking write waits
    uint64_t ullSerial = 0;      // serial number of a blocking write
    HANDLE ahEvents[4] = {};     // completion events of a blocking write, this process's
    DWORD dwMainProcessId = 0;   // the process that holds the copies below
    HANDLE ahMainEvents[4] = {}; // the same events, as handles of that process
};

// A new zero-filled block of cbBlock bytes, registered as live with info;
// NULL when the heap refuses.
void* FlatBlockCreate(size_t cbBlock, const tFlatBlockInfo& info);

// TRUE when pBlock is a live block of this process; *pInfo then holds its
// private copy. FALSE for anything else (a caller's record, NULL).
BOOL FlatBlockFind(const void* pBlock, tFlatBlockInfo* pInfo);

// Unregisters and frees a live block; anything else is left alone.
void FlatBlockFree(void* pBlock);

// Adds cbExtra to *pulSize unless the sum overflows 32 bits (FALSE).
BOOL FlatBlockGrowSize(uint32_t* pulSize, uint64_t cbExtra);
