// The input-code tables: HID usages (usage page << 16 | usage) against the
// code words of the device drivers, one table per bit of a table mask.
#include "WndDevices.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// Rows {key code, scan code} that a run of consecutive key codes maps to a
// run of consecutive scan codes.
template <size_t N>
constexpr std::array<tWndCodeRow, N> CodeRun(ULONG ulFirstKey, ULONG ulFirstScan)
{
    std::array<tWndCodeRow, N> rows{};
    for (size_t i = 0; i < N; ++i)
        rows[i] = {ulFirstKey + static_cast<ULONG>(i), ulFirstScan + static_cast<ULONG>(i)};
    return rows;
}

// Joins runs and single rows into one table, in order.
template <size_t... Sizes>
constexpr auto JoinRows(const std::array<tWndCodeRow, Sizes>&... runs)
{
    std::array<tWndCodeRow, (Sizes + ...)> rows{};
    size_t ulAt = 0;
    ((std::copy(runs.begin(), runs.end(), rows.begin() + ulAt), ulAt += runs.size()), ...);
    return rows;
}

constexpr std::array<tWndCodeRow, 1> Row(ULONG ulKey, ULONG ulScan)
{
    return {{{ulKey, ulScan}}};
}

// Consumer keys and the system sleep key; both directions.
constexpr tWndCodeRow kConsumerRows[] = {
    {0xC00B5, 0xC0000019}, {0xC00B6, 0xC0000010}, {0xC00B7, 0xC0000024}, {0xC00CD, 0xC0000022},
    {0xC00E2, 0xC0000020}, {0xC00E9, 0xC0000030}, {0xC00EA, 0xC000002E}, {0xC0183, 0xC000006D},
    {0xC018A, 0xC000006C}, {0xC0192, 0xC0000021}, {0xC0194, 0xC000006B}, {0xC0221, 0xC0000065},
    {0xC0223, 0xC0000032}, {0xC0224, 0xC000006A}, {0xC0225, 0xC0000069}, {0xC0226, 0xC0000068},
    {0xC0227, 0xC0000067}, {0xC022A, 0xC0000066}, {0x10082, 0xC000005F},
};
static_assert(std::size(kConsumerRows) == 19);

// Buttons 16 to 22; both directions. Button 21 has scan code 0, so it reads
// as a miss.
constexpr tWndCodeRow kButtonRows[] = {
    {0x90010, 0x6F}, {0x90011, 0x6A}, {0x90012, 0x6D}, {0x90013, 0x6B},
    {0x90014, 0x6E}, {0x90015, 0x0},  {0x90016, 0x60},
};
static_assert(std::size(kButtonRows) == 7);

// Buttons 108 to 122; both directions.
constexpr auto kHighButtonRows =
    JoinRows(CodeRun<10>(0x90070, 0x20000060), Row(0x9007A, 0x2000006E), Row(0x9006C, 0x2000006F),
             Row(0x9006D, 0x2000006A), Row(0x9006E, 0x2000006D), Row(0x9006F, 0x2000006B));
static_assert(kHighButtonRows.size() == 15);

// Keyboard keys; key code to scan code.
constexpr tWndCodeRow kKeyboardToScanRows[] = {
    {0x700B6, 0x10000028},
    {0x700B7, 0x10000029},
    {0x70067, 0x1000003D},
};

// Keyboard keys; scan code to key code. The same keys as the table above
// with the code words of the other driver family.
constexpr tWndCodeRow kKeyboardFromScanRows[] = {
    {0x700B6, 0xC000004C},
    {0x700B7, 0xC0000064},
    {0x70067, 0x80000059},
};

// More consumer keys; scan code to key code.
constexpr tWndCodeRow kConsumerFromScanRows[] = {
    {0xC0095, 0xC000003B}, {0xC0184, 0xC000003C}, {0xC0186, 0xC000003D}, {0xC0188, 0xC000003E},
    {0xC021A, 0xC000003F}, {0xC0279, 0xC0000040}, {0xC0208, 0xC0000041}, {0xC0207, 0xC0000042},
    {0xC01BC, 0xC0000011}, {0xC022F, 0x8000006B}, {0xC022E, 0xC0000004}, {0xC022D, 0x8000006A},
};
static_assert(std::size(kConsumerFromScanRows) == 12);

// Buttons 1 to 76; scan code to key code.
constexpr auto kButtonFromScanRows = JoinRows(
    CodeRun<8>(0x90001, 0xC0000011), Row(0x9000A, 0xC0000055), Row(0x9000B, 0xC0000077),
    Row(0x9000C, 0xC0000056), CodeRun<8>(0x9000D, 0xC000006E), Row(0x90015, 0xC0000078),
    Row(0x90016, 0xC0000031), Row(0x90017, 0xC000002F), Row(0x90018, 0xC000002D), Row(0x90019, 0xC000002C),
    Row(0x9001A, 0xC0000025), Row(0x9001B, 0xC0000026), CodeRun<4>(0x9001C, 0xC0000001),
    CodeRun<6>(0x90020, 0x8000006A), Row(0x90026, 0x80000055), Row(0x90027, 0x8000005A),
    Row(0x90028, 0x80000071), Row(0x90029, 0x80000072), Row(0x90040, 0xC000005A),
    CodeRun<10>(0x90041, 0xC000003B), Row(0x9004B, 0xC0000057), Row(0x9004C, 0xC0000058));
static_assert(kButtonFromScanRows.size() == 53);

constexpr tWndCodeTable Table(ULONG dwBit, std::span<const tWndCodeRow> rows)
{
    return {dwBit, rows};
}

// Search orders: a later table is searched only when the earlier ones gave 0.
constexpr tWndCodeTable kKeyToScanOrder[] = {
    Table(WND_CODES_CONSUMER, kConsumerRows),
    Table(WND_CODES_BUTTONS, kButtonRows),
    Table(WND_CODES_HIGH_BUTTONS, kHighButtonRows),
    Table(WND_CODES_KEYBOARD, kKeyboardToScanRows),
};

constexpr tWndCodeTable kScanToKeyOrder[] = {
    Table(WND_CODES_CONSUMER, kConsumerRows),
    Table(WND_CODES_BUTTONS, kButtonRows),
    Table(WND_CODES_MORE_CONSUMER, kConsumerFromScanRows),
    Table(WND_CODES_ALL_BUTTONS, kButtonFromScanRows),
    Table(WND_CODES_HIGH_BUTTONS, kHighButtonRows),
    Table(WND_CODES_KEYBOARD, kKeyboardFromScanRows),
};

} // namespace

std::span<const tWndCodeTable> WndKeyToScanTables()
{
    return kKeyToScanOrder;
}

std::span<const tWndCodeTable> WndScanToKeyTables()
{
    return kScanToKeyOrder;
}
