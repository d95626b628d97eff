#define QD_TRACE_SOURCE ".\\HOTMgr"
#include "Guards.h"
#include "HOTMgrBlock.h"

#include <cstdint>
#include <limits>
#include <new>

#include "Trace.h"

namespace {

// The private head in front of every block. Its size keeps the block's
// bytes 16-aligned, as the heap gives them.
struct alignas(16) tFlatBlockNode
{
    tFlatBlockNode* pNext;
    tFlatBlockInfo Info;
};

SRWLOCK g_BlockListLock = SRWLOCK_INIT;
tFlatBlockNode* g_pBlockList = nullptr;

void* BytesOf(tFlatBlockNode* pNode)
{
    return pNode + 1;
}

// The live node whose bytes are pBlock; the list lock is held.
tFlatBlockNode** FindLink(const void* pBlock)
{
    for (tFlatBlockNode** ppLink = &g_pBlockList; *ppLink; ppLink = &(*ppLink)->pNext)
        if (BytesOf(*ppLink) == pBlock)
            return ppLink;
    return nullptr;
}

} // namespace

void* FlatBlockCreate(size_t cbBlock, const tFlatBlockInfo& info)
{
    if (cbBlock > std::numeric_limits<size_t>::max() - sizeof(tFlatBlockNode))
        return nullptr;
    void* pMemory = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(tFlatBlockNode) + cbBlock);
    if (!pMemory)
        return nullptr;
    auto* pNode = new (pMemory) tFlatBlockNode{nullptr, info};
    SrwExclusiveGuard lock(&g_BlockListLock);
    pNode->pNext = g_pBlockList;
    g_pBlockList = pNode;
    return BytesOf(pNode);
}

BOOL FlatBlockFind(const void* pBlock, tFlatBlockInfo* pInfo)
{
    if (!pBlock)
        return FALSE;
    SrwExclusiveGuard lock(&g_BlockListLock);
    tFlatBlockNode** ppLink = FindLink(pBlock);
    if (!ppLink)
        return FALSE;
    *pInfo = (*ppLink)->Info;
    return TRUE;
}

void FlatBlockFree(void* pBlock)
{
    tFlatBlockNode* pNode = nullptr;
    {
        SrwExclusiveGuard lock(&g_BlockListLock);
        tFlatBlockNode** ppLink = FindLink(pBlock);
        if (!ppLink)
            return;
        pNode = *ppLink;
        *ppLink = pNode->pNext;
    }
    HeapFree(GetProcessHeap(), 0, pNode);
}

BOOL FlatBlockGrowSize(uint32_t* pulSize, uint64_t cbExtra)
{
    const uint64_t ullTotal = static_cast<uint64_t>(*pulSize) + cbExtra;
    if (cbExtra > std::numeric_limits<uint32_t>::max() || ullTotal > std::numeric_limits<uint32_t>::max())
        return FALSE;
    *pulSize = static_cast<uint32_t>(ullTotal);
    return TRUE;
}
