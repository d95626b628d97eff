// The installed product's version text, from the machine's registry.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include <cstring>

#include "DrvIntf.h"
#include "DrvIntfExport.h"
#include "Guards.h"
#include "Trace.h"
#include "WndRegistryKey.h"

namespace {

// The value may change between the query of its size and its read; so many
// reads are tried before giving up.
constexpr int kReadAttempts = 4;

QD_STATUS QueryFailed(LONG lError)
{
    QD_TRACE(TRACE_API, "Failed to query the XC6 version: %lu.\n", static_cast<unsigned long>(lError));
    return QD_SYSTEM_ERROR;
}

// The value as a terminated text in *pText, *pcbText bytes with the
// terminator. Registry texts need not be terminated, so one byte more than
// the value's size is read into, and the text ends at its first NUL.
QD_STATUS ReadVersionText(HKEY hKey, HeapBlock* pText, DWORD* pcbText)
{
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        DWORD dwType = REG_NONE;
        DWORD cbValue = 0;
        LONG lResult = RegQueryValueExA(hKey, kProductVersionValue, nullptr, &dwType, nullptr, &cbValue);
        if (lResult != ERROR_SUCCESS)
            return QueryFailed(lResult);
        if (dwType != REG_SZ && dwType != REG_EXPAND_SZ)
            return QueryFailed(ERROR_INVALID_DATATYPE);
        HeapBlock text = HeapBlock::Allocate(static_cast<size_t>(cbValue) + 1);
        if (!text)
            return QD_LOW_RESOURCES;
        DWORD cbRead = cbValue;
        lResult = RegQueryValueExA(hKey, kProductVersionValue, nullptr, &dwType, text.As<BYTE>(), &cbRead);
        if (lResult == ERROR_MORE_DATA)
            continue;
        if (lResult != ERROR_SUCCESS)
            return QueryFailed(lResult);
        text.As<char>()[cbRead] = '\0';
        *pcbText = static_cast<DWORD>(std::strlen(text.As<char>()) + 1);
        *pText = std::move(text);
        return QD_SUCCESS;
    }
    return QueryFailed(ERROR_MORE_DATA);
}

QD_STATUS GetProductVersion(char* pszBuffer, uint32_t* pcbSize)
{
    if (!pszBuffer && !pcbSize)
        return QD_INVALID_PARAMETER;
    if (!pcbSize || AssertParamIsValid(pcbSize, sizeof(*pcbSize), PARAM_READ | PARAM_WRITE) != QD_SUCCESS)
        return QD_INVALID_POINTER;
    const uint32_t cbBuffer = *pcbSize;
    if (!pszBuffer || AssertParamIsValid(pszBuffer, cbBuffer, PARAM_WRITE) != QD_SUCCESS)
        return QD_INVALID_POINTER;

    RegistryKey key;
    if (!WndOpenRegKey(HKEY_LOCAL_MACHINE, kProductVersionKey, KEY_QUERY_VALUE, &key)) {
        QD_TRACE(TRACE_API, "Failed to open the XC6 registry key: %lu.\n", GetLastError());
        return QD_SYSTEM_ERROR;
    }
    HeapBlock text;
    DWORD cbText = 0;
    if (QD_STATUS status = ReadVersionText(key.Get(), &text, &cbText); status != QD_SUCCESS)
        return status;
    if (cbText > cbBuffer) {
        *pcbSize = cbText;
        return QD_INVALID_SIZE;
    }
    std::memcpy(pszBuffer, text.Get(), cbText);
    return QD_SUCCESS;
}

} // namespace

QD_EXPORT QD_STATUS QD_API QD_GetXCVerStringA(char* pszBuffer, uint32_t* pcbSize)
{
    return RunExport("QD_GetXCVerStringA", [&] { return GetProductVersion(pszBuffer, pcbSize); });
}

QD_EXPORT QD_STATUS QD_API QD_GetXCVerStringW(WCHAR*, uint32_t*)
{
    return QD_NOT_IMPLEMENTED;
}
