// The in-process road of a device control request: in the main process a
// request runs on the caller's thread, without FIFO or pipes, so main-process
// code may send requests from any of its threads.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include "ClientMgr.h"
#include "Device.h"
#include "DrvIntf.h"
#include "Event.h"
#include "Guards.h"
#include "MainIo.h"
#include "Trace.h"

QD_STATUS DrvIntfRunInProcess(QD_DUID DUID, QD_FUNCTION Function, IOFctData* pBlock, uint32_t ulSize,
                              bool* pbDelivered)
{
    // Held under every plug-in slot's remove lock, as a request thread holds
    // it, so that no plug-in's part of the device goes while the request runs.
    DeviceLockGuard device =
        DeviceLockGuard::Adopt(QD_ALL_UMDS, LOCK_MainDeviceIoControlThread,
                               DeviceGetAndLock(QD_ALL_UMDS, LOCK_MainDeviceIoControlThread, DUID));
    if (!device) {
        QD_TRACE_WARNING("Device DUID 0x%X got removed while we were busy premaring for this IO.",
                         static_cast<unsigned>(DUID));
        return QD_INVALID_DUID;
    }
    tIoFct entry = {};
    entry.Client = g_pClientShare ? g_pClientShare->ThisPos : QD_INVALID_POS;
    entry.DUID = DUID;
    entry.Function = Function;
    entry.dwThreadId = GetCurrentThreadId();
    entry.lRequestId = pBlock->lRequestId;
    entry.pIOFctData = pBlock;
    entry.ulTotalSize = static_cast<uint32_t>(sizeof(IOFctData)) + ulSize;
    *pbDelivered = true;

    // Registrations are the event registry's, never a plug-in's.
    if (Function == QD_REGISTER_EVENT || Function == QD_UNREGISTER_EVENT)
        EventRunRequest(device.Get(), Function, entry.Client, pBlock);
    else
        MainProcessIoRequest(device.Get(), &entry);
    if (pBlock->OutSize > ulSize) {
        QD_TRACE_WARNING("QD_DeviceControl - output %u cut to %u bytes.\n", pBlock->OutSize, ulSize);
        pBlock->OutSize = ulSize;
    }
    return QD_SUCCESS;
}
