// Capability strings: keys, values, the named capabilities and the
// combination of a value with the parent's.
#include "CapsParse.h"
#include "ParseDigits.h"

#include "CapsParseText.h"

#include <array>
#include <cstdio>

namespace {

#define QD_X_CAPABILITY_ROW(constant, index, key) CapKeyRow{(index), (key)},
constexpr CapKeyRow kKeyTable[] = {QD_CAPABILITY_KEY_LIST(QD_X_CAPABILITY_ROW)};
#undef QD_X_CAPABILITY_ROW
static_assert(std::size(kKeyTable) == CAP_COUNT - 1, "every index but one has a key");

// The key of each index, nullptr where there is none.
constexpr std::array<const char*, CAP_COUNT> MakeKeyByIndex()
{
    std::array<const char*, CAP_COUNT> keys{};
    for (const CapKeyRow& row : kKeyTable)
        keys[row.ulIndex] = row.pszKey;
    return keys;
}
constexpr std::array<const char*, CAP_COUNT> kKeyByIndex = MakeKeyByIndex();
static_assert(kKeyByIndex[CAP_UNNAMED] == nullptr, "index 29 has no key");

constexpr uint32_t kMask2 = 0x2;

constexpr CapNamedRow kNamedTable[] = {
    {"SECURE", CAP_SECL, CapRec::And, CapPost::None, 0},
    {"BATTERY", CAP_BAT, CapRec::None, CapPost::Mask, 0xFF},
    {"BLUETOOTH", CAP_BT, CapRec::None, CapPost::None, 0},
    {"CALCULATOR", CAP_CALC, CapRec::None, CapPost::None, 0},
    {"CLOCK", CAP_CLK, CapRec::None, CapPost::None, 0},
    {"CLEAR_KEY", CAP_CLR, CapRec::None, CapPost::None, 0},
    {"TEXT_LINES", CAP_LN, CapRec::None, CapPost::None, 0},
    {"TEXT_COLUMNS", CAP_CL, CapRec::None, CapPost::None, 0},
    {"RECHARGEABLE", CAP_BAT, CapRec::None, CapPost::Mask, 0xFF00},
    {"ICONS", CAP_ICON, CapRec::None, CapPost::Mask, 0xFFFF},
    {"ICON_STATES", CAP_ICONT, CapRec::None, CapPost::None, 0},
    {"LEDS", CAP_LEDS, CapRec::None, CapPost::Mask, 0xFF},
    {"LED_STATES", CAP_LEDT, CapRec::None, CapPost::None, 0},
    {"LED_INTENSITY", CAP_LEDI, CapRec::None, CapPost::None, 0},
    {"LED_COLOR", CAP_LEDC, CapRec::None, CapPost::None, 0},
    {"RESOLUTION", CAP_RES, CapRec::None, CapPost::HighestResolution, 0},
    {"REPORT_RATE", CAP_RATE, CapRec::None, CapPost::None, 0},
    {"SLEEP_SETTING", CAP_SLP, CapRec::None, CapPost::None, 0},
    {"SWHEEL_ACC", CAP_INAV, CapRec::And, CapPost::Mask, kMask2},
    {"PGM_POWER_LEVEL", CAP_BAT, CapRec::None, CapPost::Mask, 0xF0000},
    {"BATTERY_MILEAGE", CAP_BAT, CapRec::None, CapPost::Mask, 0x80000000},
    {"3G_WHEEL", CAP_TGW, CapRec::None, CapPost::Mask, 0xFF},
    {"HIGH_RES_WHEEL", CAP_TGW, CapRec::None, CapPost::Mask, 0xFF0000},
    {"SOUND_DISABLE", CAP_SND, CapRec::None, CapPost::Mask, kMask2},
    {"TOUCHPAD_DISABLE", CAP_TCHPD, CapRec::None, CapPost::Mask, kMask2},
    {"PGM_TEMPERATURE", CAP_TEMP, CapRec::None, CapPost::None, 0},
    {"QUAD", CAP_QUAD, CapRec::Parent, CapPost::Mask, 0xFF},
    {"DISPLAY_MENU", CAP_MENU, CapRec::None, CapPost::None, 0},
    {"BACKLIGHT", CAP_BKLT, CapRec::None, CapPost::None, 0},
    {"PRESENCE_DETECTION", CAP_PSDET, CapRec::None, CapPost::None, 0},
    {"DFU", CAP_DFU, CapRec::None, CapPost::None, 0},
    {"FNKEYINVERSE", CAP_FKEY, CapRec::None, CapPost::Mask, kMask2},
    {"HSCROLL", CAP_MROL, CapRec::None, CapPost::Mask, kMask2},
    {"ANLOG_HSCROLL", CAP_MROL, CapRec::None, CapPost::Mask, 0x4},
    {"DONTMESSWITHME", CAP_QUAD, CapRec::None, CapPost::Mask, 0x40000000},
    {"HASACHILD", CAP_CHLD, CapRec::None, CapPost::None, 0},
    {"HXP2PROBED", CAP_HIDE, CapRec::None, CapPost::Mask, kMask2},
    {"FREEWHEEL_BUTTON", CAP_TGW, CapRec::None, CapPost::Mask, 0x200},
    {"HSCROLL_HAS_HI_RES", CAP_TGW, CapRec::None, CapPost::Mask, 0x400},
};
static_assert(std::size(kNamedTable) == 39, "39 named capabilities");

// Dots per inch of each resolution bit.
constexpr uint32_t kResolutionDpi[] = {100,  200,  300,  400,  500,  600,  700,  800,  900,
                                       1000, 1100, 1200, 1300, 1400, 1500, 1600, 1800, 2000,
                                       2200, 2400, 2600, 2800, 3000, 3200, 3600, 4000, 5700};
static_assert(std::size(kResolutionDpi) == 27, "resolution bits 0..26");

bool EndsKey(std::string_view caps, size_t ulPos)
{
    if (ulPos == caps.size())
        return true;
    char c = caps[ulPos];
    return c == '#' || c == '\\' || c == ' ' || c == '\t';
}

// Position just behind the first occurrence of the key that ends where a
// key may end, or npos.
size_t FindKey(std::string_view caps, std::string_view key)
{
    size_t ulFrom = 0;
    while (true) {
        size_t ulAt = caps.find(key, ulFrom);
        if (ulAt == std::string_view::npos)
            return ulAt;
        size_t ulBehind = ulAt + key.size();
        if (EndsKey(caps, ulBehind))
            return ulBehind;
        ulFrom = ulBehind;
    }
}

uint32_t ParseNumber(std::string_view digits)
{
    uint32_t ulBase = 10;
    if (digits.starts_with("0x")) {
        ulBase = 16;
        digits.remove_prefix(2);
    }
    uint32_t ulValue = 0;
    for (char c : digits) {
        int digit = HexDigitValue(c);
        if (digit < 0)
            break;
        ulValue = ulValue * ulBase + static_cast<uint32_t>(digit);
    }
    return ulValue;
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// Appends one key with its value; false when it does not fit.
bool AppendKey(CapsTextWriter& text, const char* pszKey, uint32_t ulValue)
{
    if (ulValue == 1)
        return text.Append(pszKey);
    char szKey[32];
    int cch = std::snprintf(szKey, sizeof(szKey), "%s#0x%08X", pszKey, static_cast<unsigned>(ulValue));
    if (cch < 0 || static_cast<size_t>(cch) >= sizeof(szKey))
        return false;
    return text.Append(std::string_view(szKey, static_cast<size_t>(cch)));
}

uint32_t Combine(CapRec mode, uint32_t ulOwn, uint32_t ulParent)
{
    switch (mode) {
    case CapRec::None:
        return ulOwn;
    case CapRec::And:
        return ulOwn & ulParent;
    case CapRec::Or:
        return ulOwn | ulParent;
    case CapRec::Xor:
        return ulOwn ^ ulParent;
    case CapRec::Both:
        return (ulOwn != 0 && ulParent != 0) ? 1 : 0;
    case CapRec::Either:
        return (ulOwn != 0 || ulParent != 0) ? 1 : 0;
    case CapRec::Max:
        return ulOwn > ulParent ? ulOwn : ulParent;
    case CapRec::Min:
        return ulOwn < ulParent ? ulOwn : ulParent;
    case CapRec::Sum:
        return ulOwn + ulParent;
    case CapRec::Parent:
        return ulParent;
    }
    return ulOwn;
}

} // namespace

std::span<const CapKeyRow> CapsKeyTable()
{
    return kKeyTable;
}

const char* CapsKeyName(uint32_t ulIndex)
{
    return ulIndex < CAP_COUNT ? kKeyByIndex[ulIndex] : nullptr;
}

CapValue CapsParseValue(std::string_view caps, std::string_view key)
{
    if (key.empty())
        return {};
    size_t ulBehind = FindKey(caps, key);
    if (ulBehind == std::string_view::npos)
        return {};
    if (ulBehind == caps.size() || caps[ulBehind] != '#')
        return {CapValueKind::Flag, 1};
    return {CapValueKind::Number, ParseNumber(caps.substr(ulBehind + 1))};
}

CapBuildResult CapsBuildString(std::span<const uint32_t, CAP_COUNT> values, char* pszText, size_t cchText)
{
    CapsTextWriter text(pszText, cchText);
    text.Clear();
    for (uint32_t ulIndex = 0; ulIndex < CAP_COUNT; ++ulIndex) {
        const char* pszKey = kKeyByIndex[ulIndex];
        if (values[ulIndex] == 0 || pszKey == nullptr)
            continue;
        if (!AppendKey(text, pszKey, values[ulIndex])) {
            text.Clear();
            return CapBuildResult::TooLong;
        }
    }
    return CapBuildResult::Written;
}

bool CapsCombine(uint32_t ulMode, uint32_t ulOwn, uint32_t ulParent, uint32_t* pulResult)
{
    if (ulMode >= kCapRecCount)
        return false;
    *pulResult = Combine(static_cast<CapRec>(ulMode), ulOwn, ulParent);
    return true;
}

std::span<const CapNamedRow> CapsNamedTable()
{
    return kNamedTable;
}

const CapNamedRow* CapsFindNamed(std::string_view name)
{
    for (const CapNamedRow& row : kNamedTable) {
        if (EqualsIgnoringCase(name, row.pszName))
            return &row;
    }
    return nullptr;
}

uint32_t CapsResolutionDpi(uint32_t ulValue)
{
    for (size_t bit = std::size(kResolutionDpi); bit-- > 0;) {
        if ((ulValue & (1u << bit)) != 0)
            return kResolutionDpi[bit];
    }
    return 0;
}
