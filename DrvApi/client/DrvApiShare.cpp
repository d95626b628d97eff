#define QD_TRACE_SOURCE ".\\DrvApi"

#include "DrvApiShare.h"

#include "Debug.h"
#include "DrvApi.h"
#include "FifoMgr.h"
#include "Guards.h"
#include "ListMgr.h"
#include "Trace.h"
#include "WndRegistry.h"

namespace {

constexpr LONG kMainShareSize = sizeof(tMainShare);
// The most that positions can address in a block.
constexpr LONG kPositionAddressableBytes = POS_OFFSET_MASK + 1;

int PercentOfShare(size_t cbPart)
{
    return static_cast<int>(100 * cbPart / kMainShareSize);
}

void TraceShareLayout(const tMainShare* pShare)
{
    QD_TRACE_INFO("g_pMainShare - Size %ld (Max:%ld - %ld%% used) - Counter %ld.\n",
                  pShare->shareHeader.lSize, kPositionAddressableBytes,
                  100 * pShare->shareHeader.lSize / kPositionAddressableBytes, pShare->shareHeader.lCounter);
    QD_TRACE_INFO("devicesStorage is %zu bytes - %d%% - tDevice is %zu bytes.",
                  sizeof(pShare->devicesStorage), PercentOfShare(sizeof(pShare->devicesStorage)),
                  sizeof(tDevice));
    QD_TRACE_INFO("clientsStorage is %zu bytes - %d%%.", sizeof(pShare->clientsStorage),
                  PercentOfShare(sizeof(pShare->clientsStorage)));
    QD_TRACE_INFO("IoFctStorage   is %zu bytes - %d%%.", sizeof(pShare->IoFctStorage),
                  PercentOfShare(sizeof(pShare->IoFctStorage)));
}

// Bytes of the mapped region that starts at pView.
size_t MappedBytes(const void* pView)
{
    MEMORY_BASIC_INFORMATION info = {};
    return VirtualQuery(pView, &info, sizeof(info)) ? info.RegionSize : 0;
}

} // namespace

bool DllIsMainShareLayout(const void* pView, size_t cbView)
{
    if (!pView || cbView < sizeof(tMainShare))
        return false;
    return static_cast<const tMainShare*>(pView)->shareHeader.lSize == kMainShareSize;
}

void DllResetMainShare()
{
    tMainShare* pShare = g_pMainShare;
    if (!QD_ASSERT(pShare != NULL) || !QD_ASSERT(g_pGbl != NULL))
        return;
    // No registration may interleave with the reset of the client list.
    CriticalRegionGuard clientList(g_pGbl->hClientListMutex);
    if (!clientList)
        QD_TRACE_ERROR("DllResetMainShare - client list mutex not taken (%lu).\n", GetLastError());

    ZeroMemory(pShare, sizeof(*pShare));
    pShare->shareHeader.lSize = kMainShareSize;
    TraceShareLayout(pShare);

    pShare->lMainProcessState = DllIsMainProcess() ? QD_MAINPROC_STARTING : QD_MAINPROC_STOPPED;
    pShare->DeviceMgrPos = QD_INVALID_POS;
    pShare->dwFLockState = WndLoadFLockState();
    pShare->FLockSourceDUID = QD_INVALID_DUID_VALUE;
    ListInit(pShare, &pShare->deviceList, pShare->devicesStorage, sizeof(pShare->devicesStorage),
             sizeof(tDevice), FALSE);
    ListInit(pShare, &pShare->clientList, pShare->clientsStorage, sizeof(pShare->clientsStorage),
             sizeof(tClient), FALSE);
    FifoInit(pShare, &pShare->IoFctFifo, pShare->IoFctStorage, sizeof(pShare->IoFctStorage), sizeof(tIoFct));
    pShare->hMainProcessWindow = reinterpret_cast<HWND>(INVALID_HANDLE_VALUE);
    pShare->pWAClientContext = nullptr;
    DWORD dwDriverType = 0;
    WndGetDriverType(&dwDriverType, nullptr);
    pShare->dwDriverType = static_cast<MOUSE_SPEED_SCHEME>(dwDriverType);
    // The trace words were cleared with the block: this process's go back in.
    DebugAttachShareWords(&pShare->dwDebugLevel, &pShare->dwDebugMask);
}

BOOL DllMapMainShare(BOOL* pbCreated)
{
    *pbCreated = FALSE;
    HANDLE hMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, g_pGbl->pSecurityAttributes, PAGE_READWRITE, 0,
                                         kMainShareSize, kMainShareName);
    if (!hMapping) {
        QD_TRACE_ERROR("DllProcessInit - CreateFileMapping Failed. %lu.\n", GetLastError());
        return FALSE;
    }
    const BOOL bCreated = GetLastError() != ERROR_ALREADY_EXISTS;
    g_pGbl->hMapFileObject = hMapping;

    MappedView view(MapViewOfFile(hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view) {
        QD_TRACE_ERROR("DllProcessInit - MapViewOfFile Failed. %lu.\n", GetLastError());
        return FALSE;
    }
    auto* pShare = static_cast<tMainShare*>(view.Get());
    // Addresses print as bare upper-case hex digits, so that a debugger takes
    // the one in the second line as it stands.
    const auto uViewAddress = reinterpret_cast<size_t>(pShare);
    const auto uLevelAddress = reinterpret_cast<size_t>(&pShare->dwDebugLevel);
    QD_TRACE(TRACE_STARTUP,
             "DllProcessInit - Global shared memory mapped at 0x%zX dwDebugLevel at: 0x%zX / First:%d .\n",
             uViewAddress, uLevelAddress, bCreated);
    QD_TRACE(TRACE_STARTUP,
             "DllProcessInit - to turn off debug messages execute the following:\n ed %zX  0\n",
             uLevelAddress);
    QD_TRACE(TRACE_STARTUP, "DllProcessInit - Sizeof Main Shared Memory: %d bytes.\n",
             static_cast<int>(sizeof(tMainShare)));

    if (!bCreated && !QD_ASSERT(DllIsMainShareLayout(pShare, MappedBytes(pShare))))
        return FALSE; // another layout's block: leave it as it is
    g_pMainShare = static_cast<tMainShare*>(view.Release());
    if (bCreated)
        DllResetMainShare();
    DebugAttachShareWords(&g_pMainShare->dwDebugLevel, &g_pMainShare->dwDebugMask);
    *pbCreated = bCreated;
    return TRUE;
}

void DllUnmapMainShare()
{
    if (g_pMainShare) {
        DebugDetachShareWords();
        QD_TRACE(TRACE_STARTUP, "Unmapping view of file.");
        UnmapViewOfFile(g_pMainShare);
        g_pMainShare = nullptr;
    } else {
        QD_TRACE_WARNING("g_pMainShare is NULL.");
    }
    if (g_pGbl->hMapFileObject) {
        QD_TRACE(TRACE_STARTUP, "Closing mapped file object.");
        CleanUpHandle(&g_pGbl->hMapFileObject);
    }
}
