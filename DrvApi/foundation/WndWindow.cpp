#define QD_TRACE_SOURCE ".\\WndMgr"

#include "WndWindow.h"

#include "Trace.h"

HWND WndCreateWindow(HINSTANCE hInstance, WNDPROC lpfnWndProc, const char* lpszClassName)
{
    if (!QD_ASSERT(lpszClassName != NULL))
        return NULL;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = lpfnWndProc;
    windowClass.hInstance = hInstance;
    windowClass.lpszClassName = lpszClassName;
    // A class left registered by an earlier window of this process serves as well.
    RegisterClassA(&windowClass);

    HWND hWnd = CreateWindowExA(WS_EX_TOOLWINDOW, lpszClassName, lpszClassName, WS_POPUP, 0, 0, 0, 0, NULL,
                                NULL, hInstance, NULL);
    if (hWnd == NULL) {
        QD_TRACE_ERROR("CreateWindowEx( %s ) failed. Reason:%d\n", lpszClassName,
                       static_cast<int>(GetLastError()));
        return NULL;
    }
    ShowWindow(hWnd, SW_HIDE);
    QD_TRACE(TRACE_MAIN, "Window %p of class '%s' created.\n", static_cast<void*>(hWnd), lpszClassName);
    return hWnd;
}
