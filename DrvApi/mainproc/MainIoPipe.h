// Whole-block transfers over the anonymous request and reply pipes. A pipe
// moves at most its buffer's worth per call, so a block larger than that
// takes several reads or writes; these loop until the whole block has passed.
// Internal to the MainIo module.
#pragma once

#include <windows.h>

#include <cstdint>

// Reads exactly cb bytes. FALSE when the pipe fails or ends first; the
// thread's last error then tells why.
BOOL PipeReadExact(HANDLE hPipe, void* pBuffer, uint64_t cb);

// Reads at least cbAtLeast and at most cbMost bytes, taking what the pipe
// holds once cbAtLeast have come; *pcbRead receives the count. FALSE as for
// PipeReadExact.
BOOL PipeReadSome(HANDLE hPipe, void* pBuffer, uint64_t cbMost, uint64_t cbAtLeast, uint64_t* pcbRead);

// Reads cb bytes and drops them, so that the next block on the pipe starts
// where it should. FALSE as for PipeReadExact.
BOOL PipeDiscard(HANDLE hPipe, uint64_t cb);

// Writes exactly cb bytes. FALSE when the pipe fails first.
BOOL PipeWriteAll(HANDLE hPipe, const void* pBuffer, uint64_t cb);
