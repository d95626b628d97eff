// The requests that the device manager serves on the global device, by
// function code, and the sender that two of them name (main process).
#define QD_TRACE_SOURCE ".\\DeviceMgr"

#include "DeviceMgr.h"

#include <cstring>
#include <type_traits>

#include "DeviceMgrInternal.h"
#include "Event.h"
#include "MainProc.h"
#include "Mouse.h"
#include "Trace.h"
#include "WndWorkItems.h"

static_assert(std::is_same_v<decltype(&DeviceMgrDeviceControl), PFN_UmdDeviceControl>);

namespace {

// QD_FAKE_DEVICE_ARRIVAL: the full picture of the devices for its sender.
QD_STATUS QueueFakeArrival(const void* pParam, uint32_t ulBlock)
{
    if (!QD_ASSERT(NULL != pParam) || ulBlock < sizeof(QD_POSITION))
        return QD_INVALID_PARAMETER;
    QD_POSITION Requester = 0;
    std::memcpy(&Requester, pParam, sizeof(Requester));
    // Position 0 would reach every client; the sender is always a client.
    if (Requester == 0)
        return QD_INVALID_PARAMETER;
    if (!WndQueueWorkItem(&g_pMain->WorkItemList, DeviceMgrInitialArrivalThread,
                          DevMgrFilterArgument(Requester)))
        return QD_INTERNAL_ERROR;
    return QD_SUCCESS;
}

QD_STATUS SetWheelResolution(const void* pParam, uint32_t ulBlock)
{
    if (ulBlock < sizeof(QD_WHEEL_PRIORITY_PARAM))
        return QD_INVALID_SIZE;
    return MouseSetWheelResolutionWithPriority(static_cast<const QD_WHEEL_PRIORITY_PARAM*>(pParam));
}

// The answer carries no bytes: the caller's record stays as it sent it.
QD_STATUS SetDriverType(void* pParam, uint32_t ulBlock)
{
    if (ulBlock < sizeof(QD_MOUSE_DRIVER_TYPE_PARAM))
        return QD_INVALID_SIZE;
    uint32_t ulSize = ulBlock;
    return MouseSetDriverType(static_cast<QD_MOUSE_DRIVER_TYPE_PARAM*>(pParam), &ulSize);
}

QD_STATUS Register(tDevice* pDevice, void* pParam, uint32_t ulBlock, uint32_t* pulSize)
{
    if (ulBlock != kRegistrationBytes)
        return QD_INVALID_SIZE;
    return DeviceRegisterEvent(pDevice, static_cast<QD_REG_INFO*>(pParam), pulSize, 0);
}

QD_STATUS Unregister(tDevice* pDevice, void* pParam, uint32_t ulBlock, uint32_t* pulSize)
{
    if (ulBlock != sizeof(QD_HANDLE))
        return QD_INVALID_SIZE;
    return DeviceUnregisterEvent(pDevice, static_cast<QD_HANDLE*>(pParam), pulSize, 0);
}

QD_STATUS Serve(tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t ulBlock, uint32_t* pulSize)
{
    switch (Function) {
    case QD_REGISTER_EVENT:
        return Register(pDevice, pParam, ulBlock, pulSize);
    case QD_UNREGISTER_EVENT:
        return Unregister(pDevice, pParam, ulBlock, pulSize);
    case QD_GET_DRIVER_VERSION:
        return DeviceMgrGetDriverVersion(pParam, ulBlock, pulSize);
    case QD_SEND_INPUT: {
        uint32_t ulInput = ulBlock; // the request answers nothing
        return DeviceMgrSendInput(pDevice, pParam, &ulInput);
    }
    case QD_GET_LAST_USED_DEVICE:
        return DeviceMgrGetLastUsedDevice(pParam, ulBlock, pulSize);
    case QD_FAKE_DEVICE_ARRIVAL:
        return QueueFakeArrival(pParam, ulBlock);
    case kDeviceMgrFeatureInfoPath:
        return DeviceMgrGetFeatureInfoPath(pParam, ulBlock, pulSize);
    case QD_SET_MOUSE_WHEEL_RESOLUTION_WITH_PRIORITY:
        return SetWheelResolution(pParam, ulBlock);
    case QD_SET_MOUSE_DRIVER_TYPE:
        return SetDriverType(pParam, ulBlock);
    default:
        return QD_NOT_IMPLEMENTED;
    }
}

} // namespace

QD_STATUS DeviceMgrDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t* pulSize,
                                 UMD_PHASE, void*)
{
    QD_TRACE(TRACE_DEVICE, "DeviceMgrDeviceControl - Entry - %08X.\n", Function);
    if (!QD_ASSERT(NULL != pulSize))
        return QD_INVALID_PARAMETER;
    // The size word holds the parameter's size on entry and the answer's on return.
    const uint32_t ulBlock = pParam != nullptr ? *pulSize : 0;
    *pulSize = 0;
    if (!QD_ASSERT(g_pMain != NULL))
        return QD_INTERNAL_ERROR;
    const QD_STATUS status = Serve(pDevice, Function, pParam, ulBlock, pulSize);
    QD_TRACE(TRACE_DEVICE, "DeviceMgrDeviceControl - Exit - %08X - %d.\n", static_cast<unsigned>(status),
             static_cast<int>(*pulSize));
    return status;
}

void DeviceMgrStampRequester(QD_FUNCTION Function, QD_POSITION Sender, void* pParam, uint32_t ulSize)
{
    if (pParam == nullptr)
        return;
    if (Function == QD_FAKE_DEVICE_ARRIVAL && ulSize >= sizeof(QD_POSITION)) {
        std::memcpy(pParam, &Sender, sizeof(Sender));
        return;
    }
    if (Function == QD_SET_MOUSE_WHEEL_RESOLUTION_WITH_PRIORITY && ulSize >= sizeof(QD_WHEEL_PRIORITY_PARAM))
        static_cast<QD_WHEEL_PRIORITY_PARAM*>(pParam)->Client = Sender;
}
