#define QD_TRACE_SOURCE ".\\Debug"
#include "Debug.h"

#include "Trace.h"
#include "TraceConfig.h"

#include <atomic>

DWORD g_dwDebugMask = 0;

namespace {

// The debug words of the main shared memory while the process maps it.
std::atomic<DWORD*> g_pdwSharedLevel{nullptr};
std::atomic<DWORD*> g_pdwSharedMask{nullptr};

DWORD LoadWord(DWORD* pdwWord)
{
    return std::atomic_ref<DWORD>(*pdwWord).load();
}

} // namespace

void DebugInit(const char* pszModuleName, DWORD dwModuleMask)
{
    DWORD* pdwSharedMask = g_pdwSharedMask.load();
    TraceStoreWord(pdwSharedMask ? pdwSharedMask : &g_dwDebugMask, dwModuleMask);
    TraceInit(pszModuleName);
    if (DWORD* pdwSharedLevel = g_pdwSharedLevel.load())
        TraceStoreWord(pdwSharedLevel, g_dwDebugLevel);
}

void DebugTerm()
{
    TraceTerm();
}

BOOL DebugAttachShareWords(DWORD* pdwSharedLevel, DWORD* pdwSharedMask)
{
    if (!pdwSharedLevel || !pdwSharedMask)
        return FALSE;
    TraceStoreWord(pdwSharedLevel, LoadWord(&g_dwDebugLevel));
    TraceStoreWord(pdwSharedMask, LoadWord(&g_dwDebugMask));
    g_pdwSharedLevel.store(pdwSharedLevel);
    g_pdwSharedMask.store(pdwSharedMask);
    return TRUE;
}

void DebugDetachShareWords()
{
    DWORD* pdwSharedLevel = g_pdwSharedLevel.exchange(nullptr);
    DWORD* pdwSharedMask = g_pdwSharedMask.exchange(nullptr);
    if (pdwSharedLevel)
        TraceStoreWord(&g_dwDebugLevel, LoadWord(pdwSharedLevel));
    if (pdwSharedMask)
        TraceStoreWord(&g_dwDebugMask, LoadWord(pdwSharedMask));
}

DWORD DebugCurrentLevelWord()
{
    DWORD* pdwSharedLevel = g_pdwSharedLevel.load();
    return LoadWord(pdwSharedLevel ? pdwSharedLevel : &g_dwDebugLevel);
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
