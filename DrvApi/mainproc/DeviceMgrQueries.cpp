// The device-manager requests that read something: the collected version
// strings of the plug-ins, the device used last and the path of a model's
// feature-information file (main process).
#define QD_TRACE_SOURCE ".\\DeviceMgr"

#include <algorithm>
#include <cstring>

#include "Device.h"
#include "DeviceMgrInternal.h"
#include "DrvApi.h"
#include "MainProc.h"
#include "Guards.h"
#include "Trace.h"
#include "WndDevices.h"

namespace {

constexpr size_t kVersionHeaderBytes = offsetof(QD_DRIVER_VERSION_PARAM, szText);
// The answer size of the version request: the total of the shares and the
// record's eight header bytes.
constexpr uint32_t kVersionAnswerExtra = 8;
// The value the walk for the device used last hands to its callback, which
// passes it on to the plug-ins as the size word of their time-stamp request.
constexpr uint32_t kLastUsedParseValue = 8;

// Appends the version strings of the plug-ins that answer for them.
QD_STATUS CollectVersions(QD_DRIVER_VERSION_PARAM* pParam, uint32_t ulSize, uint32_t* pulTotal)
{
    HeapBlock buffer = HeapBlock::Allocate(ulSize);
    if (!buffer)
        return QD_LOW_RESOURCES;
    char* pszText = pParam->szText;
    const size_t cchRoom = ulSize - kVersionHeaderBytes; // text and terminator
    size_t cchText = 0;
    pszText[0] = '\0';
    for (uint32_t slot = 0; slot < UMD_MAX_INDEX; ++slot) {
        PFN_UmdControl pfnControl = g_pMain->HwApi[slot].Control;
        if (pfnControl == nullptr)
            continue;
        char* pszVersion = buffer.As<char>();
        std::memset(pszVersion, 0, ulSize);
        UMD_VERSION_STRING request{pszVersion, ulSize - 1, {}};
        if (pfnControl(UMD_CONTROL_GET_VERSION_STRING, &request, 0, 0) != TRUE)
            continue;
        pszVersion[ulSize - 1] = '\0';
        const size_t cchVersion = strnlen(pszVersion, ulSize);
        const uint32_t ulShare = static_cast<uint32_t>(cchVersion) + 1;
        QD_TRACE(TRACE_DEVICE, "DeviceMgrGetDriverVersion - Api:%d - [%d] '%s'.\n", static_cast<int>(slot),
                 static_cast<int>(ulShare), pszVersion);
        if (*pulTotal + ulShare > ulSize || cchText + cchVersion + 1 > cchRoom)
            return QD_INVALID_PARAMETER;
        std::memcpy(pszText + cchText, pszVersion, cchVersion + 1);
        cchText += cchVersion;
        *pulTotal += ulShare;
    }
    return QD_SUCCESS;
}

// The best answer so far of the walk over the devices.
struct LastUsed
{
    QD_TIME_STAMP_PARAM best;
};

} // namespace

QD_STATUS DeviceMgrGetDriverVersion(void* pParam, uint32_t ulBlock, uint32_t* pulSize)
{
    QD_TRACE(TRACE_DEVICE, "DeviceMgrGetDriverVersion - Entry.\n");
    auto* pVersion = static_cast<QD_DRIVER_VERSION_PARAM*>(pParam);
    if (ulBlock < sizeof(QD_DRIVER_VERSION_PARAM) || pVersion->ulSize < sizeof(QD_DRIVER_VERSION_PARAM))
        return QD_INVALID_SIZE;
    // The record's own size word is believed only as far as the block goes.
    const uint32_t ulSize = pVersion->ulSize < ulBlock ? pVersion->ulSize : ulBlock;
    uint32_t ulTotal = 0;
    const QD_STATUS status = CollectVersions(pVersion, ulSize, &ulTotal);
    pVersion->ulSize = ulTotal;
    // The answer never claims more bytes than the block holds.
    *pulSize = std::min(ulTotal + kVersionAnswerExtra, ulBlock);
    QD_TRACE(TRACE_DEVICE, "DeviceMgrGetDriverVersion - Exit - %X.\n", static_cast<unsigned>(status));
    return status;
}

uint32_t EnumerateUMDsLastUsed(tDevice* pDevice, uint32_t ulParam, void* pContext)
{
    auto* pLastUsed = static_cast<LastUsed*>(pContext);
    for (uint32_t slot = 1; slot < UMD_MAX_INDEX; ++slot) {
        if (pDevice->pUMDinfo[slot] == nullptr) {
            QD_TRACE(TRACE_DEVICE, "EnumerateUMDsLastUsed - (NULL == pDevice->pUMDinfo[ %d ])\n",
                     static_cast<int>(slot));
            continue;
        }
        PFN_UmdDeviceControl pfnControl = g_pMain->HwApi[slot].DeviceControl;
        if (pfnControl == nullptr) {
            QD_TRACE(TRACE_DEVICE, "EnumerateUMDsLastUsed - (NULL == g_pMain->HwApi[ %d ].DeviceControl)\n",
                     static_cast<int>(slot));
            continue;
        }
        if ((pDevice->UMDstarted & UMD_BIT(slot)) == 0)
            continue;
        // The plug-ins receive a zeroed answer and the walk's value as its
        // size word; the answer has room for the whole record whatever that
        // word says.
        QD_TIME_STAMP_PARAM answer{};
        uint32_t ulSize = ulParam;
        if (pfnControl(pDevice, QD_GET_TIME_STAMP, &answer, &ulSize, UMD_PHASE_DIRECT, nullptr) == QD_SUCCESS
            && answer.ullTimeStamp > pLastUsed->best.ullTimeStamp)
            pLastUsed->best = answer;
    }
    return TRUE;
}

QD_STATUS DeviceMgrGetLastUsedDevice(void* pParam, uint32_t ulBlock, uint32_t* pulSize)
{
    QD_TRACE(TRACE_DEVICE, "DeviceMgrGetLastUsedDevice - Entry.\n");
    if (ulBlock < sizeof(QD_DUID))
        return QD_INVALID_SIZE;
    LastUsed lastUsed{};
    lastUsed.best.DUID = QD_INVALID_DUID_VALUE;
    DeviceParseList(EnumerateUMDsLastUsed, kLastUsedParseValue, &lastUsed, QD_ALL_UMDS);
    std::memcpy(pParam, &lastUsed.best.DUID, sizeof(QD_DUID));
    *pulSize = sizeof(QD_DUID);
    QD_TRACE(TRACE_DEVICE, "DeviceMgrGetLastUsedDevice - Exit %08X.\n", static_cast<unsigned>(QD_SUCCESS));
    return QD_SUCCESS;
}

QD_STATUS DeviceMgrGetFeatureInfoPath(void* pParam, uint32_t ulBlock, uint32_t* pulSize)
{
    if (ulBlock < sizeof(QD_FEATURE_PATH_PARAM))
        return QD_INVALID_SIZE;
    auto* pPath = static_cast<QD_FEATURE_PATH_PARAM*>(pParam);
    const tModelInfo* pModel = DeviceFindModelInfo(nullptr, WndCompareDeviceModel, pPath->Model, nullptr);
    if (pModel == nullptr)
        return QD_INVALID_PARAMETER;
    if (pModel->sFeatureCachePath == nullptr)
        return QD_DEVICE_NOT_CAPABLE;
    const size_t cch = strnlen(pModel->sFeatureCachePath, sizeof(pPath->szPath) - 1);
    std::memcpy(pPath->szPath, pModel->sFeatureCachePath, cch);
    pPath->szPath[cch] = '\0';
    *pulSize = sizeof(QD_FEATURE_PATH_PARAM);
    return QD_SUCCESS;
}
