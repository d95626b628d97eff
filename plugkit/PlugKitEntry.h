// What the plug-ins built from the public headers share about their entry
// points: the answers to the version requests, the transitions they only
// acknowledge, the end of a refresh, and the compile-time check of the
// exports' types.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <type_traits>

#include "ZUDADAZUmd.h"

namespace plugkit {

// The answer to UMD_CONTROL_GET_VERSION: the version written, then
// bAnswer (the library accepts the plug-in only on exactly 1); FALSE
// without a record to write.
inline BOOL AnswerVersion(void* pArgument, UMD_VERSION Version, BOOL bAnswer = 1)
{
    if (pArgument == nullptr)
        return FALSE;
    *static_cast<UMD_VERSION*>(pArgument) = Version;
    return bAnswer;
}

// The answer to UMD_CONTROL_GET_VERSION_STRING: the formatted text, cut to
// the caller's buffer and terminated, then 1; FALSE without a buffer. The
// format is always a literal of the plug-in.
inline BOOL AnswerVersionText(void* pArgument, const char* pszFormat, ...)
    __attribute__((format(printf, 2, 3)));
inline BOOL AnswerVersionText(void* pArgument, const char* pszFormat, ...)
{
    auto* pText = static_cast<UMD_VERSION_STRING*>(pArgument);
    if (pText == nullptr || pText->pszBuffer == nullptr || pText->ulCapacity == 0)
        return FALSE;
    va_list args;
    va_start(args, pszFormat);
    vsnprintf(pText->pszBuffer, pText->ulCapacity, pszFormat, args);
    va_end(args);
    return 1;
}

// The power, session and INI transitions the library tells every plug-in
// of. A plug-in whose devices neither sleep nor belong to a session
// acknowledges them and changes nothing.
constexpr bool IsTransition(UMD_CONTROL Code)
{
    switch (Code) {
    case UMD_CONTROL_RESUME:
    case UMD_CONTROL_SUSPEND:
    case UMD_CONTROL_CONSOLE_DISCONNECT:
    case UMD_CONTROL_CONSOLE_CONNECT:
    case UMD_CONTROL_INI_RELOAD:
        return true;
    case UMD_CONTROL_GET_VERSION:
    case UMD_CONTROL_GET_VERSION_STRING:
    case UMD_CONTROL_REFRESH:
        return false;
    }
    return false;
}

// Tells the library that the enumeration UMD_CONTROL_REFRESH asked for is
// done; every refresh ends with it, devices found or not.
inline void SignalRefreshComplete(const DevMgrApi* pApi)
{
    if (pApi != nullptr && pApi->DevMgrSignalRefreshComplete != nullptr)
        pApi->DevMgrSignalRefreshComplete();
}

} // namespace plugkit

// The seven entry points every plug-in exports under its prefix must have
// the types the library calls them through.
#define PLUGKIT_CHECK_ENTRY_POINTS(Prefix)                                                                   \
    static_assert(std::is_convertible_v<decltype(&Prefix##MainInit), PFN_UmdMainInit>);                      \
    static_assert(std::is_convertible_v<decltype(&Prefix##MainExit), PFN_UmdMainExit>);                      \
    static_assert(std::is_convertible_v<decltype(&Prefix##Control), PFN_UmdControl>);                        \
    static_assert(std::is_convertible_v<decltype(&Prefix##EvaluateEventCompatibility),                       \
                                        PFN_UmdEvaluateEventCompatibility>);                                 \
    static_assert(std::is_convertible_v<decltype(&Prefix##RegisterEvent), PFN_UmdRegisterEvent>);            \
    static_assert(std::is_convertible_v<decltype(&Prefix##UnregisterEvent), PFN_UmdUnregisterEvent>);        \
    static_assert(std::is_convertible_v<decltype(&Prefix##DeviceControl), PFN_UmdDeviceControl>)

// The same for the two a plug-in may add to hear of a device going away.
#define PLUGKIT_CHECK_OPTIONAL_ENTRY_POINTS(Prefix)                                                          \
    static_assert(std::is_convertible_v<decltype(&Prefix##DeviceStop), PFN_UmdDeviceStop>);                  \
    static_assert(std::is_convertible_v<decltype(&Prefix##DeviceCleanup), PFN_UmdDeviceCleanup>)
