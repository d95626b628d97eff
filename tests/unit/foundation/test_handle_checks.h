// Kernel objects seen from outside the code under test: whether another
// thread could take a mutex right now, another thread that holds one until
// it is let go, whether a handle is still open, and all that a pipe or file
// gives until its end.
#pragma once

#include <windows.h>

#include <string>
#include <thread>

#include "Guards.h"
#include "test_wait.h"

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

// Another thread takes the mutex as the holder is made and keeps it until
// LetGo() or the holder's end. Every wait is bounded, so a fault shows as a
// failed check instead of a hang.
class MutexHolder
{
  public:
    explicit MutexHolder(HANDLE hMutex)
        : m_thread([this, hMutex]() {
              if (WaitForSingleObject(hMutex, testwait::kDeadlineMs) != WAIT_OBJECT_0)
                  return;
              SetEvent(m_held.Get());
              WaitForSingleObject(m_letGo.Get(), testwait::kDeadlineMs);
              ReleaseMutex(hMutex);
          })
    {
        m_bHeld = WaitForSingleObject(m_held.Get(), testwait::kDeadlineMs) == WAIT_OBJECT_0;
    }
    MutexHolder(const MutexHolder&) = delete;
    MutexHolder& operator=(const MutexHolder&) = delete;
    ~MutexHolder() { LetGo(); }

    // Whether the other thread took the mutex.
    bool IsHeld() const { return m_bHeld; }
    void LetGo()
    {
        SetEvent(m_letGo.Get());
        if (m_thread.joinable())
            m_thread.join();
    }

  private:
    UniqueHandle m_held{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle m_letGo{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    std::thread m_thread;
    bool m_bHeld = false;
};

inline bool IsOpen(HANDLE h)
{
    DWORD dwFlags = 0;
    return GetHandleInformation(h, &dwFlags) != FALSE;
}

// Everything the handle gives until its end (for a pipe: until every writer
// has closed it).
inline std::string ReadToEnd(HANDLE hRead)
{
    std::string bytes;
    char buffer[4096];
    DWORD cbRead = 0;
    while (ReadFile(hRead, buffer, sizeof buffer, &cbRead, nullptr) && cbRead != 0)
        bytes.append(buffer, cbRead);
    return bytes;
}
