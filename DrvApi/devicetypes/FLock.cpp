// The F-Lock thread, its propagation walk and the keyboards' key callback.
#define QD_TRACE_SOURCE ".\\Keyboard"

#include "FLock.h"

#include <atomic>

#include "CapsParse.h"
#include "DebugNames.h"
#include "Device.h"
#include "DeviceCaps.h"
#include "DrvApi.h"
#include "Guards.h"
#include "Keyboard.h"
#include "MainProc.h"
#include "Trace.h"
#include "WndRegistry.h"

namespace {

constexpr uint32_t kLow16 = 0xFFFF;
constexpr uint32_t kValueShift = 16;
constexpr uint32_t kNotPropagating = 0xFFFFFFFFu;
// The id under which the F-Lock code holds devices (it names the caller in
// lock traces only).
constexpr uint32_t kFLockLockId = LOCK_SetupFLockModeCallback;
// A failed wait is not retried at once, so that a broken handle cannot spin.
constexpr DWORD kFailedWaitPauseMs = 100;

// The state that the running propagation sends, kNotPropagating between
// propagations. A status event that reports exactly this state while it runs
// is a device's echo of our own request. Comparing with the propagated value
// rather than with the shared word keeps a real change that arrives meanwhile:
// the shared word then holds the new state, which the echoes of the old one
// must not overwrite, and the next propagation sends it.
std::atomic<uint32_t> g_ulFLockPropagating{kNotPropagating};
thread_local bool t_bPropagatingHere = false;

// A key press stores the state and its source as one change, and a
// propagation takes both as one: without the lock a propagation could send
// a new state without its source, and so tell the keyboard that was pressed.
SRWLOCK g_ChangeLock = SRWLOCK_INIT;

struct tFLockChange
{
    uint32_t ulState;
    QD_DUID Source;
};

volatile LONG* StateWord()
{
    return reinterpret_cast<volatile LONG*>(&g_pMainShare->dwFLockState);
}
volatile LONG64* SourceWord()
{
    return reinterpret_cast<volatile LONG64*>(&g_pMainShare->FLockSourceDUID);
}

uint32_t OwnCapability(tDevice* pDevice, uint32_t ulIndex)
{
    return DeviceGetCapability(pDevice, ulIndex, static_cast<uint32_t>(CapRec::None));
}
bool OwnFLockKey(tDevice* pDevice)
{
    const uint32_t ulFKey = OwnCapability(pDevice, CAP_FKEY);
    return ulFKey != CAP_VALUE_UNKNOWN && (ulFKey & 0x1) != 0;
}

uint32_t CurrentState()
{
    return static_cast<uint32_t>(InterlockedCompareExchange(StateWord(), 0, 0)) ? 1u : 0u;
}

// Takes the pending change. Every change stores its words before it signals
// the event, so once the event is reset here the words read after it hold
// whatever was signalled: this propagation carries it, and no second one
// follows that would have lost its source.
tFLockChange TakeChange()
{
    SrwExclusiveGuard lock(&g_ChangeLock);
    if (g_pGbl != nullptr && g_pGbl->hFLockChangeEvent != nullptr)
        ResetEvent(g_pGbl->hFLockChangeEvent);
    const uint32_t ulState = CurrentState();
    const auto Source = static_cast<QD_DUID>(InterlockedExchange64(SourceWord(), -1));
    return tFLockChange{ulState, Source};
}

bool IsServed(tDevice* pDevice, QD_DUID Source)
{
    return pDevice->MasterDevice == QD_INVALID_DUID_VALUE && pDevice->bStarted && KeyboardHasFLock(pDevice)
           && pDevice->DUID != Source;
}

} // namespace

uint32_t KeyboardSetFLockCallback(tDevice* pDevice, uint32_t ulState, void* pContext)
{
    const QD_DUID Source = pContext ? *static_cast<const QD_DUID*>(pContext) : QD_INVALID_DUID_VALUE;
    if (pDevice == nullptr || !IsServed(pDevice, Source))
        return 1;
    // A change that arrived meanwhile makes the rest of this walk stale: the
    // walk ends, and the propagation already signalled sends the new state.
    // Going on would turn the device that was just pressed back to the old
    // state.
    if (t_bPropagatingHere && CurrentState() != ulState) {
        QD_TRACE(TRACE_DEVICE, "KeyboardSetFLockCallback - F-Lock changed during the propagation.\n");
        return 0;
    }
    QD_VALUE_PARAM request = {sizeof(request), ulState};
    QD_FUNCTION Function = QD_SET_KBD_FLOCK_STATE;
    if (pDevice->DeviceType == QD_DEVICETYPE_RECEIVER) {
        Function = QD_SET_RCV_FLOCK_STATE;
        if (pDevice->rcv.bForceFLockON) {
            request.ulValue = 1;
            QD_TRACE(TRACE_DEVICE, "KeyboardSetFLockCallback - Receiver:0x%08X '%s' : FLock forced ON.\n",
                     static_cast<unsigned>(pDevice->DUID), DeviceLogName(pDevice));
        }
    } else if (!QD_ASSERT(pDevice->DeviceType == QD_DEVICETYPE_KEYBOARD)) {
        return 1;
    }
    const QD_STATUS status = QD_DeviceControl(pDevice->DUID, Function, &request);
    QD_TRACE(TRACE_DEVICE, "KeyboardSetFLockCallback - SetFLock DUID:0x%08X '%s' Status:0x%08X.\n",
             static_cast<unsigned>(pDevice->DUID), DeviceLogName(pDevice), static_cast<unsigned>(status));
    return 1;
}

uint32_t ResetFLockModeCallback(tDevice* pDevice, uint32_t, void*)
{
    if (pDevice != nullptr && pDevice->DeviceType == QD_DEVICETYPE_RECEIVER)
        pDevice->rcv.bForceFLockON = FALSE;
    return 1;
}

uint32_t SetupFLockModeCallback(tDevice* pDevice, uint32_t, void*)
{
    if (pDevice == nullptr || pDevice->DeviceType != QD_DEVICETYPE_KEYBOARD || !pDevice->bStarted
        || OwnFLockKey(pDevice))
        return 1;
    QD_TRACE(TRACE_DEVICE, "SetupFLockModeCallback - Keyboard 0x%08X '%s' has no F-Lock key.\n",
             static_cast<unsigned>(pDevice->DUID), DeviceLogName(pDevice));
    if (pDevice->ParentDevice == QD_INVALID_DUID_VALUE)
        return 1;
    QD_DUID Target = pDevice->ParentDevice;
    {
        DeviceLockGuard parent =
            DeviceLockGuard::Adopt(QD_DEVICE_LOCK, kFLockLockId,
                                   DeviceGetAndLock(QD_DEVICE_LOCK, kFLockLockId, pDevice->ParentDevice));
        if (!parent)
            return 1;
        if (parent->MasterDevice != QD_INVALID_DUID_VALUE)
            Target = parent->MasterDevice;
    }
    DeviceLockGuard target = DeviceLockGuard::Adopt(QD_DEVICE_LOCK, kFLockLockId,
                                                    DeviceGetAndLock(QD_DEVICE_LOCK, kFLockLockId, Target));
    if (target && target->DeviceType == QD_DEVICETYPE_RECEIVER && OwnFLockKey(target.Get())) {
        target->rcv.bForceFLockON = TRUE;
        QD_TRACE(TRACE_DEVICE, "SetupFLockModeCallback - Receiver %08X F-Lock ON forced.\n",
                 static_cast<unsigned>(target->DUID));
    }
    return 1;
}

bool FLockIsPropagatingHere()
{
    return t_bPropagatingHere;
}

void FLockRecomputeForcedReceivers()
{
    DeviceParseList(ResetFLockModeCallback, 0, nullptr, QD_DEVICE_LOCK);
    DeviceParseList(SetupFLockModeCallback, 0, nullptr, QD_DEVICE_LOCK);
}

void FLockPropagate()
{
    if (!QD_ASSERT(g_pMainShare != NULL))
        return;
    // The source is taken once: a key press during the walk names its own
    // source for the next propagation.
    const tFLockChange change = TakeChange();
    const uint32_t ulState = change.ulState;
    QD_DUID Source = change.Source;
    QD_TRACE(TRACE_DEVICE, "KeyboardFLockThread - F-Lock Change:%d (Source %08X)\n",
             static_cast<int>(ulState), static_cast<unsigned>(Source));
    g_ulFLockPropagating.store(ulState);
    WndSaveFLockState(ulState);
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&g_pMainShare->dwFLockTick),
                        static_cast<LONG>(GetTickCount()));
    t_bPropagatingHere = true;
    DeviceParseList(KeyboardSetFLockCallback, ulState, &Source, QD_DEVICE_LOCK);
    t_bPropagatingHere = false;
    g_ulFLockPropagating.store(kNotPropagating);
}

uint32_t QD_API KeyboardOnFLockStatusChange(LPARAM, QD_EVENT_DATA* pEventData)
{
    if (!QD_ASSERT(pEventData != NULL) || !QD_ASSERT(g_pMainShare != NULL))
        return 1;
    const uint32_t ulParam = static_cast<uint32_t>(pEventData->dwParam);
    QD_ASSERT(pEventData->EventType == QD_EVENT_KEYBOARD_STATUS && (ulParam & kLow16) != 0);
    DeviceLockGuard device =
        DeviceLockGuard::Adopt(0, kFLockLockId, DeviceGetAndLock(0, kFLockLockId, pEventData->DUID));
    if (!device) {
        QD_TRACE_WARNING("KeyboardOnFLockStatusChange - Invalid Keyboard Event.\n");
        return 1;
    }
    if (!KeyboardHasFLock(device.Get()))
        return 1;
    const uint32_t ulState = (ulParam >> kValueShift) != 0 ? 1u : 0u;
    if (g_ulFLockPropagating.load() == ulState)
        return 1; // the device's echo of the running propagation
    QD_TRACE(TRACE_DEVICE, "KeyboardOnFLockStatusChange - Notifying the FLock Thread.\n");
    SrwExclusiveGuard lock(&g_ChangeLock);
    InterlockedExchange(StateWord(), static_cast<LONG>(ulState));
    InterlockedExchange64(SourceWord(), static_cast<LONG64>(pEventData->DUID));
    if (g_pGbl != nullptr && g_pGbl->hFLockChangeEvent != nullptr)
        SetEvent(g_pGbl->hFLockChangeEvent);
    return 1;
}

DWORD WINAPI KeyboardFLockThread(LPVOID)
{
    try {
        for (;;) {
            const HANDLE events[] = {g_pGbl->hKeyboardConfigChangeEvent, g_pGbl->hFLockChangeEvent,
                                     g_pMain->hStopMainProcessThreadEvent};
            const DWORD dwWait = WaitForMultipleObjects(3, events, FALSE, INFINITE);
            if (dwWait == WAIT_OBJECT_0 + 2) {
                QD_TRACE(TRACE_DEVICE, "KeyboardFLockThread - Normal Thread Termination.\n");
                return 0;
            }
            if (dwWait == WAIT_OBJECT_0) {
                QD_TRACE(TRACE_DEVICE, "KeyboardFLockThread - Keyboard config Changed.\n");
                FLockRecomputeForcedReceivers();
                FLockPropagate();
            } else if (dwWait == WAIT_OBJECT_0 + 1) {
                FLockPropagate();
            } else {
                QD_ASSERT(dwWait <= WAIT_OBJECT_0 + 2);
                Sleep(kFailedWaitPauseMs);
            }
        }
    } catch (...) {
        QD_TRACE_ERROR("KeyboardFLockThread - unexpected exception.\n");
    }
    return 0;
}
