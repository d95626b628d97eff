// Conversion between HID usages and the drivers' input code words.
#define QD_TRACE_SOURCE ".\\WndMgr"

#include "WndDevices.h"

#include "Trace.h"

namespace {

// Key codes carry a usage page and a usage in their low 24 bits; the top
// byte is not part of the usage.
constexpr ULONG kKeyCodeMask = 0x00FFFFFF;

constexpr QD_DUID kNoDevice = QD_INVALID_DUID_VALUE;

ULONG RowCount(ULONG cbTable)
{
    return cbTable / sizeof(tWndCodeRow);
}

// The first non-zero answer of the mask's tables, in search order.
template <class Lookup>
ULONG SearchTables(std::span<const tWndCodeTable> order, DWORD dwTables, Lookup lookup)
{
    for (const tWndCodeTable& table : order) {
        if ((dwTables & table.dwBit) == 0)
            continue;
        ULONG ulFound = lookup(table.rows);
        if (ulFound != 0)
            return ulFound;
    }
    return 0;
}

} // namespace

ULONG WndFindKeyCode(ULONG ulKeyCode, const tWndCodeRow* pTable, ULONG cbTable)
{
    if (pTable == nullptr)
        return 0;
    for (const tWndCodeRow& row : std::span(pTable, RowCount(cbTable))) {
        if (row.ulKeyCode == ulKeyCode)
            return row.ulScanCode;
    }
    return 0;
}

ULONG WndFindScanCode(ULONG ulScanCode, const tWndCodeRow* pTable, ULONG cbTable)
{
    if (pTable == nullptr)
        return 0;
    for (const tWndCodeRow& row : std::span(pTable, RowCount(cbTable))) {
        if (row.ulScanCode == ulScanCode)
            return row.ulKeyCode;
    }
    return 0;
}

ULONG WndKeyCodeToScanCode(const tDevice* pDevice, ULONG ulKeyCode, DWORD dwTables)
{
    (void)pDevice;
    const ULONG ulUsage = ulKeyCode & kKeyCodeMask;
    return SearchTables(WndKeyToScanTables(), dwTables, [ulUsage](std::span<const tWndCodeRow> rows) {
        return WndFindKeyCode(ulUsage, rows.data(), static_cast<ULONG>(rows.size_bytes()));
    });
}

ULONG WndScanCodeToKeyCode(const tDevice* pDevice, ULONG ulScanCode, DWORD dwTables)
{
    ULONG ulKeyCode =
        SearchTables(WndScanToKeyTables(), dwTables, [ulScanCode](std::span<const tWndCodeRow> rows) {
            return WndFindScanCode(ulScanCode, rows.data(), static_cast<ULONG>(rows.size_bytes()));
        });
    QD_DUID duid = pDevice ? pDevice->DUID : kNoDevice;
    QD_TRACE(TRACE_MAIN, "WndScanCodeToKeyCode - DUID:0x%08X Scan:0x%08X Tables:0x%02X -> Key:0x%08X.\n",
             static_cast<unsigned>(duid), static_cast<unsigned>(ulScanCode), static_cast<unsigned>(dwTables),
             static_cast<unsigned>(ulKeyCode));
    return ulKeyCode;
}
