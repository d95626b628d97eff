// What the main process undoes for a client that leaves or dies: its event
// registrations, and the device settings it changed. Main process only.
#define QD_TRACE_SOURCE ".\\ClientMgr"

#include "ClientMgrNotify.h"

#include "Device.h"
#include "Guards.h"
#include "MainProc.h"
#include "Trace.h"

namespace {

// Registrations of one client that one clean-up collects at most (far more
// than the registry's table holds).
constexpr size_t kMaxCollectedHandles = 2048;

// The marks of a device that no client changed.
constexpr QD_POSITION kNoClientMark = QD_INVALID_POS;

// The resolution request that puts a mouse back to its default.
QD_MOUSE_RESOLUTION_PARAM DefaultResolution()
{
    QD_MOUSE_RESOLUTION_PARAM param = {};
    param.ulSize = sizeof(param);
    param.ulResolution = 0;
    return param;
}

bool IsClientRegistration(const SWEvent& registration, QD_POSITION ClientPos, QD_DUID DUID)
{
    return registration.Client == ClientPos && (DUID == QD_GLOBAL_DUID || registration.DUID == DUID);
}

// Walks every registration under the registry's mutex: every change of a
// registration list is made holding it. With bCleanup the handles are
// collected into ahHandles (at most its size); without, the registrations
// are muted in place. The number collected.
size_t CollectOrMute(QD_POSITION ClientPos, QD_DUID DUID, BOOL bCleanup, QD_HANDLE* ahHandles)
{
    QD_TRACE(TRACE_CLIENT, "ClientUnregister - About to acquire the Event List Mutex.\n");
    CriticalRegionGuard registry(g_pMain->hHWListMutex);
    if (!registry) {
        QD_TRACE_ERROR("Failed to get mutex.");
        return 0;
    }
    QD_TRACE(TRACE_CLIENT, "ClientUnregister - Parsing the Event lists to find this client's events.\n");
    size_t ulFound = 0;
    for (tHWEventNode* pHardware = g_pMain->HWEventList.pHead; pHardware; pHardware = pHardware->pNext) {
        const tSWEventList* pList = pHardware->Event.pSWEventList;
        for (tSWEventNode* pNode = pList ? pList->pHead : nullptr; pNode; pNode = pNode->pNext) {
            SWEvent& registration = pNode->Event;
            QD_TRACE(TRACE_CLIENT, "ClientUnregister - Event 0x%08X of client 0x%08X on 0x%08X.\n",
                     static_cast<unsigned>(registration.hSWEvent), static_cast<unsigned>(registration.Client),
                     static_cast<unsigned>(registration.DUID));
            if (!IsClientRegistration(registration, ClientPos, DUID) || ulFound >= kMaxCollectedHandles)
                continue;
            QD_TRACE(TRACE_CLIENT, "ClientUnregister - Found Event Match (Cound:%zu).\n", ulFound);
            if (bCleanup) {
                ahHandles[ulFound] = registration.hSWEvent;
            } else {
                // A dispatch reads the flags under the hardware event's own
                // mutex: the bit goes in one atomic step.
                __atomic_fetch_and(&registration.dwFlags, ~static_cast<QD_EVENT_FLAGS>(QD_EVENT_FLAG_ENABLED),
                                   __ATOMIC_ACQ_REL);
            }
            ++ulFound;
        }
    }
    return ulFound;
}

} // namespace

uint32_t ClientRestoreOriginalDeviceSettingsCallback(tDevice* pDevice, uint32_t /*ulUnused*/, void* pContext)
{
    const auto* pRestore = static_cast<const tRestoreSettingsContext*>(pContext);
    if (pRestore->DUID != QD_GLOBAL_DUID && pRestore->DUID != pDevice->ThisPos)
        return TRUE;
    if (!pDevice->bStarted || pDevice->ClientChangedDeviceSetting[0] != pRestore->ClientPos)
        return TRUE;
    QD_TRACE(TRACE_CLIENT, "ClientRestoreOriginalDeviceSettingsCallback - We need to restore the device "
                           "resolution setting\n");
    QD_MOUSE_RESOLUTION_PARAM param = DefaultResolution();
    QD_DeviceControl(pDevice->DUID, QD_SET_MOUSE_RESOLUTION, &param);
    pDevice->ClientChangedDeviceSetting[0] = kNoClientMark;
    return TRUE;
}

void ClientRestoreOriginalDeviceSettings(tClient* pClient, QD_DUID DUID)
{
    QD_TRACE(TRACE_CLIENT, "ClientRestoreOriginalDeviceSettings - Entry (Device:0x%08X).\n",
             static_cast<unsigned>(DUID));
    if (!QD_ASSERT(pClient != NULL)) {
        QD_TRACE_ERROR("ClientRestoreOriginalDeviceSettings - ERROR - pClient is NULL.\n");
        return;
    }
    tRestoreSettingsContext context = {pClient->ClientPos, DUID};
    DeviceParseList(ClientRestoreOriginalDeviceSettingsCallback, 0, &context, QD_DEVICE_LOCK);
}

void ClientUnregisterAllEvents(tClient* pClient, BOOL bCleanup, QD_DUID DUID)
{
    QD_TRACE(TRACE_CLIENT, "ClientUnregisterAllEvents - Entry (bCleanup:%d - Device:0x%08X).\n", bCleanup,
             static_cast<unsigned>(DUID));
    if (!QD_ASSERT(pClient != NULL)) {
        QD_TRACE_ERROR("ClientUnregisterAllEvents - ERROR - pClient is NULL.\n");
        return;
    }
    if (!QD_ASSERT(g_pMain != NULL))
        return;
    HeapBlock handles = HeapBlock::Allocate(kMaxCollectedHandles * sizeof(QD_HANDLE));
    if (!handles) {
        QD_ASSERT(FALSE);
        QD_TRACE_ERROR("ClientUnregisterAllEvents - ERROR - Failed to allocate storage. %lu.\n",
                       GetLastError());
        return;
    }
    auto* ahHandles = handles.As<QD_HANDLE>();
    const size_t ulFound = CollectOrMute(pClient->ClientPos, DUID, bCleanup, ahHandles);
    QD_TRACE(TRACE_CLIENT, "ClientUnregisterAllEvents - Found %zu events to UNREGISTER.\n",
             bCleanup ? ulFound : size_t{0});
    // Outside the registry's mutex: each unregistration takes the registry's
    // locks itself.
    for (size_t i = 0; bCleanup && i < ulFound; ++i)
        QD_UnregisterEvent(ahHandles[i]);
    // Input that the client turned off flows again now: its handles must no
    // longer read as turned off.
    if (bCleanup)
        DeviceForgetFeatureHandles(ahHandles, ulFound);
    QD_TRACE(TRACE_CLIENT, "ClientUnregisterAllEvents - Exit.\n");
}
