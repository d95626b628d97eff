#include "Trace.h"

#include <cstdio>

namespace {

constexpr DWORD kDumpBytesPerLine = 20;
// " %02x" per byte, and the terminator.
constexpr size_t kDumpHexBytes = kDumpBytesPerLine * 3 + 1;

void FormatHex(char* pszHex, const BYTE* pBytes, DWORD cbBytes)
{
    size_t cchHex = 0;
    for (DWORD i = 0; i < cbBytes; ++i)
        cchHex += snprintf(pszHex + cchHex, kDumpHexBytes - cchHex, " %02x", pBytes[i]);
    pszHex[cchHex] = '\0';
}

} // namespace

BOOL TraceDumpData(const char* pszTitle, const void* pData, DWORD cbData)
{
    const char* pszSafeTitle = pszTitle ? pszTitle : "";
    if (cbData == 0 || !pData) {
        TraceInfo("%s data size 0\n", pszSafeTitle);
        return TRUE;
    }
    const BYTE* pBytes = static_cast<const BYTE*>(pData);
    char szHex[kDumpHexBytes];
    for (DWORD dwOffset = 0; dwOffset < cbData; dwOffset += kDumpBytesPerLine) {
        const DWORD cbLine = cbData - dwOffset < kDumpBytesPerLine ? cbData - dwOffset : kDumpBytesPerLine;
        FormatHex(szHex, pBytes + dwOffset, cbLine);
        if (dwOffset == 0)
            TraceInfo("%s data size %3d is %s\n", pszSafeTitle, static_cast<int>(cbData), szHex);
        else
            TraceInfo("%s data (cont)      %s\n", pszSafeTitle, szHex);
    }
    return TRUE;
}
