// Texts for clients: a device's model name and the library's build version.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include <cstring>

#include "Device.h"
#include "DrvIntf.h"
#include "DrvIntfExport.h"
#include "Trace.h"

namespace {

// Copies a text of cchText characters and its terminator into a caller
// buffer of cchBuffer bytes that was probed for writing; a buffer that
// cannot hold them gets nothing.
QD_STATUS CopyWholeText(char* pszBuffer, uint32_t cchBuffer, const char* pszText, size_t cchText)
{
    if (cchText >= cchBuffer)
        return QD_INVALID_SIZE;
    std::memcpy(pszBuffer, pszText, cchText);
    pszBuffer[cchText] = '\0';
    return QD_SUCCESS;
}

QD_STATUS GetDeviceName(QD_DUID DUID, char* pszName, uint32_t cchName)
{
    if (QD_STATUS status = DrvIntfCheckLink(); status != QD_SUCCESS)
        return status;
    if (QD_STATUS status = AssertParamIsValid(pszName, cchName, PARAM_WRITE); status != QD_SUCCESS)
        return status;
    const tDevice* pDevice = DrvIntfFindDeviceForClient(DUID);
    if (!pDevice)
        return QD_INVALID_DUID;
    // The record lies in shared memory: the name is bounded by its field.
    const size_t cchModel = strnlen(pDevice->sModelName, sizeof(pDevice->sModelName) - 1);
    return CopyWholeText(pszName, cchName, pDevice->sModelName, cchModel);
}

QD_STATUS GetDriverVersionString(char* pszVersion, uint32_t cchVersion)
{
    QD_TRACE(TRACE_API, "QD_GetDriverVersionString - Entry.\n");
    QD_TRACE(TRACE_API, "QD_GetDriverVersionString - VER_BLD: %s\n", kDriverVersionString);
    QD_STATUS status = QD_INVALID_POINTER;
    if (pszVersion != nullptr)
        status = AssertParamIsValid(pszVersion, cchVersion, PARAM_WRITE);
    if (status == QD_SUCCESS)
        status =
            CopyWholeText(pszVersion, cchVersion, kDriverVersionString, sizeof(kDriverVersionString) - 1);
    QD_TRACE(TRACE_API, "QD_GetDriverVersionString - Exit.\n");
    return status;
}

} // namespace

QD_EXPORT QD_STATUS QD_API QD_GetDeviceName(QD_DUID DUID, char* pszName, uint32_t cchName)
{
    QD_TRACE(TRACE_API, "QD_GetDeviceName - Entry (%08X, %08X, %d ) .\n", static_cast<unsigned>(DUID),
             static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(pszName)), static_cast<int>(cchName));
    const QD_STATUS status =
        RunExport("QD_GetDeviceName", [&] { return GetDeviceName(DUID, pszName, cchName); });
    QD_TRACE(TRACE_API, "QD_GetDeviceName - Exit (%08X).\n", static_cast<unsigned>(status));
    return status;
}

QD_EXPORT QD_STATUS QD_API QD_GetDriverVersionString(char* pszVersion, uint32_t cchVersion)
{
    return RunExport("QD_GetDriverVersionString",
                     [&] { return GetDriverVersionString(pszVersion, cchVersion); });
}
