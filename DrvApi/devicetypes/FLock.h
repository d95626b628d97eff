// F-Lock synchronisation of the main process. One state, dwFLockState of the
// main shared memory, is shared by every keyboard and receiver with an
// F-Lock key. A keyboard's own key (its internal status registration) or any
// client's QD_SET_KBD_FLOCK_STATE stores it and signals hFLockChangeEvent;
// the F-Lock thread then saves it as "FMode" and sends it to every other
// started top-level keyboard and receiver that has F-Lock.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZUmd.h"

// The thread: waits for a keyboard configuration change, an F-Lock change
// or the main process's stop event. Returns 0 when stopped.
DWORD WINAPI KeyboardFLockThread(LPVOID pContext);

// Callback of a keyboard's internal F-Lock status registration (main
// process, notification thread). Returns 1.
uint32_t QD_API KeyboardOnFLockStatusChange(LPARAM Context, QD_EVENT_DATA* pEventData);

// One propagation: takes the pending change (state and source together,
// the change event reset), saves the state, then sends it to every eligible
// device but the source. The thread runs it; it is apart for the tests.
void FLockPropagate();
// TRUE on the thread that runs a propagation, while it runs: the requests it
// sends must not store their state again, or they would overwrite a change
// that arrived meanwhile.
bool FLockIsPropagatingHere();
// Rebuilds the receivers' bForceFLockON from the started keyboards.
void FLockRecomputeForcedReceivers();

// Device-list callbacks (owner QD_DEVICE_LOCK); each answers 1, but for the
// propagation's walk, which ends (0) once the state it sends is stale.
uint32_t KeyboardSetFLockCallback(tDevice* pDevice, uint32_t ulState, void* pContext);
uint32_t ResetFLockModeCallback(tDevice* pDevice, uint32_t ulParam, void* pContext);
uint32_t SetupFLockModeCallback(tDevice* pDevice, uint32_t ulParam, void* pContext);
