// The walk over a hardware event's registrations: each is judged by the
// CompareEvent handler of its event class and, when it matches, delivered.
#define QD_TRACE_SOURCE ".\\Dispatch"

#include "Dispatch.h"
#include "DispatchInternal.h"
#include "DrvApi.h"
#include "Trace.h"

namespace {

// What the walk does after one registration.
enum class WalkStep
{
    Next,
    Stop, // an exclusive registration matched
};

// The CompareEvent handler of a device type row, NULL when the row does not
// exist or has none. The row comes from the top byte of an event type, which
// is bounded here before it picks a row.
PFN_DeviceTypeCompareEvent CompareHandler(uint32_t ulRow)
{
    if (ulRow >= DEVICE_TYPE_API_ROWS)
        return nullptr;
    return g_pGbl->DeviceTypeApi[ulRow].CompareEvent;
}

WalkStep AfterMatch(const SWEvent& registration)
{
    if (!(registration.dwFlags & QD_EVENT_FLAG_EXCLUSIVE))
        return WalkStep::Next;
    QD_TRACE(TRACE_CLIENT, "Exclusive event dispatched.\n");
    return WalkStep::Stop;
}

class Walk
{
  public:
    explicit Walk(const tDispatchEvent& event) : m_event(event) {}

    BOOL Forward() const { return m_bForward; }

    WalkStep Visit(const SWEvent& stored)
    {
        // The handler, the flag tests and the record all use this copy;
        // nothing is written back to the registration.
        SWEvent registration = stored;
        const PFN_DeviceTypeCompareEvent pfnCompare = CompareHandler(registration.EventType >> 24);
        if (!pfnCompare) {
            QD_TRACE_ERROR("Missing CompareEvent function for event type 0x%08X.\n",
                           static_cast<unsigned>(registration.EventType));
            return WalkStep::Next;
        }
        switch (pfnCompare(m_event.pDevice, &registration, m_event.ulEventParam, m_event.pExtra)) {
        case COMPARE_NO_MATCH:
            return WalkStep::Next;
        case COMPARE_MATCH_SILENT:
            SWEventUpdateForwardFlag(&registration, &m_bForward);
            return AfterMatch(registration);
        case COMPARE_MATCH_NOTIFY:
            SWEventUpdateForwardFlag(&registration, &m_bForward);
            return Notify(registration);
        default:
            SWEventUpdateForwardFlag(&registration, &m_bForward);
            QD_ASSERT(FALSE);
            return WalkStep::Next;
        }
    }

  private:
    WalkStep Notify(const SWEvent& registration)
    {
        if (!(registration.dwFlags & QD_EVENT_FLAG_ENABLED)) {
            QD_TRACE(TRACE_CLIENT, "Software Event is disabled. Moving on to next...\n");
            return WalkStep::Next;
        }
        // A default registration yields while other registrations of the
        // list are left that it has not skipped over as defaults: only the
        // last of a list of defaults is delivered.
        const uint32_t ulCount = m_event.pHWEvent->pSWEventList->ulCount;
        if ((registration.dwFlags & QD_EVENT_FLAG_DEFAULT) && ulCount > m_ulDefaultSkips + 1) {
            ++m_ulDefaultSkips;
            QD_TRACE(TRACE_CLIENT,
                     "Software Event is 'Default' and other events are enabled. Moving on...\n");
            return WalkStep::Next;
        }
        if (!DispatchDeliver(m_event, registration))
            return WalkStep::Next;
        return AfterMatch(registration);
    }

    const tDispatchEvent& m_event;
    BOOL m_bForward = TRUE;
    uint32_t m_ulDefaultSkips = 0;
};

BOOL DispatchUnderListMutex(const tDispatchEvent& event)
{
    CriticalRegionGuard list(event.pHWEvent->hEventListMutex);
    if (!list) {
        QD_TRACE_ERROR("Failed to acquire HWEvent Mutex (%lu).\n", GetLastError());
        return TRUE;
    }
    const tSWEventList* pList = event.pHWEvent->pSWEventList;
    if (!QD_ASSERT(pList != NULL))
        return TRUE;
    Walk walk(event);
    for (const tSWEventNode* pNode = pList->pHead; pNode;) {
        const tSWEventNode* pNext = pNode->pNext;
        if (walk.Visit(pNode->Event) == WalkStep::Stop)
            break;
        pNode = pNext;
    }
    return walk.Forward();
}

} // namespace

void SWEventUpdateForwardFlag(const SWEvent* pSWEvent, BOOL* pForward)
{
    if (!(pSWEvent->dwFlags & QD_EVENT_FLAG_FORWARD))
        *pForward = FALSE;
}

BOOL DeviceDispatchEvent(tDevice* pDevice, HWEvent* pHWEvent, uint64_t ulEventParam, void* pExtra,
                         uint32_t ulExtraSize)
{
    try {
        if (!QD_ASSERT(pDevice != NULL) || !QD_ASSERT(pHWEvent != NULL))
            return FALSE;
        if (!CompareHandler(pDevice->DeviceType)) {
            QD_TRACE_ERROR("Missing CompareEvent function for device type %u.\n",
                           static_cast<unsigned>(pDevice->DeviceType));
            QD_ASSERT(FALSE);
            return FALSE;
        }
        QD_TRACE(TRACE_CLIENT, "Entry - DUID:0x%08X - Type:0x%08X - Param:0x%08llX - Extra:%u.\n",
                 DispatchLow32(pDevice->DUID), static_cast<unsigned>(pHWEvent->EventType),
                 static_cast<unsigned long long>(ulEventParam), pExtra ? ulExtraSize : 0u);
        const BOOL bForward = DispatchUnderListMutex({pDevice, pHWEvent, ulEventParam, pExtra, ulExtraSize});
        QD_TRACE(TRACE_CLIENT, "Exit. ForwardToSystem %d.\n", bForward);
        return bForward;
    } catch (...) {
        QD_TRACE_ERROR("DeviceDispatchEvent - unexpected exception.\n");
        return TRUE;
    }
}
