// The scanner of REMAP texts.
#include "DeviceRemapParse.h"
#include "ParseDigits.h"

namespace remap_detail {
namespace {

constexpr size_t kMaxHexDigits = 8;

bool IsFiller(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r' || c == '\n';
}

} // namespace

size_t FindPrefix(std::string_view text, size_t pos)
{
    for (size_t i = pos; i + 1 < text.size(); ++i) {
        if (text[i] == '0' && (text[i + 1] == 'X' || text[i + 1] == 'x'))
            return i;
    }
    return std::string_view::npos;
}

bool ReadHex(std::string_view text, size_t* pPos, uint32_t* pulValue)
{
    uint32_t ulValue = 0;
    size_t digits = 0;
    size_t pos = *pPos;
    for (; pos < text.size(); ++pos) {
        const int digit = HexDigitValue(text[pos]);
        if (digit < 0)
            break;
        if (++digits > kMaxHexDigits)
            return false;
        ulValue = (ulValue << 4) | static_cast<uint32_t>(digit);
    }
    if (digits == 0)
        return false;
    *pPos = pos;
    *pulValue = ulValue;
    return true;
}

bool OnlyFillerFrom(std::string_view text, size_t pos)
{
    for (size_t i = pos; i < text.size(); ++i) {
        if (!IsFiller(text[i]))
            return false;
    }
    return true;
}

} // namespace remap_detail
