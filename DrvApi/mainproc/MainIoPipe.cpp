// Whole-block transfers over the request and reply pipes.
#include "MainIoPipe.h"

#include <algorithm>

namespace {

// Bytes asked of one ReadFile or WriteFile call at most.
constexpr uint64_t kChunkBytes = 64 * 1024;

DWORD ChunkOf(uint64_t cbLeft)
{
    return static_cast<DWORD>(std::min(cbLeft, kChunkBytes));
}

} // namespace

BOOL PipeReadSome(HANDLE hPipe, void* pBuffer, uint64_t cbMost, uint64_t cbAtLeast, uint64_t* pcbRead)
{
    auto* pbNext = static_cast<uint8_t*>(pBuffer);
    *pcbRead = 0;
    while (*pcbRead < cbAtLeast) {
        DWORD cbRead = 0;
        if (!ReadFile(hPipe, pbNext, ChunkOf(cbMost - *pcbRead), &cbRead, nullptr))
            return FALSE;
        if (cbRead == 0) {
            SetLastError(ERROR_HANDLE_EOF);
            return FALSE;
        }
        pbNext += cbRead;
        *pcbRead += cbRead;
    }
    return TRUE;
}

BOOL PipeReadExact(HANDLE hPipe, void* pBuffer, uint64_t cb)
{
    uint64_t cbRead = 0;
    return PipeReadSome(hPipe, pBuffer, cb, cb, &cbRead);
}

BOOL PipeDiscard(HANDLE hPipe, uint64_t cb)
{
    uint8_t abScratch[4096];
    while (cb != 0) {
        const uint64_t cbPart = std::min<uint64_t>(cb, sizeof(abScratch));
        if (!PipeReadExact(hPipe, abScratch, cbPart))
            return FALSE;
        cb -= cbPart;
    }
    return TRUE;
}

BOOL PipeWriteAll(HANDLE hPipe, const void* pBuffer, uint64_t cb)
{
    const auto* pbNext = static_cast<const uint8_t*>(pBuffer);
    while (cb != 0) {
        DWORD cbWritten = 0;
        if (!WriteFile(hPipe, pbNext, ChunkOf(cb), &cbWritten, nullptr))
            return FALSE;
        if (cbWritten == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
        pbNext += cbWritten;
        cb -= cbWritten;
    }
    return TRUE;
}
