// The analytics context of the main window: start-up, consent, close, and
// the lock under which every thread uses it.
#define QD_TRACE_SOURCE ".\\MainProc"

#include "MainAnalytics.h"

#include "ClientUid.h"
#include "DrvApi.h"
#include "Guards.h"
#include "MainProc.h"
#include "Timeouts.h"
#include "Trace.h"

namespace {

constexpr char kFallbackUid[] = "00000000000000000000000000000000";

// The context of this process; tMainShare mirrors it for the plug-ins. Only
// this process's own pointer is trusted: one left in the shared memory by a
// main process that has gone would point nowhere here.
tWAClientContext* g_pContext = nullptr;
SRWLOCK g_ContextLock = SRWLOCK_INIT;

// hMainProcessWindow when no window takes the consent.
const HWND kNoWindow = reinterpret_cast<HWND>(INVALID_HANDLE_VALUE);

void Publish(tWAClientContext* pContext)
{
    g_pContext = pContext;
    if (g_pMainShare)
        __atomic_store_n(&g_pMainShare->pWAClientContext, pContext, __ATOMIC_RELEASE);
}

// The client identifier, taken under the mutex that makes every process
// of the user agree on one.
QD_STATUS ReadUid(tWAClientContext* pContext)
{
    UniqueHandle mutex(CreateMutexA(nullptr, FALSE, kClientUidMutexName));
    if (!mutex) {
        QD_TRACE(TRACE_MAIN, "CreateMutex failed: %lu.\n", GetLastError());
        return QD_SYSTEM_ERROR;
    }
    const DWORD dwWait = WaitForSingleObjectEx(mutex.Get(), kClientUidMutexWaitMs, FALSE);
    if (dwWait != WAIT_OBJECT_0 && dwWait != WAIT_ABANDONED) {
        if (dwWait == WAIT_TIMEOUT)
            QD_TRACE(TRACE_MAIN, "WaitForSingleObjectEx failed: timeout.\n");
        else
            QD_TRACE(TRACE_MAIN, "WaitForSingleObjectEx failed: %lu.\n", GetLastError());
        return QD_SYSTEM_ERROR;
    }
    pContext->pszUID = nullptr;
    const QD_STATUS status = QD_GetClientUIDString(&pContext->pszUID, nullptr, &pContext->ulUIDKind, TRUE);
    if (!ReleaseMutex(mutex.Get()))
        QD_TRACE(TRACE_MAIN, "ReleaseMutex failed: %lu.\n", GetLastError());
    return status;
}

// Starts the program unless this window's one runs. The caller holds the
// lock exclusively.
QD_STATUS StartProgram(tWAClientContext* pContext)
{
    if (pContext->bRunning)
        return QD_SUCCESS;
    HANDLE hWrite = nullptr;
    const QD_STATUS status = QD_RunWAClient(nullptr, nullptr, &hWrite);
    QD_TRACE(TRACE_MAIN, "QD_RunWAClient: %d.\n", static_cast<int>(status));
    if (status == QD_SUCCESS) {
        pContext->hWritePipe = hWrite;
        pContext->bRunning = TRUE;
    }
    return status;
}

// ".EOF" and the pipe closed: the program ends once it has read the rest.
// The caller holds the lock exclusively.
void EndProgram(tWAClientContext* pContext)
{
    if (pContext->hWritePipe == nullptr)
        return;
    const QD_STATUS status = QD_ControlWAClient(pContext->hWritePipe, WA_COMMAND_EOF);
    QD_TRACE(TRACE_MAIN, "QD_ControlWAClient: %d.\n", static_cast<int>(status));
    CleanUpHandle(&pContext->hWritePipe);
    pContext->bRunning = FALSE;
}

void AddAppEvent(const tWAClientContext* pContext, const char* pszName)
{
    const QD_STATUS status = QD_AddEventWAClient(pContext->hWritePipe, pContext->pszVersionPrefix, "app",
                                                 pszName, nullptr, nullptr, pContext->pszUID, nullptr);
    QD_TRACE(TRACE_MAIN, "QD_AddEventWAClient: %d.\n", static_cast<int>(status));
}

bool ConsentIsOn()
{
    uint32_t ulConsent = 0;
    const QD_STATUS status = QD_IsWAClientEnabled(&ulConsent);
    QD_TRACE(TRACE_MAIN, "QD_IsWAClientEnabled: %d.\n", static_cast<int>(status));
    return status == QD_SUCCESS && ulConsent != 0;
}

void FreeContext(tWAClientContext* pContext)
{
    // The fallback text is a constant: its kind frees nothing.
    QD_DestroyUIDString(pContext->pszUID, pContext->ulUIDKind);
    const QD_STATUS status = FreeXcVerString(pContext->pszVersionPrefix);
    QD_TRACE(TRACE_MAIN, "FreeXcVerString: %d.\n", static_cast<int>(status));
    if (!HeapFree(GetProcessHeap(), 0, pContext))
        QD_TRACE(TRACE_MAIN, "HeapFree failed: %lu.\n", GetLastError());
}

} // namespace

tWAClientContext* MainAnalyticsOnCreate(HWND hWnd)
{
    if (g_pMainShare)
        __atomic_store_n(&g_pMainShare->hMainProcessWindow, hWnd, __ATOMIC_RELEASE);
    {
        SrwSharedGuard use(&g_ContextLock);
        if (g_pContext != nullptr)
            return g_pContext;
    }
    HeapBlock block = HeapBlock::Allocate(sizeof(tWAClientContext));
    if (!block)
        return nullptr;
    auto* pContext = block.As<tWAClientContext>();
    QD_STATUS status = ReadUid(pContext);
    if (!QD_ASSERT(QD_SUCCESS == status)) {
        // An identifier that could not be stored still comes back; the
        // constant takes its place, so it goes now.
        QD_DestroyUIDString(pContext->pszUID, pContext->ulUIDKind);
        pContext->pszUID = const_cast<char*>(kFallbackUid);
        pContext->ulUIDKind = kUidKindFallback;
        QD_TRACE(TRACE_MAIN, "GetClientUID failed: %d.\n", static_cast<int>(status));
    }
    status = GetXCVerString(&pContext->pszVersionPrefix);
    QD_TRACE(TRACE_MAIN, "GetXCVerString: %d.\n", static_cast<int>(status));
    QD_ASSERT(QD_SUCCESS == status);

    SrwExclusiveGuard use(&g_ContextLock);
    if (ConsentIsOn() && StartProgram(pContext) == QD_SUCCESS)
        AddAppEvent(pContext, "open");
    Publish(pContext);
    return static_cast<tWAClientContext*>(block.Release());
}

void MainAnalyticsOnConsent(tWAClientContext* pContext, uint32_t ulConsent)
{
    if (pContext == nullptr)
        return;
    if (QD_EnableWAClient(ulConsent) != QD_SUCCESS)
        return;
    SrwExclusiveGuard use(&g_ContextLock);
    QD_STATUS status = QD_SUCCESS;
    if (ulConsent != 0)
        status = StartProgram(pContext);
    if (status == QD_SUCCESS && pContext->hWritePipe != nullptr) {
        status = QD_AddEventWAClient(pContext->hWritePipe, pContext->pszVersionPrefix, "setting",
                                     "collect_anonymous_data", ulConsent != 0 ? "true" : "false", nullptr,
                                     nullptr, nullptr);
        QD_TRACE(TRACE_MAIN, "QD_AddEventWAClient: %d.\n", static_cast<int>(status));
    }
    if (ulConsent == 0)
        EndProgram(pContext);
}

void MainAnalyticsOnClose(tWAClientContext* pContext)
{
    if (pContext == nullptr)
        return;
    SrwExclusiveGuard use(&g_ContextLock);
    if (pContext->bRunning) {
        if (ConsentIsOn())
            AddAppEvent(pContext, "closed");
        EndProgram(pContext);
    }
    if (g_pContext == pContext)
        Publish(nullptr);
    // Clients hand their consent to this window only while it can act on
    // it. A handle left behind after the host has gone would take their
    // message to no window, or to someone else's that got the same handle,
    // and report success.
    if (g_pMainShare)
        __atomic_store_n(&g_pMainShare->hMainProcessWindow, kNoWindow, __ATOMIC_RELEASE);
    FreeContext(pContext);
}

bool MainAnalyticsHasContext()
{
    SrwSharedGuard use(&g_ContextLock);
    return g_pContext != nullptr;
}

QD_STATUS MainAnalyticsAddEvent(const char* pszCategory, const char* pszName, const char* pszData,
                                const char* pszStatus, const char* pszExtra)
{
    SrwSharedGuard use(&g_ContextLock);
    if (g_pContext == nullptr || g_pContext->hWritePipe == nullptr)
        return QD_INVALID_HANDLE;
    return QD_AddEventWAClient(g_pContext->hWritePipe, g_pContext->pszVersionPrefix, pszCategory, pszName,
                               pszData, pszStatus, nullptr, pszExtra);
}
