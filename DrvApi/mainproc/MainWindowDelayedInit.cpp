// The main window's registration for session notifications. Terminal
// services may start after the main process, so this runs on its own
// work-item list, where its waits hold up nothing else.
#define QD_TRACE_SOURCE ".\\MainProc"

#include "Guards.h"
#include "MainProc.h"
#include "MainUmd.h"
#include "MainWindow.h"
#include "MainWindowTimeouts.h"
#include "Trace.h"

namespace {

// The registration's error while terminal services do not run yet.
constexpr DWORD kErrorServicesNotRunning = RPC_S_INVALID_BINDING;
constexpr char kServicesReadyEventName[] = "Global\\TermSrvReadyEvent";
// The notifications of the own session only.
constexpr DWORD kNotifyForThisSession = 0;

enum class Next
{
    Retry,
    Stop
};

bool Register()
{
    const BOOL bEnabled = pfnWTSRegisterSessionNotification(g_pMain->hMainWindow, kNotifyForThisSession);
    const DWORD dwError = GetLastError();
    __atomic_store_n(&g_pMain->bSessionNotificationEnabled, bEnabled ? TRUE : FALSE, __ATOMIC_RELEASE);
    QD_TRACE(TRACE_MAIN, "MainDelayedInitialization - Enabled:%d LastError:%lu.\n", bEnabled, dwError);
    SetLastError(dwError);
    return bEnabled != FALSE;
}

// Terminal services are not running yet: wait until they say they are, the
// main process stops, or the attempt's bound has passed.
Next WaitForServices()
{
    UniqueHandle ready(OpenEventA(SYNCHRONIZE, FALSE, kServicesReadyEventName));
    const DWORD dwOpenError = GetLastError();
    QD_TRACE(TRACE_MAIN, "MainDelayedInitialization - Event:0x%llX Error:%lu.\n",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ready.Get())), dwOpenError);
    if (!ready)
        return Next::Retry;
    QD_TRACE(TRACE_MAIN, "MainDelayedInitialization - Waiting for WTS to Start...\n");
    const HANDLE ahWait[] = {ready.Get(), g_pMain->hStopMainProcessThreadEvent};
    const DWORD dwCount = ahWait[1] ? 2 : 1;
    const DWORD dwWait = WaitForMultipleObjects(dwCount, ahWait, FALSE, kSessionRegistrationWaitMs);
    switch (dwWait) {
    case WAIT_OBJECT_0:
        QD_TRACE(TRACE_MAIN, "MainDelayedInitialization - WTS Started.\n");
        return Next::Retry;
    case WAIT_OBJECT_0 + 1:
        QD_TRACE_WARNING("MainDelayedInitialization - Stop Thread Event.\n");
        return Next::Stop;
    case WAIT_TIMEOUT:
        QD_TRACE_WARNING("MainDelayedInitialization - Timeout.\n");
        return Next::Retry;
    default:
        QD_TRACE_ERROR("MainDelayedInitialization - Unexpected Wait Event - LastError:%lu.\n",
                       GetLastError());
        return Next::Retry;
    }
}

// Some other failure: try again later, unless the main process stops.
Next PauseBeforeRetry()
{
    const HANDLE hStop = g_pMain->hStopMainProcessThreadEvent;
    if (!hStop) {
        Sleep(kSessionRegistrationWaitMs);
        return Next::Retry;
    }
    return WaitForSingleObject(hStop, kSessionRegistrationWaitMs) == WAIT_OBJECT_0 ? Next::Stop : Next::Retry;
}

void RegisterWithRetries()
{
    for (int attempt = 0; attempt < kSessionRegistrationAttempts; ++attempt) {
        if (Register() || attempt + 1 == kSessionRegistrationAttempts)
            return;
        const Next next = GetLastError() == kErrorServicesNotRunning ? WaitForServices() : PauseBeforeRetry();
        if (next == Next::Stop)
            return;
    }
}

} // namespace

DWORD WINAPI MainDelayedInitialization(PVOID /*pContext*/)
{
    if (!QD_ASSERT(g_pMain != NULL))
        return 0;
    if (!pfnWTSRegisterSessionNotification) {
        QD_TRACE_ERROR("WTS API wasn't loaded. Can't register for notification.");
        return 0;
    }
    RegisterWithRetries();
    // Without it no console, lock or unlock is ever seen by this process.
    QD_ASSERT(g_pMain->bSessionNotificationEnabled == TRUE);
    return 0;
}
