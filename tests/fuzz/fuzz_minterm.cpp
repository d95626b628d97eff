// Minterm strings: parsing any text, and the text built from any mask, within
// any buffer and behind any text already in it.
#include <vector>

#include "CapsParse.h"
#include "FuzzSupport.h"

namespace {

uint32_t AllNameBits()
{
    uint32_t bits = 0;
    for (const MintermNameRow& row : MintermNameTable())
        bits |= row.ulBits;
    return bits;
}

std::string_view Terminated(const std::vector<char>& buffer)
{
    const std::string_view all(buffer.data(), buffer.size());
    const size_t end = all.find('\0');
    FUZZ_CHECK(end != std::string_view::npos);
    return all.substr(0, end);
}

// The mask of a text that holds one minterm, or 0.
uint32_t OneMinterm(std::string_view text)
{
    uint32_t list[MINTERM_MAX] = {};
    uint32_t count = 0;
    const MintermParseResult result = MintermParse(text, list, &count);
    FUZZ_CHECK(result.bParsed && count <= 1);
    return count ? list[0] : 0;
}

// At most five minterms, each made of the names' bits only; an error offset
// lies inside the text.
void Parse(std::string_view text)
{
    uint32_t list[MINTERM_MAX + 1] = {};
    list[MINTERM_MAX] = 0xDEADBEEF;
    uint32_t count = 0;
    const MintermParseResult result =
        MintermParse(text, std::span<uint32_t, MINTERM_MAX>(list, MINTERM_MAX), &count);
    FUZZ_CHECK(count <= MINTERM_MAX && list[MINTERM_MAX] == 0xDEADBEEF);
    FUZZ_CHECK(result.ulDropped == 0 || count == MINTERM_MAX);
    if (!result.bParsed)
        FUZZ_CHECK(result.ulErrorOffset <= text.size());
    for (uint32_t i = 0; i < count; ++i)
        FUZZ_CHECK(list[i] != 0 && (list[i] & ~AllNameBits()) == 0);
}

// The text of a mask fits its buffer, ends in a whole name, reads back as one
// minterm within the mask, and is the text of that minterm too.
void Build(FuzzBytes& bytes)
{
    const uint32_t mask = bytes.Word();
    const size_t cchText = bytes.Byte() % (MINTERM_TEXT_SIZE + 8);
    const std::string_view already = bytes.Rest();
    // Exactly cchText bytes: whatever the caller left there, terminated or not.
    std::vector<char> buffer(cchText, 'x');
    for (size_t i = 0; i < cchText && i < already.size(); ++i)
        buffer[i] = already[i];
    const bool bWritten = MintermBuildString(mask, cchText ? buffer.data() : nullptr, cchText);
    if (cchText == 0)
        return;
    const std::string_view text = Terminated(buffer);
    FUZZ_CHECK(text.size() < cchText);
    // From an empty text on, the text is names only.
    if (already.empty() || already[0] != '\0')
        return;
    FUZZ_CHECK(text.empty() || text.back() != '*');
    const uint32_t minterm = OneMinterm(text);
    FUZZ_CHECK((minterm & ~mask) == 0);
    if (!bWritten)
        return;
    std::vector<char> again(MINTERM_TEXT_SIZE, '\0');
    FUZZ_CHECK(MintermBuildString(minterm, again.data(), again.size()));
    FUZZ_CHECK(Terminated(again) == text);
}

// The trace form always fits and is never empty.
void Format(uint32_t mask)
{
    std::vector<char> buffer(MINTERM_TRACE_SIZE, 'x');
    MintermFormat(mask, buffer.data(), buffer.size());
    const std::string_view text = Terminated(buffer);
    FUZZ_CHECK(!text.empty() && text.size() < MINTERM_TRACE_SIZE);
    FUZZ_CHECK((text == "NONE") == ((mask & AllNameBits()) == 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    const FuzzModeInput input(pData, cbData);
    FuzzBytes tail = input.Bytes();
    switch (input.Mode() % 3) {
    case 0:
        Parse(input.Text());
        break;
    case 1:
        Build(tail);
        break;
    default:
        Format(tail.Word());
        break;
    }
    return 0;
}
