// The capability query by name (QD_GET_CAPABILITY), answered in the calling
// process from the shared device record.
#define QD_TRACE_SOURCE ".\\DeviceCaps"

#include "DeviceCaps.h"

#include "Trace.h"

namespace {

// Copies the caller's name into szName, reading at most one character past
// the longest name a query may carry. False when there is no name or it is
// not terminated within that bound.
bool CopyQueryName(const char* pszName, char (&szName)[CAP_MAX_NAME_LENGTH + 1])
{
    if (pszName == nullptr)
        return false;
    for (size_t i = 0; i < sizeof(szName); ++i) {
        szName[i] = pszName[i];
        if (szName[i] == '\0')
            return true;
    }
    szName[CAP_MAX_NAME_LENGTH] = '\0';
    return false;
}

uint32_t PostProcess(tDevice* pDevice, const CapNamedRow& row, uint32_t ulValue)
{
    switch (row.post) {
    case CapPost::None:
        return ulValue;
    case CapPost::Mask:
        return CapMaskValue(pDevice, ulValue, row.ulArgument);
    case CapPost::HighestResolution:
        return CapResolutionValue(pDevice, ulValue, row.ulArgument);
    }
    return ulValue;
}

} // namespace

uint32_t CapMaskValue(tDevice*, uint32_t ulValue, uint32_t ulMask)
{
    return ulValue & ulMask;
}

uint32_t CapResolutionValue(tDevice*, uint32_t ulValue, uint32_t)
{
    return CapsResolutionDpi(ulValue);
}

QD_STATUS DeviceGetCapabilityByName(tDevice* pDevice, QD_CAPABILITY_QUERY* pQuery, uint32_t* pulAnswerSize)
{
    if (!QD_ASSERT(pulAnswerSize))
        return QD_INVALID_PARAMETER;
    *pulAnswerSize = 0;
    if (!QD_ASSERT(pQuery))
        return QD_INVALID_PARAMETER;
    char szName[CAP_MAX_NAME_LENGTH + 1];
    if (!CopyQueryName(pQuery->pszName, szName)) {
        QD_TRACE(TRACE_DEVICE, "DeviceGetCapability - no capability name within %d characters.\n",
                 static_cast<int>(CAP_MAX_NAME_LENGTH));
        return QD_INVALID_PARAMETER;
    }
    const CapNamedRow* pRow = CapsFindNamed(szName);
    if (pRow == nullptr) {
        QD_TRACE(TRACE_DEVICE, "DeviceGetCapability - unknown capability '%s'.\n", szName);
        return QD_INVALID_PARAMETER;
    }
    uint32_t ulValue = DeviceGetCapability(pDevice, pRow->ulIndex, static_cast<uint32_t>(pRow->recursion));
    QD_TRACE(TRACE_DEVICE, "DeviceGetCapability - raw value = %d (0x%x)\n", static_cast<int>(ulValue),
             ulValue);
    if (pRow->post != CapPost::None) {
        ulValue = PostProcess(pDevice, *pRow, ulValue);
        QD_TRACE(TRACE_DEVICE, "DeviceGetCapability - processed value = %d (0x%x)\n",
                 static_cast<int>(ulValue), ulValue);
    }
    pQuery->ulValue = ulValue;
    *pulAnswerSize = sizeof(QD_CAPABILITY_QUERY);
    return QD_SUCCESS;
}
