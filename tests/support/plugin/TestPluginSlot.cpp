// Per-slot state: the channel to the test and the thread that runs its commands.
#include "TestPlugin.h"

#include <cstring>

namespace testplugin {
namespace {

tSlotState g_Slots[kSlotCount];
DevMgrApi* volatile g_pApi = nullptr;
INIT_ONCE g_SlotsOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK InitialiseSlots(INIT_ONCE*, void*, void**)
{
    for (size_t i = 0; i < kSlotCount; ++i) {
        tSlotState& slot = g_Slots[i];
        slot.ulIndex = i;
        slot.Slot = kSlots[i].Slot;
        slot.pszPrefix = kSlots[i].pszPrefix;
        InitializeSRWLock(&slot.Lock);
        InitializeSRWLock(&slot.EventLock);
        for (tHardwareEventRef& ref : slot.HardwareEvents)
            ref.hEvent = QD_INVALID_HANDLE_VALUE;
    }
    return TRUE;
}

HANDLE OpenEvent(const tSlotState& slot, const char* pszSuffix, BOOL bManualReset)
{
    char szName[MAX_PATH];
    FormatObjectName(szName, sizeof szName, slot.pszPrefix, pszSuffix);
    return CreateEventA(nullptr, bManualReset, FALSE, szName);
}

void RunCommand(tSlotState& slot)
{
    tPluginScript& script = *slot.pScript;
    QD_STATUS status = QD_INVALID_PARAMETER;
    switch (script.Command) {
    case COMMAND_ADD_DEVICE:
        status = CreateScriptedDevice(slot, script.ulDevice);
        break;
    case COMMAND_REMOVE_DEVICE:
        status = RemoveScriptedDevice(slot, script.ulDevice);
        break;
    case COMMAND_RAISE_EVENT:
        status = RaiseScriptedEvent(slot, script.ulDevice, script.EventType, script.EventParam);
        break;
    case COMMAND_RAISE_EVENT_EXTRA:
        status = RaiseScriptedEventWithExtra(slot, script.ulDevice, script.EventType,
                                             static_cast<uint32_t>(script.EventParam),
                                             static_cast<uint32_t>(script.EventParam >> 32));
        break;
    case COMMAND_SET_DEVICE_DATA:
        status = SetScriptedDeviceData(slot, script.ulDevice);
        break;
    case COMMAND_NONE:
        break;
    }
    script.CommandStatus = status;
    script.Command = COMMAND_NONE;
    MemoryBarrier();
    SetEvent(slot.hDoneEvent);
}

DWORD WINAPI CommandThread(void* pvSlot)
{
    auto& slot = *static_cast<tSlotState*>(pvSlot);
    const HANDLE ahWait[] = {slot.hStopEvent, slot.hCommandEvent};
    while (WaitForMultipleObjects(2, ahWait, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
        RunCommand(slot);
    return 0;
}

void CloseAndClear(HANDLE& h)
{
    if (h != nullptr)
        CloseHandle(h);
    h = nullptr;
}

} // namespace

tSlotState& Slot(size_t ulIndex)
{
    InitOnceExecuteOnce(&g_SlotsOnce, InitialiseSlots, nullptr, nullptr);
    return g_Slots[ulIndex];
}

DevMgrApi* Api()
{
    return g_pApi;
}

void SetApi(DevMgrApi* pApi)
{
    g_pApi = pApi;
}

bool OpenChannel(tSlotState& slot)
{
    if (slot.pScript != nullptr)
        return true;
    char szName[MAX_PATH];
    FormatObjectName(szName, sizeof szName, slot.pszPrefix, "");
    slot.hMapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(tPluginScript), szName);
    if (slot.hMapping == nullptr)
        return false;
    slot.bScripted = GetLastError() == ERROR_ALREADY_EXISTS;
    slot.pScript = static_cast<tPluginScript*>(
        MapViewOfFile(slot.hMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(tPluginScript)));
    if (slot.pScript == nullptr) {
        CloseAndClear(slot.hMapping);
        return false;
    }
    if (!slot.bScripted) {
        // Nobody scripts this slot: a fresh zero-filled record that answers
        // the required version and declines MainInit.
        slot.pScript->ulMagic = kScriptMagic;
        slot.pScript->ulLayout = kScriptLayout;
        slot.pScript->Version = UMD_VERSION{0, 1};
        slot.pScript->ulVersionAnswer = 1;
    }
    if (slot.pScript->ulMagic != kScriptMagic || slot.pScript->ulLayout != kScriptLayout)
        slot.bScripted = false;
    slot.hCommandEvent = OpenEvent(slot, ".Command", FALSE);
    slot.hDoneEvent = OpenEvent(slot, ".Done", FALSE);
    slot.hReleaseEvent = OpenEvent(slot, ".Release", TRUE);
    return true;
}

void RecordCall(tSlotState& slot, tEntry Entry, QD_FUNCTION Function, uint32_t ulPhase, uint32_t ulSize,
                QD_DUID DUID, uint32_t ulValue, uint32_t ulValue2)
{
    tPluginScript* pScript = slot.pScript;
    if (pScript == nullptr)
        return;
    InterlockedIncrement(&pScript->alEntryCalls[Entry]);
    if (Entry == ENTRY_CONTROL && Function < kMaxControlCodes)
        InterlockedIncrement(&pScript->alControlCalls[Function]);
    const LONG lIndex = InterlockedIncrement(&pScript->lCallCount) - 1;
    tCall& call = pScript->Calls[static_cast<size_t>(lIndex) % kMaxCalls];
    // The number goes last, so that a reader never takes a half-written
    // entry, or the one it replaces, for this call.
    InterlockedExchange(&call.lWritten, 0);
    call.Entry = Entry;
    call.Function = Function;
    call.ulPhase = ulPhase;
    call.ulSize = ulSize;
    call.DUID = DUID;
    call.ulValue = ulValue;
    call.ulValue2 = ulValue2;
    InterlockedExchange(&call.lWritten, lIndex + 1);
}

void EndHostProcess(tSlotState& slot)
{
    if (slot.pScript != nullptr) {
        slot.pScript->ullExitTick = GetTickCount64();
        FlushViewOfFile(slot.pScript, sizeof(tPluginScript));
    }
    TerminateProcess(GetCurrentProcess(), 0xDEAD);
    for (;;)
        Sleep(INFINITE);
}

bool StartCommandThread(tSlotState& slot)
{
    slot.hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (slot.hStopEvent == nullptr || slot.hCommandEvent == nullptr || slot.hDoneEvent == nullptr)
        return false;
    slot.hCommandThread = CreateThread(nullptr, 0, CommandThread, &slot, 0, nullptr);
    return slot.hCommandThread != nullptr;
}

void StopCommandThread(tSlotState& slot)
{
    constexpr DWORD kStopWaitMs = 10000;
    if (slot.hCommandThread != nullptr) {
        SetEvent(slot.hStopEvent);
        if (WaitForSingleObject(slot.hCommandThread, kStopWaitMs) != WAIT_OBJECT_0)
            TerminateThread(slot.hCommandThread, 0);
    }
    CloseAndClear(slot.hCommandThread);
    CloseAndClear(slot.hStopEvent);
}

} // namespace testplugin
