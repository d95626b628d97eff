// The value grammars of a device INI file, each fed directly: KEY sequences,
// REG maps, the key lookup, numbers, section headers and REMAP pairs.
#include <bitset>
#include <cstdio>
#include <string>
#include <vector>

#include "DeviceRemapParse.h"
#include "FuzzIniText.h"

namespace {

void KeySequence(std::string_view value)
{
    const IniParseSink sink = FuzzNoteSink(&value);
    IniKeySequence sequence;
    if (ParseKeySequence(value, &sequence, sink))
        FuzzCheckKeySequence(sequence);
}

bool IsMapText(std::string_view text)
{
    if (text.size() != kIniRegMapChars || !text.starts_with("0x"))
        return false;
    for (size_t i = 2; i < text.size(); ++i) {
        const bool bDash = (i - 2) % 9 == 8;
        if (bDash ? text[i] != '-' : IniHexDigit(text[i]) < 0 || IniToUpper(text[i]) != text[i])
            return false;
    }
    return true;
}

std::bitset<256> MapBits(std::string_view text)
{
    std::bitset<256> bits;
    for (size_t word = 0; word < 8; ++word) {
        uint32_t value = 0;
        for (size_t i = 0; i < 8; ++i)
            value = (value << 4) | static_cast<uint32_t>(IniHexDigit(text[2 + word * 9 + i]));
        for (size_t bit = 0; bit < 32; ++bit)
            bits[word * 32 + bit] = ((value >> bit) & 1) != 0;
    }
    return bits;
}

// Any value gives itself back (a map already) or a map text, and a map text
// is left as it is.
void RegAnyValue(std::string_view value)
{
    IniRegMapText map;
    const std::string_view result = RegStringToMap(value, &map);
    FUZZ_CHECK(result.data() == value.data() ? result.size() == value.size() : IsMapText(result));
    FuzzTouch(result);
    IniRegMapText again;
    const std::string_view same = RegStringToMap(result, &again);
    FUZZ_CHECK(same.data() == result.data() && same.size() == result.size());
}

// A list of decimal registers and ranges sets exactly their bits below 256.
void RegList(FuzzBytes& bytes)
{
    std::string list;
    std::bitset<256> expected;
    for (size_t items = bytes.Byte() % 24; items > 0 && bytes.Left() >= 3; --items) {
        const uint32_t first = ((bytes.Byte() << 8) | bytes.Byte()) % 300;
        const bool bRange = bytes.Byte() & 1;
        const uint32_t last = bRange ? ((bytes.Byte() << 8) | bytes.Byte()) % 300 : first;
        // The blank of ", " is an empty number between two separators: register 0.
        if (!list.empty() && (bytes.Byte() & 1)) {
            list += ", ";
            expected[0] = true;
        } else if (!list.empty()) {
            list += ",";
        }
        list += std::to_string(first);
        if (bRange)
            list += "-" + std::to_string(last);
        for (uint32_t bit = first; bit <= last && bit < 256; ++bit)
            expected[bit] = true;
    }
    // A list that starts like a map is taken as one.
    if (list.size() >= 10 && list.find_first_not_of("0123456789") >= 10)
        return;
    IniRegMapText map;
    const std::string_view result = RegStringToMap(list, &map);
    FUZZ_CHECK(IsMapText(result));
    FUZZ_CHECK(MapBits(result) == expected);
}

// Every value the lookup finds lies in the text, on one line, shorter than the
// buffer, and each lookup moves on.
void KeyLookup(FuzzBytes& bytes)
{
    const std::string_view key = bytes.Take(bytes.Byte() % 8);
    const size_t cchBuffer = 1 + bytes.Byte() * 2;
    const std::string_view text = bytes.Rest();
    size_t cursor = 0;
    size_t previous = 0;
    std::string_view value;
    while (IniGetKeyValue(text, key, cchBuffer, &cursor, &value)) {
        FUZZ_CHECK(cursor > previous);
        previous = cursor;
        FUZZ_CHECK(FuzzWithin(text, value));
        FUZZ_CHECK(value.size() < cchBuffer);
        FUZZ_CHECK(value.find_first_of("\r\n") == std::string_view::npos);
        const size_t end = static_cast<size_t>(value.data() - text.data()) + value.size();
        FUZZ_CHECK(cursor == end && cursor <= text.size());
        FuzzTouch(value);
    }
}

void Numbers(std::string_view value)
{
    int32_t decimal = 0;
    IniParseDecimal(value, &decimal);
    uint32_t hex = 0;
    size_t used = 0;
    if (IniParseHexValue(value, &hex, &used) == IniNumber::Ok)
        FUZZ_CHECK(used >= 3 && used <= value.size());
    size_t pos = 0;
    if (IniParseHex32(value, &pos, &hex))
        FUZZ_CHECK(pos >= 3 && pos <= 10 && pos <= value.size());
}

void SectionHeader(std::string_view section)
{
    const IniParseSink sink = FuzzNoteSink(&section);
    uint32_t model = 0;
    uint32_t sub = 0;
    std::string_view body;
    if (!IniParseSectionHeader(section, &model, &sub, &body, sink))
        return;
    FUZZ_CHECK(section.starts_with("[0x") && FuzzWithin(section, body));
    FUZZ_CHECK(body.data() + body.size() == section.data() + section.size());
    FUZZ_CHECK(body.data() > section.data() && body.data()[-1] == ']');
}

// Pairs come out in text order and always move on; pairs written out as a
// REMAP text scan back to themselves.
void Remap(FuzzBytes& bytes)
{
    const bool bWritten = bytes.Byte() & 1;
    if (!bWritten) {
        const std::string_view text = bytes.Rest();
        size_t pairs = 0;
        RemapScan(text, [&](const RemapPair&) { return ++pairs <= text.size(); });
        FUZZ_CHECK(pairs <= text.size() / 6 + 1);
        return;
    }
    std::vector<RemapPair> written;
    std::string text;
    while (bytes.Left() >= 8) {
        const RemapPair pair = {bytes.Word(), bytes.Word()};
        char szPair[32];
        const int cch =
            std::snprintf(szPair, sizeof(szPair), "0x%X 0X%x,", pair.ulSource, pair.ulDestination);
        if (text.size() + static_cast<size_t>(cch) > kRemapTextMax)
            break;
        text += szPair;
        written.push_back(pair);
    }
    std::vector<RemapPair> read;
    FUZZ_CHECK(RemapScan(text,
                         [&](const RemapPair& pair) {
                             read.push_back(pair);
                             return true;
                         })
               == RemapScanEnd::Done);
    FUZZ_CHECK(read.size() == written.size());
    for (size_t i = 0; i < read.size(); ++i)
        FUZZ_CHECK(read[i].ulSource == written[i].ulSource
                   && read[i].ulDestination == written[i].ulDestination);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    const FuzzModeInput input(pData, cbData);
    const std::string_view copy = input.Text();
    FuzzBytes tail = input.Bytes();
    switch (input.Mode() % 8) {
    case 0:
        KeySequence(copy);
        break;
    case 1:
        RegAnyValue(copy);
        break;
    case 2:
        RegList(tail);
        break;
    case 3:
        KeyLookup(tail);
        break;
    case 4:
        Numbers(copy);
        break;
    case 5:
        SectionHeader(copy);
        break;
    default:
        Remap(tail);
        break;
    }
    return 0;
}
