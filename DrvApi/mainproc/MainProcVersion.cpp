// GetXCVerString: the analytics version prefix of the installed product.
#define QD_TRACE_SOURCE ".\\MainProc"

#include "DrvApi.h"
#include "Guards.h"
#include "MainProc.h"
#include "MainProcTimeouts.h"
#include "Trace.h"

namespace {

// The first buffer, and how much each further attempt adds to the size
// that the export asked for.
constexpr uint32_t kVersionBufferStep = 260;

// The product's version text in a heap block of at least
// kVersionBufferStep bytes.
QD_STATUS ReadVersionText(HeapBlock* pBuffer, uint32_t* pcbBuffer)
{
    uint32_t cbBuffer = kVersionBufferStep;
    for (int attempt = 0; attempt < kVersionTextAttempts; ++attempt) {
        HeapBlock buffer(HeapAlloc(g_hHeap, 0, cbBuffer));
        if (!buffer) {
            QD_TRACE_ERROR("HeapAlloc failed: %lu.\n", GetLastError());
            return QD_LOW_RESOURCES;
        }
        uint32_t cbAsked = cbBuffer;
        const QD_STATUS status = QD_GetXCVerStringA(buffer.As<char>(), &cbAsked);
        if (status == QD_SUCCESS) {
            buffer.As<char>()[cbBuffer - 1] = '\0';
            *pBuffer = std::move(buffer);
            *pcbBuffer = cbBuffer;
            return QD_SUCCESS;
        }
        if (status != QD_INVALID_SIZE)
            return status;
        // The export asks for what it needs; a text that keeps growing ends
        // after a few rounds rather than never.
        cbBuffer = (cbAsked > cbBuffer ? cbAsked : cbBuffer) + kVersionBufferStep;
    }
    return QD_INVALID_SIZE;
}

} // namespace

QD_STATUS GetXCVerString(char** ppszPrefix)
{
    if (!ppszPrefix)
        return QD_INVALID_POINTER;
    HeapBlock buffer;
    uint32_t cbBuffer = 0;
    if (const QD_STATUS status = ReadVersionText(&buffer, &cbBuffer); status != QD_SUCCESS)
        return status;
    QD_TRACE(TRACE_MAIN, "XC version received: %s\n", buffer.As<char>());
    const tXcVersion version = MainParseXcVersion(buffer.As<char>());
    QD_TRACE(TRACE_MAIN, "XC version parsed: %u.%u.%u\n", version.ulMajor, version.ulMinor, version.ulBuild);
    if (!QD_ASSERT(MainFormatXcVersionPrefix(version, buffer.As<char>(), cbBuffer)))
        return QD_INTERNAL_ERROR;
    *ppszPrefix = static_cast<char*>(buffer.Release());
    return QD_SUCCESS;
}

QD_STATUS FreeXcVerString(char* pszPrefix)
{
    if (!pszPrefix)
        return QD_SUCCESS;
    if (!HeapFree(g_hHeap, 0, pszPrefix)) {
        QD_TRACE_ERROR("HeapFree failed: %lu.\n", GetLastError());
        return QD_SYSTEM_ERROR;
    }
    return QD_SUCCESS;
}
