// QD_DeviceControl: one request to a device, from validation through the
// device type's handlers to the main process and back.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include <cstring>

#include "ClientMgr.h"
#include "DebugNames.h"
#include "Device.h"
#include "DrvApi.h"
#include "DrvIntf.h"
#include "DrvIntfExport.h"
#include "Guards.h"
#include "HOTMgr.h"
#include "Trace.h"

namespace {

// Category of the extra line that marks a HOT write.
constexpr DWORD kTraceHotWrite = 0x100000;

// A request block holds its parameter size in a u32 beside its header.
constexpr uint32_t kLargestParameter = 0xFFFFFFFFu - sizeof(IOFctData);

const DeviceTypeApi* TypeHandlers(const tDevice* pDevice)
{
    if (!g_pGbl || pDevice->DeviceType >= DEVICE_TYPE_API_ROWS)
        return nullptr;
    return &g_pGbl->DeviceTypeApi[pDevice->DeviceType];
}

// The device a request names, looked up without a lock; NULL answers
// QD_INVALID_DUID.
tDevice* FindTarget(QD_DUID* pDUID)
{
    if (*pDUID == QD_GLOBAL_DUID) {
        *pDUID = g_pMainShare->GlobalDUID;
        QD_TRACE(TRACE_API, "QD_DeviceControl - Global DUID replaced by 0x%X.\n",
                 static_cast<unsigned>(*pDUID));
    }
    return DrvIntfFindDeviceForClient(*pDUID);
}

// Copies a request's output back into the parameter, which must take it.
void CopyOutput(void* pParam, const IOFctData* pBlock)
{
    if (pBlock->OutSize == 0)
        return;
    if (IsBadWritePtr(pParam, pBlock->OutSize)) {
        QD_TRACE_WARNING("QD_DeviceControl - %u output bytes dropped: the parameter is not writable.\n",
                         pBlock->OutSize);
        return;
    }
    std::memcpy(pParam, IOFCT_DATA_BYTES(pBlock), pBlock->OutSize);
}

// Builds the request block of ulSize parameter bytes, sends it on this
// process's road and copies the output back. *pbDelivered: whether the block
// reached the main process's handling.
QD_STATUS SendRequest(QD_DUID DUID, QD_FUNCTION Function, void* pParam, uint32_t ulSize, bool* pbDelivered)
{
    if (ulSize > kLargestParameter)
        return QD_LOW_RESOURCES;
    HeapBlock block = HeapBlock::Allocate(sizeof(IOFctData) + ulSize);
    if (!QD_ASSERT(block.IsValid()))
        return QD_LOW_RESOURCES;
    auto* pBlock = block.As<IOFctData>();
    pBlock->Status = QD_INTERNAL_ERROR;
    pBlock->InSize = ulSize;
    pBlock->OutSize = 0;
    pBlock->lRequestId = static_cast<uint32_t>(InterlockedIncrement(&g_pMainShare->lRequestCounter));
    if (ulSize > 0)
        std::memcpy(IOFCT_DATA_BYTES(pBlock), pParam, ulSize);

    const bool bInProcess = g_pGbl->ulProcessType != PROCESS_CLIENT;
    const QD_STATUS road = bInProcess ? DrvIntfRunInProcess(DUID, Function, pBlock, ulSize, pbDelivered)
                                      : DrvIntfSendToMainProcess(DUID, Function, pBlock, ulSize, pbDelivered);
    if (road != QD_SUCCESS)
        return road;
    CopyOutput(pParam, pBlock);
    return pBlock->Status;
}

// From the device type's pre handler to its post handler; the parameter has
// passed validation.
// *pbPiped tells whether the request went on to the pipes.
QD_STATUS RunRequest(tDevice* pDevice, QD_DUID DUID, QD_FUNCTION Function, void* pParam, uint32_t ulSize,
                     bool* pbPiped)
{
    const DeviceTypeApi* pHandlers = TypeHandlers(pDevice);
    QD_STATUS status = QD_MORE_PROCESSING_REQUIRED;
    if (pHandlers && pHandlers->PreDeviceControl)
        status = pHandlers->PreDeviceControl(pDevice, Function, &pParam, &ulSize);
    if (status == QD_MORE_PROCESSING_REQUIRED) {
        *pbPiped = true;
        bool bDelivered = false;
        status = SendRequest(DUID, Function, pParam, ulSize, &bDelivered);
        // The copies of a blocking HOT write's events in the main process are
        // closed there by whoever takes its block; one that never got there
        // takes them back here.
        if (!bDelivered && Function == QD_HOT_WRITE)
            HOTMgrWriteReleaseUndelivered(pParam);
    }
    if (pHandlers && pHandlers->PostDeviceControl)
        pHandlers->PostDeviceControl(pDevice, Function, &pParam, &status);
    return status;
}

// From the target device to the answer, once the link guard has passed.
QD_STATUS CheckAndRun(QD_DUID DUID, QD_FUNCTION Function, void* pParam, bool* pbPiped)
{
    tDevice* pDevice = FindTarget(&DUID);
    if (!pDevice)
        return QD_INVALID_DUID;
    const tFctDesc* pDesc = nullptr;
    if (QD_STATUS status = DrvIntfFindFctDesc(Function, pDevice->DeviceType, &pDesc); status != QD_SUCCESS)
        return status;
    uint32_t ulSize = 0;
    if (QD_STATUS status = DrvIntfValidateParam(pDesc, Function, pParam, &ulSize); status != QD_SUCCESS)
        return status;
    return RunRequest(pDevice, DUID, Function, pParam, ulSize, pbPiped);
}

QD_STATUS DeviceControl(QD_DUID DUID, QD_FUNCTION Function, void* pParam)
{
    QD_TRACE(TRACE_API, "QD_DeviceControl - DUID %08X - Fct %08X (%s).\n", static_cast<unsigned>(DUID),
             Function, FunctionCodeToName(Function));
    if (Function == QD_HOT_WRITE)
        QD_TRACE(kTraceHotWrite, "QD_DeviceControl - QD_HOT_WRITE\n");
    if (QD_STATUS status = DrvIntfCheckLink(LinkCheck::PipeRoad); status != QD_SUCCESS)
        return status;
    bool bPiped = false;
    const QD_STATUS status = CheckAndRun(DUID, Function, pParam, &bPiped);
    // The guard trusted the watch on the main process, which wakes the pipe
    // road alone when that process ends: a request answered here after it
    // ended is void, as the guard would have said.
    if (!bPiped && ClientIsLinkBroken())
        return QD_MAIN_PROCESS_ERROR;
    return status;
}

} // namespace

QD_EXPORT QD_STATUS QD_API QD_DeviceControl(QD_DUID DUID, QD_FUNCTION Function, void* pParam)
{
    return RunTracedExport("QD_DeviceControl", [&] { return DeviceControl(DUID, Function, pParam); });
}
