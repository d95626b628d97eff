// The "[Unsupported]" section: the keys of devices that the library knows
// and does not serve. No platform header: this file also builds natively.
#include "IniGrammar.h"

#include <cstdlib>

namespace {

constexpr std::string_view kUnsupportedHeader = "[Unsupported]";

struct KindName
{
    std::string_view name;
    uint32_t ulKind;
};

// Tried in this order.
constexpr KindName kKindNames[] = {
    {"PNID", kUnknownIdPnid},   {"FWID", kUnknownIdFwid}, {"PID", kUnknownIdPid},
    {"SUBID", kUnknownIdSubid}, {"QID", kUnknownIdQid},
};

bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view prefix)
{
    if (text.size() - pos < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (IniToUpper(text[pos + i]) != IniToUpper(prefix[i]))
            return false;
    return true;
}

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Characters below '0' separate the numbers of a line.
bool IsSeparator(char c)
{
    return static_cast<unsigned char>(c) < '0';
}

const KindName* MatchKind(std::string_view text, size_t pos)
{
    for (const KindName& kind : kKindNames)
        if (StartsWithNoCase(text, pos, kind.name))
            return &kind;
    return nullptr;
}

// Collects the keys of a section, storing while there is room.
struct KeyCollector
{
    uint32_t* pKeys;
    size_t ulCapacity;
    size_t ulFound = 0;
    const IniParseSink& sink;

    void Add(uint32_t ulKind, uint32_t number, std::string_view line)
    {
        const uint32_t key = (ulKind << kUnknownIdKindShift) | (number & kUnknownIdNumberMask);
        if (pKeys) {
            if (ulFound < ulCapacity)
                pKeys[ulFound] = key;
            else
                sink.Note(IniNote::UnsupportedOutOfRange, line);
        }
        ++ulFound;
    }
};

size_t SkipToNextLine(std::string_view text, size_t pos)
{
    const size_t lineFeed = text.find('\n', pos);
    return lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
}

// The numbers of one key line from pos (behind '=') to its line feed;
// returns where the next line begins.
size_t ReadKeyNumbers(std::string_view text, size_t pos, uint32_t ulKind, KeyCollector* pCollector)
{
    const size_t lineStart = pos;
    while (pos < text.size() && IniIsBlank(text[pos]))
        ++pos;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '\n')
            return pos + 1;
        if (IsSeparator(c)) {
            ++pos;
            continue;
        }
        uint32_t number = 0;
        size_t digitStart = pos;
        uint32_t base = 10;
        if (c == '0' && pos + 1 < text.size() && IniToUpper(text[pos + 1]) == 'X') {
            base = 16;
            digitStart = pos += 2;
        }
        for (; pos < text.size(); ++pos) {
            const int digit =
                base == 16 ? IniHexDigit(text[pos]) : (IniIsDigit(text[pos]) ? text[pos] - '0' : -1);
            if (digit < 0)
                break;
            number = number * base + static_cast<uint32_t>(digit);
        }
        if (pos > digitStart)
            pCollector->Add(ulKind, number, text.substr(lineStart, pos - lineStart));
        if (pos < text.size() && !IsSeparator(text[pos]) && text[pos] != '\n') {
            // Neither a digit nor a separator: the rest of the line is dropped,
            // so that the parse always moves on.
            const size_t next = SkipToNextLine(text, pos);
            pCollector->sink.Note(IniNote::UnsupportedBadValue, text.substr(lineStart, next - lineStart));
            return next;
        }
    }
    return pos;
}

} // namespace

const char* IniUnsupportedKindName(uint32_t ulKind)
{
    for (const KindName& kind : kKindNames)
        if (kind.ulKind == ulKind)
            return kind.name.data();
    return "?";
}

bool IniIsUnsupportedSection(std::string_view section)
{
    return StartsWithNoCase(section, 0, kUnsupportedHeader);
}

size_t ParseUnsupportedListKeys(std::string_view section, uint32_t* pKeys, size_t ulCapacity,
                                const IniParseSink& sink)
{
    if (!IniIsUnsupportedSection(section))
        return 0;
    KeyCollector collector{pKeys, ulCapacity, 0, sink};
    // The first key line stands at the very start of the line after the header.
    size_t pos = SkipToNextLine(section, kUnsupportedHeader.size());
    while (pos < section.size()) {
        const KindName* pKind = MatchKind(section, pos);
        if (!pKind)
            break;
        pos += pKind->name.size();
        while (pos < section.size() && IniIsDigit(section[pos]))
            ++pos;
        // Anything else before '=' (a blank included) ends the section's lines.
        if (pos >= section.size() || section[pos] != '=')
            break;
        pos = ReadKeyNumbers(section, pos + 1, pKind->ulKind, &collector);
        while (pos < section.size() && IsWhiteSpace(section[pos]))
            ++pos;
    }
    return collector.ulFound;
}

int IniCompareUnsupported(const void* pKeyA, const void* pKeyB)
{
    const uint32_t a = *static_cast<const uint32_t*>(pKeyA);
    const uint32_t b = *static_cast<const uint32_t*>(pKeyB);
    return a < b ? -1 : (a > b ? 1 : 0);
}

void IniSortUnsupported(uint32_t* pKeys, size_t ulCount)
{
    if (pKeys && ulCount > 1)
        std::qsort(pKeys, ulCount, sizeof(uint32_t), IniCompareUnsupported);
}
