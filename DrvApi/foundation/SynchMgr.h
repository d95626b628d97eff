// Remove locks: counters that keep a shared object alive while it is used,
// and let the code that removes it refuse new users and wait for the current
// ones to leave.
//
// A tRemoveLock is two words that change only by interlocked operations, so
// holders in different processes and threads need no mutex. Nothing here
// lowers lRemovePending: the object's owner resets it once its part of the
// object is gone.
//
// Devices carry one lock per owner (DeviceUMD): the device manager (0), each
// plug-in slot 1-12, and the main process itself (QD_DEVICE_LOCK, 13);
// QD_ALL_UMDS (14) names the locks of slots 0-12 together. Event and client
// records carry a single lock (the object forms below).
#pragma once

#include <windows.h>

#include "ZUDADAZUmd.h"

// Hands over the device-list mutex of the process ("QD_ZARN_DeviceListWriterMutex"),
// which RequestRemoval for QD_DEVICE_LOCK takes; the process start-up calls it
// once the named objects exist, and with NULL before they are closed. Without
// it that request goes on without the mutex, after an error line.
void SynchSetDeviceListMutex(HANDLE hDeviceListMutex);

// ---- Device forms -------------------------------------------------------
// ulLockId names the call site in log lines only.

// TRUE when the caller now holds the owner's lock (for QD_ALL_UMDS, the locks
// of all slots 0-12). FALSE, with no counter changed, for a NULL device, for a
// slot 1-12 that did not create the device, for an owner above QD_ALL_UMDS, or
// while a removal is pending for any slot of the range.
BOOL AcquireRemoveLock(ULONG DeviceUMD, ULONG ulLockId, tDevice* pDevice);

// Gives back a lock taken by AcquireRemoveLock with the same owner. FALSE only
// for a NULL device or an owner above QD_ALL_UMDS.
BOOL ReleaseRemoveLock(ULONG DeviceUMD, ULONG ulLockId, tDevice* pDevice);

// Marks the owner's part of the device as being removed, so that no new
// holder gets in; releases the caller's own lock first when
// bReleaseRemoveLock is set. The first requester then waits for the holders
// to leave (kRemovalPollCount polls of kRemovalPollIntervalMs, Timeouts.h) and
// gets TRUE, also when they never left. A later requester gets FALSE at once.
// For QD_DEVICE_LOCK the request is refused (FALSE, nothing changed, nothing
// released) while any plug-in still holds the device; that test is made under
// the device-list mutex, which a plug-in also holds while it joins a device.
BOOL RequestRemoval(ULONG DeviceUMD, tDevice* pDevice, BOOL bReleaseRemoveLock, ULONG ulLockId);

// RequestRemoval for each slot 0 to 12 in turn, releasing no lock.
void RequestRemovalAllUMDs(tDevice* pDevice);

// TRUE when a removal is pending for the owner (QD_ALL_UMDS: for any slot 0-12).
BOOL IsRemovalPending(ULONG DeviceUMD, const tDevice* pDevice);

// TRUE when the owner's lock has a holder (QD_ALL_UMDS: every slot 0-12 has one).
BOOL IsRemoveLockOwned(ULONG DeviceUMD, const tDevice* pDevice);

// ---- Object forms (event and client records) ----------------------------

// TRUE when the caller now holds the lock; FALSE while a removal is pending.
BOOL AcquireRemoveLock(tRemoveLock* pLock);
void ReleaseRemoveLock(tRemoveLock* pLock);

// Called by the remover, which holds the lock itself: marks the object as
// being removed. TRUE for the first requester, who is the one to free it.
BOOL SignalRemoval(tRemoveLock* pLock);

// Called by the remover, which holds the lock itself: returns when the
// remover is the only holder, or after kRemovalPollCount polls.
void WaitForLocks(tRemoveLock* pLock);

// SignalRemoval, and for the first requester WaitForLocks. TRUE when the
// caller was first.
BOOL SignalRemovalAndWait(tRemoveLock* pLock);
