// QD_RegisterEvent and QD_RegisterMultipleEvents: a registration checked in
// the calling process and kept by the main process's event registry.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include "ClientMgr.h"
#include "Device.h"
#include "DrvApi.h"
#include "DrvIntf.h"
#include "DrvIntfEvent.h"
#include "DrvIntfExport.h"
#include "Trace.h"

namespace {

constexpr uint32_t kRegistrationBytes = sizeof(QD_REG_INFO);

// The device manager's own events are registered on the global device,
// whatever device the record names; only a read's and a HOT write's
// completion belong to the device they concern.
bool BelongsToGlobalDevice(QD_EVENT_TYPE EventType)
{
    return (EventType >> 24) == QD_DEVICETYPE_GLOBAL && EventType != QD_EVENT_READ_COMPLETE
           && EventType != QD_EVENT_HOT_STATUS;
}

void TraceRecord(const QD_REG_INFO* pRegInfo)
{
    QD_TRACE(TRACE_API, "QD_RegisterEvent - DUID: 0x%08X.\n", static_cast<unsigned>(pRegInfo->DUID));
    QD_TRACE(TRACE_API, "QD_RegisterEvent - Type: 0x%08X.\n", pRegInfo->EventType);
    QD_TRACE(TRACE_API, "QD_RegisterEvent - Param: 0x%08X (%d).\n", pRegInfo->ulParam,
             static_cast<int>(pRegInfo->ulParam));
    QD_TRACE(TRACE_API, "QD_RegisterEvent - Flags: 0x%08X.\n", pRegInfo->dwFlags);
}

// A callback must be code; a NULL one is accepted and delivers nothing.
QD_STATUS CheckCallback(const QD_REG_INFO* pRegInfo)
{
    if ((pRegInfo->dwFlags & QD_EVENT_FLAG_CALLBACK) == 0)
        return QD_SUCCESS;
    if (pRegInfo->pfnCallback == nullptr) {
        QD_TRACE_WARNING("NULL callback used to suppress events. Use with caution.");
        return QD_SUCCESS;
    }
    return AssertParamIsValid(reinterpret_cast<void*>(pRegInfo->pfnCallback), 0, PARAM_CODE);
}

// The device type's own judgement of the registration, which may rewrite it.
QD_STATUS AskDeviceType(tDevice* pDevice, QD_REG_INFO* pRegInfo)
{
    if (pDevice->DeviceType >= DEVICE_TYPE_API_ROWS)
        return QD_INVALID_DUID;
    PFN_DeviceTypeIsEventValid pfnIsEventValid = g_pGbl->DeviceTypeApi[pDevice->DeviceType].IsEventValid;
    return pfnIsEventValid != nullptr ? pfnIsEventValid(pDevice, pRegInfo, nullptr) : QD_SUCCESS;
}

// The steps after the record passed its probe; *phEvent is the new handle.
QD_STATUS Register(QD_REG_INFO* pRegInfo, QD_HANDLE* phEvent)
{
    TraceRecord(pRegInfo);
    if (QD_STATUS status = CheckCallback(pRegInfo); status != QD_SUCCESS)
        return status;
    if (BelongsToGlobalDevice(pRegInfo->EventType))
        pRegInfo->DUID = g_pMainShare->GlobalDUID;
    tDevice* pDevice = DrvIntfFindDeviceForClient(pRegInfo->DUID);
    if (pDevice == nullptr)
        return QD_INVALID_DUID;
    if (QD_STATUS status = AskDeviceType(pDevice, pRegInfo); status != QD_SUCCESS)
        return status;
    if (!QD_ASSERT(g_pClientShare != NULL))
        return QD_INTERNAL_ERROR;
    pRegInfo->Client = g_pClientShare->ThisPos;
    const QD_STATUS status = QD_DeviceControl(pDevice->DUID, QD_REGISTER_EVENT, pRegInfo);
    if (status == QD_SUCCESS) {
        QD_ASSERT(pRegInfo->Status == QD_SUCCESS);
        *phEvent = pRegInfo->hEventHandle;
    }
    return status;
}

QD_HANDLE RegisterEvent(QD_REG_INFO* pRegInfo)
{
    QD_HANDLE hEvent = QD_INVALID_HANDLE_VALUE;
    // The record is probed whatever the guards say: a record that can take
    // it always gets the status.
    const QD_STATUS link = DrvIntfCheckLink();
    const QD_STATUS probe = AssertParamIsValid(pRegInfo, kRegistrationBytes, PARAM_WRITE | PARAM_EXACT_SIZE);
    QD_STATUS status = link != QD_SUCCESS ? link : probe;
    if (status == QD_SUCCESS)
        status = Register(pRegInfo, &hEvent);
    if (status != QD_SUCCESS)
        hEvent = QD_INVALID_HANDLE_VALUE;
    if (probe == QD_SUCCESS) {
        pRegInfo->Status = status;
        pRegInfo->hEventHandle = hEvent;
    }
    return hEvent;
}

} // namespace

QD_EXPORT QD_HANDLE QD_API QD_RegisterEvent(QD_REG_INFO* pRegInfo)
{
    constexpr char kExport[] = "QD_RegisterEvent";
    const DWORD dwStart = GetTickCount();
    if (g_bTraceInfo && TraceSetFunction(kExport))
        TracePrintLevel(TRACE_API, "%s - Entry @%d ms.\n", kExport, static_cast<int>(dwStart));
    QD_HANDLE hEvent = QD_INVALID_HANDLE_VALUE;
    RunExport(kExport, [&]() -> QD_STATUS {
        hEvent = RegisterEvent(pRegInfo);
        return QD_SUCCESS;
    });
    if (g_bTraceInfo && TraceSetFunction(kExport))
        TracePrintLevel(TRACE_API, "%s - Exit - hEvent:0x%08X - %d ms.\n", kExport,
                        static_cast<unsigned>(hEvent), static_cast<int>(GetTickCount() - dwStart));
    return hEvent;
}

QD_EXPORT QD_STATUS QD_API QD_RegisterMultipleEvents(uint32_t ulCount, QD_REG_INFO* pRegInfo)
{
    return RunExport("QD_RegisterMultipleEvents", [&]() -> QD_STATUS {
        if (ulCount > kMaxRegistrationsPerCall)
            return QD_INVALID_PARAMETER;
        if (QD_STATUS status = AssertParamIsValid(pRegInfo, ulCount * kRegistrationBytes, PARAM_WRITE);
            status != QD_SUCCESS)
            return status;
        // Every record is tried, also after one has failed.
        QD_STATUS result = QD_SUCCESS;
        for (uint32_t i = 0; i < ulCount; ++i) {
            if (QD_RegisterEvent(&pRegInfo[i]) == QD_INVALID_HANDLE_VALUE)
                result = QD_UNSUCCESSFULL;
        }
        return result;
    });
}

QD_HANDLE FwdQD_RegisterEvent(QD_REG_INFO* pRegInfo)
{
    return QD_RegisterEvent(pRegInfo);
}

QD_STATUS FwdQD_RegisterMultipleEvents(uint32_t ulCount, QD_REG_INFO* pRegInfo)
{
    return QD_RegisterMultipleEvents(ulCount, pRegInfo);
}
