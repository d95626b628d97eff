// QD_EnableWAClient, QD_IsWAClientEnabled and QD_SendWAClientUserCommand:
// the user's analytics consent, and handing a new one to the main process.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include "DrvApi.h"
#include "DrvIntfExport.h"
#include "Guards.h"
#include "Trace.h"
#include "WndRegistryKey.h"
#include "ZUDADAZ.h"

namespace {

constexpr char kConsentKey[] = "SOFTWARE\\QuelShrd\\ZARN\\WAClient";
constexpr char kStatusValue[] = "Status";
// hMainProcessWindow after a reset of the shared memory: no window.
const HWND kNoWindow = reinterpret_cast<HWND>(~static_cast<uintptr_t>(0));

QD_STATUS EnableClient(uint32_t ulConsent)
{
    RegistryKey key;
    DWORD dwDisposition = 0;
    if (LSTATUS lError = RegCreateKeyExA(HKEY_CURRENT_USER, kConsentKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_ALL_ACCESS, nullptr, key.Put(), &dwDisposition);
        lError != ERROR_SUCCESS) {
        QD_TRACE(TRACE_API, "Failed to create the WA Client registry key: %lu.\n",
                 static_cast<unsigned long>(lError));
        return QD_SYSTEM_ERROR;
    }
    if (dwDisposition == REG_CREATED_NEW_KEY)
        QD_TRACE(TRACE_API, "Successfuly created the WA Client registry key.\n");
    else
        QD_TRACE(TRACE_API, "Successfuly opened the WA Client registry key.\n");
    const DWORD dwValue = ulConsent;
    if (LSTATUS lError = RegSetValueExA(key.Get(), kStatusValue, 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue));
        lError != ERROR_SUCCESS) {
        QD_TRACE(TRACE_API, "Failed to set the WA Client status: %lu.\n", static_cast<unsigned long>(lError));
        return QD_SYSTEM_ERROR;
    }
    return QD_SUCCESS;
}

QD_STATUS IsClientEnabled(uint32_t* pulConsent)
{
    if (pulConsent == nullptr)
        return QD_INVALID_POINTER;
    RegistryKey key;
    if (!WndOpenRegKey(HKEY_CURRENT_USER, kConsentKey, KEY_QUERY_VALUE, &key)) {
        QD_TRACE(TRACE_API, "Failed to open the WA Client registry key: %lu.\n", GetLastError());
        return QD_SYSTEM_ERROR;
    }
    DWORD dwValue = 0;
    DWORD cbValue = sizeof(dwValue);
    LSTATUS lError = RegQueryValueExA(key.Get(), kStatusValue, nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(&dwValue), &cbValue);
    // A shorter value would leave part of the word unread.
    if (lError == ERROR_SUCCESS && cbValue != sizeof(dwValue))
        lError = ERROR_INVALID_DATA;
    if (lError != ERROR_SUCCESS) {
        QD_TRACE(TRACE_API, "Failed to query the WA Client status: %lu.\n",
                 static_cast<unsigned long>(lError));
        return QD_SYSTEM_ERROR;
    }
    *pulConsent = dwValue;
    return QD_SUCCESS;
}

QD_STATUS SendUserCommand(WPARAM wParam, LPARAM lParam)
{
    const HWND hWnd =
        g_pMainShare ? __atomic_load_n(&g_pMainShare->hMainProcessWindow, __ATOMIC_ACQUIRE) : nullptr;
    if (hWnd == nullptr || hWnd == kNoWindow) {
        QD_ASSERT(FALSE);
        return QD_INTERNAL_ERROR;
    }
    const LRESULT lResult = SendMessageA(hWnd, WM_USER, wParam, lParam);
    QD_TRACE(TRACE_API, "SendMessage: %lu.\n", static_cast<unsigned long>(lResult));
    return QD_SUCCESS;
}

} // namespace

QD_EXPORT QD_STATUS QD_API QD_EnableWAClient(uint32_t ulConsent)
{
    return RunExport("QD_EnableWAClient", [&] { return EnableClient(ulConsent); });
}

QD_EXPORT QD_STATUS QD_API QD_IsWAClientEnabled(uint32_t* pulConsent)
{
    return RunExport("QD_IsWAClientEnabled", [&] { return IsClientEnabled(pulConsent); });
}

QD_EXPORT QD_STATUS QD_API QD_SendWAClientUserCommand(WPARAM wParam, LPARAM lParam)
{
    return RunExport("QD_SendWAClientUserCommand", [&] { return SendUserCommand(wParam, lParam); });
}
