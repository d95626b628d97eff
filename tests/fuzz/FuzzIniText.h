// The checks of a device INI text as the loader reads it: comments removed in
// place, the text cut into sections, each section taken as the unsupported
// section or as a model section with its keys and value grammars.
#pragma once

#include <algorithm>
#include <vector>

#include "FuzzSupport.h"
#include "IniGrammar.h"
#include "IniParseModel.h"

// The maker's vendor id stands in for the default of a section with a PID.
inline constexpr uint16_t kFuzzDefaultVid = 0xD5A7;

// Every note names text of the parse that made it.
inline void FuzzCheckNote(void* pContext, IniNote note, std::string_view detail)
{
    FUZZ_CHECK(note <= IniNote::UnsupportedOutOfRange);
    FUZZ_CHECK(FuzzWithin(*static_cast<const std::string_view*>(pContext), detail));
    FuzzTouch(detail);
}

// A sink whose notes must lie inside *pText.
inline IniParseSink FuzzNoteSink(const std::string_view* pText)
{
    return IniParseSink{const_cast<std::string_view*>(pText), FuzzCheckNote};
}

// The elements of a key sequence tile its used words exactly: each head counts
// its words and its flag words, names its flags inside them, and only the
// first and the last element carry their marks.
inline void FuzzCheckKeySequence(const IniKeySequence& sequence)
{
    FUZZ_CHECK(sequence.ulWordCount <= kIniKeyAreaWords);
    uint32_t pos = 0;
    while (pos < sequence.ulWordCount) {
        const uint32_t head = sequence.aWords[pos];
        const uint32_t words = head >> kKeyHeadWordCountShift;
        const uint32_t prefix = (head >> kKeyHeadPrefixShift) & 0xFF;
        FUZZ_CHECK(prefix >= 1 && prefix <= 4 && prefix <= words);
        FUZZ_CHECK(pos + words <= sequence.ulWordCount);
        FUZZ_CHECK(((head >> 2) & 0x1F) == 0);
        FUZZ_CHECK(((head & kKeyHeadFirst) != 0) == (pos == 0));
        FUZZ_CHECK(((head & kKeyHeadLast) != 0) == (pos + words == sequence.ulWordCount));
        uint32_t flagsNamed = 0;
        for (const unsigned shift : {kKeyHeadEvtShift, kKeyHeadJmpShift, kKeyHeadSetShift}) {
            const uint32_t index = (head >> shift) & 0x7;
            FUZZ_CHECK(index < prefix);
            if (index == 0)
                continue;
            ++flagsNamed;
            if (shift == kKeyHeadSetShift)
                FUZZ_CHECK(((sequence.aWords[pos + index] >> 2) & 0x1F) == 1);
        }
        FUZZ_CHECK(flagsNamed == prefix - 1);
        // A usage word always carries a usage page.
        for (uint32_t i = prefix; i < words; ++i)
            FUZZ_CHECK(sequence.aWords[pos + i] >= 0x10000);
        pos += words;
    }
}

inline bool FuzzKeepKey(void*, const IniKeySequence& sequence)
{
    FuzzCheckKeySequence(sequence);
    return true;
}

// A text value of a model section: inside its section, on one line, and
// shorter than the text buffer.
inline void FuzzCheckTextValue(std::string_view section, const std::optional<std::string_view>& value)
{
    if (!value)
        return;
    FUZZ_CHECK(FuzzWithin(section, *value));
    FUZZ_CHECK(value->size() < kIniMaxTextValue);
    FUZZ_CHECK(value->find_first_of("\r\n") == std::string_view::npos);
    FuzzTouch(*value);
}

inline void FuzzCheckModelSection(std::string_view section)
{
    const IniParseSink sink = FuzzNoteSink(&section);
    const IniKeySink keys{nullptr, FuzzKeepKey};
    IniModelValues values;
    if (!IniParseModelSection(section, kFuzzDefaultVid, &values, keys, sink))
        return;
    FUZZ_CHECK(section.starts_with("[0x"));
    for (const auto* pText : {&values.sName, &values.sCapabilities, &values.sDepth, &values.sMinterm,
                              &values.sRemap, &values.sCache})
        FuzzCheckTextValue(section, *pText);
    // VID and BCDDEVICE are read only beside a PID.
    if (!values.bHasPid)
        FUZZ_CHECK(values.usVid == 0 && values.usBcdDevice == 0 && values.usBcdDeviceMask == 0);
    if (values.bHasRegMap) {
        FUZZ_CHECK(values.cchRegMap < sizeof(values.szRegMap));
        FUZZ_CHECK(values.szRegMap[values.cchRegMap] == '\0');
    }
    std::string_view before, after;
    if (values.sCache && IniSplitCachePath(*values.sCache, &before, &after)) {
        FUZZ_CHECK(FuzzWithin(*values.sCache, before) && FuzzWithin(*values.sCache, after));
        FUZZ_CHECK(before.size() + kIniCachePathMark.size() + after.size() == values.sCache->size());
    }
}

// Counting and storing read the same keys; a smaller list keeps the first
// ones; every key is a known kind and a 16-bit number; the sort orders them.
inline void FuzzCheckUnsupportedSection(std::string_view section)
{
    const IniParseSink sink = FuzzNoteSink(&section);
    const size_t found = ParseUnsupportedListKeys(section, nullptr, 0, sink);
    FUZZ_CHECK(found <= section.size());
    std::vector<uint32_t> keys(found + 1, 0xFFFFFFFF);
    FUZZ_CHECK(ParseUnsupportedListKeys(section, keys.data(), found, sink) == found);
    FUZZ_CHECK(keys[found] == 0xFFFFFFFF);
    const size_t half = found / 2;
    std::vector<uint32_t> first(half + 1, 0xFFFFFFFF);
    FUZZ_CHECK(ParseUnsupportedListKeys(section, first.data(), half, sink) == found);
    FUZZ_CHECK(std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(half), keys.begin()));
    FUZZ_CHECK(first[half] == 0xFFFFFFFF);
    keys.pop_back();
    for (const uint32_t key : keys) {
        const uint32_t kind = key >> kUnknownIdKindShift;
        FUZZ_CHECK(kind >= kUnknownIdPnid && kind <= kUnknownIdQid);
        FUZZ_CHECK(std::string_view(IniUnsupportedKindName(kind)).size() >= 3);
        FUZZ_CHECK((key & ~(kind << kUnknownIdKindShift)) <= kUnknownIdNumberMask);
    }
    IniSortUnsupported(keys.data(), keys.size());
    FUZZ_CHECK(std::is_sorted(keys.begin(), keys.end()));
}

// A whole text, as the loader reads a file: pText holds cchText bytes and may
// be changed in place.
inline void FuzzCheckIniText(char* pText, size_t cchText)
{
    const std::string_view held = IniTextView(pText, cchText);
    FUZZ_CHECK(held.data() == pText && held.size() <= cchText);
    const bool bHadComment = held.find(';') != std::string_view::npos;
    const std::vector<char> unstripped(held.begin(), held.end());
    const size_t cchStripped = IniStripComments(pText, held.size());
    FUZZ_CHECK(cchStripped <= held.size());
    const std::string_view text(pText, cchStripped);
    FUZZ_CHECK(text.find(';') == std::string_view::npos);
    if (!bHadComment)
        FUZZ_CHECK(std::equal(text.begin(), text.end(), unstripped.begin(), unstripped.end()));

    size_t cursor = 0;
    size_t previousEnd = 0;
    std::string_view section;
    while (IniNextSection(text, &cursor, &section)) {
        FUZZ_CHECK(FuzzWithin(text, section));
        FUZZ_CHECK(!section.empty() && section.front() == '[');
        const size_t start = static_cast<size_t>(section.data() - text.data());
        FUZZ_CHECK(start >= previousEnd);
        previousEnd = start + section.size();
        FUZZ_CHECK(cursor > start && cursor <= text.size());
        if (IniIsUnsupportedSection(section))
            FuzzCheckUnsupportedSection(section);
        else
            FuzzCheckModelSection(section);
    }
    FUZZ_CHECK(cursor == text.size());
}
