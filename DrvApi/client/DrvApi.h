// DrvApi: the library's entry and the start-up and shut-down of every process
// that loads it (clients, the host and the service), the per-process block
// tGbl and the main shared memory tMainShare.
//
// Start-up (process attach) builds tGbl, reads the registry flags, decides the
// process type from the command line, fills DeviceTypeApi, creates the named
// events and mutexes of the link, maps "QD_ZARN_SharedGblMem" (laying it out
// when this process created it), then starts this process's client side
// (ClientMgr.h) and, in a main process, MainInit. Shut-down undoes it in
// reverse.
//
// Observing the state from outside (system tests): any process of the same
// session may open the mapping "QD_ZARN_SharedGblMem" read-only and read
// tMainShare (ZUDADAZUmd.h): lMainProcessState (QD_MAINPROC_*),
// dwMainProcessId (the registered main process; 0 = none) and
// clientList.ulItemCount (the registered processes, the main process's own
// record included). Whenever the state is STARTING, RUNNING or STOPPING,
// dwMainProcessId names the main process of that state.
#pragma once

#include <windows.h>

#include "ZUDADAZUmd.h"

// The per-process block, from process attach to process detach.
extern tGbl* g_pGbl;
// The process heap that every block of the library comes from;
// INVALID_HANDLE_VALUE until start-up.
extern HANDLE g_hHeap;
// This process's view of the main shared memory; NULL when not mapped.
extern tMainShare* g_pMainShare;

// TRUE in the host and in the service, the processes that own the devices.
// g_pGbl is set.
inline bool DllIsMainProcess()
{
    return g_pGbl->ulProcessType != PROCESS_CLIENT;
}

// The main-process state of the shared memory (QD_MAINPROC_*), read
// atomically. g_pMainShare is set.
inline LONG DllMainProcessState()
{
    return InterlockedCompareExchange(&g_pMainShare->lMainProcessState, 0, 0);
}

// Start-up of the process, run at process attach; its result is the attach
// result. In a client a failing link does not fail the attach: the guarded
// exports then fail instead.
BOOL DllProcessInit(HMODULE hModule);

// Shut-down of the process, run at process detach.
void DllProcessExit();

// Fills g_pGbl->dwFlags from HKLM "SOFTWARE\Quantrel\ZARN" "Flags"
// (FLAG_DEFAULT when missing or not a REG_DWORD), plus FLAG_ENCRYPT_INI when
// the raw command line contains "/ECRPT".
void DllGetRegistryConfig();

// Fills g_pGbl->dwOsVersion from GetVersionExA; the result is GetVersionExA's.
BOOL GetPreciseOsVersion();

// Lays the main shared memory out anew: header, empty device and client
// lists, empty request FIFO, F-Lock state and mouse driver type from the
// registry, no main process (state STARTING when the caller is a main
// process, else STOPPED). Runs only while no main process is registered, by
// the process that created the block or by the one that holds the election
// mutex (ClientMgr.h); it takes the client-list mutex itself, so that no
// registration interleaves with it.
void DllResetMainShare();
