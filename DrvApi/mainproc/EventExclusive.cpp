// The ordering of a new registration among those of its hardware event:
// exclusive ones before the plain ones, non-maskable ones first, and no two
// exclusive ones that would receive the same events (main process).
#define QD_TRACE_SOURCE ".\\Event"

#include "EventInternal.h"
#include "Trace.h"

namespace {

bool IsExclusive(const SWEvent& event)
{
    return (event.dwFlags & QD_EVENT_FLAG_EXCLUSIVE) != 0;
}

bool IsNonMaskable(const SWEvent& event)
{
    return (event.dwFlags & QD_EVENT_FLAG_NON_MASKABLE) != 0;
}

// The CompareEvent handler of an event type's class (its top byte); NULL for
// a class outside the table or without one.
PFN_DeviceTypeCompareEvent CompareHandlerOf(QD_EVENT_TYPE EventType)
{
    const uint32_t ulRow = EventType >> 24;
    if (ulRow >= DEVICE_TYPE_API_ROWS) {
        QD_TRACE_ERROR("DeviceRegisterExclusiveEvent - Event type 0x%08X has no handler row.\n", EventType);
        return nullptr;
    }
    return g_pGbl->DeviceTypeApi[ulRow].CompareEvent;
}

// TRUE when the exclusive registration already in place would be delivered
// what the new one asks for.
bool WouldReceiveTheSame(tDevice* pDevice, const SWEvent& existing, const SWEvent& added)
{
    PFN_DeviceTypeCompareEvent pfnCompare = CompareHandlerOf(existing.EventType);
    if (pfnCompare == nullptr)
        return false;
    SWEvent copy = existing;
    return pfnCompare(pDevice, &copy, added.ulParam, nullptr) == COMPARE_MATCH_NOTIFY;
}

// Walks the list for the new exclusive registration: a conflict with another
// exclusive one fails it; otherwise it changes places with the first plain
// registration, if any.
QD_STATUS PlaceExclusive(tDevice* pDevice, tSWEventList* pList, tSWEventNode* pAdded)
{
    tSWEventNode* pFirstPlain = nullptr;
    for (tSWEventNode* pNode = pList->pHead; pNode != nullptr; pNode = pNode->pNext) {
        if (pNode == pAdded)
            continue;
        if (IsExclusive(pNode->Event)) {
            if (WouldReceiveTheSame(pDevice, pNode->Event, pAdded->Event)) {
                pAdded->Event.dwFlags &= ~static_cast<QD_EVENT_FLAGS>(QD_EVENT_FLAG_EXCLUSIVE);
                QD_TRACE(TRACE_DEVICE, "DeviceRegisterExclusiveEvent - Exclusive mode conflict detected.\n");
                return QD_EXCLUSIVE_CONFLICT;
            }
        } else if (!IsNonMaskable(pNode->Event) && pFirstPlain == nullptr) {
            pFirstPlain = pNode;
        }
    }
    if (pFirstPlain != nullptr) {
        QD_TRACE(TRACE_DEVICE, "DeviceRegisterExclusiveEvent - Swapping exclusive event.\n");
        SWEventListSwap(pList, pAdded, pFirstPlain);
    }
    QD_TRACE(TRACE_DEVICE, "DeviceRegisterExclusiveEvent - Event successfully registered exclusive.\n");
    return QD_SUCCESS;
}

} // namespace

QD_STATUS DeviceRegisterExclusiveEvent(tDevice* pDevice, HWEvent* pHWEvent, SWEvent* pSWEvent)
{
    if (!QD_ASSERT(pDevice != NULL) || !QD_ASSERT(pHWEvent != NULL) || !QD_ASSERT(pSWEvent != NULL))
        return QD_INTERNAL_ERROR;
    if (pDevice->DeviceType >= DEVICE_TYPE_API_ROWS
        || g_pGbl->DeviceTypeApi[pDevice->DeviceType].CompareEvent == nullptr) {
        QD_TRACE_ERROR("DeviceRegisterExclusiveEvent - CompareEvent function missing for device type %d.\n",
                       static_cast<int>(pDevice->DeviceType));
        return QD_INTERNAL_ERROR;
    }
    tSWEventList* pList = pHWEvent->pSWEventList;
    auto* pAdded = reinterpret_cast<tSWEventNode*>(pSWEvent);
    if (IsExclusive(*pSWEvent)) {
        if (QD_STATUS status = PlaceExclusive(pDevice, pList, pAdded); status != QD_SUCCESS)
            return status;
    }
    if (IsNonMaskable(*pSWEvent) && pList->ulCount > 1) {
        QD_TRACE(TRACE_DEVICE,
                 "DeviceRegisterExclusiveEvent - Pushing Non Maskable event at the begining.\n");
        SWEventListSwap(pList, pAdded, pList->pHead);
    }
    return QD_SUCCESS;
}
