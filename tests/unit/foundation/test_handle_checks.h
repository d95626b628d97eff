// What the guard, lock and handle tests ask of a kernel object from outside
// the code under test: whether another thread could take a mutex right now,
// and whether a handle is still open.
#pragma once

#include <windows.h>

#include <thread>

// Whether another thread could take the mutex right now; one left abandoned
// by a thread that ended counts as free, since the other thread gets it.
inline bool FreeForOthers(HANDLE hMutex)
{
    bool bFree = false;
    std::thread([&]() {
        const DWORD dw = WaitForSingleObject(hMutex, 0);
        bFree = dw == WAIT_OBJECT_0 || dw == WAIT_ABANDONED;
        if (bFree)
            ReleaseMutex(hMutex);
    }).join();
    return bFree;
}

inline bool IsOpen(HANDLE h)
{
    DWORD dwFlags = 0;
    return GetHandleInformation(h, &dwFlags) != FALSE;
}
