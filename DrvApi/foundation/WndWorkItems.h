// Work-item lists: one worker thread per list runs the queued routines one at
// a time, in the order they were queued. Slow work of the main process runs
// there, off its window thread, and the items of one list never overlap.
//
// A list is open from WndInitWorkItemList until WndCleanupWorkItemList; only
// an open list accepts items. Any thread may queue; the worker is the only
// thread that runs the list's items.
#pragma once

#include <windows.h>

#include "ZUDADAZUmd.h"

// Opens a zero-filled list inside the block pBase (the list's FIFO addresses
// its storage by positions relative to that block) and starts its worker.
// FALSE when an argument is NULL or the list's event, mutex or worker could
// not be created; such a list stays closed.
BOOL WndInitWorkItemList(void* pBase, tWorkItemList* pWList);

// Queues one call of WorkItemRoutine(Context) at the tail of the list.
// TRUE when the item is queued, and also when the list is closed (clean-up
// began), where the item is dropped. FALSE for a NULL routine, and when the
// item was lost: the list already holds its 63 items, or its mutex could not
// be taken within the critical-region bound.
BOOL WndQueueWorkItem(tWorkItemList* pWList, tWorkItemRoutine WorkItemRoutine, PVOID Context);

// Removes every queued copy of the item {WorkItemRoutine, Context}, keeping
// the others in their order, and then waits while that item is running (at
// most kWorkItemFlushPollCount polls, or until hStopEvent, which may be NULL,
// is signalled). Queuers of the list wait for it meanwhile. The number of
// copies removed; 0 also when the list's mutex cannot be taken.
ULONG WndFlushWorkItem(tWorkItemList* pWList, tWorkItemRoutine WorkItemRoutine, PVOID Context,
                       HANDLE hStopEvent);

// Closes the list, stops its worker (an item still running gets the
// thread-stop bound, then the worker is terminated) and closes its handles.
// Items still queued never run. TRUE when the worker ended or was terminated,
// or never ran.
BOOL WndCleanupWorkItemList(tWorkItemList* pWList);

// The worker's thread procedure; pParameter is the list. Returns 0.
DWORD WINAPI WndWorkItemThread(LPVOID pParameter);
