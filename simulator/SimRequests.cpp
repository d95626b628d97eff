// Requests to a simulated device: each reads or changes one setting kept in
// the device's plug-in block.
#include "SimPlugin.h"

#include <cstring>

#include "PlugKitDevices.h"

namespace {

// The request threads of the main process may serve two requests for the
// same device at once; a setting changes under this lock.
SRWLOCK g_StateLock = SRWLOCK_INIT;

struct tRequest
{
    tDevice* pDevice;
    tSimDeviceState* pState;
    size_t ulSetting;
    const tSimSetting* pSetting;
    uint8_t* pbRecord;
    uint32_t* pulSize;
    UMD_PHASE Phase;
};

// The setting a code reads (*pbSet false) or changes (*pbSet true) on a
// device of this type; nullptr when the device does not offer the code.
const tSimSetting* FindSetting(QD_DEVICETYPE DeviceType, QD_FUNCTION Function, size_t* pulIndex, bool* pbSet)
{
    size_t ulCount = 0;
    const tSimSetting* pSettings = SimSettings(&ulCount);
    for (size_t i = 0; i < ulCount; ++i) {
        const tSimSetting& setting = pSettings[i];
        if (setting.DeviceType != DeviceType || Function == 0)
            continue;
        if (Function == setting.GetCode || Function == setting.SetCode) {
            *pulIndex = i;
            *pbSet = Function == setting.SetCode;
            return &setting;
        }
    }
    return nullptr;
}

uint32_t ReadValue(const tRequest& request)
{
    uint32_t ulValue = 0;
    memcpy(&ulValue, request.pbRecord + request.pSetting->ulValueOffset, sizeof ulValue);
    return ulValue;
}

QD_STATUS Read(const tRequest& request)
{
    if (request.Phase == UMD_PHASE_PREPARE || request.Phase == UMD_PHASE_UNDO)
        return QD_SUCCESS;
    const uint32_t ulValue = request.pState->aulValue[request.ulSetting];
    memcpy(request.pbRecord + request.pSetting->ulValueOffset, &ulValue, sizeof ulValue);
    *request.pulSize = request.pSetting->ulRecordSize;
    return QD_SUCCESS;
}

QD_STATUS Change(const tRequest& request)
{
    *request.pulSize = 0;
    uint32_t& ulCurrent = request.pState->aulValue[request.ulSetting];
    uint32_t& ulPrevious = request.pState->aulPrevious[request.ulSetting];
    if (request.Phase == UMD_PHASE_UNDO) {
        ulCurrent = ulPrevious;
        return QD_SUCCESS;
    }

    uint32_t ulValue = ReadValue(request);
    if (ulValue == 0 && request.pSetting->bZeroIsDefault)
        ulValue = request.pSetting->ulDefault;
    else if (request.pSetting->IsAccepted != nullptr
             && !request.pSetting->IsAccepted(request.pDevice, ulValue))
        return QD_INVALID_PARAMETER;
    if (request.Phase == UMD_PHASE_PREPARE)
        return QD_SUCCESS;

    ulPrevious = ulCurrent;
    ulCurrent = ulValue;
    return QD_SUCCESS;
}

} // namespace

QD_STATUS SimDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t* pulSize,
                           UMD_PHASE Phase)
{
    // A request to every device of the plug-in (no device) names nothing it keeps.
    if (pDevice == nullptr || pulSize == nullptr)
        return QD_INVALID_FUNCTION;
    auto* pState = static_cast<tSimDeviceState*>(pDevice->pUMDinfo[kSimSlot]);
    if (pState == nullptr)
        return QD_INVALID_DUID;
    if (QD_STATUS status = QD_SUCCESS; SimServeDeviceData(pDevice, Function, pParam, pulSize, Phase, &status))
        return status;

    size_t ulSetting = 0;
    bool bSet = false;
    const tSimSetting* pSetting = FindSetting(pDevice->DeviceType, Function, &ulSetting, &bSet);
    if (pSetting == nullptr)
        return QD_INVALID_FUNCTION;
    // The record's own size word tells its size: for a client's request the
    // size word that *pulSize points at is the output size, 0 on entry.
    if (pParam == nullptr)
        return QD_INVALID_PARAMETER;
    uint32_t ulRecordSize = 0;
    memcpy(&ulRecordSize, pParam, sizeof ulRecordSize);
    if (ulRecordSize < pSetting->ulRecordSize)
        return QD_INVALID_SIZE;

    const tRequest request{pDevice, pState, ulSetting, pSetting, static_cast<uint8_t*>(pParam),
                           pulSize, Phase};
    const plugkit::ExclusiveLock lock(&g_StateLock);
    return bSet ? Change(request) : Read(request);
}
