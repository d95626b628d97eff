// MainWindow: the hidden window "ZARNMainProcessWindow" of the main process
// and its messages.
//
// QD_Main creates the window on its own thread and runs its message loop.
// The shut-down runs through WM_CLOSE: the first one starts the shut-down
// thread (MainKillThread), the second one, posted by that thread when it is
// done, destroys the window; WM_DESTROY ends the message loop.
//
// Main process only. Nothing here throws.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZUmd.h"

// The window procedure of the main window.
LRESULT CALLBACK MainWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Makes every started device re-apply its settings through its type's
// RestoreAllSettings handler (types without one are skipped). After a
// console connect or a resume the F-Lock thread is woken as well.
void MainRestoreAllSettings(RESTORE_REASON Reason);

// Device-list walk callback of MainRestoreAllSettings (ulReason: the
// RESTORE_REASON). Always 1, so that the walk goes on.
uint32_t MainRestoreSettingsCallback(tDevice* pDevice, uint32_t ulReason, void* pContext);
