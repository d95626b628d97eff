#define QD_TRACE_SOURCE ".\\FbBridge"
#include "FbBridge.h"

#include "FbRing.h"
#include "Trace.h"
#include "TraceHandle.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<DWORD> g_dwFbFlags{kFbDefaultFlags};
std::atomic<bool> g_bFbFlagsRead{false};
std::atomic<HANDLE> g_hFbEvent{NULL};
std::atomic<tFbSharedMemory*> g_pFbData{nullptr};
// The mapping stays open for the life of the process.
HANDLE g_hFbMapping = NULL;
// Serialises the set-up of the event and the mapping between the threads of
// the process; the ring itself is written without it.
SRWLOCK g_fbSetupLock = SRWLOCK_INIT;
// Set while this thread runs the set-up: the set-up traces, and a line traced
// from within it must not start the set-up again.
thread_local bool t_bInSetup = false;

void SetGate(volatile BOOL* pbGate, bool bOpen)
{
    InterlockedExchange(reinterpret_cast<volatile LONG*>(pbGate), bOpen ? TRUE : FALSE);
}

// The per-user viewer flags, once per process; a value of another type than
// REG_DWORD keeps the default.
void ReadFlagsOnce()
{
    if (g_bFbFlagsRead.load(std::memory_order_acquire) || g_bFbFlagsRead.exchange(true))
        return;
    DWORD dwFlags = 0;
    DWORD cbFlags = sizeof(dwFlags);
    if (RegGetValueA(HKEY_CURRENT_USER, kFbFlagsKey, kFbFlagsValue, RRF_RT_REG_DWORD, nullptr, &dwFlags,
                     &cbFlags)
        == ERROR_SUCCESS)
        g_dwFbFlags.store(dwFlags);
    const DWORD dwEffective = g_dwFbFlags.load();
    SetGate(&g_bTraceWarning, (dwEffective & kFbWarningGateFlags) != 0);
    SetGate(&g_bTraceInfo, (dwEffective & kFbInfoGateFlags) != 0);
}

// Whether the view holds the whole block: a mapping of that name made by
// someone else may be smaller than ours.
bool ViewHoldsBlock(const void* pView)
{
    MEMORY_BASIC_INFORMATION info = {};
    if (VirtualQuery(pView, &info, sizeof(info)) != sizeof(info))
        return false;
    return info.RegionSize >= kFbSharedBytes;
}

uint64_t ReadPerformanceCounter()
{
    LARGE_INTEGER counter = {};
    QueryPerformanceCounter(&counter);
    return static_cast<uint64_t>(counter.QuadPart);
}

void SleepMilliseconds(uint32_t dwMilliseconds)
{
    Sleep(dwMilliseconds);
}

void YieldProcessorTime()
{
    SwitchToThread();
}

void OpenRingLocked()
{
    QD_TRACE_INFO("FbEvent is 0x%x and Fbdata is 0x%x\n",
                  static_cast<unsigned>(reinterpret_cast<UINT_PTR>(g_hFbEvent.load())),
                  static_cast<unsigned>(reinterpret_cast<UINT_PTR>(g_pFbData.load())));
    if (!FbOpenSharedMemory(kFbMappingName)) {
        QD_TRACE_ERROR("failed to open shared memory\n");
        return;
    }
    FbClientSavePid();
    QD_TRACE_INFO("Setting FbPresent to TRUE\n");
}

void InitializeClientLocked()
{
    if (!g_hFbEvent.load() && !FbCreateEvent(kFbMappingName)) {
        QD_TRACE_ERROR("could not create FaultBox event %s\n", kFbMappingName);
        return;
    }
    if (!FbSharedMemory())
        OpenRingLocked();
}

} // namespace

tFbSharedMemory* FbSharedMemory()
{
    return g_pFbData.load(std::memory_order_acquire);
}

BOOL FbIsOpen()
{
    return FbSharedMemory() != nullptr;
}

void FbInitializeClient()
{
    ReadFlagsOnce();
    if (t_bInSetup || (g_hFbEvent.load() && FbSharedMemory()))
        return;

    TraceExclusiveLock lock(&g_fbSetupLock);
    t_bInSetup = true;
    InitializeClientLocked();
    t_bInSetup = false;
}

BOOL FbCreateEvent(const char* pszMappingName)
{
    char szEventName[MAX_PATH];
    const int cchName = snprintf(szEventName, sizeof(szEventName), "%s%s", pszMappingName, kFbEventSuffix);
    if (cchName < 0 || static_cast<size_t>(cchName) >= sizeof(szEventName))
        return FALSE;
    HANDLE hEvent = CreateEventA(nullptr, FALSE, FALSE, szEventName);
    if (!hEvent)
        return FALSE;
    HANDLE hPrevious = g_hFbEvent.exchange(hEvent);
    if (hPrevious)
        CloseHandle(hPrevious);
    return TRUE;
}

BOOL FbOpenSharedMemory(const char* pszMappingName)
{
    TraceHandle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kFbMappingBytes,
                                           pszMappingName));
    if (!mapping)
        return FALSE;
    const bool bCreated = GetLastError() != ERROR_ALREADY_EXISTS;
    TraceMappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, 0));
    if (!view.Get() || !ViewHoldsBlock(view.Get()))
        return FALSE;

    auto* pShared = static_cast<tFbSharedMemory*>(view.Get());
    if (bCreated)
        FbRingInit(pShared);
    else if (!FbRingIsValid(pShared))
        return FALSE;

    if (g_hFbMapping)
        CloseHandle(g_hFbMapping);
    g_hFbMapping = mapping.Release();
    view.Release();
    g_pFbData.store(pShared, std::memory_order_release);
    return TRUE;
}

BOOL FbClientSavePid()
{
    tFbSharedMemory* pShared = FbSharedMemory();
    if (pShared && FbRingSavePid(pShared, GetCurrentProcessId()) == FbPidResult::ClobberedLast)
        QD_TRACE_WARNING("no empty slot for PID in shared memory, so clobbering last slot\n");
    return TRUE;
}

void FbWriteSharedMemory(DWORD dwLevel, const char* pszText)
{
    tFbSharedMemory* pShared = FbSharedMemory();
    if (!pShared || !pszText)
        return;
    const tFbWriterHooks hooks = {GetCurrentProcessId(), ReadPerformanceCounter, SleepMilliseconds,
                                  YieldProcessorTime};
    if (FbRingWrite(pShared, FbRecordKind(dwLevel), pszText, hooks) != FbWriteResult::Written)
        return;
    if (HANDLE hEvent = g_hFbEvent.load())
        SetEvent(hEvent);
}

void FbClearSharedMemoryPointer()
{
    g_pFbData.store(nullptr);
}

HANDLE FbTakeEvent()
{
    return g_hFbEvent.exchange(NULL);
}

void FbCloseEvent()
{
    TraceHandle event(FbTakeEvent());
}

BOOL FbGetStatistics(DWORD* pdwStop, DWORD* pdwViewerWord, DWORD* pdwDropped)
{
    tFbSharedMemory* pShared = FbSharedMemory();
    if (!pShared)
        return FALSE;
    auto word = [](uint32_t& dwWord) { return std::atomic_ref<uint32_t>(dwWord).load(); };
    if (pdwStop)
        *pdwStop = word(pShared->dwStop);
    if (pdwViewerWord)
        *pdwViewerWord = word(pShared->dwViewerWord);
    if (pdwDropped)
        *pdwDropped = word(pShared->dwDroppedError) + word(pShared->dwDroppedWarning);
    return TRUE;
}

DWORD FbSetFlags(DWORD dwValue, DWORD dwMask)
{
    DWORD dwPrevious = g_dwFbFlags.load();
    while (!g_dwFbFlags.compare_exchange_weak(dwPrevious, (dwPrevious & ~dwMask) | (dwValue & dwMask))) {
    }
    return dwPrevious;
}

void FbClearFlags()
{
    g_dwFbFlags.store(0);
}

DWORD FbGetFlags()
{
    return g_dwFbFlags.load();
}
