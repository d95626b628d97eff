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

// ---- Session, console and power ---------------------------------------------------------------
//
// Windows reports these to the main window; the window thread only notes
// them and queues the work on WorkItemList, whose single worker runs the
// transitions one after another, in the order they came, together with the
// device manager's arrival and exclusive-removal items. The UMDs hear of a
// transition through a control broadcast, the clients through
// QD_EVENT_USER_SESSION, and the started devices re-apply their settings.

// WM_WTSSESSION_CHANGE: wParam the WTS_ code, lParam the session id. Only the
// console session's changes count; the others are traced.
void MainOnSessionChange(WPARAM wParam, LPARAM lParam);

// WM_POWERBROADCAST: wParam the PBT_ code.
void MainOnPowerBroadcast(WPARAM wParam, LPARAM lParam);

// WM_QUERYENDSESSION: clients are refused from now on (state SESSION_ENDING)
// and the console-disconnect work is queued. Always TRUE: the main process
// never vetoes the end of the session.
LRESULT MainOnQueryEndSession();

// WM_ENDSESSION. bEnding TRUE: waits (bounded) for the console-disconnect
// work and tells the clients that the session ends. FALSE (cancelled): the
// state the main process had before the query comes back and the
// console-connect work is queued.
void MainOnEndSession(BOOL bEnding);

// Work items of WorkItemList; each returns 0.
// SESSION_SUSPENDED is set and the UMDs are told to suspend.
DWORD WINAPI MainOnSuspendThread(PVOID pContext);
// pContext: the PBT_ code. A resume without a suspend before it suspends
// first; then the UMDs resume and, unless the console is away, the started
// devices re-apply their settings.
DWORD WINAPI MainOnResumeThread(PVOID pContext);
// The console is back: held-back removals and arrivals go out, the UMDs are
// told and refresh, settings are re-applied, the clients hear of the connect
// (and of the unlock when the session was locked).
DWORD WINAPI MainOnConsoleConnectThread(PVOID pContext);
// The console went away: the clients hear of it, arrivals and removals are
// held back from now on, the UMDs are told and settings are restored.
// pContext: NULL, or an event handle that the item sets and then closes
// (the caller hands over its own duplicate).
DWORD WINAPI MainOnConsoleDisconnectThread(PVOID pContext);

// Work item of DelayedWorkItemList, queued by QD_Main once the window exists:
// registers the window for the session notifications of this session,
// waiting for terminal services to start when they do not run yet. Gives up
// on hStopMainProcessThreadEvent.
DWORD WINAPI MainDelayedInitialization(PVOID pContext);
