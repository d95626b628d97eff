// Text of a device INI file: marker, comments, sections, key lookup, numbers
// and section headers. No platform header: this file also builds natively.
#include "IniParse.h"

#include <cstring>

namespace {

constexpr std::string_view kModelHeaderPrefix = "[0x";

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

size_t SkipBlanks(std::string_view text, size_t pos)
{
    while (pos < text.size() && IniIsBlank(text[pos]))
        ++pos;
    return pos;
}

// Hexadecimal digits from pos; false when there is none or the number needs
// more than 32 bits (leading zeros are fine).
bool ReadHexDigits(std::string_view text, size_t* pPos, uint32_t* pValue)
{
    uint64_t value = 0;
    size_t pos = *pPos;
    const size_t start = pos;
    for (; pos < text.size() && IniHexDigit(text[pos]) >= 0; ++pos) {
        value = (value << 4) | static_cast<uint64_t>(IniHexDigit(text[pos]));
        if (value > UINT32_MAX)
            return false;
    }
    if (pos == start)
        return false;
    *pPos = pos;
    *pValue = static_cast<uint32_t>(value);
    return true;
}

bool StartsWithHexPrefix(std::string_view text, size_t pos)
{
    return pos + 1 < text.size() && text[pos] == '0' && IniToUpper(text[pos + 1]) == 'X';
}

} // namespace

std::string_view IniTextView(const char* pData, size_t cbData)
{
    if (!pData)
        return {};
    const void* pZero = std::memchr(pData, 0, cbData);
    return {pData, pZero ? static_cast<size_t>(static_cast<const char*>(pZero) - pData) : cbData};
}

bool IniIsPlainText(std::string_view text)
{
    return text.starts_with(kIniPlainMarker);
}

size_t IniStripComments(char* pText, size_t cchText)
{
    size_t out = 0;
    size_t in = 0;
    while (in < cchText) {
        if (pText[in] != ';') {
            pText[out++] = pText[in++];
            continue;
        }
        while (in < cchText && !IsLineBreak(pText[in]))
            ++in;
        while (in < cchText && IsLineBreak(pText[in]))
            ++in;
    }
    return out;
}

bool IniNextSection(std::string_view text, size_t* pCursor, std::string_view* pSection)
{
    const size_t start = text.find('[', *pCursor);
    if (start == std::string_view::npos) {
        *pCursor = text.size();
        return false;
    }
    const size_t next = text.find('[', start + 1);
    // The character before the next '[' (normally the line feed of the line
    // before it) belongs to neither section; a section keeps at least its '['.
    size_t end = next == std::string_view::npos ? text.size() : next - 1;
    if (end <= start)
        end = start + 1;
    *pSection = text.substr(start, end - start);
    *pCursor = next == std::string_view::npos ? text.size() : next;
    return true;
}

uint64_t IniRoundUp(uint64_t value, uint64_t multiple)
{
    if (multiple == 0)
        return value;
    const uint64_t remainder = value % multiple;
    return remainder == 0 ? value : value + (multiple - remainder);
}

size_t StrFindChar(std::string_view text, char c)
{
    return text.find(c);
}

size_t IniStrStr(std::string_view text, std::string_view pattern)
{
    return text.find(pattern);
}

bool IniGetKeyValue(std::string_view text, std::string_view key, size_t cchBuffer, size_t* pCursor,
                    std::string_view* pValue)
{
    if (key.empty())
        return false;
    size_t pos = *pCursor;
    for (size_t hit; (hit = text.find(key, pos)) != std::string_view::npos;) {
        pos = hit + key.size();
        // VID must not be found inside DEVID.
        if (hit > 0 && IniIsAlnum(text[hit - 1]))
            continue;
        size_t value = SkipBlanks(text, pos);
        if (value >= text.size() || text[value] != '=')
            continue;
        value = SkipBlanks(text, value + 1);
        size_t end = value;
        while (end < text.size() && !IsLineBreak(text[end]))
            ++end;
        if (end - value >= cchBuffer) {
            pos = end;
            continue;
        }
        *pValue = text.substr(value, end - value);
        *pCursor = end;
        return true;
    }
    return false;
}

IniNumber IniParseDecimal(std::string_view value, int32_t* pValue)
{
    size_t pos = SkipBlanks(value, 0);
    bool negative = false;
    if (pos < value.size() && (value[pos] == '-' || value[pos] == '+'))
        negative = value[pos++] == '-';
    const size_t start = pos;
    int64_t magnitude = 0;
    for (; pos < value.size() && IniIsDigit(value[pos]); ++pos) {
        magnitude = magnitude * 10 + (value[pos] - '0');
        if (magnitude > static_cast<int64_t>(INT32_MAX) + 1)
            return IniNumber::Unreadable;
    }
    if (pos == start)
        return IniNumber::Unreadable;
    const int64_t number = negative ? -magnitude : magnitude;
    if (number > INT32_MAX)
        return IniNumber::Unreadable;
    *pValue = static_cast<int32_t>(number);
    return IniNumber::Ok;
}

IniNumber IniParseHexValue(std::string_view value, uint32_t* pValue, size_t* pcchUsed)
{
    if (value.size() <= 2 || !StartsWithHexPrefix(value, 0))
        return IniNumber::NoPrefix;
    size_t pos = 2;
    if (!ReadHexDigits(value, &pos, pValue))
        return IniNumber::Unreadable;
    if (pcchUsed)
        *pcchUsed = pos;
    return IniNumber::Ok;
}

bool IniParseSectionHeader(std::string_view section, uint32_t* pModel, uint32_t* pSub,
                           std::string_view* pBody, const IniParseSink& sink)
{
    if (!section.starts_with(kModelHeaderPrefix)) {
        sink.Note(IniNote::WrongSectionHeader, section.substr(0, section.find_first_of("\r\n")));
        return false;
    }
    const size_t close = section.find(']');
    if (close == std::string_view::npos) {
        sink.Note(IniNote::MissingBracket, section.substr(0, section.find_first_of("\r\n")));
        return false;
    }
    const std::string_view header = section.substr(0, close + 1);
    size_t pos = kModelHeaderPrefix.size();
    uint32_t model = 0;
    if (!ReadHexDigits(header, &pos, &model)) {
        sink.Note(IniNote::NotHexaHeader, header);
        return false;
    }
    uint32_t sub = 0;
    pos = SkipBlanks(header, pos);
    if (header[pos] == '-') {
        pos = SkipBlanks(header, pos + 1);
        if (StartsWithHexPrefix(header, pos))
            pos += 2;
        if (!ReadHexDigits(header, &pos, &sub)) {
            sink.Note(IniNote::BadSubModel, header);
            return false;
        }
        pos = SkipBlanks(header, pos);
    }
    if (header[pos] != ']') {
        sink.Note(IniNote::NotHexaHeader, header);
        return false;
    }
    *pModel = model;
    *pSub = sub;
    *pBody = section.substr(close + 1);
    return true;
}
