// MainIo: the main process's side of a device control request.
//
// A client queues a tIoFct entry in tMainShare.IoFctFifo and writes the
// request block (IOFctData and its parameter bytes) to one of its request
// pipes. Four request threads take the entries, read the blocks, run them
// and write the reply (the header and OutSize output bytes) to the client's
// reply pipe of the same slot. The main process itself runs requests
// in-process through MainProcessIoRequest, without FIFO or pipes.
//
// Main process only. Nothing here throws.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZUmd.h"

// The name in the header of the request threads' lines, whichever of their
// steps writes them.
inline constexpr char kRequestThreadName[] = "MainDeviceIoControlThread";

// Creates the stop events and starts the request threads 0..3. Called once
// by QD_Main after the plug-ins are loaded.
void MainStartIOThreads();

// Stops each started request thread through its stop event (StopNiceThread)
// and closes its handles. A thread busy with a request finishes it first.
void MainStopIOThreads();

// Wakes the request threads to look at the FIFO. A client queues an entry
// and then wakes them only when its entry made the FIFO non-empty; one that
// ends between the two leaves entries that nobody would take, its own and
// every later one. Called when a client has been detached.
void MainWakeRequestThreads();

// Thread procedure of request thread i (the argument is the index 0..3).
// Returns 0.
DWORD WINAPI MainDeviceIoControlThread(LPVOID pThreadIndex);

// Runs one request on a device that the caller holds under a remove lock:
// the plug-ins that list the function in the device's function list are
// called (one: execute; several: prepare all, execute in turn, undo the
// earlier ones after a failure). The status goes into Status of the block
// that pIoFct->pIOFctData names; OutSize is what the plug-ins set, never more
// than the block's parameter bytes (pIoFct->ulTotalSize - 16).
void MainProcessIoRequest(tDevice* pDevice, tIoFct* pIoFct);

// A blocking QD_HOT_WRITE carries four completion events duplicated into
// this process, which the plug-in that performs the write signals and
// closes. When no plug-in took the block (no such device, a device not
// started, nobody serving the function), this closes them instead, so that
// they do not stay open here for good; the descriptor's copies become 0.
// Any other request is left alone.
void MainIoCloseUnservedHotEvents(const tIoFct* pIoFct, IOFctData* pBlock);

// Writes the reply of one request (the 16-byte header and OutSize bytes,
// OutSize cut to the block) to the client's reply pipe of the entry's slot,
// in as many writes as the pipe needs. ulReserved is ignored.
void MainCompleteIoRequest(tIoFct* pIoFct, IOFctData* pIOFctData, tClient* pClient, ULONG_PTR ulReserved);
