// The window procedure of the main window: its creation, the two WM_CLOSE of
// the shut-down, the end of the message loop, the analytics consent, and the
// session, power and end-of-session messages.
#define QD_TRACE_SOURCE ".\\MainProc"

#include "CursorCohab.h"
#include "DrvApi.h"
#include "MainAnalytics.h"
#include "MainClients.h"
#include "MainProc.h"
#include "MainUmd.h"
#include "MainWindow.h"
#include "Trace.h"

namespace {

// The steps below write their lines as the window procedure's own.
constexpr char kWindowProc[] = "MainWindowProc";

// Other processes find the main window through the shared memory; the
// analytics context lives in the window's user data.
void OnCreate(HWND hWnd)
{
    SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(MainAnalyticsOnCreate(hWnd)));
}

tWAClientContext* AnalyticsContext(HWND hWnd)
{
    return reinterpret_cast<tWAClientContext*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
}

// The first WM_CLOSE starts the shut-down; the one that its thread posts
// when it is done destroys the window. A WM_CLOSE from elsewhere while the
// shut-down runs changes nothing: the window, and so everything QD_Main
// frees after its loop, stays until the shut-down is over.
void OnClose(HWND hWnd)
{
    QD_TRACE_FOR(kWindowProc, TRACE_MAIN, "MainWindowProc - WM_CLOSE - %d.\n",
                 g_pMain ? g_pMain->bClosing : -1);
    if (!g_pMain)
        return;
    if (!g_pMain->bClosing) {
        g_pMain->bClosing = TRUE;
        if (g_pMain->bSessionNotificationEnabled == TRUE && pfnWTSUnRegisterSessionNotification)
            QD_ASSERT(pfnWTSUnRegisterSessionNotification(g_pMain->hMainWindow));
        MainAnalyticsOnClose(AnalyticsContext(hWnd));
        SetWindowLongPtrA(hWnd, GWLP_USERDATA, 0);
        MainStartShutdown();
        return;
    }
    if (MainIsShutdownRunning()) {
        QD_TRACE_FOR(kWindowProc, TRACE_MAIN,
                     "MainWindowProc - WM_CLOSE while the shut-down runs: ignored.\n");
        return;
    }
    DestroyWindow(hWnd);
}

// The session, power and end-of-session messages; false for any other.
bool OnSessionMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    switch (uMsg) {
    case WM_QUERYENDSESSION:
        *pResult = MainOnQueryEndSession();
        return true;
    case WM_ENDSESSION:
        MainOnEndSession(wParam ? TRUE : FALSE);
        return true;
    case WM_POWERBROADCAST:
        QD_TRACE_FOR(kWindowProc, TRACE_MAIN, "MainWindowProc - WM_POWERBROADCAST( %08X, %08X ).\n",
                     static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
        MainOnPowerBroadcast(wParam, lParam);
        *pResult = TRUE;
        return true;
    case WM_WTSSESSION_CHANGE:
        QD_TRACE_FOR(kWindowProc, TRACE_MAIN, "MainWindowProc - WM_WTSSESSION_CHANGE( %08X, %08X ).\n",
                     static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
        MainOnSessionChange(wParam, lParam);
        return true;
    default:
        return false;
    }
}

// The cursor monitor learns which mouse moves; the system still does its
// own clean-up of the input.
LRESULT OnRawInput(HWND hWnd, WPARAM wParam, LPARAM lParam)
{
    QD_TRACE_FOR(kWindowProc, TRACE_MAIN, "MainWindowProc - WM_INPUT( %08X, %08X ).\n",
                 static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
    MainGetCursorCohab()->ProcessRawInput(reinterpret_cast<HRAWINPUT>(lParam));
    return DefWindowProcA(hWnd, WM_INPUT, wParam, lParam);
}

LRESULT Dispatch(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (LRESULT lResult = 0; OnSessionMessage(uMsg, wParam, lParam, &lResult))
        return lResult;
    switch (uMsg) {
    case WM_CREATE:
        OnCreate(hWnd);
        return 0;
    case WM_CLOSE:
        OnClose(hWnd);
        return 0;
    case WM_INPUT:
        return OnRawInput(hWnd, wParam, lParam);
    case WM_USER:
        // The low 32 bits carry the user's new consent.
        MainAnalyticsOnConsent(AnalyticsContext(hWnd), static_cast<uint32_t>(lParam));
        return 0;
    case WM_DESTROY:
        QD_TRACE_FOR(kWindowProc, TRACE_MAIN, "MainWindowProc - WM_DESTROY.\n");
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }
}

} // namespace

LRESULT CALLBACK MainWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    try {
        QD_TRACE(TRACE_MAIN, "MainWindowProc - Entry(hWnd:0x%llX Msg:0x%X wParam:0x%llX lParam:0x%llX).\n",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hWnd)), uMsg,
                 static_cast<unsigned long long>(wParam), static_cast<unsigned long long>(lParam));
        const LRESULT lResult = Dispatch(hWnd, uMsg, wParam, lParam);
        QD_TRACE(TRACE_MAIN, "MainWindowProc - Exit:0x%08llX.\n", static_cast<unsigned long long>(lResult));
        return lResult;
    } catch (...) {
        QD_TRACE_ERROR("MainWindowProc - unexpected exception.\n");
        return 0;
    }
}
