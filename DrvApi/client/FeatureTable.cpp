// The feature table of a model and the questions the exports ask of it.
#define QD_TRACE_SOURCE ".\\Feature"

#include <cstring>

#include "DeviceMgr.h"
#include "DrvIntf.h"
#include "Feature.h"
#include "Trace.h"

namespace {

// Records lie in the file as written, not necessarily aligned: their words
// are copied out rather than read in place.
uint32_t RecordWord(const tFeatureInfo* pRecord, size_t cbOffset)
{
    uint32_t ulValue = 0;
    std::memcpy(&ulValue, reinterpret_cast<const uint8_t*>(pRecord) + cbOffset, sizeof(ulValue));
    return ulValue;
}

FeatureTablePtr LoadTable(QD_DEVICE_MODEL Model, QD_STATUS* pStatus)
{
    tFeatureTable* pTable = nullptr;
    *pStatus = FeatureGetInfoTable(Model, &pTable);
    return FeatureTablePtr(pTable);
}

} // namespace

tFeatureInfo* GetFeatureInfoData(const tFeatureTable* pTable, uint32_t ulFeatureId)
{
    if (pTable == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < pTable->ulCount; ++i) {
        if (RecordWord(pTable->apRecords[i], offsetof(tFeatureInfo, ulFeatureId)) == ulFeatureId)
            return pTable->apRecords[i];
    }
    return nullptr;
}

QD_STATUS FeatureGetInfoTable(QD_DEVICE_MODEL Model, tFeatureTable** ppTable)
{
    *ppTable = nullptr;
    QD_FEATURE_PATH_PARAM request = {};
    request.ulSize = sizeof(request);
    request.Model = Model;
    const QD_STATUS status = QD_DeviceControl(QD_GLOBAL_DUID, kDeviceMgrFeatureInfoPath, &request);
    if (status != QD_SUCCESS) {
        QD_TRACE(TRACE_API, "FeatureGetInfoTable - no feature file for model %08X: 0x%08X.\n", Model,
                 static_cast<unsigned>(status));
        return status;
    }
    request.szPath[sizeof(request.szPath) - 1] = '\0';
    return FeatureLoadFile(request.szPath, ppTable, TRUE);
}

QD_STATUS FeatureGetCount(QD_DEVICE_MODEL Model, uint32_t* pCount)
{
    QD_STATUS status = QD_SUCCESS;
    FeatureTablePtr table = LoadTable(Model, &status);
    if (status != QD_SUCCESS)
        return status;
    *pCount = table->ulCount;
    return QD_SUCCESS;
}

QD_STATUS FeatureGetIdList(QD_DEVICE_MODEL Model, uint32_t* pIdList, uint32_t ulCapacity)
{
    QD_STATUS status = QD_SUCCESS;
    FeatureTablePtr table = LoadTable(Model, &status);
    if (status != QD_SUCCESS)
        return status;
    if (ulCapacity < table->ulCount)
        return QD_INVALID_SIZE;
    for (uint32_t i = 0; i < table->ulCount; ++i)
        pIdList[i] = RecordWord(table->apRecords[i], offsetof(tFeatureInfo, ulFeatureId));
    return QD_SUCCESS;
}

QD_STATUS FeatureGetInfoSize(QD_DEVICE_MODEL Model, uint32_t ulFeatureId, uint32_t* pSize)
{
    QD_STATUS status = QD_SUCCESS;
    FeatureTablePtr table = LoadTable(Model, &status);
    if (status != QD_SUCCESS)
        return status;
    const tFeatureInfo* pRecord = GetFeatureInfoData(table.get(), ulFeatureId);
    if (pRecord == nullptr) {
        *pSize = 0;
        return QD_FEATURE_NOT_FOUND;
    }
    *pSize = RecordWord(pRecord, offsetof(tFeatureInfo, ulSize));
    return QD_SUCCESS;
}

QD_STATUS FeatureGetInfo(QD_DEVICE_MODEL Model, uint32_t ulFeatureId, tFeatureInfo* pInfo, uint32_t cbBuffer)
{
    QD_STATUS status = QD_SUCCESS;
    FeatureTablePtr table = LoadTable(Model, &status);
    if (status != QD_SUCCESS)
        return status;
    const tFeatureInfo* pRecord = GetFeatureInfoData(table.get(), ulFeatureId);
    if (pRecord == nullptr)
        return QD_FEATURE_NOT_FOUND;
    const uint32_t ulSize = RecordWord(pRecord, offsetof(tFeatureInfo, ulSize));
    if (cbBuffer < ulSize)
        return QD_INVALID_SIZE;
    std::memcpy(pInfo, pRecord, ulSize);
    return QD_SUCCESS;
}
