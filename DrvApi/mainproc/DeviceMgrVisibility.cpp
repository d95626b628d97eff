// Arrivals and removals of devices as clients see them: sent in the order
// the devices changed, or held back while the console session is
// disconnected and sent when it comes back (main process).
//
// The changes pass through one queue under a lock of this module that is
// held only to read or change the queue, the held-back lists and the
// disconnected bit, never while anything is sent. The thread that finds no
// sender at work becomes the sender and sends until the queue is empty;
// every other thread only queues. So a device that starts or goes while a
// console transition holds the session mutex, or while a slow client holds
// up a delivery, neither waits nor overtakes an earlier change.
#define QD_TRACE_SOURCE ".\\DeviceMgr"

#include "DeviceMgr.h"

#include <algorithm>
#include <iterator>

#include "DeviceMgrInternal.h"
#include "Guards.h"
#include "MainProc.h"
#include "Trace.h"

namespace {

// One change to send: a device became visible, or it was hidden.
struct tVisibilityChange
{
    QD_DUID DUID;
    BOOL bArrival;
};

// Changes waiting for the sender at most. More would mean a sender stuck
// for many seconds per change; a thread that finds the queue full sends the
// oldest changes itself until its own fits.
constexpr uint32_t kQueueCapacity = 1024;

// The queue and the sender's mark; guarded by g_Lock, like the held-back
// lists of g_pMain and the SESSION_DISCONNECTED bit.
SRWLOCK g_Lock = SRWLOCK_INIT;
tVisibilityChange g_aQueue[kQueueCapacity];
uint32_t g_ulHead = 0;
uint32_t g_ulCount = 0;
bool g_bSending = false;

bool Push(const tVisibilityChange& change)
{
    if (g_ulCount == kQueueCapacity)
        return false;
    g_aQueue[(g_ulHead + g_ulCount) % kQueueCapacity] = change;
    ++g_ulCount;
    return true;
}

bool Pop(tVisibilityChange* pChange)
{
    if (g_ulCount == 0)
        return false;
    *pChange = g_aQueue[g_ulHead];
    g_ulHead = (g_ulHead + 1) % kQueueCapacity;
    --g_ulCount;
    return true;
}

void Send(const tVisibilityChange& change)
{
    const uint32_t ulKind = change.bArrival ? QD_EVENT_DEVICE_ARRIVAL : QD_EVENT_DEVICE_REMOVAL;
    DeviceMgrDispatchEvent(ulKind, DevMgrLow32(change.DUID), nullptr, 0);
}

// The sender's loop: the caller has set g_bSending.
void SendQueued()
{
    for (;;) {
        tVisibilityChange change{};
        {
            SrwExclusiveGuard lock(&g_Lock);
            if (!Pop(&change)) {
                g_bSending = false;
                return;
            }
        }
        Send(change);
    }
}

// Queues a change behind the earlier ones. The caller holds g_Lock, which
// it gives up only while it sends the oldest change of a full queue.
void QueueChange(const tVisibilityChange& change)
{
    while (!Push(change)) {
        QD_TRACE_ERROR("DeviceMgrDispatchDeviceEvent - %u changes wait; device %08X sends the oldest.\n",
                       g_ulCount, DevMgrLow32(change.DUID));
        tVisibilityChange oldest{};
        if (!Pop(&oldest))
            return;
        ReleaseSRWLockExclusive(&g_Lock);
        Send(oldest);
        AcquireSRWLockExclusive(&g_Lock);
    }
}

// TRUE when the caller is to send the queued changes: nobody else does.
bool BecomeSender()
{
    if (g_bSending || g_ulCount == 0)
        return false;
    g_bSending = true;
    return true;
}

bool IsDisconnected()
{
    return (__atomic_load_n(&g_pMain->dwSessionState, __ATOMIC_ACQUIRE) & SESSION_DISCONNECTED) != 0;
}

// The held-back lists keep their entries at the front, in the order they
// were held back; 0 marks the free slots after them.
QD_DUID* Find(QD_DUID (&aList)[SUSPENDED_EVENT_SLOTS], QD_DUID DUID)
{
    QD_DUID* pEnd = std::find(std::begin(aList), std::end(aList), QD_DUID{0});
    QD_DUID* pFound = std::find(std::begin(aList), pEnd, DUID);
    return pFound != pEnd ? pFound : nullptr;
}

bool Append(QD_DUID (&aList)[SUSPENDED_EVENT_SLOTS], QD_DUID DUID)
{
    QD_DUID* pFree = std::find(std::begin(aList), std::end(aList), QD_DUID{0});
    if (pFree == std::end(aList))
        return false;
    *pFree = DUID;
    return true;
}

void Erase(QD_DUID (&aList)[SUSPENDED_EVENT_SLOTS], QD_DUID* pEntry)
{
    std::copy(pEntry + 1, std::end(aList), pEntry);
    aList[SUSPENDED_EVENT_SLOTS - 1] = 0;
}

void HoldBackArrival(QD_DUID DUID)
{
    if (Find(g_pMain->SuspendedArrivals, DUID) != nullptr) {
        QD_TRACE(TRACE_DEVICE, "DeviceMgrDispatchDeviceEvent - Device %08X ARRIVAL was already buffered.\n",
                 DevMgrLow32(DUID));
        return;
    }
    const bool bFound = Append(g_pMain->SuspendedArrivals, DUID);
    if (!QD_ASSERT(bFound))
        return;
    QD_TRACE(TRACE_DEVICE, "DeviceMgrDispatchDeviceEvent - Device %08X ARRIVAL is buffered.\n",
             DevMgrLow32(DUID));
}

// A removal cancels the held-back arrival of the same device; else it is
// held back once.
void HoldBackRemoval(QD_DUID DUID)
{
    if (QD_DUID* pArrival = Find(g_pMain->SuspendedArrivals, DUID); pArrival != nullptr) {
        QD_TRACE(TRACE_DEVICE, "DeviceMgrDispatchDeviceEvent - Device %08X ARRIVAL and REMOVAL cancel.\n",
                 DevMgrLow32(DUID));
        Erase(g_pMain->SuspendedArrivals, pArrival);
        return;
    }
    if (Find(g_pMain->SuspendedRemovals, DUID) != nullptr)
        return;
    const bool bFound = Append(g_pMain->SuspendedRemovals, DUID);
    if (!QD_ASSERT(bFound))
        return;
    QD_TRACE(TRACE_DEVICE, "DeviceMgrDispatchDeviceEvent - Device %08X REMOVAL is buffered.\n",
             DevMgrLow32(DUID));
}

void ClearHeldBack()
{
    std::fill(std::begin(g_pMain->SuspendedArrivals), std::end(g_pMain->SuspendedArrivals), 0);
    std::fill(std::begin(g_pMain->SuspendedRemovals), std::end(g_pMain->SuspendedRemovals), 0);
}

// Queues the held-back removals, then arrivals, and empties both lists.
void QueueHeldBack()
{
    const auto queueList = [](const QD_DUID(&aList)[SUSPENDED_EVENT_SLOTS], BOOL bArrival) {
        for (QD_DUID DUID : aList) {
            if (DUID == 0)
                return;
            QueueChange({DUID, bArrival});
        }
    };
    QD_DUID aRemovals[SUSPENDED_EVENT_SLOTS];
    QD_DUID aArrivals[SUSPENDED_EVENT_SLOTS];
    std::copy(std::begin(g_pMain->SuspendedRemovals), std::end(g_pMain->SuspendedRemovals), aRemovals);
    std::copy(std::begin(g_pMain->SuspendedArrivals), std::end(g_pMain->SuspendedArrivals), aArrivals);
    ClearHeldBack();
    queueList(aRemovals, FALSE);
    queueList(aArrivals, TRUE);
}

} // namespace

void DeviceMgrQueueDeviceEvent(QD_DUID DUID, BOOL bArrival)
{
    if (!QD_ASSERT(g_pMain != NULL))
        return;
    SrwExclusiveGuard lock(&g_Lock);
    if (!IsDisconnected())
        QueueChange({DUID, bArrival ? TRUE : FALSE});
    else if (bArrival)
        HoldBackArrival(DUID);
    else
        HoldBackRemoval(DUID);
}

void DeviceMgrSendDeviceEvents()
{
    bool bSender = false;
    {
        SrwExclusiveGuard lock(&g_Lock);
        bSender = BecomeSender();
    }
    if (bSender)
        SendQueued();
}

BOOL DeviceMgrDispatchDeviceEvent(QD_DUID DUID, BOOL bArrival)
{
    DeviceMgrQueueDeviceEvent(DUID, bArrival);
    DeviceMgrSendDeviceEvents();
    return TRUE;
}

void DeviceMgrOnConsoleDisconnect()
{
    if (!QD_ASSERT(g_pMain != NULL))
        return;
    // What a disconnect that follows another one finds held back is kept:
    // the next connect sends it.
    SrwExclusiveGuard lock(&g_Lock);
    QD_TRACE(TRACE_DEVICE, "DeviceMgrOnConsoleDisconnect - arrivals and removals are held back.\n");
    InterlockedOr(reinterpret_cast<volatile LONG*>(&g_pMain->dwSessionState), SESSION_DISCONNECTED);
}

void DeviceMgrOnConsoleConnect()
{
    if (!QD_ASSERT(g_pMain != NULL))
        return;
    {
        SrwExclusiveGuard lock(&g_Lock);
        InterlockedAnd(reinterpret_cast<volatile LONG*>(&g_pMain->dwSessionState),
                       ~LONG{SESSION_DISCONNECTED});
        QueueHeldBack();
    }
    DeviceMgrSendDeviceEvents();
}
