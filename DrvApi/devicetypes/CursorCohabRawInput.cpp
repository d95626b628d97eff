// Raw mouse input for the cursor monitor: its registration for the main
// window with the hang probe, and the classification of moving mice by
// their upper filter drivers.
#define QD_TRACE_SOURCE ".\\CursorCohab"

#include "CursorCohab.h"

#include <cstdio>
#include <cstring>

#include "MainProc.h"
#include "Trace.h"
#include "WndRegistryKey.h"

namespace {

// The generic-desktop mouse.
constexpr USHORT kUsagePageGeneric = 1;
constexpr USHORT kUsageMouse = 2;
// The device path prefix ("\\?\") that comes before the enumerator.
constexpr size_t kDevicePathPrefix = 4;
constexpr char kPartSeparator = '#';
constexpr int kNameParts = 3;
constexpr size_t kPartChars = kCohabDeviceNameBytes;

// A registration change that takes longer than this, with the probe's own
// pause, stalled the system.
constexpr DWORD kProbePauseMs = 30;
constexpr DWORD kHangLimitMs = 1000;
// The third stalled change in a row switches cohabitation off.
constexpr uint32_t kMaxHangs = 2;
constexpr UINT kProbeMessage = WM_APP;

HWND MainWindow()
{
    return g_pMain ? g_pMain->hMainWindow : nullptr;
}

// Splits the device name (after its path prefix) into enumerator, device
// and instance. FALSE with fewer parts, or parts that do not fit.
bool SplitDeviceName(const char* pszName, char (&aParts)[kNameParts][kPartChars])
{
    const size_t cch = strnlen(pszName, kCohabDeviceNameBytes);
    if (cch <= kDevicePathPrefix)
        return false;
    const char* p = pszName + kDevicePathPrefix;
    const char* pEnd = pszName + cch;
    for (int i = 0; i < kNameParts; ++i) {
        const char* pSep =
            static_cast<const char*>(std::memchr(p, kPartSeparator, static_cast<size_t>(pEnd - p)));
        const char* pPartEnd = pSep ? pSep : pEnd;
        const size_t cchPart = static_cast<size_t>(pPartEnd - p);
        if (cchPart >= kPartChars)
            return false;
        std::memcpy(aParts[i], p, cchPart);
        aParts[i][cchPart] = '\0';
        if (pSep == nullptr)
            return i == kNameParts - 1;
        p = pSep + 1;
    }
    return true;
}

bool ContainsMark(const char* pText, size_t cch)
{
    const size_t cchMark = sizeof(kCohabFilterMark) - 1;
    for (size_t i = 0; i + cchMark <= cch; ++i) {
        if (std::memcmp(pText + i, kCohabFilterMark, cchMark) == 0)
            return true;
    }
    return false;
}

} // namespace

BOOL CohabFiltersMarkOurs(DWORD dwType, const char* pData, DWORD cbData)
{
    if (pData == nullptr)
        return FALSE;
    if (dwType != REG_MULTI_SZ)
        return ContainsMark(pData, strnlen(pData, cbData)) ? TRUE : FALSE;
    size_t offset = 0;
    while (offset < cbData) {
        const size_t cch = strnlen(pData + offset, cbData - offset);
        if (cch == 0)
            break;
        if (ContainsMark(pData + offset, cch))
            return TRUE;
        offset += cch + 1;
    }
    return FALSE;
}

BOOL CCursorCohab::IsQuantrelDriver(const char* pszDeviceName)
{
    if (pszDeviceName == nullptr)
        return FALSE;
    char aParts[kNameParts][kPartChars] = {};
    if (!SplitDeviceName(pszDeviceName, aParts))
        return FALSE;
    char szKey[MAX_PATH + 1] = {};
    const int cch = std::snprintf(szKey, sizeof(szKey), kCohabEnumKeyFormat, aParts[0], aParts[1], aParts[2]);
    if (cch < 0 || static_cast<size_t>(cch) >= sizeof(szKey))
        return FALSE;
    RegistryKey key;
    if (!WndOpenRegKey(HKEY_LOCAL_MACHINE, szKey, KEY_READ, &key)) {
        QD_TRACE(TRACE_MAIN, "Error opening the key [%d]\n", static_cast<int>(GetLastError()));
        return FALSE;
    }
    // Two spare bytes keep the value terminated, as a string list, whatever it holds.
    char filters[kCohabFiltersBytes + 2] = {};
    DWORD dwType = 0;
    DWORD cbData = kCohabFiltersBytes;
    const LONG lError = RegQueryValueExA(key.Get(), "UpperFilters", nullptr, &dwType,
                                         reinterpret_cast<BYTE*>(filters), &cbData);
    if (lError != ERROR_SUCCESS) {
        QD_TRACE(TRACE_MAIN,
                 "Error opening the value UpperFilters (It will be a Non Quantrel Drivers device) [%d]\n",
                 static_cast<int>(lError));
        return FALSE;
    }
    return CohabFiltersMarkOurs(dwType, filters, cbData > kCohabFiltersBytes ? kCohabFiltersBytes : cbData);
}

void CCursorCohab::EnableWMINPUT(BOOL bEnable)
{
    const bool bRegistered = m_bRawInputRegistered.load();
    if ((bEnable != FALSE) == bRegistered)
        return;
    RAWINPUTDEVICE device{};
    device.usUsagePage = kUsagePageGeneric;
    device.usUsage = kUsageMouse;
    if (bEnable) {
        device.dwFlags = RIDEV_INPUTSINK;
        device.hwndTarget = MainWindow();
    } else {
        device.dwFlags = RIDEV_REMOVE;
        device.hwndTarget = nullptr;
    }
    const DWORD dwStart = GetTickCount();
    if (!RegisterRawInputDevices(&device, 1, sizeof(device))) {
        if (bEnable)
            QD_TRACE_ERROR("Failed to register for WM_INPUTs [%d]", static_cast<int>(GetLastError()));
        else
            QD_TRACE_ERROR("Failed to unregister for WM_INPUTs [%d]", static_cast<int>(GetLastError()));
        return;
    }
    m_bRawInputRegistered.store(bEnable != FALSE);
    QD_TRACE(TRACE_MAIN, bEnable ? "Registered for WM_INPUT.\n" : "Un-registered for WM_INPUT.\n");
    ProbeForHang(dwStart);
}

// The registration change, a short pause and a message to the window are
// timed together: a system that stalls on raw input shows there.
void CCursorCohab::ProbeForHang(DWORD dwStart)
{
    Sleep(kProbePauseMs);
    if (HWND hWnd = MainWindow())
        PostMessageA(hWnd, kProbeMessage, 0, 0);
    const DWORD dwTaken = GetTickCount() - dwStart;
    if (dwTaken <= kHangLimitMs) {
        m_ulHangCount = 0;
        return;
    }
    QD_TRACE_WARNING("Detected system hang after calling RegisterRawInputDevices( ).");
    if (++m_ulHangCount <= kMaxHangs)
        return;
    QD_TRACE_ERROR("Cursor Cohab disabled because RegisterRawInputDevices( ) hangs the system.");
    DisableCohabitation();
}

void CCursorCohab::ProcessRawInput(HRAWINPUT hRawInput)
{
    // RAWINPUT of a mouse fits these bytes; the buffer is aligned for it.
    alignas(RAWINPUT) BYTE buffer[kCohabRawInputBytes] = {};
    static_assert(sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE) <= kCohabRawInputBytes);
    UINT cbSize = sizeof(buffer);
    const UINT cbRead = GetRawInputData(hRawInput, RID_INPUT, buffer, &cbSize, sizeof(RAWINPUTHEADER));
    if (cbRead == static_cast<UINT>(-1)) {
        QD_TRACE_ERROR("GetRawInputData( 0x%llX ) failed. dwSize:%u (%u). Reason:%d",
                       static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(hRawInput)), cbSize,
                       static_cast<unsigned>(sizeof(buffer)), static_cast<int>(GetLastError()));
        return;
    }
    const auto* pInput = reinterpret_cast<const RAWINPUT*>(buffer);
    if (cbRead < sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE) || pInput->header.dwType != RIM_TYPEMOUSE)
        return;
    if (pInput->data.mouse.lLastX == 0 && pInput->data.mouse.lLastY == 0)
        return;
    HANDLE hDevice = pInput->header.hDevice;
    m_hLastMovedDevice.store(hDevice);
    QD_TRACE(TRACE_MAIN, "Mouse %llX has moved (%d,%d).\n",
             static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(hDevice)),
             static_cast<int>(pInput->data.mouse.lLastX), static_cast<int>(pInput->data.mouse.lLastY));

    auto found = m_Devices.find(hDevice);
    if (found == m_Devices.end()) {
        char szName[kCohabDeviceNameBytes + 1] = {};
        UINT cchName = kCohabDeviceNameBytes;
        if (GetRawInputDeviceInfoA(hDevice, RIDI_DEVICENAME, szName, &cchName) == static_cast<UINT>(-1))
            return;
        szName[kCohabDeviceNameBytes] = '\0';
        found = m_Devices.emplace(hDevice, IsQuantrelDriver(szName)).first;
        QD_TRACE(TRACE_MAIN, "Mouse %llX is '%s': %d.\n",
                 static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(hDevice)), szName,
                 found->second);
    }
    if (found->second) {
        QD_TRACE(TRACE_MAIN, "Set quantrel mouse event\n");
        SetEvent(m_hOwnActivation);
    } else {
        QD_TRACE(TRACE_MAIN, "Set 3rd Party mouse event\n");
        SetEvent(m_hOtherActivation);
    }
}
