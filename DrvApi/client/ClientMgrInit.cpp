// The client block of a process, its pipes, and the start of its reader and
// of its handshake.
#define QD_TRACE_SOURCE ".\\ClientMgr"

#include <cstdio>

#include "ClientMgr.h"
#include "DrvApi.h"
#include "Guards.h"
#include "Trace.h"

namespace {

// Bytes of the notification pipe's inbound buffer.
constexpr DWORD kNotificationPipeBytes = 4096;

BOOL Failed(const char* pszFormat)
{
    QD_TRACE_ERROR(pszFormat, GetLastError());
    return FALSE;
}

// A client's block is an unnamed mapping that the main process maps too; the
// main process's own is a heap block.
bool CreateClientShare()
{
    HANDLE hMapping = nullptr;
    if (DllIsMainProcess()) {
        g_pClientShare =
            static_cast<tClientShare*>(HeapAlloc(g_hHeap, HEAP_ZERO_MEMORY, sizeof(tClientShare)));
    } else {
        UniqueHandle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                sizeof(tClientShare), nullptr));
        if (!mapping)
            return Failed("ClientInit - CreateFileMapping Failed. %lu.\n");
        g_pClientShare =
            static_cast<tClientShare*>(MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (g_pClientShare)
            hMapping = mapping.Release();
    }
    if (!g_pClientShare)
        return Failed("ClientInit - MapViewOfFile Failed. %lu.\n");
    ZeroMemory(g_pClientShare, sizeof(tClientShare));
    g_pClientShare->ThisPos = QD_INVALID_POS;
    g_pClientShare->hClientShareMapping = hMapping;
    g_pClientShare->shareHeader.lSize = sizeof(tClientShare);
    QD_TRACE(TRACE_STARTUP, "DllProcessInit - CLIENT SHARED MEMORY - Size %ld - Counter %ld.\n",
             g_pClientShare->shareHeader.lSize, g_pClientShare->shareHeader.lCounter);
    return true;
}

bool CreateRequestPipes()
{
    tClientShare* pShare = g_pClientShare;
    for (int slot = 0; slot < CLIENT_PIPE_SLOTS; ++slot) {
        pShare->bPipeSlotBusy[slot] = 0;
        if (!CreatePipe(&pShare->hReplyPipeRead[slot], &pShare->hReplyPipeWrite[slot], nullptr,
                        kRequestPipeBytes))
            return Failed("ClientInit - Failed to create the IO PIPE IN %lu.\n");
        if (!CreatePipe(&pShare->hRequestPipeRead[slot], &pShare->hRequestPipeWrite[slot], nullptr,
                        kRequestPipeBytes))
            return Failed("ClientInit - Failed to create the IO PIPE OUT %lu.\n");
    }
    return true;
}

// The inbound end of this process's notification pipe: one instance, byte
// mode, overlapped, so that the reader can also wait for its stop event. It
// carries callback addresses of this process: no other machine may connect.
HANDLE CreateNotificationPipe()
{
    char szPipe[kNotificationPipeNameChars];
    ClientNotificationPipeName(GetCurrentProcessId(), szPipe);
    QD_TRACE(TRACE_STARTUP, "ClientNotificationThread - Pipe Name:'%s'\n", szPipe);
    HANDLE hPipe =
        CreateNamedPipeA(szPipe, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                         kNotificationPipeBytes, 0, g_pGbl->pSecurityAttributes);
    if (hPipe == INVALID_HANDLE_VALUE) {
        QD_TRACE_ERROR("ClientInit - Failed to create Named Pipe '%s'. LastError:%lu.\n", szPipe,
                       GetLastError());
        return nullptr;
    }
    return hPipe;
}

bool StartReader()
{
    tClientShare* pShare = g_pClientShare;
    pShare->hNotificationStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!pShare->hNotificationStopEvent)
        return Failed("ClientInit - Notification Stop EVENT could NOT be created. %lu.\n");
    UniqueHandle pipe(CreateNotificationPipe());
    if (!pipe)
        return false;
    pShare->hNotificationThread = CreateThread(nullptr, 0, ClientNotificationThread, pipe.Get(), 0, nullptr);
    if (!pShare->hNotificationThread)
        return Failed("ClientInit - Client notification THREAD could NOT be created. %lu.\n");
    pipe.Release(); // the reader owns it now
    return true;
}

DWORD WINAPI HandshakeThread(LPVOID pParameter)
{
    return ClientNotifyMainProcess(pParameter) ? 0 : 1;
}

} // namespace

void ClientNotificationPipeName(DWORD dwProcessId, char (&szPipe)[kNotificationPipeNameChars])
{
    std::snprintf(szPipe, sizeof(szPipe), kNotificationPipeFormat, static_cast<unsigned>(dwProcessId));
}

BOOL ClientInit()
{
    if (!QD_ASSERT(g_pGbl != NULL) || !CreateClientShare() || !CreateRequestPipes() || !StartReader())
        return FALSE;
    tClientShare* pShare = g_pClientShare;
    pShare->hIoDataMutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (!pShare->hIoDataMutex)
        return Failed("ClientInit - IO data MUTEX could NOT be created. %lu.\n");
    pShare->hIoControlEvent = CreateEventA(g_pGbl->pSecurityAttributes, FALSE, FALSE, kIoControlEventName);
    if (!pShare->hIoControlEvent)
        return Failed("ClientInit - IO process EVENT could NOT be created. %lu.\n");

    BOOL bResult = FALSE;
    if (DllIsMainProcess()) {
        bResult = ClientNotifyMainProcess(nullptr);
    } else {
        g_pGbl->hDelayedInitThread = CreateThread(nullptr, 0, HandshakeThread, nullptr, 0, nullptr);
        bResult = g_pGbl->hDelayedInitThread != nullptr;
        if (!bResult)
            QD_TRACE_ERROR("ClientInit - handshake THREAD could NOT be created. %lu.\n", GetLastError());
    }
    QD_TRACE(TRACE_STARTUP, "ClientInit - Exit - %d.\n", bResult);
    return bResult;
}
