// The steps of a process's start-up and shut-down that deal with the objects
// it shares with the other processes: the named events and mutexes, the main
// shared memory and, in a main process, its registration there.
#pragma once

#include <windows.h>

// Creates the named events and mutexes of g_pGbl, with its security
// attributes, and the election mutex. FALSE when a mutex is missing.
BOOL DllCreateNamedObjects();
void DllCloseNamedObjects();

// Maps the main shared memory and, in a main process, makes this process the
// registered main process, both under the election mutex. A main process
// that finds another live main process registered is a second instance
// (*pbSecondInstance) and changes nothing. A block that a main process
// neither created nor was launched for belongs to a main process that has
// ended: it is laid out anew, since its client records and devices are of
// that process. FALSE when the block cannot be mapped.
BOOL DllMapAndClaim(BOOL* pbSecondInstance);

// A main process gives up its registration at exit (unless Windows ends the
// session, whose state stays for the clients to see), after saving the shared
// F-Lock state.
void DllReleaseMainProcess();
