// The bounds of a request block. Internal to the MainIo module.
#pragma once

#include <algorithm>
#include <cstdint>

#include "ZUDADAZUmd.h"

// The parameter bytes of a block: what it says it carries, never more than
// its entry gives it room for. Output written over them is bounded alike.
inline uint32_t IoParameterBytes(const tIoFct* pIoFct, const IOFctData* pBlock)
{
    const uint32_t ulRoom = pIoFct->ulTotalSize >= sizeof(IOFctData)
                                ? pIoFct->ulTotalSize - static_cast<uint32_t>(sizeof(IOFctData))
                                : 0;
    return std::min(pBlock->InSize, ulRoom);
}
