// The delivery of one event to one matching registration: a message posted
// from here, a record on the client's pipe, or both.
#define QD_TRACE_SOURCE ".\\Dispatch"

#include "DispatchInternal.h"
#include "DispatchTimeouts.h"
#include "DrvApi.h"
#include "Trace.h"

namespace {

bool IsService()
{
    return g_pGbl->ulProcessType == PROCESS_SERVICE;
}

// The service runs in another session than the clients' windows: its
// clients post their messages themselves.
bool PostsDirectly(const SWEvent& registration)
{
    return (registration.dwFlags & QD_EVENT_FLAG_POST_MESSAGE) && !IsService();
}

bool GoesThroughPipe(const SWEvent& registration)
{
    const QD_EVENT_FLAGS dwFlags = registration.dwFlags;
    return (dwFlags & (QD_EVENT_FLAG_CALLBACK | QD_EVENT_FLAG_SEND_MESSAGE))
           || ((dwFlags & QD_EVENT_FLAG_POST_MESSAGE) && IsService());
}

void PostDirectly(const tDispatchEvent& event, const SWEvent& registration, const tClient* pClient)
{
    if (!QD_ASSERT(registration.hWnd != NULL))
        return;
    if (PostMessageA(registration.hWnd, registration.uMsg, static_cast<WPARAM>(event.ulEventParam),
                     registration.lParam))
        return;
    QD_TRACE_ERROR("PostMessage( ) Error:%lu - ProcessID:%X - EventType:%X - DUID:%08X '%.*s'.\n",
                   GetLastError(), static_cast<unsigned>(pClient->dwProcessId),
                   static_cast<unsigned>(registration.EventType), DispatchLow32(registration.DUID),
                   static_cast<int>(sizeof(event.pDevice->sModelName) - 1), event.pDevice->sModelName);
}

void AwaitCompletion(HANDLE hCompletion)
{
    switch (WaitForSingleObject(hCompletion, kNotifyCompletionWaitMs)) {
    case WAIT_OBJECT_0:
        QD_TRACE(TRACE_CLIENT, "Client completed.\n");
        break;
    case WAIT_TIMEOUT:
        QD_TRACE(TRACE_CLIENT, "Waiting for client timeout.\n");
        break;
    default:
        QD_ASSERT(FALSE);
        QD_TRACE_ERROR("Unexpected wait error.\n");
        break;
    }
}

void DeliverThroughPipe(const tDispatchEvent& event, const SWEvent& registration, tClient* pClient)
{
    const bool bWait = (registration.dwFlags & QD_EVENT_FLAG_WAIT_COMPLETION) != 0;
    const tWriteOutcome outcome = DispatchWriteRecord(pClient, registration, event.ulEventParam, event.pExtra,
                                                      event.ulExtraSize, bWait);
    // The wait runs outside the client's writer, so that other events can
    // reach the client meanwhile.
    if (outcome.bWritten && outcome.completion)
        AwaitCompletion(outcome.completion.Get());
}

} // namespace

bool DispatchDeliver(const tDispatchEvent& event, const SWEvent& registration)
{
    const bool bPost = PostsDirectly(registration);
    const bool bPipe = GoesThroughPipe(registration);
    if (!bPost && !bPipe)
        return true; // nothing to deliver: the match still counts
    tHeldClient held = DispatchHoldClient(registration.Client);
    if (!held || !DispatchClientTakesEvents(held.pClient))
        return false;
    if (bPost)
        PostDirectly(event, registration, held.pClient);
    if (bPipe)
        DeliverThroughPipe(event, registration, held.pClient);
    return true;
}
