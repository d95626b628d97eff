// The plug-ins that provide an event on a device, and what the registry
// tells them when a hardware event's registrations change (main process).
#define QD_TRACE_SOURCE ".\\Event"

#include "DebugNames.h"
#include "EventInternal.h"
#include "Trace.h"

namespace {

bool HasEventEntryPoints(const HwApi& row)
{
    return row.EvaluateEventCompatibility != nullptr && row.RegisterEvent != nullptr
           && row.UnregisterEvent != nullptr;
}

// A provider's answer to a refresh that the registry cannot act on.
void CheckRefreshAnswer(QD_STATUS status)
{
    QD_ASSERT(status == QD_SUCCESS || status == QD_DEVICE_REMOVAL);
}

// Lists the device's event providers, for the trace of a registration that
// nobody provides. The caller holds the device's hDeviceUMDStateMutex.
void TraceEventList(const tDevice* pDevice)
{
    const uint32_t ulEntries = pDevice->pEvtList != nullptr ? pDevice->ulEvtCount : 0;
    for (uint32_t i = 0; i < ulEntries; ++i) {
        const tProviderEntry& entry = pDevice->pEvtList[i];
        QD_TRACE(TRACE_DEVICE, "event %d is %x for %s", static_cast<int>(i), entry.ulCode,
                 UmdToName(entry.ulUMD));
    }
}

} // namespace

QD_STATUS CollectProviders(tDevice* pDevice, QD_EVENT_TYPE EventType, uint32_t* pulMask)
{
    *pulMask = 0;
    CriticalRegionGuard state(pDevice->hDeviceUMDStateMutex);
    if (!state) {
        QD_TRACE_ERROR("Failed to acquire device UMD State Mutex 0x%X.",
                       static_cast<unsigned>(GetLastError()));
        return QD_MUTEX_ERROR;
    }
    const uint32_t ulEntries = pDevice->pEvtList != nullptr ? pDevice->ulEvtCount : 0;
    for (uint32_t i = 0; i < ulEntries; ++i) {
        const tProviderEntry& entry = pDevice->pEvtList[i];
        if (entry.ulCode != EventType || entry.ulUMD >= UMD_MAX_INDEX)
            continue;
        const uint32_t ulSlot = entry.ulUMD;
        if ((pDevice->UMDstarted & UMD_BIT(ulSlot)) == 0) {
            QD_TRACE(TRACE_DEVICE, "UMD:%d did not create this device.", static_cast<int>(ulSlot));
            continue;
        }
        QD_TRACE(TRACE_DEVICE, "UMD %d is a provide of event %s", static_cast<int>(ulSlot),
                 EventTypeToName(EventType));
        if (!HasEventEntryPoints(g_pMain->HwApi[ulSlot])) {
            QD_TRACE_ERROR("UMD %d interface validation failed.", static_cast<int>(ulSlot));
            continue;
        }
        QD_TRACE(TRACE_DEVICE, "Event:0x%X will be passed to UMD:%d.", EventType, static_cast<int>(ulSlot));
        *pulMask |= UMD_BIT(ulSlot);
    }
    if (*pulMask == 0)
        TraceEventList(pDevice);
    return QD_SUCCESS;
}

bool ProvidersAccept(tDevice* pDevice, QD_REG_INFO* pRegInfo, HWEvent* pHWEvent)
{
    if (pHWEvent->EventUMDFlag == 0)
        return false;
    for (uint32_t ulSlot = 0; ulSlot < UMD_MAX_INDEX; ++ulSlot) {
        if (!HasSlot(pHWEvent->EventUMDFlag, ulSlot))
            continue;
        PFN_UmdEvaluateEventCompatibility pfnEvaluate = g_pMain->HwApi[ulSlot].EvaluateEventCompatibility;
        if (pfnEvaluate == nullptr || !pfnEvaluate(pDevice, pRegInfo, pHWEvent, 0))
            return false;
    }
    return true;
}

QD_STATUS TellProviders(tDevice* pDevice, HWEvent* pHWEvent)
{
    QD_STATUS status = QD_SUCCESS;
    for (uint32_t ulSlot = 0; ulSlot < UMD_MAX_INDEX; ++ulSlot) {
        if (!HasSlot(pHWEvent->EventUMDFlag, ulSlot))
            continue;
        PFN_UmdRegisterEvent pfnRegister = g_pMain->HwApi[ulSlot].RegisterEvent;
        const bool bStarted = HasSlot(pDevice->UMDstarted, ulSlot);
        status = bStarted && pfnRegister != nullptr ? pfnRegister(pDevice, pHWEvent, 0) : QD_DEVICE_REMOVAL;
        QD_TRACE(TRACE_DEVICE, "RegisterEvent UMD[%d] returned 0x%08X.", static_cast<int>(ulSlot),
                 static_cast<unsigned>(status));
    }
    return status;
}

void RefreshProviders(tDevice* pDevice, HWEvent* pHWEvent, uint32_t ulRefreshMask, ListChange change)
{
    const bool bRegistrationsLeft = pHWEvent->pSWEventList->ulCount != 0;
    if (!bRegistrationsLeft)
        QD_TRACE(TRACE_DEVICE, "SW Event list is empty");
    for (uint32_t ulSlot = 0; ulSlot < UMD_MAX_INDEX; ++ulSlot) {
        if (!HasSlot(pHWEvent->EventUMDFlag, ulSlot))
            continue;
        const HwApi& row = g_pMain->HwApi[ulSlot];
        if (bRegistrationsLeft && HasSlot(ulRefreshMask, ulSlot) && row.RegisterEvent != nullptr) {
            const QD_STATUS status = row.RegisterEvent(pDevice, pHWEvent, 0);
            QD_TRACE(TRACE_DEVICE, "REFRESH - DummyStatus = 0x%08X.", static_cast<unsigned>(status));
            CheckRefreshAnswer(status);
        } else if (!bRegistrationsLeft && HasSlot(pDevice->UMDstarted, ulSlot)
                   && row.UnregisterEvent != nullptr) {
            const QD_STATUS status = row.UnregisterEvent(pDevice, pHWEvent, 0);
            if (change == ListChange::RolledBack)
                QD_TRACE(TRACE_DEVICE, "CleanupStatus is 0x%08x.", static_cast<unsigned>(status));
            else
                QD_TRACE(TRACE_DEVICE, "unregisterStatus:0x%08X.", static_cast<unsigned>(status));
            CheckRefreshAnswer(status);
        } else {
            QD_TRACE(TRACE_DEVICE, "UMD referenced in event is gone.");
        }
    }
}
