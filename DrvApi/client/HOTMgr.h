// HOTMgr: the marshalling of the requests whose records point at caller
// memory: register access (QD_GET_REGISTER, QD_SET_REGISTER) and HOT writes
// (QD_HOT_WRITE).
//
// A request travels to the main process as one flat block of bytes, so the
// Pre step copies the caller's record and the memory it points to into one
// heap block whose pointers are offsets within the block, and whose pCRP
// holds the caller's record. The Post step copies the answer back into the
// caller's buffer (register access), waits for a blocking HOT write to
// complete, frees the block and puts the caller's record back as the
// request buffer. The steps run in the calling process: a client, or the
// main process for its own requests. The device types' Pre and Post
// handlers call them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZUDADAZUmd.h"

// Offsets within the blocks.
constexpr uint32_t kRegisterBlockDataOffset = sizeof(QD_REGISTER_PARAM);
constexpr uint32_t kHotBlockIhdOffset = sizeof(QD_HOT_WRITE_PARAM);
constexpr uint32_t kHotBlockDataOffset = kHotBlockIhdOffset + sizeof(tIHD);

// Checks the register record in *ppBuffer (pBuffer writable, pBuffer2
// readable when given, both over ulDataSize), and replaces it by a block of
// 48 + ulDataSize bytes (twice ulDataSize with pBuffer2); *pSize grows by as
// much. The caller's pCRP is set to 0 first. QD_MORE_PROCESSING_REQUIRED: the
// block is the buffer now. QD_INVALID_POINTER or QD_INVALID_SIZE: the record
// or a buffer cannot be used, or the sizes overflow; QD_LOW_RESOURCES: no
// memory. On every failure *ppBuffer is the caller's record.
QD_STATUS RegisterAccessPreDeviceControl(tDevice* pDevice, void** ppBuffer, uint32_t* pSize);

// When *ppBuffer is a register block: copies its first ulDataSize data bytes
// into the caller's pBuffer, frees the block and puts the caller's record
// back in *ppBuffer. Whatever the request's status; a caller's record is left
// alone.
void RegisterAccessPostDeviceControl(void** ppBuffer);

// Checks the HOT record in *ppBuffer (pBuffer readable over ullDataSize) and
// replaces it by a block of 128 + ullDataSize bytes: the record, the
// completion descriptor tIHD, then the data; *pSize grows by ullDataSize +
// 80. With BLOCK_UNTIL_COMPLETE four completion events are made and
// duplicated into the main process. QD_MORE_PROCESSING_REQUIRED: the block is
// the buffer now. QD_INVALID_POINTER, QD_INVALID_SIZE, QD_LOW_RESOURCES, or
// QD_INTERNAL_ERROR when the events cannot be set up (nothing is left
// behind). On every failure *ppBuffer is the caller's record.
QD_STATUS HOTMgrWritePreDeviceControl(tDevice* pDevice, void** ppBuffer, uint32_t* pSize);

// When *ppBuffer is a HOT block: for a blocking write, waits up to the
// caller's ulTimeOut for a completion event or the process's unload event and
// sets *pStatus from the result (a request that failed, or was never sent,
// takes only an event already signalled and otherwise keeps its status); then
// closes the events, frees the block and puts the caller's record back in
// *ppBuffer.
void HOTMgrWritePostDeviceControl(void** ppBuffer, QD_STATUS* pStatus);

// When pBuffer is the block of a blocking HOT write that never reached the
// main process (no pipe slot, the FIFO or the sizes refused it): closes the
// copies of its completion events that the Pre step made there. Nobody else
// would: the plug-in that performs a write closes them, and where no plug-in
// takes a block the main process does. Call it before the Post step.
void HOTMgrWriteReleaseUndelivered(void* pBuffer);
