// The client identifier in the user's subkey, and making a new one.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include <rpc.h>

#include "ClientUid.h"
#include "Guards.h"
#include "Trace.h"

namespace {

// Reserves the user's subkey and opens it with the access asked for.
QD_STATUS OpenUserSubKey(REGSAM samDesired, RegistryKey* pKey)
{
    if (QD_STATUS status = QD_GenerateAndReserveUserRegSubKey(); status != QD_SUCCESS)
        return status;
    return QD_GetUserRegSubKey(pKey->Put(), samDesired);
}

} // namespace

QD_STATUS ReadClientUIDFromRegistry(char* pBuffer, uint64_t cbBuffer, uint64_t* pcbRead)
{
    RegistryKey key;
    if (QD_STATUS status = OpenUserSubKey(KEY_QUERY_VALUE, &key); status != QD_SUCCESS)
        return status;
    DWORD cbValue = cbBuffer > MAXDWORD ? MAXDWORD : static_cast<DWORD>(cbBuffer);
    const LSTATUS lError = RegQueryValueExA(key.Get(), kClientUidValue, nullptr, nullptr,
                                            reinterpret_cast<BYTE*>(pBuffer), &cbValue);
    if (lError != ERROR_SUCCESS && lError != ERROR_MORE_DATA) {
        QD_TRACE(TRACE_API, "Failed to query the client UID: %lu.\n", static_cast<unsigned long>(lError));
        return QD_REGISTRY_ERROR;
    }
    if (pcbRead)
        *pcbRead = cbValue;
    return lError == ERROR_MORE_DATA ? QD_INVALID_SIZE : QD_SUCCESS;
}

QD_STATUS WriteClientUIDToRegistry(const char* pszUID, uint64_t cbLength)
{
    if (pszUID == nullptr)
        return QD_INVALID_POINTER;
    if (cbLength > MAXDWORD)
        return QD_INVALID_SIZE;
    RegistryKey key;
    if (QD_STATUS status = OpenUserSubKey(KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &key); status != QD_SUCCESS)
        return status;
    const LSTATUS lError =
        RegSetValueExA(key.Get(), kClientUidValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszUID),
                       static_cast<DWORD>(cbLength));
    if (lError != ERROR_SUCCESS) {
        QD_TRACE(TRACE_API, "Failed to set the client UID: %lu.\n", static_cast<unsigned long>(lError));
        return QD_REGISTRY_ERROR;
    }
    return QD_SUCCESS;
}

QD_STATUS GenerateClientUID(char** ppszUID, uint64_t* pcbLength)
{
    if (ppszUID == nullptr)
        return QD_INVALID_POINTER;
    *ppszUID = nullptr;
    UUID uuid = {};
    // A UUID that is unique to this machine only is still a good identifier.
    RPC_STATUS rpcStatus = UuidCreate(&uuid);
    const bool bCreated = rpcStatus == RPC_S_OK || rpcStatus == RPC_S_UUID_LOCAL_ONLY;
    RPC_CSTR pszText = nullptr;
    if (bCreated)
        rpcStatus = UuidToStringA(&uuid, &pszText);
    if (!QD_ASSERT(bCreated && rpcStatus == RPC_S_OK && pszText != nullptr)) {
        QD_TRACE(TRACE_API, "UuidCreate failed: 0x%08lX.\n", static_cast<unsigned long>(rpcStatus));
        return QD_SYSTEM_ERROR;
    }
    char* pszUID = reinterpret_cast<char*>(pszText);
    char* pszOut = pszUID;
    for (const char* pszIn = pszUID; *pszIn != '\0'; ++pszIn) {
        if (*pszIn != '-')
            *pszOut++ = *pszIn;
    }
    *pszOut = '\0';
    *ppszUID = pszUID;
    if (pcbLength)
        *pcbLength = QD_CLIENT_UID_SIZE;
    return QD_SUCCESS;
}
