// QD_GetClientUIDString and QD_DestroyUIDString: the stored identifier, or a
// new one that is stored; each string returned says how it is freed.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include <rpc.h>

#include <cstring>

#include "ClientUid.h"
#include "DrvIntf.h"
#include "DrvIntfExport.h"
#include "Guards.h"
#include "Trace.h"

namespace {

// A new identifier, stored. With bKeepUnsaved the string is returned also
// when it could not be stored, with the storing failure as the status.
QD_STATUS MakeNewUID(char** ppszUID, uint32_t* pulKind, BOOL bKeepUnsaved)
{
    char* pszNew = nullptr;
    if (QD_STATUS status = GenerateClientUID(&pszNew, nullptr); status != QD_SUCCESS)
        return status;
    const QD_STATUS status = WriteClientUIDToRegistry(pszNew, QD_CLIENT_UID_SIZE);
    if (status != QD_SUCCESS && !bKeepUnsaved) {
        RpcStringFreeA(reinterpret_cast<RPC_CSTR*>(&pszNew));
        return status;
    }
    *ppszUID = pszNew;
    *pulKind = UID_KIND_RPC;
    return status;
}

// The caller's output words must be writable before anything is allocated:
// a string handed to an address that cannot take it would be lost.
bool OutputsAreWritable(char** ppszUID, uint64_t* pcbLength, uint32_t* pulKind)
{
    if (ppszUID == nullptr || pulKind == nullptr)
        return false;
    return AssertParamIsValid(ppszUID, sizeof(*ppszUID), PARAM_WRITE) == QD_SUCCESS
           && AssertParamIsValid(pulKind, sizeof(*pulKind), PARAM_WRITE) == QD_SUCCESS
           && (pcbLength == nullptr
               || AssertParamIsValid(pcbLength, sizeof(*pcbLength), PARAM_WRITE) == QD_SUCCESS);
}

QD_STATUS GetClientUID(char** ppszUID, uint64_t* pcbLength, uint32_t* pulKind, BOOL bKeepUnsaved)
{
    if (!OutputsAreWritable(ppszUID, pcbLength, pulKind))
        return QD_INVALID_POINTER;
    *ppszUID = nullptr;
    char stored[QD_CLIENT_UID_SIZE] = {};
    uint64_t cbRead = 0;
    QD_STATUS status = ReadClientUIDFromRegistry(stored, sizeof(stored), &cbRead);
    if (status == QD_SUCCESS && cbRead == QD_CLIENT_UID_SIZE) {
        HeapBlock copy = HeapBlock::Allocate(QD_CLIENT_UID_SIZE);
        if (!copy)
            return QD_LOW_RESOURCES;
        // Registry text is bounded and terminated before anyone reads it.
        std::memcpy(copy.Get(), stored, QD_CLIENT_UID_SIZE - 1);
        *ppszUID = static_cast<char*>(copy.Release());
        *pulKind = UID_KIND_HEAP;
    } else {
        status = MakeNewUID(ppszUID, pulKind, bKeepUnsaved);
    }
    if (status == QD_SUCCESS && pcbLength)
        *pcbLength = QD_CLIENT_UID_SIZE;
    return status;
}

QD_STATUS DestroyUID(char* pszUID, uint32_t ulKind)
{
    if (pszUID == nullptr)
        return QD_SUCCESS;
    if (ulKind == UID_KIND_RPC) {
        const RPC_STATUS rpcstatus = RpcStringFreeA(reinterpret_cast<RPC_CSTR*>(&pszUID));
        if (QD_ASSERT(RPC_S_OK == rpcstatus))
            return QD_SUCCESS;
        QD_TRACE(TRACE_API, "RpcStringFree failed: %lu.\n", static_cast<unsigned long>(rpcstatus));
        return QD_SYSTEM_ERROR;
    }
    if (ulKind == UID_KIND_HEAP) {
        const BOOL bstatus = HeapFree(GetProcessHeap(), 0, pszUID);
        if (!QD_ASSERT(bstatus))
            QD_TRACE(TRACE_API, "HeapFree failed: %lu.\n", GetLastError());
        return QD_SUCCESS;
    }
    return QD_INVALID_PARAMETER;
}

} // namespace

QD_EXPORT QD_STATUS QD_API QD_GetClientUIDString(char** ppszUID, uint64_t* pcbLength, uint32_t* pulKind,
                                                 BOOL bKeepUnsaved)
{
    return RunExport("QD_GetClientUIDString",
                     [&] { return GetClientUID(ppszUID, pcbLength, pulKind, bKeepUnsaved); });
}

QD_EXPORT QD_STATUS QD_API QD_DestroyUIDString(char* pszUID, uint32_t ulKind)
{
    return RunExport("QD_DestroyUIDString", [&] { return DestroyUID(pszUID, ulKind); });
}
