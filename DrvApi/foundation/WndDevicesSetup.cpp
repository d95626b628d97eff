// Walks over the present devices and device interfaces of a setup class.
//
// The setup functions are loaded from the system folder for the walk only:
// nothing on the library's usual paths needs them, so no process pays for
// loading them at start.
#define QD_TRACE_SOURCE ".\\WndMgr"

#include "WndDevices.h"

#include "Guards.h"
#include "Trace.h"

namespace {

// The detail record's size word: the fixed part of the record on x86-64.
constexpr DWORD kInterfaceDetailSize = 8;
static_assert(sizeof(SP_DEVINFO_DATA) == 32);

struct ModuleTraits
{
    using Type = HMODULE;
    static Type Empty() { return nullptr; }
    static bool IsEmpty(Type h) { return h == nullptr; }
    static void Close(Type h) { FreeLibrary(h); }
};
using UniqueModule = UniqueResource<ModuleTraits>;

// The setup functions a walk uses, valid while the module stays loaded.
class SetupApi
{
  public:
    bool Load()
    {
        m_module.Reset(LoadLibraryExA("setupapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
        if (!m_module)
            return false;
        return Bind(pGetClassDevs, "SetupDiGetClassDevsA") && Bind(pEnumDeviceInfo, "SetupDiEnumDeviceInfo")
               && Bind(pEnumInterfaces, "SetupDiEnumDeviceInterfaces")
               && Bind(pGetInterfaceDetail, "SetupDiGetDeviceInterfaceDetailA")
               && Bind(pDestroyList, "SetupDiDestroyDeviceInfoList");
    }

    decltype(&SetupDiGetClassDevsA) pGetClassDevs = nullptr;
    decltype(&SetupDiEnumDeviceInfo) pEnumDeviceInfo = nullptr;
    decltype(&SetupDiEnumDeviceInterfaces) pEnumInterfaces = nullptr;
    decltype(&SetupDiGetDeviceInterfaceDetailA) pGetInterfaceDetail = nullptr;
    decltype(&SetupDiDestroyDeviceInfoList) pDestroyList = nullptr;

  private:
    template <class Function>
    bool Bind(Function& pFunction, const char* pszName)
    {
        pFunction =
            reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(m_module.Get(), pszName)));
        return pFunction != nullptr;
    }

    UniqueModule m_module;
};

// A device-information set, destroyed when it goes out of scope.
class DeviceInfoSet
{
  public:
    DeviceInfoSet(const SetupApi& api, HDEVINFO hSet) : m_api(api), m_hSet(hSet) {}
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
    ~DeviceInfoSet()
    {
        if (IsValid())
            m_api.pDestroyList(m_hSet);
    }

    bool IsValid() const { return m_hSet != nullptr && m_hSet != INVALID_HANDLE_VALUE; }
    HDEVINFO Get() const { return m_hSet; }

  private:
    const SetupApi& m_api;
    HDEVINFO m_hSet;
};

bool LoadSetupApi(SetupApi& api)
{
    if (api.Load())
        return true;
    QD_TRACE_ERROR("The setup functions are not available, LastError:%u.\n",
                   static_cast<unsigned>(GetLastError()));
    return false;
}

// What one interface of the walk gave.
enum class InterfaceStep
{
    Next, // go on with the next interface
    Stop, // the callback or an allocation ended the walk
};

InterfaceStep VisitInterface(const SetupApi& api, const DeviceInfoSet& set,
                             SP_DEVICE_INTERFACE_DATA& interfaceData,
                             tWndInterfaceCallback CallBackProcessFunction, PVOID pContext)
{
    DWORD cbDetail = 0;
    api.pGetInterfaceDetail(set.Get(), &interfaceData, nullptr, 0, &cbDetail, nullptr);
    if (cbDetail < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return InterfaceStep::Next;
    HeapBlock detail = HeapBlock::Allocate(cbDetail);
    if (!detail) {
        QD_TRACE_ERROR("WndEnumerateInterfaces - Failled to allocate %d bytes.\n",
                       static_cast<int>(cbDetail));
        QD_ASSERT(detail.IsValid());
        return InterfaceStep::Stop;
    }
    auto* pDetail = detail.As<SP_DEVICE_INTERFACE_DETAIL_DATA_A>();
    pDetail->cbSize = kInterfaceDetailSize;
    SP_DEVINFO_DATA devInfo = {};
    devInfo.cbSize = sizeof(devInfo);
    if (!api.pGetInterfaceDetail(set.Get(), &interfaceData, pDetail, cbDetail, nullptr, &devInfo))
        return InterfaceStep::Next;
    return CallBackProcessFunction(set.Get(), &devInfo, pDetail, pContext) ? InterfaceStep::Next
                                                                           : InterfaceStep::Stop;
}

} // namespace

void WndEnumerateDevices(const GUID* pClassGuid, tWndDeviceCallback CallBackProcessFunction, PVOID pContext)
{
    if (!QD_ASSERT(CallBackProcessFunction != NULL))
        return;
    SetupApi api;
    if (!LoadSetupApi(api))
        return;
    DeviceInfoSet set(api, api.pGetClassDevs(pClassGuid, nullptr, nullptr, DIGCF_PRESENT));
    if (!set.IsValid()) {
        QD_TRACE(TRACE_MAIN, "WndEnumerateDevices - SetupDiGetClassDevs returned NULL.\n");
        QD_ASSERT(set.IsValid());
        return;
    }
    for (DWORD dwIndex = 0;; ++dwIndex) {
        SP_DEVINFO_DATA devInfo = {};
        devInfo.cbSize = sizeof(devInfo);
        if (!api.pEnumDeviceInfo(set.Get(), dwIndex, &devInfo)) {
            QD_TRACE(TRACE_MAIN, "WndEnumerateDevices - End of List.\n");
            return;
        }
        if (!CallBackProcessFunction(set.Get(), &devInfo, pContext))
            return;
    }
}

void WndEnumerateInterfaces(const GUID* pInterfaceGuid, tWndInterfaceCallback CallBackProcessFunction,
                            PVOID pContext)
{
    if (!QD_ASSERT(CallBackProcessFunction != NULL))
        return;
    SetupApi api;
    if (!LoadSetupApi(api))
        return;
    DeviceInfoSet set(
        api, api.pGetClassDevs(pInterfaceGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.IsValid()) {
        QD_TRACE(TRACE_MAIN, "WndEnumerateInterfaces - SetupDiGetClassDevs returned NULL.\n");
        QD_ASSERT(set.IsValid());
        return;
    }
    for (DWORD dwIndex = 0;; ++dwIndex) {
        SP_DEVICE_INTERFACE_DATA interfaceData = {};
        interfaceData.cbSize = sizeof(interfaceData);
        if (!api.pEnumInterfaces(set.Get(), nullptr, pInterfaceGuid, dwIndex, &interfaceData)) {
            QD_TRACE(TRACE_MAIN, "WndEnumerateInterfaces - End of List.\n");
            return;
        }
        if (VisitInterface(api, set, interfaceData, CallBackProcessFunction, pContext) == InterfaceStep::Stop)
            return;
    }
}
