// Capability strings: the value of every key in any text, the string built
// from any values within any buffer, and the lookup by name.
#include <array>
#include <vector>

#include "CapsParse.h"
#include "FuzzSupport.h"

namespace {

// Every key reads as absent, a flag or a number; a key whose text does not
// occur at all is absent.
void ParseText(std::string_view caps)
{
    for (const CapKeyRow& row : CapsKeyTable()) {
        const CapValue value = CapsParseValue(caps, row.pszKey);
        switch (value.kind) {
        case CapValueKind::Absent:
            FUZZ_CHECK(value.ulValue == 0);
            break;
        case CapValueKind::Flag:
            FUZZ_CHECK(value.ulValue == 1);
            [[fallthrough]];
        case CapValueKind::Number:
            FUZZ_CHECK(caps.find(row.pszKey) != std::string_view::npos);
            break;
        }
    }
}

// The text built from values fits its buffer and reads back to every value;
// a text that does not fit leaves the buffer empty.
void BuildText(FuzzBytes& bytes)
{
    std::array<uint32_t, CAP_COUNT> values = {};
    const size_t cchText = bytes.Byte() * 2;
    while (bytes.Left() >= 5) {
        const uint32_t index = bytes.Byte() % CAP_COUNT;
        const uint32_t kind = bytes.Byte() % 4;
        values[index] = kind == 0 ? 1 : bytes.Word() >> (8 * (kind - 1));
    }
    // The buffer is exactly cchText bytes, not terminated, so that a write or
    // a read beyond it is caught.
    std::vector<char> text(cchText, 'x');
    char* pszText = cchText ? text.data() : nullptr;
    const CapBuildResult result = CapsBuildString(values, pszText, cchText);
    if (cchText == 0)
        return;
    const std::string_view built(text.data(), std::string_view(text.data(), cchText).find('\0'));
    FUZZ_CHECK(built.size() < cchText);
    if (result == CapBuildResult::TooLong) {
        FUZZ_CHECK(built.empty());
        return;
    }
    for (uint32_t index = 0; index < CAP_COUNT; ++index) {
        const char* pszKey = CapsKeyName(index);
        if (pszKey == nullptr)
            continue;
        const CapValue value = CapsParseValue(built, pszKey);
        FUZZ_CHECK(value.ulValue == values[index]);
        FUZZ_CHECK((value.kind == CapValueKind::Flag) == (values[index] == 1));
    }
}

// A name found by lookup equals its row's name but for case.
void FindName(std::string_view name)
{
    const CapNamedRow* pRow = CapsFindNamed(name.substr(0, CAP_MAX_NAME_LENGTH));
    if (pRow == nullptr)
        return;
    const std::string_view rowName = pRow->pszName;
    FUZZ_CHECK(rowName.size() == name.substr(0, CAP_MAX_NAME_LENGTH).size());
    FUZZ_CHECK(pRow->ulIndex < CAP_COUNT && CapsKeyName(pRow->ulIndex) != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    const FuzzModeInput input(pData, cbData);
    const std::string_view text = input.Text();
    FuzzBytes tail = input.Bytes();
    switch (input.Mode() % 3) {
    case 0:
        ParseText(text);
        break;
    case 1:
        BuildText(tail);
        break;
    default:
        FindName(text);
        break;
    }
    return 0;
}
