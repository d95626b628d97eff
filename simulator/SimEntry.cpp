// The entry points of the simulator, exported under its prefix "Debug".
#include "SimPlugin.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

DevMgrApi* volatile g_pApi = nullptr;

BOOL AnswerVersion(void* pArgument)
{
    if (pArgument == nullptr)
        return FALSE;
    *static_cast<UMD_VERSION*>(pArgument) = kSimVersion;
    return 1;
}

BOOL AnswerVersionText(void* pArgument)
{
    auto* pText = static_cast<UMD_VERSION_STRING*>(pArgument);
    if (pText == nullptr || pText->pszBuffer == nullptr || pText->ulCapacity == 0)
        return FALSE;
    snprintf(pText->pszBuffer, pText->ulCapacity, "%s", kSimVersionText);
    return 1;
}

void Refresh()
{
    SimEnumerate();
    DevMgrApi* pApi = SimApi();
    if (pApi != nullptr && pApi->DevMgrSignalRefreshComplete != nullptr)
        pApi->DevMgrSignalRefreshComplete();
}

} // namespace

DevMgrApi* SimApi()
{
    return g_pApi;
}

void SimSetApi(DevMgrApi* pApi)
{
    g_pApi = pApi;
}

void SimTrace(const char* pszFormat, ...)
{
    char szLine[256] = "ZARNDBG: ";
    const size_t cchPrefix = strlen(szLine);
    va_list args;
    va_start(args, pszFormat);
    vsnprintf(szLine + cchPrefix, sizeof szLine - cchPrefix - 1, pszFormat, args);
    va_end(args);
    strncat(szLine, "\n", sizeof szLine - strlen(szLine) - 1);
    OutputDebugStringA(szLine);
}

extern "C" {

__declspec(dllexport) BOOL DebugMainInit(DevMgrApi* pDevMgrApi, ULONG_PTR, ULONG_PTR) noexcept
{
    if (pDevMgrApi == nullptr)
        return FALSE;
    SimSetApi(pDevMgrApi);
    SimTrace("ready");
    return TRUE;
}

__declspec(dllexport) BOOL DebugMainExit(ULONG_PTR, ULONG_PTR) noexcept
{
    SimWaitForBursts();
    SimRemoveAll();
    SimSetApi(nullptr);
    return TRUE;
}

__declspec(dllexport) BOOL DebugControl(UMD_CONTROL Code, void* pArgument, ULONG_PTR, ULONG_PTR) noexcept
{
    switch (Code) {
    case UMD_CONTROL_GET_VERSION:
        return AnswerVersion(pArgument);
    case UMD_CONTROL_GET_VERSION_STRING:
        return AnswerVersionText(pArgument);
    case UMD_CONTROL_REFRESH:
        Refresh();
        return TRUE;
    case UMD_CONTROL_RESUME:
    case UMD_CONTROL_SUSPEND:
    case UMD_CONTROL_CONSOLE_DISCONNECT:
    case UMD_CONTROL_CONSOLE_CONNECT:
    case UMD_CONTROL_INI_RELOAD:
        // Simulated devices neither sleep nor belong to a session.
        return TRUE;
    }
    return FALSE;
}

__declspec(dllexport) BOOL
    DebugEvaluateEventCompatibility(tDevice*, QD_REG_INFO*, HWEvent*, ULONG_PTR) noexcept
{
    // The simulated input has no per-registration set-up, so registrations
    // can always share a hardware event.
    return TRUE;
}

__declspec(dllexport) QD_STATUS DebugRegisterEvent(tDevice* pDevice, HWEvent* pHWEvent, ULONG_PTR) noexcept
{
    SimOnRegistrationsChanged(pDevice, pHWEvent);
    return QD_SUCCESS;
}

__declspec(dllexport) QD_STATUS DebugUnregisterEvent(tDevice*, HWEvent*, ULONG_PTR) noexcept
{
    return QD_SUCCESS;
}

__declspec(dllexport) QD_STATUS DebugDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void* pParam,
                                                   uint32_t* pulSize, UMD_PHASE Phase, void*) noexcept
{
    return SimDeviceControl(pDevice, Function, pParam, pulSize, Phase);
}

} // extern "C"

// The exports must have the types the library calls them through.
static_assert(std::is_convertible_v<decltype(&DebugMainInit), PFN_UmdMainInit>);
static_assert(std::is_convertible_v<decltype(&DebugMainExit), PFN_UmdMainExit>);
static_assert(std::is_convertible_v<decltype(&DebugControl), PFN_UmdControl>);
static_assert(
    std::is_convertible_v<decltype(&DebugEvaluateEventCompatibility), PFN_UmdEvaluateEventCompatibility>);
static_assert(std::is_convertible_v<decltype(&DebugRegisterEvent), PFN_UmdRegisterEvent>);
static_assert(std::is_convertible_v<decltype(&DebugUnregisterEvent), PFN_UmdUnregisterEvent>);
static_assert(std::is_convertible_v<decltype(&DebugDeviceControl), PFN_UmdDeviceControl>);
