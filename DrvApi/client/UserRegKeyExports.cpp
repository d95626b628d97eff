// QD_GenerateAndReserveUserRegSubKey and QD_GetUserRegSubKey: both run under
// the subkey lock.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include "DrvIntf.h"
#include "DrvIntfExport.h"
#include "Trace.h"
#include "UserRegKey.h"
#include "UserRegKeyInternal.h"
#include "UserRegKeyLock.h"

namespace {

// A registry key handle is one pointer-sized word.
constexpr uint32_t kKeyBytes = sizeof(uintptr_t);

QD_STATUS Reserve()
{
    // One hold of the lock spans the check, the choice and the creation; otherwise two processes
    // could both find the same number free. The destructor gives it back on every return below.
    UserRegKeyLock lock;
    if (lock.NoEvent() || !lock.IsHeld())
        return QD_SYSTEM_ERROR;
    BOOL bExists = FALSE;
    // A user whose subkey exists leaves here with QD_SUCCESS, so calling again changes nothing.
    if (QD_STATUS status = CheckUserRegSubKey(&bExists); status != QD_SUCCESS || bExists)
        return status;
    uint32_t ulId = 0;
    if (QD_STATUS status = FindFreeUserRegId(&ulId); status != QD_SUCCESS)
        return status;
    return CreateUserRegId(ulId);
}

QD_STATUS OpenSubKey(HKEY* phKey, REGSAM samDesired)
{
    // A key opened for an address that cannot take it would stay open.
    if (phKey == nullptr || AssertParamIsValid(phKey, kKeyBytes, PARAM_WRITE) != QD_SUCCESS)
        return QD_INVALID_POINTER;
    *phKey = nullptr;
    UserRegKeyLock lock;
    if (lock.NoEvent())
        return QD_SYSTEM_ERROR;
    // A wait that failed or timed out is reported differently from a missing event here, while
    // Reserve returns QD_SYSTEM_ERROR for both.
    if (!lock.IsHeld())
        return QD_REGISTRY_ERROR;
    uint32_t ulId = 0;
    // Opening never reserves: a user without a number gets an error until a reservation has been
    // made.
    if (ReadUserRegId(&ulId) != UserIdRead::Found)
        return QD_REGISTRY_ERROR;
    char szPath[kUserSubKeyPathChars] = {};
    if (!QD_ASSERT(FormatUserSubKeyPath(ulId, szPath, sizeof(szPath))))
        return QD_INTERNAL_ERROR;
    // The handle goes straight to the caller, who has to close it. The lock covers the opening
    // only, not the later use of the key.
    const LSTATUS lError = RegOpenKeyExA(HKEY_LOCAL_MACHINE, szPath, 0, samDesired, phKey);
    if (lError != ERROR_SUCCESS) {
        *phKey = nullptr;
        QD_TRACE(TRACE_API, "Failed to open the user subkey: %ld.\n", static_cast<long>(lError));
        return QD_REGISTRY_ERROR;
    }
    return QD_SUCCESS;
}

} // namespace

QD_EXPORT QD_STATUS QD_API QD_GenerateAndReserveUserRegSubKey(void)
{
    return RunExport("QD_GenerateAndReserveUserRegSubKey", [] { return Reserve(); });
}

QD_EXPORT QD_STATUS QD_API QD_GetUserRegSubKey(HKEY* phKey, REGSAM samDesired)
{
    return RunExport("QD_GetUserRegSubKey", [&] { return OpenSubKey(phKey, samDesired); });
}
