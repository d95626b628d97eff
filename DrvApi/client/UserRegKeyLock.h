// The lock around the per-user subkey: the named sync event, taken for the
// life of the object.
#pragma once

#include <windows.h>

#include "Guards.h"

class UserRegKeyLock
{
  public:
    // Opens (or creates, signalled) the event and waits for it, at most
    // kUserRegSyncWaitMs.
    UserRegKeyLock();
    UserRegKeyLock(const UserRegKeyLock&) = delete;
    UserRegKeyLock& operator=(const UserRegKeyLock&) = delete;
    // Gives the lock back when it was taken.
    ~UserRegKeyLock();

    // The event could not be created or opened.
    bool NoEvent() const { return !m_event; }
    bool IsHeld() const { return m_bHeld; }

  private:
    UniqueHandle m_event;
    bool m_bHeld = false;
};
