// The entry points of the scriptable plug-in: the same nine for each of its
// slots, exported under the slot's prefix.
#include "TestPlugin.h"

#include "PlugKitEntry.h"

namespace testplugin {
namespace {

// Lets the entry points record a call before they check its arguments: a null device is logged
// under the invalid DUID and not dereferenced.
constexpr QD_DUID DuidOf(const tDevice* pDevice)
{
    return pDevice != nullptr ? pDevice->DUID : QD_INVALID_DUID_VALUE;
}

// Prepares the slot in steps that each may refuse the load: open the channel, record the call,
// reset what an earlier host left, then publish the service table and start the command thread.
// The call is recorded ahead of the refusals, so a test can see that the host tried a slot even
// when the answer is FALSE.
BOOL MainInit(size_t ulIndex, DevMgrApi* pDevMgrApi)
{
    tSlotState& slot = Slot(ulIndex);
    if (!OpenChannel(slot))
        return FALSE;
    RecordCall(slot, ENTRY_MAIN_INIT, 0, 0, 0, QD_INVALID_DUID_VALUE);
    // Without a mapping made by a test there is nobody to send commands, so the slot declines to
    // load.
    if (!slot.bScripted || pDevMgrApi == nullptr)
        return FALSE;
    tPluginScript& script = *slot.pScript;
    // A script outlives the hosts that load it: what an earlier host had
    // made or left waiting died with that host.
    script.dwHostProcessId = GetCurrentProcessId();
    // Stale presence would make Create answer QD_EVENT_DUPLICATION for devices this host never
    // had. Only the state is reset; the specs the test wrote remain.
    for (tDeviceSlot& device : script.Devices) {
        device.bPresent = FALSE;
        device.DUID = QD_INVALID_DUID_VALUE;
    }
    InterlockedExchange(&script.lStalled, 0);
    // This test comes before bMainInitFails and does not return, so with both set the process
    // ends. Both come after the reset above, so the script shows this host's process id in either
    // case.
    if (script.bExitInMainInit)
        EndHostProcess(slot);
    if (script.bMainInitFails)
        return FALSE;
    // The table must be set before the thread starts, because the commands it serves reach the
    // library through Api(). A load that was refused above never sets it.
    SetApi(pDevMgrApi);
    return StartCommandThread(slot) ? TRUE : FALSE;
}

// Answers TRUE on every path; what differs is how much there is to undo. Without a script view
// nothing can even be recorded.
BOOL MainExit(size_t ulIndex)
{
    tSlotState& slot = Slot(ulIndex);
    if (slot.pScript == nullptr)
        return TRUE;
    RecordCall(slot, ENTRY_MAIN_EXIT, 0, 0, 0, QD_INVALID_DUID_VALUE);
    // No command thread means that MainInit did not get as far as starting one, so there are no
    // devices of this slot to take down.
    if (slot.hCommandThread == nullptr)
        return TRUE;
    // The thread goes first: a command served after the sweep could create a device that nothing
    // here would remove.
    StopCommandThread(slot);
    RemoveAllDevices(slot);
    return TRUE;
}

// Creates the devices marked bAtRefresh and then reports completion, in that order, so that
// whoever waits for the signal finds them made. An unscripted slot has none to create but still
// signals, since a host waiting for each plug-in would otherwise wait on this one. A device that
// fails to be created does not change the answer.
BOOL Refresh(tSlotState& slot)
{
    if (slot.bScripted && Api() != nullptr)
        CreateRefreshDevices(slot);
    plugkit::SignalRefreshComplete(Api());
    return TRUE;
}

BOOL Control(size_t ulIndex, UMD_CONTROL Code, void* pArgument)
{
    // The channel is opened here too, so a control call does not depend on an earlier MainInit;
    // opening it again in the same process is harmless because it happens once.
    tSlotState& slot = Slot(ulIndex);
    if (!OpenChannel(slot))
        return FALSE;
    // The control code is logged in the Function argument of RecordCall, which this entry point
    // has no other use for.
    RecordCall(slot, ENTRY_CONTROL, Code, 0, 0, QD_INVALID_DUID_VALUE);
    switch (Code) {
    case UMD_CONTROL_GET_VERSION:
        // Both the version and the BOOL passed with it come from the script, so a test can pair
        // any version with any answer.
        return plugkit::AnswerVersion(pArgument, slot.pScript->Version,
                                      static_cast<BOOL>(slot.pScript->ulVersionAnswer));
    case UMD_CONTROL_GET_VERSION_STRING:
        // The text tells the slots apart: a slot with the prefix HidNav gives "Scripted HidNav".
        return plugkit::AnswerVersionText(pArgument, "Scripted %s", slot.pszPrefix);
    case UMD_CONTROL_REFRESH:
        return Refresh(slot);
    default:
        // Transition codes are acknowledged without any work; a code that is neither handled above
        // nor a transition gets FALSE.
        return plugkit::IsTransition(Code) ? TRUE : FALSE;
    }
}

// A hardware event serves a registration only for its own device and event
// type: the registry compares neither and leaves the choice to the plug-ins.
BOOL Evaluate(size_t ulIndex, tDevice* pDevice, QD_REG_INFO* pRegInfo, const HWEvent* pHWEvent)
{
    tSlotState& slot = Slot(ulIndex);
    // Recorded before the null checks, with event type 0 in place of a missing registration, so
    // that calls answered with FALSE are logged as well.
    RecordCall(slot, ENTRY_EVALUATE, pRegInfo != nullptr ? pRegInfo->EventType : 0, 0, 0, DuidOf(pDevice));
    if (pDevice == nullptr || pRegInfo == nullptr || pHWEvent == nullptr)
        return FALSE;
    // Both must match. For a device with DUID 7 and a registration for type 3, an event at
    // DevicePos 7 of type 3 gives TRUE; one at DevicePos 8, or of type 4, gives FALSE.
    return pHWEvent->DevicePos == pDevice->DUID && pHWEvent->EventType == pRegInfo->EventType;
}

// Accepts every registration. Null arguments are still recorded, and the two note functions return
// early on them.
QD_STATUS RegisterEvent(size_t ulIndex, tDevice* pDevice, HWEvent* pHWEvent)
{
    tSlotState& slot = Slot(ulIndex);
    RecordCall(slot, ENTRY_REGISTER_EVENT, pHWEvent != nullptr ? pHWEvent->EventType : 0, 0, 0,
               DuidOf(pDevice));
    // The handle is noted before the count is published: a test that waits for lRegistrations to
    // change may raise the event at once, and RaiseWithExtra then needs the handle in the table.
    // This runs under EventLock only, as slot.Lock may be held by the command that caused the
    // callback.
    NoteHardwareEvent(slot, pDevice, pHWEvent);
    NoteRegistrations(slot, pDevice, pHWEvent);
    return QD_SUCCESS;
}

QD_STATUS UnregisterEvent(size_t ulIndex, tDevice* pDevice, HWEvent* pHWEvent)
{
    tSlotState& slot = Slot(ulIndex);
    RecordCall(slot, ENTRY_UNREGISTER_EVENT, pHWEvent != nullptr ? pHWEvent->EventType : 0, 0, 0,
               DuidOf(pDevice));
    // The same order as in RegisterEvent: by the time the new count shows, the slot no longer
    // offers the handle for raising.
    ForgetHardwareEvent(slot, pHWEvent);
    NoteRegistrations(slot, pDevice, pHWEvent);
    return QD_SUCCESS;
}

// Passes the request on to ServeRequest with its parameters untouched. This is the one entry point
// here that makes no record of its own.
QD_STATUS DeviceControl(size_t ulIndex, tDevice* pDevice, QD_FUNCTION Function, void* pParam,
                        uint32_t* pulSize, UMD_PHASE Phase)
{
    tSlotState& slot = Slot(ulIndex);
    // The request is answered from the script, so a slot whose channel was never opened reports
    // the function as unsupported.
    if (slot.pScript == nullptr)
        return QD_INVALID_FUNCTION;
    return ServeRequest(slot, pDevice, Function, pParam, pulSize, Phase);
}

// Only records the call; dwFlags is logged in the ulPhase argument of RecordCall, where a test has
// to look for it. Presence in the script is left alone, as the remove functions keep it under
// slot.Lock.
QD_STATUS DeviceStop(size_t ulIndex, tDevice* pDevice, uint32_t dwFlags)
{
    RecordCall(Slot(ulIndex), ENTRY_DEVICE_STOP, 0, dwFlags, 0, DuidOf(pDevice));
    return QD_SUCCESS;
}

// Logged like DeviceStop, with dwFlags again in the phase argument, but under its own entry code,
// so a test can check which of the two came and in what order. The slot keeps no memory per
// device, so there is nothing to free.
QD_STATUS DeviceCleanup(size_t ulIndex, tDevice* pDevice, uint32_t dwFlags)
{
    RecordCall(Slot(ulIndex), ENTRY_DEVICE_CLEANUP, 0, dwFlags, 0, DuidOf(pDevice));
    return QD_SUCCESS;
}

} // namespace
} // namespace testplugin

// The exports of one slot: its prefix followed by each entry point's name.
#define TEST_PLUGIN_SLOT_EXPORTS(Prefix, Index)                                                              \
    extern "C" __declspec(dllexport) BOOL Prefix##MainInit(DevMgrApi* pApi, ULONG_PTR, ULONG_PTR) noexcept   \
    {                                                                                                        \
        return testplugin::MainInit(Index, pApi);                                                            \
    }                                                                                                        \
    extern "C" __declspec(dllexport) BOOL Prefix##MainExit(ULONG_PTR, ULONG_PTR) noexcept                    \
    {                                                                                                        \
        return testplugin::MainExit(Index);                                                                  \
    }                                                                                                        \
    extern "C" __declspec(dllexport)                                                                         \
        BOOL Prefix##Control(UMD_CONTROL Code, void* pArgument, ULONG_PTR, ULONG_PTR) noexcept               \
    {                                                                                                        \
        return testplugin::Control(Index, Code, pArgument);                                                  \
    }                                                                                                        \
    extern "C" __declspec(dllexport) BOOL Prefix##EvaluateEventCompatibility(                                \
        tDevice* pDevice, QD_REG_INFO* pRegInfo, HWEvent* pHWEvent, ULONG_PTR) noexcept                      \
    {                                                                                                        \
        return testplugin::Evaluate(Index, pDevice, pRegInfo, pHWEvent);                                     \
    }                                                                                                        \
    extern "C" __declspec(dllexport)                                                                         \
        QD_STATUS Prefix##RegisterEvent(tDevice* pDevice, HWEvent* pHWEvent, ULONG_PTR) noexcept             \
    {                                                                                                        \
        return testplugin::RegisterEvent(Index, pDevice, pHWEvent);                                          \
    }                                                                                                        \
    extern "C" __declspec(dllexport)                                                                         \
        QD_STATUS Prefix##UnregisterEvent(tDevice* pDevice, HWEvent* pHWEvent, ULONG_PTR) noexcept           \
    {                                                                                                        \
        return testplugin::UnregisterEvent(Index, pDevice, pHWEvent);                                        \
    }                                                                                                        \
    extern "C" __declspec(dllexport)                                                                         \
        QD_STATUS Prefix##DeviceControl(tDevice* pDevice, QD_FUNCTION Function, void* pParam,                \
                                        uint32_t* pulSize, UMD_PHASE Phase, void*) noexcept                  \
    {                                                                                                        \
        return testplugin::DeviceControl(Index, pDevice, Function, pParam, pulSize, Phase);                  \
    }                                                                                                        \
    extern "C" __declspec(dllexport)                                                                         \
        QD_STATUS Prefix##DeviceStop(tDevice* pDevice, uint32_t dwFlags, ULONG_PTR) noexcept                 \
    {                                                                                                        \
        return testplugin::DeviceStop(Index, pDevice, dwFlags);                                              \
    }                                                                                                        \
    extern "C" __declspec(dllexport)                                                                         \
        QD_STATUS Prefix##DeviceCleanup(tDevice* pDevice, uint32_t dwFlags, ULONG_PTR) noexcept              \
    {                                                                                                        \
        return testplugin::DeviceCleanup(Index, pDevice, dwFlags);                                           \
    }                                                                                                        \
    PLUGKIT_CHECK_ENTRY_POINTS(Prefix);                                                                      \
    PLUGKIT_CHECK_OPTIONAL_ENTRY_POINTS(Prefix);

// In the order of testplugin::kSlots.
TEST_PLUGIN_SLOT_EXPORTS(HidMouse, 0)
TEST_PLUGIN_SLOT_EXPORTS(HidCc, 1)
TEST_PLUGIN_SLOT_EXPORTS(HidNav, 2)
TEST_PLUGIN_SLOT_EXPORTS(HidPower, 3)
TEST_PLUGIN_SLOT_EXPORTS(HidKeyboard, 4)
TEST_PLUGIN_SLOT_EXPORTS(HidOther, 5)
