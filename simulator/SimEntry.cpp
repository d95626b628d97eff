// The entry points of the simulator, exported under its prefix "Debug".
#include "SimPlugin.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "PlugKitEntry.h"

namespace {

DevMgrApi* volatile g_pApi = nullptr;

void Refresh()
{
    SimEnumerate();
    plugkit::SignalRefreshComplete(SimApi());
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
        return plugkit::AnswerVersion(pArgument, kSimVersion);
    case UMD_CONTROL_GET_VERSION_STRING:
        return plugkit::AnswerVersionText(pArgument, "%s", kSimVersionText);
    case UMD_CONTROL_REFRESH:
        Refresh();
        return TRUE;
    default:
        // Simulated devices neither sleep nor belong to a session.
        return plugkit::IsTransition(Code) ? TRUE : FALSE;
    }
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
PLUGKIT_CHECK_ENTRY_POINTS(Debug);
