// Devices that no model describes: each identifier is reported to clients
// once, unless the device INI files list it as unsupported (main process).
#define QD_TRACE_SOURCE ".\\Device"

#include <algorithm>
#include <type_traits>

#include "Device.h"
#include "DeviceInternal.h"
#include "DeviceMgr.h"
#include "IniMgr.h"
#include "Trace.h"

static_assert(std::is_same_v<decltype(&DeviceReportUnknown), PFN_DeviceReportUnknown>);

namespace {

uint32_t UnknownKey(uint32_t ulKind, uint32_t ulIdentifier)
{
    return ulKind << 24 | (ulIdentifier & 0xFFFF);
}

bool IsUnsupported(uint32_t ulKey)
{
    const uint32_t ulCount = IniPublishedUnsupportedCount(&g_pMain->ulUnsupportedCount);
    const uint32_t* pList = g_pMain->pUnsupportedList;
    return pList != nullptr && std::binary_search(pList, pList + ulCount, ulKey);
}

enum class KeyState
{
    New,
    Known,
    Unchecked, // the list could not be read: new, but neither kept nor reported
};

// Whether the key was reported before; a new key is remembered while there
// is room (else it counts as new again next time).
KeyState RememberKey(uint32_t ulKey)
{
    CriticalRegionGuard region = EnterDeviceList();
    if (!region)
        return KeyState::Unchecked;
    const uint32_t ulCount = std::min<uint32_t>(g_pMain->ulUnknownDeviceCount, UNKNOWN_DEVICE_SLOTS);
    const uint32_t* pBegin = g_pMain->UnknownDeviceList;
    if (std::find(pBegin, pBegin + ulCount, ulKey) != pBegin + ulCount)
        return KeyState::Known;
    if (ulCount < UNKNOWN_DEVICE_SLOTS) {
        g_pMain->UnknownDeviceList[ulCount] = ulKey;
        g_pMain->ulUnknownDeviceCount = ulCount + 1;
    }
    return KeyState::New;
}

} // namespace

BOOL DeviceReportUnknown(uint32_t UnknownType, uint32_t ulIdent, ULONG_PTR)
{
    QD_ASSERT(UnknownType != 0);
    QD_ASSERT(ulIdent != 0);
    if (!QD_ASSERT(g_pMain != NULL))
        return FALSE;
    const uint32_t ulKey = UnknownKey(UnknownType, ulIdent);
    if (IsUnsupported(ulKey)) {
        QD_TRACE(TRACE_DEVICE, "DeviceReportUnknown - Unsupported Device: 0x%08x\n", ulKey);
        return TRUE;
    }
    const KeyState state = RememberKey(ulKey);
    if (state == KeyState::Known)
        return FALSE;
    QD_TRACE(TRACE_DEVICE, "DeviceReportUnknown - Unknown Device: 0x%08x\n", ulKey);
    if (state == KeyState::New)
        DeviceMgrDispatchEvent(QD_EVENT_UNKNOWN_DEVICE, ulKey, nullptr, 0);
    return TRUE;
}
