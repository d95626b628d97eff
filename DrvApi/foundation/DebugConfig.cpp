#define QD_TRACE_SOURCE ".\\Debug"
#include "Debug.h"

#include "Trace.h"
#include "TraceConfig.h"

#include <atomic>

DWORD g_dwDebugMask = 0;

namespace {

// The debug words of the main shared memory while the process maps it.
std::atomic<uint32_t*> g_pdwSharedLevel{nullptr};
std::atomic<uint32_t*> g_pdwSharedMask{nullptr};

DWORD LoadWord(DWORD* pdwWord)
{
    return std::atomic_ref<DWORD>(*pdwWord).load();
}

DWORD LoadShared(uint32_t* pdwWord)
{
    return std::atomic_ref<uint32_t>(*pdwWord).load();
}

void StoreShared(uint32_t* pdwWord, DWORD dwValue)
{
    std::atomic_ref<uint32_t>(*pdwWord).store(dwValue);
}

} // namespace

void DebugInit(const char* pszModuleName, DWORD dwModuleMask)
{
    if (uint32_t* pdwSharedMask = g_pdwSharedMask.load())
        StoreShared(pdwSharedMask, dwModuleMask);
    else
        TraceStoreWord(&g_dwDebugMask, dwModuleMask);
    TraceInit(pszModuleName);
    if (uint32_t* pdwSharedLevel = g_pdwSharedLevel.load())
        StoreShared(pdwSharedLevel, LoadWord(&g_dwDebugLevel));
}

void DebugTerm()
{
    TraceTerm();
}

BOOL DebugAttachShareWords(uint32_t* pdwSharedLevel, uint32_t* pdwSharedMask)
{
    if (!pdwSharedLevel || !pdwSharedMask)
        return FALSE;
    StoreShared(pdwSharedLevel, LoadWord(&g_dwDebugLevel));
    StoreShared(pdwSharedMask, LoadWord(&g_dwDebugMask));
    g_pdwSharedLevel.store(pdwSharedLevel);
    g_pdwSharedMask.store(pdwSharedMask);
    return TRUE;
}

void DebugDetachShareWords()
{
    uint32_t* pdwSharedLevel = g_pdwSharedLevel.exchange(nullptr);
    uint32_t* pdwSharedMask = g_pdwSharedMask.exchange(nullptr);
    if (pdwSharedLevel)
        TraceStoreWord(&g_dwDebugLevel, LoadShared(pdwSharedLevel));
    if (pdwSharedMask)
        TraceStoreWord(&g_dwDebugMask, LoadShared(pdwSharedMask));
}

DWORD DebugCurrentLevelWord()
{
    uint32_t* pdwSharedLevel = g_pdwSharedLevel.load();
    return pdwSharedLevel ? LoadShared(pdwSharedLevel) : LoadWord(&g_dwDebugLevel);
}

void* DebugHeapAlloc(SIZE_T cbSize, HANDLE hHeap)
{
    if (!QD_ASSERT(hHeap != NULL) || !QD_ASSERT(HeapValidate(hHeap, 0, nullptr)))
        return nullptr;
    void* pBlock = HeapAlloc(hHeap, 0, cbSize);
    if (!QD_ASSERT(pBlock != nullptr))
        return nullptr;
    QD_ASSERT(HeapValidate(hHeap, 0, pBlock));
    return pBlock;
}

BOOL DebugHeapFree(void* pBlock, HANDLE hHeap)
{
    if (!QD_ASSERT(hHeap != NULL) || !QD_ASSERT(pBlock != nullptr)
        || !QD_ASSERT(HeapValidate(hHeap, 0, pBlock)))
        return FALSE;
    const BOOL bFreed = HeapFree(hHeap, 0, pBlock);
    QD_ASSERT(HeapValidate(hHeap, 0, nullptr));
    return bFreed;
}
