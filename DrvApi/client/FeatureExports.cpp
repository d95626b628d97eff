// QD_GetFeatureList and QD_GetFeatureInfo: the caller's buffers are probed,
// then the model's feature file is read anew for the answer.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include "DrvIntf.h"
#include "DrvIntfExport.h"
#include "Feature.h"
#include "Trace.h"

namespace {

// The size word that says how large the caller's buffer is.
constexpr uint32_t kSizeWordBytes = sizeof(uint32_t);

// Reads the caller's size word once it is known to be readable; the value
// read is the one to go by, also should the caller change it meanwhile.
QD_STATUS ReadCallerSize(uint32_t* pSize, uint32_t* pulValue)
{
    if (QD_STATUS status = AssertParamIsValid(pSize, kSizeWordBytes, PARAM_READ); status != QD_SUCCESS)
        return status;
    *pulValue = *pSize;
    return QD_SUCCESS;
}

QD_STATUS GetFeatureList(QD_DEVICE_MODEL Model, uint32_t* pIdList, uint32_t* pCount)
{
    if (pIdList == nullptr) {
        if (QD_STATUS status = AssertParamIsValid(pCount, kSizeWordBytes, PARAM_WRITE); status != QD_SUCCESS)
            return status;
        return FeatureGetCount(Model, pCount);
    }
    uint32_t ulCapacity = 0;
    if (QD_STATUS status = ReadCallerSize(pCount, &ulCapacity); status != QD_SUCCESS)
        return status;
    // A list larger than 4 GB cannot be probed in one piece.
    if (ulCapacity > UINT32_MAX / sizeof(uint32_t))
        return QD_INVALID_SIZE;
    const uint32_t cbList = ulCapacity * static_cast<uint32_t>(sizeof(uint32_t));
    if (QD_STATUS status = AssertParamIsValid(pIdList, cbList, PARAM_WRITE); status != QD_SUCCESS)
        return status;
    return FeatureGetIdList(Model, pIdList, ulCapacity);
}

QD_STATUS GetFeatureInfo(QD_DEVICE_MODEL Model, uint32_t ulFeatureId, tFeatureInfo* pInfo, uint32_t* pSize)
{
    if (pInfo == nullptr) {
        if (QD_STATUS status = AssertParamIsValid(pSize, kSizeWordBytes, PARAM_WRITE); status != QD_SUCCESS)
            return status;
        return FeatureGetInfoSize(Model, ulFeatureId, pSize);
    }
    uint32_t cbBuffer = 0;
    if (QD_STATUS status = ReadCallerSize(pSize, &cbBuffer); status != QD_SUCCESS)
        return status;
    if (QD_STATUS status = AssertParamIsValid(pInfo, cbBuffer, PARAM_WRITE); status != QD_SUCCESS)
        return status;
    return FeatureGetInfo(Model, ulFeatureId, pInfo, cbBuffer);
}

} // namespace

QD_EXPORT QD_STATUS QD_API QD_GetFeatureList(QD_DEVICE_MODEL Model, uint32_t* pIdList, uint32_t* pCount)
{
    return RunTracedExport("QD_GetFeatureList", [&] { return GetFeatureList(Model, pIdList, pCount); });
}

QD_EXPORT QD_STATUS QD_API QD_GetFeatureInfo(QD_DEVICE_MODEL Model, uint32_t ulFeatureId, tFeatureInfo* pInfo,
                                             uint32_t* pSize)
{
    return RunTracedExport("QD_GetFeatureInfo",
                           [&] { return GetFeatureInfo(Model, ulFeatureId, pInfo, pSize); });
}
