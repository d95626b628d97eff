// Simulated input: a short, fixed burst of button presses and releases on a
// mouse, played whenever a registration joins the mouse's button events, so
// that a client sees input without a hand on a device.
#include "SimPlugin.h"

#include <iterator>

#include "PlugKitDevices.h"

namespace {

// Button data: the button number in bits 0-15, the transition in bits 16-23.
constexpr uint32_t kPress = 0x10000;
constexpr uint32_t kRelease = 0x20000;
constexpr uint64_t kBurst[] = {1 | kPress, 1 | kRelease, 2 | kPress, 2 | kRelease};

// Bursts that may run at once; one more is skipped.
constexpr size_t kMaxBursts = 8;
// How long the plug-in's exit waits for the bursts still running.
constexpr DWORD kBurstExitWaitMs = 10000;

// What the simulator keeps on a button hardware event: how many
// registrations it had when its providers were last told.
struct tButtonEventState
{
    uint32_t ulRegistrations;
};

struct tBurst
{
    QD_HANDLE hEvent;
    QD_DUID DUID;
};

SRWLOCK g_BurstsLock = SRWLOCK_INIT;
HANDLE g_ahBursts[kMaxBursts] = {};

// Plays the burst on its own thread: the registry tells the plug-in under
// the hardware event's mutex, which the dispatch takes too.
DWORD WINAPI PlayBurst(void* pvBurst)
{
    const tBurst burst = *static_cast<tBurst*>(pvBurst);
    HeapFree(GetProcessHeap(), 0, pvBurst);
    DevMgrApi* pApi = SimApi();
    if (!plugkit::HasDispatchServices(pApi))
        return 0;
    const plugkit::HeldHardwareEvent hardwareEvent(pApi->GetAndLockHardwareEventFromHandle(burst.hEvent));
    if (hardwareEvent.Get() == nullptr)
        return 0;
    const plugkit::HeldDevice device = plugkit::HoldDevice(pApi, kSimSlot, kSimLockBurst, burst.DUID);
    if (device.Get() == nullptr)
        return 0;
    for (uint64_t ulData : kBurst)
        pApi->DeviceDispatchEvent(device.Get(), hardwareEvent.Get(), ulData, nullptr, 0);
    return 0;
}

// A free place for a burst's thread handle, closing those that ended.
HANDLE* FreeBurstSlot()
{
    for (HANDLE& hThread : g_ahBursts) {
        if (hThread != nullptr && WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0) {
            CloseHandle(hThread);
            hThread = nullptr;
        }
        if (hThread == nullptr)
            return &hThread;
    }
    return nullptr;
}

void StartBurst(tDevice* pDevice, HWEvent* pHWEvent)
{
    const plugkit::ExclusiveLock lock(&g_BurstsLock);
    HANDLE* phSlot = FreeBurstSlot();
    auto* pBurst = static_cast<tBurst*>(HeapAlloc(GetProcessHeap(), 0, sizeof(tBurst)));
    if (phSlot != nullptr && pBurst != nullptr) {
        *pBurst = tBurst{pHWEvent->EventHandle, pDevice->DUID};
        *phSlot = CreateThread(nullptr, 0, PlayBurst, pBurst, 0, nullptr);
        if (*phSlot == nullptr)
            HeapFree(GetProcessHeap(), 0, pBurst);
    } else {
        SimTrace("no button burst for 0x%08X: too many are running", static_cast<unsigned>(pDevice->DUID));
        if (pBurst != nullptr)
            HeapFree(GetProcessHeap(), 0, pBurst);
    }
}

} // namespace

void SimOnRegistrationsChanged(tDevice* pDevice, HWEvent* pHWEvent)
{
    if (pDevice == nullptr || pHWEvent == nullptr || pHWEvent->EventType != QD_EVENT_MOUSE_BUTTON
        || pHWEvent->pSWEventList == nullptr)
        return;
    // The registry frees this block with the hardware event.
    auto*& pState = reinterpret_cast<tButtonEventState*&>(pHWEvent->pUMDdata[kSimSlot]);
    if (pState == nullptr)
        pState = static_cast<tButtonEventState*>(
            HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(tButtonEventState)));
    if (pState == nullptr)
        return;
    const uint32_t ulRegistrations = pHWEvent->pSWEventList->ulCount;
    const bool bJoined = ulRegistrations > pState->ulRegistrations;
    pState->ulRegistrations = ulRegistrations;
    if (bJoined)
        StartBurst(pDevice, pHWEvent);
}

void SimWaitForBursts()
{
    const plugkit::ExclusiveLock lock(&g_BurstsLock);
    for (HANDLE& hThread : g_ahBursts) {
        if (hThread == nullptr)
            continue;
        if (WaitForSingleObject(hThread, kBurstExitWaitMs) != WAIT_OBJECT_0)
            SimTrace("a button burst did not end");
        CloseHandle(hThread);
        hThread = nullptr;
    }
}
