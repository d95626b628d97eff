// REG values of a model section, normalised into the 256-bit register map
// text. No platform header: this file also builds natively.
#include "IniGrammar.h"

namespace {

constexpr size_t kMapPrefixChars = 10; // characters checked to recognise a map
constexpr uint32_t kRegisterCount = 256;
constexpr size_t kMapWords = kRegisterCount / 32;
// Numbers are kept from growing without bound; anything this large sets nothing.
constexpr uint32_t kNumberCeiling = 0x10000;

bool IsMapCharacter(char c)
{
    return IniHexDigit(c) >= 0 || c == 'x';
}

bool LooksLikeMap(std::string_view value)
{
    if (value.size() < kMapPrefixChars)
        return false;
    for (size_t i = 0; i < kMapPrefixChars; ++i)
        if (!IsMapCharacter(value[i]))
            return false;
    return true;
}

struct RegisterMap
{
    uint32_t aWords[kMapWords] = {};

    void SetRange(uint32_t first, uint32_t last)
    {
        for (uint32_t bit = first; bit <= last && bit < kRegisterCount; ++bit)
            aWords[bit / 32] |= 1u << (bit % 32);
    }
};

struct Number
{
    uint32_t value = 0;
    bool bHasDigits = false;
};

// One number from *pPos: "0x" switches to base 16; the letters A-F count as
// digits in either base. Stops at the first other character.
Number ReadNumber(std::string_view text, size_t* pPos)
{
    Number number;
    size_t pos = *pPos;
    uint32_t base = 10;
    if (text.substr(pos).starts_with("0x")) {
        base = 16;
        pos += 2;
        number.bHasDigits = true;
    }
    for (; pos < text.size() && IniHexDigit(text[pos]) >= 0; ++pos) {
        number.bHasDigits = true;
        const uint32_t next = number.value * base + static_cast<uint32_t>(IniHexDigit(text[pos]));
        number.value = next < kNumberCeiling ? next : kNumberCeiling;
    }
    *pPos = pos;
    return number;
}

RegisterMap ListToMap(std::string_view list)
{
    RegisterMap map;
    bool bRangeOpen = false;
    uint32_t rangeStart = 0;
    size_t pos = 0;
    for (;;) {
        const Number number = ReadNumber(list, &pos);
        const bool bAtEnd = pos >= list.size();
        // A number ended by a character counts even when empty (as 0); at the
        // end of the text only a number that has digits counts.
        if (bAtEnd && !number.bHasDigits) {
            if (bRangeOpen)
                map.SetRange(rangeStart, rangeStart);
            break;
        }
        const bool bOpensRange = !bAtEnd && list[pos] == '-';
        if (bRangeOpen) {
            if (rangeStart <= number.value)
                map.SetRange(rangeStart, number.value);
            bRangeOpen = false;
        } else if (!bOpensRange) {
            map.SetRange(number.value, number.value);
        }
        // A number followed by '-' opens a range, also one that closed a range.
        if (bOpensRange) {
            bRangeOpen = true;
            rangeStart = number.value;
        }
        if (bAtEnd)
            break;
        ++pos;
    }
    return map;
}

void FormatHex8(char* pOut, uint32_t value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 7; i >= 0; --i, value >>= 4)
        pOut[i] = kDigits[value & 0xF];
}

void FormatMap(const RegisterMap& map, IniRegMapText* pText)
{
    char* pOut = pText->sz;
    *pOut++ = '0';
    *pOut++ = 'x';
    for (size_t word = 0; word < kMapWords; ++word) {
        if (word > 0)
            *pOut++ = '-';
        FormatHex8(pOut, map.aWords[word]);
        pOut += 8;
    }
    *pOut = '\0';
}

} // namespace

std::string_view RegStringToMap(std::string_view value, IniRegMapText* pMap)
{
    if (LooksLikeMap(value))
        return value;
    FormatMap(ListToMap(value), pMap);
    return {pMap->sz, kIniRegMapChars};
}
