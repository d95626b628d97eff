// The hidden top-level window of the main process.
#pragma once

#include <windows.h>

// Registers a window class named lpszClassName with lpfnWndProc and creates a
// hidden tool window of that class, titled lpszClassName too, so that other
// processes find it by class and title. The window handle, or NULL.
HWND WndCreateWindow(HINSTANCE hInstance, WNDPROC lpfnWndProc, const char* lpszClassName);
