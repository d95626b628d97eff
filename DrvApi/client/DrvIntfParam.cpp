// The discipline of the device exports: the link guards, the probe of caller
// buffers and the visibility rule.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include "DrvIntf.h"

#include "ClientMgr.h"
#include "DebugNames.h"
#include "Device.h"
#include "DrvApi.h"
#include "DrvIntfExport.h"
#include "Trace.h"

namespace {

constexpr uint32_t kSizeFlags = PARAM_EXACT_SIZE | PARAM_VAR_SIZE;

} // namespace

QD_STATUS DrvIntfCheckLink(LinkCheck check)
{
    if (QD_STATUS status = AssertMainProcessStarted(check); status != QD_SUCCESS)
        return status;
    return AssertClientInitialized();
}

QD_STATUS DrvIntfReadSizeWord(const void* pParam, uint32_t* pulSize)
{
    if (IsBadReadPtr(pParam, sizeof(uint32_t))) {
        QD_TRACE_WARNING("%s - size word at 0x%p not readable.\n", __func__, pParam);
        return QD_INVALID_POINTER;
    }
    *pulSize = *static_cast<const volatile uint32_t*>(pParam);
    return QD_SUCCESS;
}

QD_STATUS AssertParamIsValid(void* pParam, uint32_t Size, uint32_t Flags)
{
    if ((Flags & PARAM_WRITE) && Size != 0 && IsBadWritePtr(pParam, Size)) {
        QD_TRACE_WARNING("%s - ( IsBadWritePtr( pParam, Size ) )\n", __func__);
        return QD_INVALID_POINTER;
    }
    if ((Flags & PARAM_READ) && Size != 0 && IsBadReadPtr(pParam, Size)) {
        QD_TRACE_WARNING("%s - ( IsBadReadPtr( pParam, Size ) )\n", __func__);
        return QD_INVALID_POINTER;
    }
    if ((Flags & PARAM_CODE) && Size == 0 && IsBadCodePtr(reinterpret_cast<FARPROC>(pParam))) {
        QD_TRACE_WARNING("%s - ( IsBadCodePtr((FARPROC) pParam ) )\n", __func__);
        return QD_INVALID_CALLBACK;
    }
    if ((Flags & kSizeFlags) == 0 || Size == 0)
        return QD_SUCCESS;
    // A write-only probe says nothing about the size word.
    uint32_t ulDeclared = 0;
    if (QD_STATUS status = DrvIntfReadSizeWord(pParam, &ulDeclared); status != QD_SUCCESS)
        return status;
    if ((Flags & PARAM_EXACT_SIZE) && ulDeclared != Size) {
        QD_TRACE_WARNING("%s - ( *pSize %d != Size %d )\n", __func__, static_cast<int>(ulDeclared),
                         static_cast<int>(Size));
        return QD_INVALID_SIZE;
    }
    if ((Flags & PARAM_VAR_SIZE) && ulDeclared < Size) {
        QD_TRACE_WARNING("%s - ( *pSize < Size )\n", __func__);
        return QD_INVALID_SIZE;
    }
    return QD_SUCCESS;
}

BOOL AssertClientCanUseDevice(tDevice* pDevice)
{
    if (!pDevice) {
        QD_TRACE_WARNING("%s - NULL pDevice\n", __func__);
        return FALSE;
    }
    if (InterlockedCompareExchange(&pDevice->bVisible, 0, 0) != 0)
        return TRUE;
    if (g_pMainShare
        && (pDevice->DUID == g_pMainShare->GlobalDUID
            || g_pMainShare->dwMainProcessId == GetCurrentProcessId()))
        return TRUE;
    const unsigned uDuid = static_cast<unsigned>(pDevice->DUID);
    if (InterlockedCompareExchange(&pDevice->bStarted, 0, 0) != 0)
        QD_TRACE_ERROR("Client accessing hidden device 0x%08X '%s'.", uDuid, DeviceLogName(pDevice));
    else
        QD_TRACE_WARNING("Client accessing removed device 0x%08X '%s'.", uDuid, DeviceLogName(pDevice));
    return FALSE;
}

tDevice* DrvIntfFindDeviceForClient(QD_DUID DUID)
{
    tDevice* pDevice = DeviceGetAndLock(0, LOCK_DoNotAcquireLock, DUID);
    if (!pDevice) {
        QD_TRACE_WARNING("Client accessed invalid DUID %08X", static_cast<unsigned>(DUID));
        return nullptr;
    }
    return AssertClientCanUseDevice(pDevice) ? pDevice : nullptr;
}
