// The pieces of a device's analytics event: product-id text, description
// with the digest of the persistent name, and the names of types and buses.
#define QD_TRACE_SOURCE ".\\Device"

#include <windows.h>

#include <md5.h>

#include <cstdio>
#include <cstring>

#include "DeviceAnalytics.h"
#include "Trace.h"

namespace {

constexpr size_t kPidChars = 16;
constexpr size_t kDigestChars = 260;
// What a bounded formatting gives when the text does not fit.
constexpr int32_t kInfoDoesNotFit = static_cast<int32_t>(0x8007007A);

constexpr const char* kDeviceTypeNames[] = {"global", "mouse", "keyboard", "receiver", "display", "audio"};

// snprintf into a buffer of cchText characters; false when it did not fit.
template <class... Args>
bool FormatText(char* pszText, size_t cchText, const char* pszFormat, Args... args)
{
    const int iWritten = snprintf(pszText, cchText, pszFormat, args...);
    return iWritten >= 0 && static_cast<size_t>(iWritten) < cchText;
}

} // namespace

int32_t DeviceBuildAnalyticsInfo(const tDevice* pDevice, const void* /*pReserved*/, char* pszInfo,
                                 size_t cchInfo)
{
    if (pDevice == nullptr || pszInfo == nullptr)
        return kDeviceAnalyticsInvalidArgument;
    char szDigest[kDigestChars] = {};
    QD_STATUS digestStatus = QD_UNSUCCESSFULL;
    const size_t cchName = strnlen(pDevice->sPersitentName, sizeof(pDevice->sPersitentName));
    if (cchName != 0) {
        MD5_CTX context;
        uint8_t digest[MD5_DIGEST_LENGTH];
        MD5Init(&context);
        MD5Update(&context, reinterpret_cast<const uint8_t*>(pDevice->sPersitentName), cchName);
        MD5Final(digest, &context);
        digestStatus = BytesToHexString(digest, szDigest, sizeof(digest), sizeof(szDigest));
    }
    const int iIndex = static_cast<int>(pDevice->DeviceIndex);
    const char* pszType = ConvertDtToStr(pDevice->DeviceType);
    const bool bFits =
        digestStatus == QD_SUCCESS
            ? FormatText(pszInfo, cchInfo, "{\"ext_id\":\"%d\",\"device_type\":\"%s\",\"serial\":\"%s\"}",
                         iIndex, pszType, szDigest)
            : FormatText(pszInfo, cchInfo, "{\"ext_id\":\"%d\",\"device_type\":\"%s\"}", iIndex, pszType);
    return bFits ? 0 : kInfoDoesNotFit;
}

QD_STATUS CreateDevicePidString(const tDevice* pDevice, char** ppszPid)
{
    if (pDevice == nullptr || ppszPid == nullptr)
        return QD_INVALID_POINTER;
    *ppszPid = nullptr;
    auto* pszPid = static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kPidChars));
    if (pszPid == nullptr)
        return QD_LOW_RESOURCES;
    const size_t cchOwn = strnlen(pDevice->sPidString, sizeof(pDevice->sPidString));
    bool bMade = false;
    if (cchOwn != 0)
        bMade = FormatText(pszPid, kPidChars, "%.*s", static_cast<int>(cchOwn), pDevice->sPidString);
    else if (pDevice->pModelInfo != nullptr && pDevice->pModelInfo->PID != 0)
        bMade = FormatText(pszPid, kPidChars, "%lX", static_cast<unsigned long>(pDevice->pModelInfo->PID));
    if (!bMade) {
        const BOOL bStatus = HeapFree(GetProcessHeap(), 0, pszPid);
        QD_ASSERT(bStatus);
        return QD_UNSUCCESSFULL;
    }
    *ppszPid = pszPid;
    return QD_SUCCESS;
}

QD_STATUS FreeDevicePidString(char* pszPid)
{
    if (pszPid == nullptr)
        return QD_SUCCESS;
    const BOOL bStatus = HeapFree(GetProcessHeap(), 0, pszPid);
    if (QD_ASSERT(bStatus))
        return QD_SUCCESS;
    QD_TRACE(TRACE_DEVICE, "Failed to free the PID string %p: 0x%08lX\n", static_cast<void*>(pszPid),
             GetLastError());
    return QD_SYSTEM_ERROR;
}

QD_STATUS BytesToHexString(const uint8_t* pBytes, char* pszText, size_t cbBytes, size_t cchText)
{
    static constexpr char kHex[] = "0123456789abcdef";
    if (pBytes == nullptr || pszText == nullptr)
        return QD_INVALID_POINTER;
    if (cbBytes >= cchText / 2 || !(2 * cbBytes + 1 < cchText))
        return QD_INVALID_PARAMETER;
    for (size_t i = 0; i < cbBytes; ++i) {
        pszText[2 * i] = kHex[pBytes[i] >> 4];
        pszText[2 * i + 1] = kHex[pBytes[i] & 0xF];
    }
    pszText[2 * cbBytes] = '\0';
    return QD_SUCCESS;
}

const char* ConvertDtToStr(uint32_t DeviceType)
{
    if (DeviceType < sizeof kDeviceTypeNames / sizeof kDeviceTypeNames[0])
        return kDeviceTypeNames[DeviceType];
    QD_ASSERT(FALSE);
    return "";
}

const char* ConvertBusToStr(uint32_t BusType)
{
    switch (BusType) {
    case QD_PS2:
        return "ps2";
    case QD_USB:
        return "usb";
    case QD_BLUETOOTH:
        return "bluetooth";
    default:
        return "unknownbus";
    }
}
