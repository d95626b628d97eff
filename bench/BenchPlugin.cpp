// The benchmark's plug-in, ZARNUSB.DLL (slot 5, prefix "Usb"): mice of one
// model that answer one request, raise events on command, come and go on
// command and report the main process's heap. It uses the plug-in header
// alone (and the kit built on it), as any plug-in built apart from the
// library does.
#include <windows.h>

#include <atomic>

#include "BenchChannel.h"
#include "PlugKitDevices.h"
#include "PlugKitEntry.h"
#include "ZUDADAZUmd.h"

namespace {

using namespace bench;
using plugkit::ExclusiveLock;
using plugkit::HeldDevice;

constexpr QD_UMD_TYPE kSlot = UMD_USBFILT;
constexpr UMD_VERSION kVersion = {0, 1};
constexpr uint32_t kLockCreate = 130;
constexpr uint32_t kLockCommand = 131;
// Ancestor nodes of the plug-in's devices: each device gets one of its own,
// so that no two of them share a record.
constexpr uint32_t kAncestorBase = 0xBE0000;

constexpr QD_FUNCTION kFunctions[] = {kBenchFunction, QD_LAST_FUNCTION};
constexpr QD_EVENT_TYPE kEvents[] = {kBenchEvent, QD_EVENT_LAST_EVENT};

DevMgrApi* volatile g_pApi = nullptr;
HANDLE g_hMapping = nullptr;
tBenchChannel* g_pChannel = nullptr;
HANDLE g_hCommand = nullptr;
HANDLE g_hDone = nullptr;
HANDLE g_hStop = nullptr;
HANDLE g_hThread = nullptr;

// Guards the device table.
SRWLOCK g_Lock = SRWLOCK_INIT;
QD_DUID g_aDUID[kMaxDevices + 1];
uint32_t g_ulDevices = 0;
uint32_t g_ulNextAncestor = 0;
// The hardware event of the first device, set by the registry's calls.
std::atomic<QD_HANDLE> g_hFirstEvent{QD_INVALID_HANDLE_VALUE};
std::atomic<QD_DUID> g_FirstDUID{QD_INVALID_DUID_VALUE};

bool HasServices(const DevMgrApi* pApi)
{
    return plugkit::HasDeviceServices(pApi) && plugkit::HasDispatchServices(pApi);
}

// Creates and starts one mouse; QD_INVALID_DUID_VALUE when the list refused it.
QD_DUID CreateMouse(DevMgrApi* pApi)
{
    const plugkit::tNewDevice place{QD_DEVICETYPE_MOUSE, QD_USB, kAncestorBase + ++g_ulNextAncestor, 0, 0};
    HeldDevice device = plugkit::CreateDevice(pApi, kSlot, kLockCreate, place);
    if (device.Get() == nullptr)
        return QD_INVALID_DUID_VALUE;
    if (!plugkit::SetDeviceModel(pApi, kSlot, device.Get(), nullptr, kBenchMouseModel)) {
        device.Remove(pApi, kLockCreate);
        return QD_INVALID_DUID_VALUE;
    }
    pApi->DeviceStart(device.Get(), 0, kSlot, kFunctions, kEvents);
    return device.Get()->DUID;
}

bool RemoveMouse(DevMgrApi* pApi, QD_DUID DUID)
{
    HeldDevice device = plugkit::HoldDevice(pApi, kSlot, kLockCommand, DUID);
    return device.Get() != nullptr && device.Remove(pApi, kLockCommand);
}

void PublishDevices()
{
    if (g_pChannel == nullptr)
        return;
    g_pChannel->ulDevices = g_ulDevices;
    for (uint32_t i = 0; i < kMaxDevices; ++i)
        g_pChannel->aDUID[i] = i < g_ulDevices ? g_aDUID[i] : QD_INVALID_DUID_VALUE;
}

QD_STATUS SetDevices(uint32_t ulCount)
{
    DevMgrApi* pApi = g_pApi;
    if (!HasServices(pApi) || ulCount > kMaxDevices)
        return QD_INVALID_PARAMETER;
    ExclusiveLock lock(&g_Lock);
    while (g_ulDevices < ulCount) {
        const QD_DUID DUID = CreateMouse(pApi);
        if (DUID == QD_INVALID_DUID_VALUE)
            break;
        if (g_ulDevices == 0)
            g_FirstDUID = DUID;
        g_aDUID[g_ulDevices++] = DUID;
    }
    while (g_ulDevices > ulCount && g_ulDevices > 1)
        RemoveMouse(pApi, g_aDUID[--g_ulDevices]);
    PublishDevices();
    return g_ulDevices == ulCount ? QD_SUCCESS : QD_LIST_OVERFLOW;
}

QD_STATUS Plug(uint32_t ulCycles)
{
    DevMgrApi* pApi = g_pApi;
    if (!HasServices(pApi))
        return QD_INVALID_PARAMETER;
    ExclusiveLock lock(&g_Lock);
    for (uint32_t i = 0; i < ulCycles; ++i) {
        const QD_DUID DUID = CreateMouse(pApi);
        if (DUID == QD_INVALID_DUID_VALUE || !RemoveMouse(pApi, DUID))
            return QD_UNSUCCESSFULL;
    }
    return QD_SUCCESS;
}

uint64_t PerformanceCounter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart);
}

// Dispatches ulCount events on the first device, both held once for the
// whole burst, so that the burst measures the dispatch alone.
QD_STATUS Raise(uint32_t ulCount, bool bStamp)
{
    DevMgrApi* pApi = g_pApi;
    if (!HasServices(pApi))
        return QD_INVALID_PARAMETER;
    ExclusiveLock lock(&g_Lock);
    if (g_ulDevices == 0 || g_hFirstEvent.load() == QD_INVALID_HANDLE_VALUE)
        return QD_INVALID_EVENT;
    const plugkit::HeldHardwareEvent hardwareEvent(
        pApi->GetAndLockHardwareEventFromHandle(g_hFirstEvent.load()));
    const HeldDevice device = plugkit::HoldDevice(pApi, kSlot, kLockCommand, g_aDUID[0]);
    if (hardwareEvent.Get() == nullptr || device.Get() == nullptr)
        return QD_DEVICE_REMOVAL;
    for (uint32_t i = 0; i < ulCount; ++i) {
        const uint64_t ullParam = bStamp ? PerformanceCounter() : i;
        pApi->DeviceDispatchEvent(device.Get(), hardwareEvent.Get(), ullParam, nullptr, 0);
    }
    return QD_SUCCESS;
}

// Bytes in use in every heap of this process.
QD_STATUS HeapInUse(uint64_t* pullBytes)
{
    HANDLE ahHeaps[64];
    const DWORD cHeaps = GetProcessHeaps(sizeof ahHeaps / sizeof ahHeaps[0], ahHeaps);
    if (cHeaps == 0 || cHeaps > sizeof ahHeaps / sizeof ahHeaps[0])
        return QD_INTERNAL_ERROR;
    uint64_t ullBytes = 0;
    for (DWORD i = 0; i < cHeaps; ++i) {
        if (!HeapLock(ahHeaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(ahHeaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                ullBytes += entry.cbData;
        }
        HeapUnlock(ahHeaps[i]);
    }
    *pullBytes = ullBytes;
    return QD_SUCCESS;
}

QD_STATUS RunCommand(tBenchChannel& channel)
{
    switch (channel.Command) {
    case BENCH_SET_DEVICES:
        return SetDevices(channel.ulCount);
    case BENCH_RAISE:
        return Raise(channel.ulCount, channel.bStamp != 0);
    case BENCH_PLUG:
        return Plug(channel.ulCount);
    case BENCH_HEAP:
        return HeapInUse(&channel.ullResult);
    case BENCH_NONE:
        break;
    }
    return QD_INVALID_PARAMETER;
}

DWORD WINAPI CommandThread(void*)
{
    HANDLE ahWait[] = {g_hStop, g_hCommand};
    while (WaitForMultipleObjects(2, ahWait, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        g_pChannel->Status = RunCommand(*g_pChannel);
        SetEvent(g_hDone);
    }
    return 0;
}

void CloseHandleOnce(HANDLE* phHandle)
{
    if (*phHandle != nullptr)
        CloseHandle(*phHandle);
    *phHandle = nullptr;
}

void CloseChannel()
{
    if (g_hThread != nullptr) {
        SetEvent(g_hStop);
        WaitForSingleObject(g_hThread, INFINITE);
    }
    CloseHandleOnce(&g_hThread);
    if (g_pChannel != nullptr)
        UnmapViewOfFile(g_pChannel);
    g_pChannel = nullptr;
    CloseHandleOnce(&g_hMapping);
    CloseHandleOnce(&g_hCommand);
    CloseHandleOnce(&g_hDone);
    CloseHandleOnce(&g_hStop);
}

bool OpenChannel()
{
    g_hMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(tBenchChannel),
                                    kChannelName);
    if (g_hMapping == nullptr)
        return false;
    g_pChannel = static_cast<tBenchChannel*>(
        MapViewOfFile(g_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(tBenchChannel)));
    g_hCommand = CreateEventA(nullptr, FALSE, FALSE, kCommandEventName);
    g_hDone = CreateEventA(nullptr, FALSE, FALSE, kDoneEventName);
    g_hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_pChannel == nullptr || g_hCommand == nullptr || g_hDone == nullptr || g_hStop == nullptr)
        return false;
    g_pChannel->ulMagic = kChannelMagic;
    g_hThread = CreateThread(nullptr, 0, CommandThread, nullptr, 0, nullptr);
    return g_hThread != nullptr;
}

} // namespace

extern "C" {

__declspec(dllexport) BOOL UsbMainInit(DevMgrApi* pApi, ULONG_PTR, ULONG_PTR) noexcept
{
    if (pApi == nullptr)
        return FALSE;
    g_pApi = pApi;
    if (!OpenChannel()) {
        CloseChannel();
        g_pApi = nullptr;
        return FALSE;
    }
    return TRUE;
}

__declspec(dllexport) BOOL UsbMainExit(ULONG_PTR, ULONG_PTR) noexcept
{
    CloseChannel();
    plugkit::RemoveSlotDevices(g_pApi, kSlot);
    g_ulDevices = 0;
    g_pApi = nullptr;
    return TRUE;
}

__declspec(dllexport) BOOL UsbControl(UMD_CONTROL Code, void* pArgument, ULONG_PTR, ULONG_PTR) noexcept
{
    switch (Code) {
    case UMD_CONTROL_GET_VERSION:
        return plugkit::AnswerVersion(pArgument, kVersion);
    case UMD_CONTROL_REFRESH:
        SetDevices(g_ulDevices == 0 ? 1 : g_ulDevices);
        plugkit::SignalRefreshComplete(g_pApi);
        return TRUE;
    default:
        return TRUE;
    }
}

__declspec(dllexport) BOOL UsbEvaluateEventCompatibility(tDevice*, QD_REG_INFO*, HWEvent*, ULONG_PTR) noexcept
{
    return TRUE;
}

__declspec(dllexport) QD_STATUS UsbRegisterEvent(tDevice* pDevice, HWEvent* pHWEvent, ULONG_PTR) noexcept
{
    if (pDevice == nullptr || pHWEvent == nullptr)
        return QD_INVALID_PARAMETER;
    // Only the first device raises events. The registry calls in on its own
    // threads, so this reads no table that the command thread changes.
    if (pDevice->DUID == g_FirstDUID.load() && pHWEvent->EventType == kBenchEvent)
        g_hFirstEvent = pHWEvent->EventHandle;
    return QD_SUCCESS;
}

__declspec(dllexport) QD_STATUS UsbUnregisterEvent(tDevice*, HWEvent* pHWEvent, ULONG_PTR) noexcept
{
    QD_HANDLE hEvent = pHWEvent != nullptr ? pHWEvent->EventHandle : QD_INVALID_HANDLE_VALUE;
    g_hFirstEvent.compare_exchange_strong(hEvent, QD_INVALID_HANDLE_VALUE);
    return QD_SUCCESS;
}

__declspec(dllexport) QD_STATUS UsbDeviceControl(tDevice*, QD_FUNCTION Function, void* pParam,
                                                 uint32_t* pulSize, UMD_PHASE, void*) noexcept
{
    if (Function != kBenchFunction || pParam == nullptr || pulSize == nullptr
        || *pulSize < sizeof(QD_VALUE_PARAM))
        return QD_INVALID_FUNCTION;
    static_cast<QD_VALUE_PARAM*>(pParam)->ulValue = kBenchReportRate;
    *pulSize = sizeof(QD_VALUE_PARAM);
    return QD_SUCCESS;
}

__declspec(dllexport) QD_STATUS UsbDeviceStop(tDevice*, uint32_t, ULONG_PTR) noexcept
{
    return QD_SUCCESS;
}

__declspec(dllexport) QD_STATUS UsbDeviceCleanup(tDevice*, uint32_t, ULONG_PTR) noexcept
{
    return QD_SUCCESS;
}

} // extern "C"

PLUGKIT_CHECK_ENTRY_POINTS(Usb);
PLUGKIT_CHECK_OPTIONAL_ENTRY_POINTS(Usb);
