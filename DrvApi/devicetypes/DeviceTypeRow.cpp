// The requests that every device-type row serves alike.
#include "DeviceTypeRow.h"

#include "Device.h"
#include "DeviceCaps.h"
#include "HOTMgr.h"

// Dispatches in the caller's process ahead of a row's own switch; *pStatus is written only when
// this returns true.
bool PreSharedRequest(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, uint32_t* pulSize,
                      QD_STATUS* pStatus)
{
    switch (Function) {
    case QD_GET_CAPABILITY:
        *pStatus = DeviceGetCapabilityByName(pDevice, static_cast<QD_CAPABILITY_QUERY*>(*ppParam), pulSize);
        return true;
    case QD_HOT_WRITE:
        *pStatus = HOTMgrWritePreDeviceControl(pDevice, ppParam, pulSize);
        return true;
    case QD_GET_REGISTER:
    case QD_SET_REGISTER:
        *pStatus = RegisterAccessPreDeviceControl(pDevice, ppParam, pulSize);
        return true;
    case QD_GET_DEVICE_FEATURE:
    // Get and set share one call; the last argument, true only for QD_GET_DEVICE_FEATURE, tells
    // them apart.
    case QD_SET_DEVICE_FEATURE:
        *pStatus = DeviceGetSetFeature(pDevice, static_cast<QD_DEVICE_FEATURE_PARAM*>(*ppParam), pulSize,
                                       Function == QD_GET_DEVICE_FEATURE);
        return true;
    default:
        return false;
    }
}

bool UnflattenRequest(QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus)
{
    switch (Function) {
    case QD_HOT_WRITE:
        HOTMgrWritePostDeviceControl(ppParam, pStatus);
        return true;
    case QD_GET_REGISTER:
    case QD_SET_REGISTER:
        RegisterAccessPostDeviceControl(ppParam);
        return true;
    // Capability and feature requests land here too: their Pre step makes no block, so there is
    // nothing to give back and *pStatus keeps its value.
    default:
        return false;
    }
}
