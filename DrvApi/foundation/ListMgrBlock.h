// Bounds of a block addressed by positions, shared by the list and FIFO code:
// the words that describe a list or a FIFO live in shared memory, so every
// area they name is checked against the block before it is touched.
#pragma once

#include <windows.h>

#include "ZUDADAZUmd.h"

namespace listmgr {

// Bytes of the block, as its header gives them (a negative size counts as 0).
inline ULONG BlockSize(const void* pBase)
{
    const LONG lSize = static_cast<const shareHeader*>(pBase)->lSize;
    return lSize > 0 ? static_cast<ULONG>(lSize) : 0;
}

// True when the cb bytes at p lie inside the block.
inline bool RangeInBlock(const void* pBase, const void* p, ULONGLONG cb)
{
    const ULONG_PTR ulBase = reinterpret_cast<ULONG_PTR>(pBase);
    const ULONG_PTR ulStart = reinterpret_cast<ULONG_PTR>(p);
    return ulStart >= ulBase && ulStart - ulBase <= BlockSize(pBase)
           && cb <= BlockSize(pBase) - (ulStart - ulBase);
}

// The low 32 bits, for "%08X" in log lines (positions have no other bits).
inline unsigned PosBits(QD_POSITION position)
{
    return static_cast<unsigned>(position);
}

inline unsigned PtrBits(const void* p)
{
    return static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(p));
}

} // namespace listmgr
