// The value grammars of device INI files: KEY sequences, REG maps and the
// unsupported section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IniGrammar.h"
#include "test_ini_fixture.h"

namespace {

constexpr uint32_t Head(uint32_t words, uint32_t prefix, uint32_t extra = 0)
{
    return (words << kKeyHeadWordCountShift) | (prefix << kKeyHeadPrefixShift) | extra;
}
constexpr uint32_t Kbd(uint32_t usage)
{
    return (kKeyDefaultUsagePage << 16) | usage;
}

std::vector<uint32_t> Words(const IniKeySequence& sequence)
{
    return {sequence.aWords, sequence.aWords + sequence.ulWordCount};
}

// ---- KEY --------------------------------------------------------------------------------------

struct KeyCase
{
    const char* value;
    uint32_t ulKeyId;
    std::vector<uint32_t> words;
};

TEST(IniKeySequence, ParsesStepsIntoElements)
{
    const KeyCase cases[] = {
        // Two usages joined, then a string: each character and a no-key element after it.
        {"0x10,0x04+0x05,\"ab\"",
         0x10,
         {Head(3, 1, kKeyHeadFirst), Kbd(0x04), Kbd(0x05), Head(2, 1), Kbd(0x04), Head(1, 1), Head(2, 1),
          Kbd(0x05), Head(1, 1, kKeyHeadLast)}},
        // A flag before a usage: EVT index 1, two prefix words, three in all.
        {"0x1,EVT#0x3+0x04",
         0x1,
         {Head(3, 2, kKeyHeadFirst | kKeyHeadLast | (1u << kKeyHeadEvtShift)), 3, Kbd(4)}},
        // The key id alone: no element at all.
        {"0x7F", 0x7F, {}},
        // Empty steps are elements with no key down; trailing blanks are fine.
        {"0x2,,0x04, ", 0x2, {Head(1, 1, kKeyHeadFirst), Head(2, 1), Kbd(4), Head(1, 1, kKeyHeadLast)}},
        // A usage with its own page keeps it; a set flag is laid out in its own word.
        {"0x3,PAS+SET#0x1A5+0xC00E9",
         0x3,
         {Head(3, 2, kKeyHeadFirst | kKeyHeadLast | (1u << kKeyHeadSetShift)),
          kKeySetMarker | kKeySetPass | (0x1u << kKeySetHighShift) | (0xA5u << kKeySetLowShift), 0xC00E9}},
        // An empty string is one empty element; DEL types the backspace key.
        {"0x4,\"\",\"\x7F\"",
         0x4,
         {Head(1, 1, kKeyHeadFirst), Head(2, 1), Kbd(0x2A), Head(1, 1, kKeyHeadLast)}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.value);
        IniNotes notes;
        IniKeySequence sequence;
        ASSERT_TRUE(ParseKeySequence(c.value, &sequence, notes.Sink()));
        EXPECT_EQ(sequence.ulKeyId, c.ulKeyId);
        EXPECT_EQ(Words(sequence), c.words);
        EXPECT_TRUE(notes.notes.empty());
    }
}

TEST(IniKeySequence, RefusesBadLinesWithTheirReason)
{
    const struct
    {
        const char* value;
        IniNote note;
    } cases[] = {
        {"10,0x04", IniNote::BadKeyUsageCode},           {"0X10", IniNote::BadKeyUsageCode},
        {"0x10,0x04+0x", IniNote::BadKeyUsageCode},      {"0x10,EVT#3", IniNote::BadEvtUsageCode},
        {"0x10,0x04+EVT#0x3", IniNote::FlagsAfterUsage}, {"0x10,EVT#0x1+EVT#0x2", IniNote::RepeatedFlag},
        {"0x10,\"abc", IniNote::UnterminatedQuote},      {"0x10,0x04 x", IniNote::BadKeyFormat},
        {"0x10, 0x04", IniNote::BadKeyFormat},           {"0x10,0x04+", IniNote::BadKeyFormat},
        {"0x123456789", IniNote::BadKeyFormat},          {"0x10,\"a\"+0x05", IniNote::BadKeyFormat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        IniNotes notes;
        IniKeySequence sequence;
        EXPECT_FALSE(ParseKeySequence(c.value, &sequence, notes.Sink()));
        EXPECT_TRUE(notes.Has(c.note));
    }
}

TEST(IniKeySequence, SkipsShiftedAndUntypableCharacters)
{
    IniNotes notes;
    IniKeySequence sequence;
    ASSERT_TRUE(ParseKeySequence("0x1,\"A\tb!\"", &sequence, notes.Sink()));
    EXPECT_EQ(Words(sequence),
              (std::vector<uint32_t>{Head(2, 1, kKeyHeadFirst), Kbd(0x05), Head(1, 1, kKeyHeadLast)}));
    EXPECT_EQ(notes.notes, (std::vector<IniNote>{IniNote::ShiftedCharacter, IniNote::ShiftedCharacter}));
}

TEST(IniKeySequence, RefusesWhatTheElementAreaCannotHold)
{
    // Each character takes three words: 66 of them fit in 200 words, 67 do not.
    const auto Value = [](size_t chars) { return "0x1,\"" + std::string(chars, 'a') + "\""; };
    IniNotes notes;
    IniKeySequence sequence;
    EXPECT_TRUE(ParseKeySequence(Value(66), &sequence, notes.Sink()));
    EXPECT_EQ(sequence.ulWordCount, 198u);
    EXPECT_EQ(sequence.aWords[197] & kKeyHeadLast, kKeyHeadLast);
    EXPECT_FALSE(ParseKeySequence(Value(67), &sequence, notes.Sink()));
    EXPECT_TRUE(notes.Has(IniNote::SequenceTooLong));
}

TEST(IniKeySequence, UsLayoutUsages)
{
    EXPECT_EQ(IniUsKeyboardUsage('a'), 0x04u);
    EXPECT_EQ(IniUsKeyboardUsage('z'), 0x1Du);
    EXPECT_EQ(IniUsKeyboardUsage('1'), 0x1Eu);
    EXPECT_EQ(IniUsKeyboardUsage('0'), 0x27u);
    EXPECT_EQ(IniUsKeyboardUsage(' '), 0x2Cu);
    EXPECT_EQ(IniUsKeyboardUsage('/'), 0x38u);
    for (char shifted : std::string("ABZ!@#$%^&*()_+{}|:\"<>?~"))
        EXPECT_EQ(IniUsKeyboardUsage(shifted), 0u) << shifted;
}

// ---- REG --------------------------------------------------------------------------------------

TEST(IniRegMap, NormalisesRegisterLists)
{
    const struct
    {
        const char* value;
        const char* map;
    } cases[] = {
        // The blank after the comma is an empty number: register 0.
        {"1, 3-5", "0x0000003B-00000000-00000000-00000000-00000000-00000000-00000000-00000000"},
        {"0x20-0x21,255", "0x00000000-00000003-00000000-00000000-00000000-00000000-00000000-80000000"},
        // Letters count as digits in decimal numbers too: 1A is 20.
        {"1A", "0x00100000-00000000-00000000-00000000-00000000-00000000-00000000-00000000"},
        // Above 255, and a range whose start lies above its end, set nothing.
        {"256,9-7,300-2", "0x00000000-00000000-00000000-00000000-00000000-00000000-00000000-00000000"},
        {"", "0x00000000-00000000-00000000-00000000-00000000-00000000-00000000-00000000"},
        {"250-", "0x00000000-00000000-00000000-00000000-00000000-00000000-00000000-04000000"},
        // A map given as such is kept exactly.
        {"0x00000001-00000000-00000000-00000000-00000000-00000000-00000000-00000000",
         "0x00000001-00000000-00000000-00000000-00000000-00000000-00000000-00000000"},
        {"0123456789ab", "0123456789ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        IniRegMapText map;
        EXPECT_EQ(RegStringToMap(c.value, &map), c.map);
    }
}

// ---- Unsupported section ----------------------------------------------------------------------

std::vector<uint32_t> ReadUnsupported(std::string_view section, IniNotes* pNotes)
{
    const size_t count = ParseUnsupportedListKeys(section, nullptr, 0, pNotes->Sink());
    std::vector<uint32_t> keys(count);
    EXPECT_EQ(ParseUnsupportedListKeys(section, keys.data(), keys.size(), pNotes->Sink()), count);
    IniSortUnsupported(keys.data(), keys.size());
    return keys;
}

constexpr uint32_t Key(uint32_t kind, uint32_t number)
{
    return (kind << kUnknownIdKindShift) | number;
}

TEST(IniUnsupported, ReadsSortedKeys)
{
    const struct
    {
        const char* section;
        std::vector<uint32_t> keys;
    } cases[] = {
        {"[Unsupported]\r\nPID=0x20, 0x10\r\n  pnid2=17",
         {Key(kUnknownIdPnid, 17), Key(kUnknownIdPid, 0x10), Key(kUnknownIdPid, 0x20)}},
        {"[UNSUPPORTED] rest of header\nqid=5\nsubid1=0x1FFFF\nFWID=7,8",
         {Key(kUnknownIdFwid, 7), Key(kUnknownIdFwid, 8), Key(kUnknownIdSubid, 0xFFFF),
          Key(kUnknownIdQid, 5)}},
        // A blank line right after the header ends the section at once.
        {"[Unsupported]\n\nPID=0x20", {}},
        // The first key line may not be indented; a blank before '=' ends the lines.
        {"[Unsupported]\n PID=0x20", {}},
        {"[Unsupported]\nPID=1\nQID =2\nPID=3", {Key(kUnknownIdPid, 1)}},
        {"[Unsupported]\nPID=1\nNAME=2\nPID=3", {Key(kUnknownIdPid, 1)}},
        {"[Unsupported]", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        IniNotes notes;
        EXPECT_EQ(ReadUnsupported(c.section, &notes), c.keys);
        EXPECT_TRUE(notes.notes.empty());
    }
}

TEST(IniUnsupported, AStrayCharacterEndsOnlyItsLine)
{
    IniNotes notes;
    EXPECT_EQ(
        ReadUnsupported("[Unsupported]\nPID=0x10 0xZZ 0x30\nPID=12abc,13\nQID=0x4", &notes),
        (std::vector<uint32_t>{Key(kUnknownIdPid, 12), Key(kUnknownIdPid, 0x10), Key(kUnknownIdQid, 4)}));
    EXPECT_TRUE(notes.Has(IniNote::UnsupportedBadValue));
}

TEST(IniUnsupported, OtherSectionsAreNotIt)
{
    EXPECT_TRUE(IniIsUnsupportedSection("[unsupported]"));
    EXPECT_FALSE(IniIsUnsupportedSection("[Unsupporte]"));
    EXPECT_FALSE(IniIsUnsupportedSection("[0x01000005]"));
    IniNotes notes;
    EXPECT_EQ(ParseUnsupportedListKeys("[0x01]\nPID=0x1", nullptr, 0, notes.Sink()), 0u);
}

TEST(IniUnsupported, StoringBeyondTheCapacityIsDroppedAndNoted)
{
    IniNotes notes;
    uint32_t keys[1] = {};
    EXPECT_EQ(ParseUnsupportedListKeys("[Unsupported]\nPID=1,2", keys, 1, notes.Sink()), 2u);
    EXPECT_EQ(keys[0], Key(kUnknownIdPid, 1));
    EXPECT_TRUE(notes.Has(IniNote::UnsupportedOutOfRange));
}

} // namespace
