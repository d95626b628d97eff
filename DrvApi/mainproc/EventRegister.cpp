// Registration of one event: the hardware event it joins or gets, its place
// in that hardware event's list, and the providers that are told (main
// process).
#define QD_TRACE_SOURCE ".\\Event"

#include <type_traits>
#include <utility>

#include "ClientMgr.h"
#include "DebugNames.h"
#include "EventInternal.h"
#include "SynchMgr.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&DeviceRegisterEvent), PFN_DeviceRegisterEvent>);

namespace {

// Keys of the keyboard usage page from the first letter to the last digit.
constexpr uint32_t kKeyboardUsagePage = 0x07;
constexpr uint32_t kFirstLetterUsage = 0x04;
constexpr uint32_t kLastDigitUsage = 0x27;
// The usage bits of a key registration, all set.
constexpr uint32_t kAnyUsage = 0xFFFF;

constexpr QD_EVENT_FLAGS kMessageDelivery = QD_EVENT_FLAG_POST_MESSAGE | QD_EVENT_FLAG_SEND_MESSAGE;

// A registration for a letter or digit key of the keyboard page is kept as
// one for all of its page's usages. The widened value is what is stored,
// compared and answered.
void WidenKeyRegistration(QD_REG_INFO* pRegInfo)
{
    if (pRegInfo->EventType != QD_EVENT_KEYBOARD_KEY)
        return;
    const uint32_t ulPage = (pRegInfo->ulParam >> 16) & 0xFFu;
    const uint32_t ulUsage = pRegInfo->ulParam & 0xFFFFu;
    if (ulPage == kKeyboardUsagePage && ulUsage >= kFirstLetterUsage && ulUsage <= kLastDigitUsage)
        pRegInfo->ulParam |= kAnyUsage;
}

// The main process registers for itself with a Client of 0.
void FillClient(QD_REG_INFO* pRegInfo)
{
    if (pRegInfo->Client != 0)
        return;
    QD_ASSERT(g_pClientShare != NULL);
    pRegInfo->Client = g_pClientShare != nullptr ? g_pClientShare->ThisPos : QD_INVALID_POS;
}

// An existing registration is the same as the new one when it names the
// same client, device, type, parameter and flags (the stored flags against
// the flags as given, so one given without QD_EVENT_FLAG_ENABLED never
// matches) and the same callback or window and message.
bool IsSameRegistration(const SWEvent& existing, const QD_REG_INFO& added)
{
    if (existing.Client != added.Client || existing.DUID != added.DUID
        || existing.EventType != added.EventType || existing.ulParam != added.ulParam
        || existing.dwFlags != added.dwFlags)
        return false;
    if ((added.dwFlags & QD_EVENT_FLAG_CALLBACK) != 0 && existing.pfnCallback == added.pfnCallback)
        return true;
    return (added.dwFlags & kMessageDelivery) != 0 && existing.hWnd == added.hWnd
           && existing.uMsg == added.uMsg;
}

SWEvent SoftwareEventFor(const QD_REG_INFO& registration, QD_HANDLE hHardware)
{
    SWEvent event = {};
    event.EventType = registration.EventType;
    event.DUID = registration.DUID;
    event.ulParam = registration.ulParam;
    event.hWnd = registration.hWnd;
    event.uMsg = registration.uMsg;
    event.pfnCallback = registration.pfnCallback;
    event.lParam = registration.lParam;
    event.Reserved = registration.Reserved;
    event.dwFlags = registration.dwFlags | QD_EVENT_FLAG_ENABLED;
    event.hHWEvent = hHardware;
    event.hSWEvent = QD_INVALID_HANDLE_VALUE;
    event.Client = registration.Client;
    return event;
}

// The first hardware event of this device and type that all its providers
// let the registration share, taken under its Lock (*pHold); NULL when there
// is none or it is being removed. The caller holds hHWListMutex.
tHWEventNode* FindCompatibleHardwareEvent(tDevice* pDevice, QD_REG_INFO* pRegInfo, RemoveLockGuard* pHold)
{
    for (tHWEventNode* pNode = g_pMain->HWEventList.pHead; pNode != nullptr; pNode = pNode->pNext) {
        HWEvent& event = pNode->Event;
        // Whatever a plug-in answers, a registration hangs only under a
        // hardware event of its own device and type.
        if (event.DevicePos != pDevice->ThisPos || event.EventType != pRegInfo->EventType
            || !ProvidersAccept(pDevice, pRegInfo, &event))
            continue;
        QD_TRACE(TRACE_DEVICE, "Found compatible HW event.");
        RemoveLockGuard hold(&event.Lock);
        if (!hold) {
            QD_TRACE(TRACE_DEVICE, "The HWEvent is being removed.");
            return nullptr;
        }
        *pHold = std::move(hold);
        return pNode;
    }
    return nullptr;
}

// Enters the registry (*pRegistry) and finds the hardware event that the
// registration would join (*ppHardware, NULL when none), taken under *pHold.
QD_STATUS FindUnderRegistry(tDevice* pDevice, QD_REG_INFO* pRegInfo, CriticalRegionGuard* pRegistry,
                            RemoveLockGuard* pHold, tHWEventNode** ppHardware)
{
    *pRegistry = EnterRegistry();
    if (!*pRegistry) {
        QD_TRACE_ERROR("Failed to acquire glolbal HWList Mutex 0x%X.", static_cast<unsigned>(GetLastError()));
        return QD_MUTEX_ERROR;
    }
    *ppHardware = FindCompatibleHardwareEvent(pDevice, pRegInfo, pHold);
    return QD_SUCCESS;
}

QD_STATUS EnterEventList(const tHWEventNode* pHardware, CriticalRegionGuard* pList)
{
    *pList = CriticalRegionGuard(pHardware->Event.hEventListMutex);
    if (!*pList) {
        QD_TRACE_ERROR("Failed to acquire HWEvent Mutex 0x%X.", static_cast<unsigned>(GetLastError()));
        return QD_MUTEX_ERROR;
    }
    return QD_SUCCESS;
}

// A new hardware event for the registration, provided by ulProviders, taken
// under its creation hold (*pHold). The caller holds hHWListMutex.
QD_STATUS CreateHardwareEvent(tDevice* pDevice, const QD_REG_INFO* pRegInfo, uint32_t ulProviders,
                              RemoveLockGuard* pHold, tHWEventNode** ppNode)
{
    if (ulProviders == 0) {
        QD_TRACE_ERROR("Could not find UMD for event %s (%d searched).", EventTypeToName(pRegInfo->EventType),
                       static_cast<int>(pDevice->ulEvtCount));
        return QD_INVALID_EVENT;
    }
    tHWEventNode* pNode = DeviceCreateHardwareEvent(pDevice, pRegInfo->EventType, ulProviders);
    if (pNode == nullptr)
        return QD_LIST_OVERFLOW;
    QD_TRACE(TRACE_DEVICE, "New HW event created 0x%X.",
             Low32(static_cast<uint64_t>(pNode->Event.EventHandle)));
    *pHold = RemoveLockGuard::Adopt(&pNode->Event.Lock);
    *ppNode = pNode;
    return QD_SUCCESS;
}

// Appends the registration to the hardware event's list, gives it a handle
// and orders it; on failure nothing of it stays. The caller holds
// hHWListMutex and the hardware event's mutex.
QD_STATUS PlaceRegistration(tDevice* pDevice, tHWEventNode* pHardware, const QD_REG_INFO* pRegInfo,
                            QD_HANDLE* phSoftware)
{
    tSWEventList* pList = pHardware->Event.pSWEventList;
    for (const tSWEventNode* pNode = pList->pHead; pNode != nullptr; pNode = pNode->pNext) {
        if (IsSameRegistration(pNode->Event, *pRegInfo)) {
            QD_TRACE_WARNING("EVENT has already been registered.");
            return QD_EVENT_DUPLICATION;
        }
    }
    const SWEvent record = SoftwareEventFor(*pRegInfo, pHardware->Event.EventHandle);
    QD_TRACE(TRACE_DEVICE, "Event Callback is @ 0x%08X.",
             Low32(reinterpret_cast<uintptr_t>(record.pfnCallback)));
    tSWEventNode* pNode = SWEventListAdd(pList, &record, FALSE);
    if (pNode == nullptr)
        return QD_LIST_OVERFLOW;
    if (!AddSoftwareEventToLookupTable(pNode)) {
        SWEventListRemove(pList, pNode);
        return QD_LIST_OVERFLOW;
    }
    const QD_STATUS status = DeviceRegisterExclusiveEvent(pDevice, &pHardware->Event, &pNode->Event);
    if (status != QD_SUCCESS) {
        TakeOutSoftwareEvent(pHardware, pNode);
        return status;
    }
    *phSoftware = pNode->Event.hSWEvent;
    return QD_SUCCESS;
}

// Takes back a registration that its providers refused, and tells them
// again. The registry's mutex comes before the hardware event's, so the
// caller's hold on that one (*pList) is given up first.
void WithdrawRegistration(tDevice* pDevice, tHWEventNode* pHardware, QD_HANDLE hSoftware,
                          CriticalRegionGuard* pList)
{
    pList->Reset();
    CriticalRegionGuard registry = EnterRegistry();
    if (registry)
        *pList = CriticalRegionGuard(pHardware->Event.hEventListMutex);
    if (!registry || !*pList) {
        QD_TRACE_ERROR("Registration 0x%X on device 0x%08X could not be withdrawn.", Low32(hSoftware),
                       Low32(pDevice->DUID));
        return;
    }
    // Gone already when another thread unregistered it meanwhile.
    if (tSWEventNode* pNode = GetSoftwareEventFromHandle(hSoftware); pNode != nullptr)
        TakeOutSoftwareEvent(pHardware, pNode);
    registry.Reset();
    RefreshProviders(pDevice, &pHardware->Event, ~0u, ListChange::RolledBack);
}

// Copies the exclusive registrations of the hardware event that the new
// registration would join; none when it would get a new one.
QD_STATUS CopyExclusives(tDevice* pDevice, QD_REG_INFO* pRegInfo, tExclusiveSnapshot* pSnapshot)
{
    CriticalRegionGuard registry;
    RemoveLockGuard hold;
    tHWEventNode* pHardware = nullptr;
    if (QD_STATUS status = FindUnderRegistry(pDevice, pRegInfo, &registry, &hold, &pHardware);
        status != QD_SUCCESS || pHardware == nullptr)
        return status;
    CriticalRegionGuard list;
    if (QD_STATUS status = EnterEventList(pHardware, &list); status != QD_SUCCESS)
        return status;
    return SnapshotExclusives(pHardware->Event.pSWEventList, pSnapshot) ? QD_SUCCESS : QD_LIST_OVERFLOW;
}

// An exclusive registration is judged against the exclusive ones in place
// before the registry's mutexes are taken for the placement: the handlers
// may take the device-list mutex. The caller holds the lock of exclusive
// registrations until the placement is done.
QD_STATUS CheckExclusiveConflict(tDevice* pDevice, QD_REG_INFO* pRegInfo)
{
    tExclusiveSnapshot snapshot;
    if (QD_STATUS status = CopyExclusives(pDevice, pRegInfo, &snapshot); status != QD_SUCCESS)
        return status;
    return FindExclusiveConflict(pDevice, snapshot, pRegInfo->ulParam);
}

QD_STATUS Register(tDevice* pDevice, QD_REG_INFO* pRegInfo)
{
    WidenKeyRegistration(pRegInfo);
    FillClient(pRegInfo);
    uint32_t ulProviders = 0;
    if (QD_STATUS status = CollectProviders(pDevice, pRegInfo->EventType, &ulProviders); status != QD_SUCCESS)
        return status;

    CriticalRegionGuard exclusive;
    if (pRegInfo->dwFlags & QD_EVENT_FLAG_EXCLUSIVE) {
        exclusive = EnterExclusiveRegistrations();
        if (!exclusive) {
            QD_TRACE_ERROR("Failed to acquire the exclusive registration mutex 0x%X.",
                           static_cast<unsigned>(GetLastError()));
            return QD_MUTEX_ERROR;
        }
        if (QD_STATUS status = CheckExclusiveConflict(pDevice, pRegInfo); status != QD_SUCCESS)
            return status;
    }

    CriticalRegionGuard registry;
    RemoveLockGuard hold;
    tHWEventNode* pHardware = nullptr;
    if (QD_STATUS status = FindUnderRegistry(pDevice, pRegInfo, &registry, &hold, &pHardware);
        status != QD_SUCCESS)
        return status;
    if (pHardware == nullptr) {
        if (QD_STATUS status = CreateHardwareEvent(pDevice, pRegInfo, ulProviders, &hold, &pHardware);
            status != QD_SUCCESS)
            return status;
    }
    CriticalRegionGuard list;
    if (QD_STATUS status = EnterEventList(pHardware, &list); status != QD_SUCCESS)
        return status;
    QD_HANDLE hSoftware = QD_INVALID_HANDLE_VALUE;
    if (QD_STATUS status = PlaceRegistration(pDevice, pHardware, pRegInfo, &hSoftware); status != QD_SUCCESS)
        return status;
    // The providers are told outside the registry's mutex, under the
    // hardware event's, so that the list they see is the one just made.
    registry.Reset();
    const QD_STATUS status = TellProviders(pDevice, &pHardware->Event);
    if (status != QD_SUCCESS) {
        WithdrawRegistration(pDevice, pHardware, hSoftware, &list);
        return status;
    }
    pRegInfo->hEventHandle = hSoftware;
    return QD_SUCCESS;
}

} // namespace

QD_STATUS DeviceRegisterEvent(tDevice* pDevice, QD_REG_INFO* pRegInfo, uint32_t* pulSize, ULONG_PTR)
{
    if (pDevice == nullptr || pRegInfo == nullptr || pulSize == nullptr) {
        QD_TRACE_ERROR("Got NULL pointer (%X,%X,%X).", Low32(reinterpret_cast<uintptr_t>(pDevice)),
                       Low32(reinterpret_cast<uintptr_t>(pRegInfo)),
                       Low32(reinterpret_cast<uintptr_t>(pulSize)));
        return QD_INTERNAL_ERROR;
    }
    if (!QD_ASSERT(g_pMain != NULL) || !QD_ASSERT(g_pGbl != NULL))
        return QD_INTERNAL_ERROR;
    *pulSize = kRegistrationBytes;
    pRegInfo->hEventHandle = QD_INVALID_HANDLE_VALUE;
    QD_TRACE(TRACE_DEVICE, "Entry - DUID:0x%08X '%s' - Type:%d(%s) - ulParam:0x%08X.", Low32(pDevice->DUID),
             DeviceLogName(pDevice), static_cast<int>(pRegInfo->EventType),
             EventTypeToName(pRegInfo->EventType), pRegInfo->ulParam);

    const QD_STATUS status = Register(pDevice, pRegInfo);
    if (status != QD_SUCCESS)
        QD_TRACE_ERROR("Device 0x%08X %s RegisterEvent Failed - Type:%d Status:0x%08X.", Low32(pDevice->DUID),
                       DeviceLogName(pDevice), static_cast<int>(pRegInfo->EventType),
                       static_cast<unsigned>(status));
    pRegInfo->Status = status;
    QD_TRACE(TRACE_DEVICE, "Exit - hEventHandle:0x%08X - Status:0x%08X.", Low32(pRegInfo->hEventHandle),
             static_cast<unsigned>(status));
    return status;
}
