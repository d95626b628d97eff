// Validation of a device control request: its function code against the
// descriptor tables, and its parameter against the code's descriptor.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include "DrvIntf.h"

#include "CapsParse.h"
#include "DebugNames.h"
#include "Trace.h"

namespace {

constexpr uint32_t kFunctionIndexMask = 0xFFFFFFu;
constexpr uint32_t kFunctionTypeShift = 24;

// QD_GET_POWER_STATUS takes two layouts, told apart by the size word; its
// handler judges the minimum, the size of the older layout. A smaller record
// is a wrong value rather than a wrong buffer.
constexpr uint32_t kPowerStatusMinimum = sizeof(QD_POWER_STATUS_OLD);

// A variable record: its size word gives the size the request uses. The
// word is read only once its bytes are known to be readable, and a size that
// does not cover the row's minimum never passes, not even 0.
QD_STATUS ValidateVariable(const tFctDesc* pDesc, void* pParam, uint32_t* pulSize)
{
    uint32_t ulDeclared = 0;
    if (QD_STATUS status = DrvIntfReadSizeWord(pParam, &ulDeclared); status != QD_SUCCESS)
        return status;
    const bool bPowerStatus = pDesc->ulFunction == QD_GET_POWER_STATUS;
    const uint32_t ulMinimum = bPowerStatus ? kPowerStatusMinimum : pDesc->ulSize;
    const uint32_t ulFlags =
        bPowerStatus ? pDesc->ulFlags & ~static_cast<uint32_t>(PARAM_VAR_SIZE) : pDesc->ulFlags;
    if (QD_STATUS status = AssertParamIsValid(pParam, ulDeclared, ulFlags); status != QD_SUCCESS)
        return status;
    if (ulDeclared < ulMinimum) {
        QD_TRACE_WARNING("QD_DeviceControl - declared size %u below %u.\n", ulDeclared, ulMinimum);
        return bPowerStatus ? QD_INVALID_PARAMETER : QD_INVALID_SIZE;
    }
    *pulSize = ulDeclared;
    return QD_SUCCESS;
}

// The name of a capability query is caller memory that the request reads.
QD_STATUS ValidateCapabilityName(const void* pParam)
{
    const char* pszName = static_cast<const QD_CAPABILITY_QUERY*>(pParam)->pszName;
    if (pszName == nullptr || IsBadStringPtrA(pszName, CAP_MAX_NAME_LENGTH + 1)) {
        QD_TRACE_WARNING("QD_DeviceControl - capability name not readable.\n");
        return QD_INVALID_POINTER;
    }
    return QD_SUCCESS;
}

} // namespace

QD_STATUS DrvIntfFindFctDesc(QD_FUNCTION Function, QD_DEVICETYPE DeviceType, const tFctDesc** ppDesc)
{
    const uint32_t ulType = Function >> kFunctionTypeShift;
    if (ulType != QD_DEVICETYPE_GLOBAL && ulType != DeviceType) {
        QD_TRACE(TRACE_API, "QD_DeviceControl - Invalid Function.\n");
        return QD_INVALID_FUNCTION;
    }
    // A type byte beyond the table can only be a device's own type here.
    if (ulType >= DEVICE_TYPE_API_ROWS) {
        QD_TRACE(TRACE_API, "QD_DeviceControl - Invalid Function.\n");
        return QD_INVALID_FUNCTION;
    }
    const tFctDescTableRow& table = FctDescTable[ulType];
    const uint32_t ulIndex = Function & kFunctionIndexMask;
    if (ulIndex >= table.ulCount) {
        QD_TRACE(TRACE_API, "QD_DeviceControl - Invalid Function Index (%d >= %d).\n",
                 static_cast<int>(ulIndex), static_cast<int>(table.ulCount));
        return QD_INVALID_FUNCTION;
    }
    const tFctDesc* pFctDesc = &table.pFctDesc[ulIndex];
    QD_TRACE(TRACE_API, "QD_DeviceControl - Fct %08X (%s) =>  Fct %08X (%s).\n", pFctDesc->ulFunction,
             FunctionCodeToName(pFctDesc->ulFunction), Function, FunctionCodeToName(Function));
    QD_ASSERT(pFctDesc->ulFunction == Function);
    *ppDesc = pFctDesc;
    return QD_SUCCESS;
}

QD_STATUS DrvIntfValidateParam(const tFctDesc* pDesc, QD_FUNCTION Function, void* pParam, uint32_t* pulSize)
{
    QD_STATUS status = QD_SUCCESS;
    if (pDesc->ulFlags & PARAM_VAR_SIZE) {
        status = ValidateVariable(pDesc, pParam, pulSize);
    } else {
        status = AssertParamIsValid(pParam, pDesc->ulSize, pDesc->ulFlags);
        *pulSize = pDesc->ulSize;
    }
    if (status == QD_SUCCESS && Function == QD_GET_CAPABILITY)
        status = ValidateCapabilityName(pParam);
    if (status == QD_SUCCESS)
        QD_TRACE(TRACE_API, "QD_DeviceControl - All parameters succesfully validated.\n");
    return status;
}
