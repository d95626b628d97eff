// The handlers of device type 0 that run in the calling process around a
// request: the parameter of the fake-arrival request, and the (empty)
// settings restore.
#define QD_TRACE_SOURCE ".\\DeviceMgr"

#include "DeviceMgr.h"

#include <cstring>
#include <type_traits>

#include "ClientMgr.h"
#include "Guards.h"
#include "Mouse.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&DeviceMgrPreDeviceControl), PFN_DeviceTypePreDeviceControl>);
static_assert(std::is_same_v<decltype(&DeviceMgrPostDeviceControl), PFN_DeviceTypePostDeviceControl>);
static_assert(std::is_same_v<decltype(&DeviceMgrRestoreAllSettings), PFN_DeviceTypeRestoreAllSettings>);

namespace {

// The request names its sender, so that the replay reaches it alone. The
// main process writes the true sender over it.
QD_STATUS ReplaceFakeArrivalParameter(void** ppParam, uint32_t* pulSize)
{
    QD_ASSERT(NULL == *ppParam);
    HeapBlock block = HeapBlock::Allocate(sizeof(QD_POSITION));
    if (!block) {
        QD_ASSERT(FALSE);
        return QD_LOW_RESOURCES;
    }
    const QD_POSITION ClientPos = g_pClientShare ? g_pClientShare->ThisPos : QD_INVALID_POS;
    std::memcpy(block.Get(), &ClientPos, sizeof(ClientPos));
    *ppParam = block.Release();
    *pulSize = sizeof(QD_POSITION);
    return QD_MORE_PROCESSING_REQUIRED;
}

} // namespace

QD_STATUS DeviceMgrPreDeviceControl(tDevice*, QD_FUNCTION Function, void** ppParam, uint32_t* pulSize)
{
    QD_TRACE(TRACE_DEVICE, "DeviceMgrPreDeviceControl( %08X ) - Entry.\n", Function);
    QD_STATUS status = QD_MORE_PROCESSING_REQUIRED;
    if (Function == QD_FAKE_DEVICE_ARRIVAL && QD_ASSERT(ppParam != NULL) && QD_ASSERT(pulSize != NULL))
        status = ReplaceFakeArrivalParameter(ppParam, pulSize);
    else if (Function == QD_GET_MOUSE_DRIVER_TYPE && QD_ASSERT(ppParam != NULL && *ppParam != NULL)
             && QD_ASSERT(pulSize != NULL))
        status = MouseGetDriverType(static_cast<QD_MOUSE_DRIVER_TYPE_PARAM*>(*ppParam), pulSize);
    QD_TRACE(TRACE_DEVICE, "DeviceMgrPreDeviceControl - Exit - %08X.\n", static_cast<unsigned>(status));
    return status;
}

void DeviceMgrPostDeviceControl(tDevice*, QD_FUNCTION Function, void** ppParam, QD_STATUS*)
{
    if (Function != QD_FAKE_DEVICE_ARRIVAL || !QD_ASSERT(ppParam != NULL))
        return;
    QD_ASSERT(NULL != *ppParam);
    HeapBlock block(*ppParam);
    *ppParam = nullptr;
}

void DeviceMgrRestoreAllSettings(tDevice* pDevice, RESTORE_REASON Reason)
{
    QD_TRACE(TRACE_DEVICE, "DeviceMgrRestoreAllSettings - Entry - (DUID:%08X,ulReason:%d).\n",
             pDevice ? static_cast<unsigned>(pDevice->DUID) : 0u, static_cast<int>(Reason));
    QD_TRACE(TRACE_DEVICE, "DeviceMgrRestoreAllSettings - Exit.\n");
}
