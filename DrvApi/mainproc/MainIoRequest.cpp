// Execution of one device control request: the plug-ins that serve the
// function on the device are called in the order of its function list.
#define QD_TRACE_SOURCE ".\\MainIo"

#include <algorithm>

#include "DebugNames.h"
#include "Device.h"
#include "DeviceMgr.h"
#include "MainIo.h"
#include "MainIoBlock.h"
#include "MainProc.h"
#include "DrvApi.h"
#include "Guards.h"
#include "Trace.h"

namespace {

// Plug-ins that serve one function of one device at most.
constexpr uint32_t kMaxProviders = 14;
constexpr int kNameChars = static_cast<int>(sizeof(tDevice::sModelName)) - 1;

struct Providers
{
    uint32_t aSlot[kMaxProviders];
    uint32_t ulCount = 0;
};

// The serving plug-ins in list order, collected under the device's
// function-list mutex, which is not held while they run. FALSE when the
// mutex cannot be taken.
BOOL CollectProviders(tDevice* pDevice, QD_FUNCTION Function, Providers* pOut)
{
    CriticalRegionGuard lists(pDevice->hFunctionAndEventListMutex);
    if (!lists) {
        QD_TRACE_ERROR(
            "Failed to acquire hFunctionAndEventListMutex(0x%X) LastError:%d\n",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(pDevice->hFunctionAndEventListMutex)),
            static_cast<int>(GetLastError()));
        return FALSE;
    }
    for (uint32_t i = 0; i < pDevice->ulFctCount && pDevice->pFctList != nullptr; ++i) {
        const tProviderEntry& entry = pDevice->pFctList[i];
        if (entry.ulCode != Function)
            continue;
        if (pOut->ulCount == kMaxProviders) {
            QD_TRACE_INFO("Too Many function match.");
            QD_ASSERT(pOut->ulCount < kMaxProviders);
            break;
        }
        QD_TRACE(TRACE_DEVICE,
                 "MainProcessIoRequest - Function:0x%X(%s) is supported by UMD:%s (Match Index %d)\n",
                 Function, FunctionCodeToName(Function), UmdToName(entry.ulUMD),
                 static_cast<int>(pOut->ulCount));
        pOut->aSlot[pOut->ulCount++] = entry.ulUMD;
    }
    return TRUE;
}

PFN_UmdDeviceControl DeviceControlOf(uint32_t ulSlot)
{
    if (g_pMain == nullptr || ulSlot >= UMD_MAX_INDEX)
        return nullptr;
    return g_pMain->HwApi[ulSlot].DeviceControl;
}

// One request's call of the plug-ins: every call gets the same parameter
// bytes and the same size word, so a plug-in sees the output of those before it.
struct Call
{
    tDevice* pDevice;
    QD_FUNCTION Function;
    void* pParam;
    uint32_t* pulSize;

    QD_STATUS Run(PFN_UmdDeviceControl pfn, UMD_PHASE Phase) const
    {
        return pfn(pDevice, Function, pParam, pulSize, Phase, nullptr);
    }
};

QD_STATUS ExecuteSingle(const Call& call, uint32_t ulSlot, tIoFct* pIoFct)
{
    PFN_UmdDeviceControl pfn = DeviceControlOf(ulSlot);
    if (!QD_ASSERT(pfn != NULL)) {
        MainIoCloseUnservedHotEvents(pIoFct, pIoFct->pIOFctData);
        return QD_INTERNAL_ERROR;
    }
    return call.Run(pfn, UMD_PHASE_EXECUTE);
}

// Prepare all, execute in turn until one does not succeed, undo the earlier
// ones in reverse order; the status of the one that stopped the run stays.
QD_STATUS ExecuteSeveral(const Call& call, const Providers& providers, tIoFct* pIoFct)
{
    PFN_UmdDeviceControl apfn[kMaxProviders];
    for (uint32_t i = 0; i < providers.ulCount; ++i) {
        apfn[i] = DeviceControlOf(providers.aSlot[i]);
        if (!QD_ASSERT(apfn[i] != NULL)) {
            // Prepared, but none executes: no plug-in performs the write.
            MainIoCloseUnservedHotEvents(pIoFct, pIoFct->pIOFctData);
            return QD_INTERNAL_ERROR;
        }
        call.Run(apfn[i], UMD_PHASE_PREPARE);
    }
    QD_STATUS status = QD_SUCCESS;
    uint32_t ulExecuted = 0;
    for (; ulExecuted < providers.ulCount; ++ulExecuted) {
        status = call.Run(apfn[ulExecuted], UMD_PHASE_EXECUTE);
        if (status != QD_SUCCESS)
            break;
    }
    if (status == QD_SUCCESS)
        return status;
    for (uint32_t i = ulExecuted; i-- > 0;)
        call.Run(apfn[i], UMD_PHASE_UNDO);
    return status;
}

QD_STATUS RunProviders(tDevice* pDevice, tIoFct* pIoFct, IOFctData* pBlock)
{
    Providers providers;
    if (!CollectProviders(pDevice, pIoFct->Function, &providers)) {
        QD_ASSERT(FALSE);
        MainIoCloseUnservedHotEvents(pIoFct, pBlock);
        return QD_MUTEX_ERROR;
    }
    if (providers.ulCount == 0) {
        MainIoCloseUnservedHotEvents(pIoFct, pBlock);
        return QD_INVALID_FUNCTION;
    }

    const uint32_t ulParam = IoParameterBytes(pIoFct, pBlock);
    // The plug-ins find the parameter size in the size word and leave there
    // the number of output bytes they wrote over the parameter.
    pBlock->OutSize = ulParam;
    const Call call{pDevice, pIoFct->Function, IOFCT_DATA_BYTES(pBlock), &pBlock->OutSize};
    const QD_STATUS status = providers.ulCount == 1 ? ExecuteSingle(call, providers.aSlot[0], pIoFct)
                                                    : ExecuteSeveral(call, providers, pIoFct);
    if (pBlock->OutSize > ulParam) {
        QD_TRACE_ERROR(
            "MainProcessIoRequest - Function 0x%X answered %d bytes in a block of %d; cut to the block.\n",
            pIoFct->Function, static_cast<int>(pBlock->OutSize), static_cast<int>(ulParam));
        pBlock->OutSize = ulParam;
    }
    return status;
}

} // namespace

void MainProcessIoRequest(tDevice* pDevice, tIoFct* pIoFct)
{
    if (!QD_ASSERT(pDevice != NULL) || !QD_ASSERT(pIoFct != NULL) || !QD_ASSERT(pIoFct->pIOFctData != NULL))
        return;
    IOFctData* pBlock = pIoFct->pIOFctData;
    QD_TRACE_INFO("Entry - DUID:0x%08X '%.*s' (Started:%d Visible:%d).\n",
                  static_cast<unsigned>(pDevice->DUID), kNameChars, pDevice->sModelName,
                  static_cast<int>(pDevice->bStarted), static_cast<int>(pDevice->bVisible));
    QD_TRACE_INFO("UMDStarted: 0x%X, UMDCreated 0x%X \n", pDevice->UMDstarted, pDevice->UMDcreated);
    QD_TRACE_INFO("Function=%x (%s)\n", pIoFct->Function, FunctionCodeToName(pIoFct->Function));

    pBlock->OutSize = 0;
    // The requests to the global device that name their sender carry the
    // client the request came from, whatever that client wrote there.
    if (pDevice->DeviceType == QD_DEVICETYPE_GLOBAL)
        DeviceMgrStampRequester(pIoFct->Function, pIoFct->Client, IOFCT_DATA_BYTES(pBlock),
                                IoParameterBytes(pIoFct, pBlock));
    pBlock->Status = RunProviders(pDevice, pIoFct, pBlock);
    QD_TRACE(TRACE_DEVICE, "MainProcessIoRequest - Exit (0%08X).\n", static_cast<unsigned>(pBlock->Status));
}
