// The two requests that reach the event registry instead of a plug-in:
// QD_REGISTER_EVENT and QD_UNREGISTER_EVENT (main process).
#define QD_TRACE_SOURCE ".\\Event"

#include "EventInternal.h"
#include "Trace.h"

namespace {

void RunRegistration(tDevice* pDevice, QD_POSITION Sender, IOFctData* pBlock)
{
    if (pBlock->InSize != kRegistrationBytes) {
        QD_TRACE_ERROR("QD_REGISTER_EVENT - %u parameter bytes, %u expected.\n", pBlock->InSize,
                       kRegistrationBytes);
        pBlock->Status = QD_INVALID_SIZE;
        return;
    }
    auto* pRegInfo = reinterpret_cast<QD_REG_INFO*>(IOFCT_DATA_BYTES(pBlock));
    // The record travels through the sender's hands: it names the device the
    // request went to and the client that sent it, never another process
    // (whose callback address the main process would otherwise hand on).
    pRegInfo->Client = Sender;
    pRegInfo->DUID = pDevice->DUID;
    pBlock->Status = DeviceRegisterEvent(pDevice, pRegInfo, &pBlock->OutSize, 0);
}

void RunUnregistration(tDevice* pDevice, IOFctData* pBlock)
{
    if (pBlock->InSize != sizeof(QD_HANDLE)) {
        QD_TRACE_ERROR("QD_UNREGISTER_EVENT - %u parameter bytes, %u expected.\n", pBlock->InSize,
                       static_cast<unsigned>(sizeof(QD_HANDLE)));
        pBlock->Status = QD_INVALID_SIZE;
        return;
    }
    // Any process may end any registration: a device's input switch is a
    // registration that one process makes and another may end.
    auto* phEvent = reinterpret_cast<QD_HANDLE*>(IOFCT_DATA_BYTES(pBlock));
    pBlock->Status = DeviceUnregisterEvent(pDevice, phEvent, &pBlock->OutSize, 0);
}

} // namespace

void EventRunRequest(tDevice* pDevice, QD_FUNCTION Function, QD_POSITION Sender, IOFctData* pBlock)
{
    if (!QD_ASSERT(pDevice != NULL) || !QD_ASSERT(pBlock != NULL))
        return;
    pBlock->OutSize = 0;
    if (Function == QD_REGISTER_EVENT)
        RunRegistration(pDevice, Sender, pBlock);
    else if (Function == QD_UNREGISTER_EVENT)
        RunUnregistration(pDevice, pBlock);
    else
        pBlock->Status = QD_INVALID_FUNCTION;
}
