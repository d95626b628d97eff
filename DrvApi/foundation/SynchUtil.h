// Critical regions, handle clean-up and the stop of worker threads.
//
// Every mutex of the library, named or not, is taken through
// CriticalRegionEnter and given back through CriticalRegionLeave, so that no
// wait is unbounded. Handles kept in records are closed through
// CleanUpHandle, which also clears the variable. Worker threads are stopped
// through their stop event and StopNiceThread.
#pragma once

#include <windows.h>

// Takes hMutex, waiting at most kCriticalRegionWaitMs (Timeouts.h). With a
// cancel event, a signalled event ends the wait first.
//
// TRUE: the mutex is held, also when its last owner ended while holding it
// (abandoned). The mutex is recursive for its owner: a thread that holds it
// enters again at once, and leaves once per successful enter.
// FALSE: the mutex is not held; the thread's last error tells why:
// ERROR_INVALID_HANDLE for a NULL mutex, ERROR_CANCELLED when the cancel event
// fired, ERROR_TIMEOUT when the bound ran out, or the error of a failed wait.
BOOL CriticalRegionEnter(HANDLE hMutex, HANDLE hCancelEvent = nullptr);

// Gives back one enter of hMutex; the release result.
BOOL CriticalRegionLeave(HANDLE hMutex);

// Closes the handle held in *phHandle and sets the variable to NULL.
// FALSE with last error 0, and the variable unchanged, when it holds NULL or
// INVALID_HANDLE_VALUE. A value that CloseHandleCleanupLater already closed is
// not closed again: the variable is cleared and the result is FALSE with last
// error 0. A failed close answers FALSE with the close's last error.
// Two threads that clean up the same variable close the handle once.
BOOL CleanUpHandle(HANDLE* phHandle);

// Closes hHandle now and remembers the value (64 at most), so that a later
// CleanUpHandle on a variable still holding it does not close it twice.
// FALSE when the value was already remembered (nothing is closed) or the
// close failed.
BOOL CloseHandleCleanupLater(HANDLE hHandle);

// TRUE when CloseHandleCleanupLater closed this value and no CleanUpHandle
// has cleared it since.
BOOL IsDeadHandle(HANDLE hHandle);

// Sets hStopEvent and waits kStopThreadWaitMs (Timeouts.h) for hThread to
// end; a thread still running then is terminated with exit code 0.
// TRUE when the thread ended or was terminated. Both handles stay open: the
// caller closes them.
BOOL StopNiceThread(HANDLE hThread, HANDLE hStopEvent);
