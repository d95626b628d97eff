// Taking and giving back the per-user subkey lock.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include "UserRegKeyLock.h"
#include "Trace.h"
#include "UserRegKey.h"

// The event starts signalled, so the first process to create it can take the lock at once. For an
// event that already exists, CreateEventA ignores the initial state.
UserRegKeyLock::UserRegKeyLock() : m_event(CreateEventA(nullptr, FALSE, TRUE, kUserRegSyncEventName))
{
    if (!m_event) {
        QD_TRACE(TRACE_API, "CreateEvent failed: %lu.\n", GetLastError());
        return;
    }
    const DWORD dwWait = WaitForSingleObject(m_event.Get(), kUserRegSyncWaitMs);
    m_bHeld = dwWait == WAIT_OBJECT_0;
    if (dwWait == WAIT_TIMEOUT)
        QD_TRACE(TRACE_API, "WaitForSingleObject failed: timeout.\n");
    else if (!m_bHeld)
        QD_TRACE(TRACE_API, "WaitForSingleObject failed: %lu.\n", GetLastError());
}

UserRegKeyLock::~UserRegKeyLock()
{
    // Setting the event after a timed-out wait would let another waiter in beside the real holder.
    if (!m_bHeld)
        return;
    const BOOL bStatus = SetEvent(m_event.Get());
    QD_ASSERT(bStatus);
}
