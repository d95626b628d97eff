// Capability and minterm strings to values and back.
#include <gtest/gtest.h>

#include "CapsParse.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ValueCase
{
    const char* pszCaps;
    const char* pszKey;
    CapValueKind kind;
    uint32_t ulValue;
};

TEST(CapsParse, ValueOfOneKey)
{
    const ValueCase cases[] = {
        {"\\CH\\CHLD#3", "\\CH", CapValueKind::Flag, 1},
        {"\\CH\\CHLD#3", "\\CHLD", CapValueKind::Number, 3},
        {"\\BAT#0x000000FF\\CH", "\\BAT", CapValueKind::Number, 0xFF},
        // Only a lower-case x opens a hexadecimal number.
        {"\\BAT#0X1F", "\\BAT", CapValueKind::Number, 0},
        // Letters count as digits 10 to 15 in decimal too.
        {"\\BAT#1F", "\\BAT", CapValueKind::Number, 25},
        {"\\BAT#12x4", "\\BAT", CapValueKind::Number, 12},
        {"\\BAT#", "\\BAT", CapValueKind::Number, 0},
        {"\\BAT#0x", "\\BAT", CapValueKind::Number, 0},
        {"\\BAT#4294967297", "\\BAT", CapValueKind::Number, 1},
        {"\\BAT#0x1FFFFFFFF", "\\BAT", CapValueKind::Number, 0xFFFFFFFF},
        // A longer key that begins with the wanted one is no occurrence of it.
        {"\\CHLD1#4", "\\CHLD", CapValueKind::Absent, 0},
        {"\\CHLD1#4 \\CHLD", "\\CHLD", CapValueKind::Flag, 1},
        {"\\CLK\\CL#5", "\\CL", CapValueKind::Number, 5},
        {"\\CLK\\CL#5", "\\CLK", CapValueKind::Flag, 1},
        {" \\RES#0x90\t\\BT ", "\\RES", CapValueKind::Number, 0x90},
        {" \\RES#0x90\t\\BT ", "\\BT", CapValueKind::Flag, 1},
        {"\\bat#3", "\\BAT", CapValueKind::Absent, 0},
        {"", "\\BAT", CapValueKind::Absent, 0},
        {"\\BAT#3", "", CapValueKind::Absent, 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.pszCaps) + " / " + c.pszKey);
        CapValue value = CapsParseValue(c.pszCaps, c.pszKey);
        EXPECT_EQ(value.kind, c.kind);
        EXPECT_EQ(value.ulValue, c.ulValue);
    }
}

TEST(CapsParse, ValueStopsAtTheEndOfTheView)
{
    // The view ends inside the number: the digits behind it are not read.
    const char szCaps[] = "\\BAT#1234";
    EXPECT_EQ(CapsParseValue(std::string_view(szCaps, 7), "\\BAT").ulValue, 12u);
    // The view ends inside the key.
    EXPECT_EQ(CapsParseValue(std::string_view(szCaps, 3), "\\BAT").kind, CapValueKind::Absent);
}

TEST(CapsParse, KeyTableCoversEveryIndexButOne)
{
    EXPECT_EQ(CapsKeyTable().size(), CAP_COUNT - 1u);
    EXPECT_STREQ(CapsKeyName(CAP_BAT), "\\BAT");
    EXPECT_STREQ(CapsKeyName(CAP_TARGETSW), "\\TARGETSW");
    EXPECT_EQ(CapsKeyName(CAP_UNNAMED), nullptr);
    EXPECT_EQ(CapsKeyName(CAP_COUNT), nullptr);
    EXPECT_EQ(CapsKeyName(0xFFFFFFFF), nullptr);
}

TEST(CapsParse, BuildsTheStringOfTheValues)
{
    std::array<uint32_t, CAP_COUNT> values{};
    values[CAP_BAT] = 0xFF;
    values[CAP_CH] = 1;
    values[CAP_UNNAMED] = 7; // no key: left out
    char szText[260] = "stale";
    EXPECT_EQ(CapsBuildString(values, szText, sizeof(szText)), CapBuildResult::Written);
    EXPECT_STREQ(szText, "\\BAT#0x000000FF\\CH");

    values = {};
    EXPECT_EQ(CapsBuildString(values, szText, sizeof(szText)), CapBuildResult::Written);
    EXPECT_STREQ(szText, "");
}

TEST(CapsParse, BuiltStringParsesBackToEveryValue)
{
    // Every key at once, each with its own value, so that keys which begin
    // with another key (\CH, \CHLD, \CHLD1; \CL, \CLK) must keep apart.
    std::array<uint32_t, CAP_COUNT> values{};
    for (uint32_t i = 0; i < CAP_COUNT; ++i)
        values[i] = (i == CAP_UNNAMED) ? 0 : 0x100 + i;
    values[CAP_CH] = 1;
    char szText[2048];
    ASSERT_EQ(CapsBuildString(values, szText, sizeof(szText)), CapBuildResult::Written);
    for (const CapKeyRow& row : CapsKeyTable()) {
        SCOPED_TRACE(row.pszKey);
        EXPECT_EQ(CapsParseValue(szText, row.pszKey).ulValue, values[row.ulIndex]);
    }
}

TEST(CapsParse, TooLongStringLeavesAnEmptyText)
{
    std::array<uint32_t, CAP_COUNT> values{};
    values.fill(0x12345678);
    char szText[260] = "stale";
    EXPECT_EQ(CapsBuildString(values, szText, sizeof(szText)), CapBuildResult::TooLong);
    EXPECT_STREQ(szText, "");

    // Exactly full: the text and its terminator fill the buffer.
    values = {};
    values[CAP_BAT] = 1;
    char szExact[5];
    EXPECT_EQ(CapsBuildString(values, szExact, sizeof(szExact)), CapBuildResult::Written);
    EXPECT_STREQ(szExact, "\\BAT");
    EXPECT_EQ(CapsBuildString(values, szExact, 4), CapBuildResult::TooLong);
    EXPECT_STREQ(szExact, "");
}

TEST(CapsParse, CombinesWithTheParentValue)
{
    struct Case
    {
        CapRec mode;
        uint32_t ulOwn, ulParent, ulResult;
    };
    const Case cases[] = {
        {CapRec::None, 6, 3, 6},
        {CapRec::And, 6, 3, 2},
        {CapRec::Or, 6, 3, 7},
        {CapRec::Xor, 6, 3, 5},
        {CapRec::Both, 6, 3, 1},
        {CapRec::Both, 6, 0, 0},
        {CapRec::Either, 0, 3, 1},
        {CapRec::Either, 0, 0, 0},
        {CapRec::Max, 0x80000000, 3, 0x80000000},
        {CapRec::Min, 0x80000000, 3, 3},
        {CapRec::Sum, 0xFFFFFFFF, 2, 1},
        {CapRec::Parent, 6, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.mode));
        uint32_t ulResult = 0xDEAD;
        EXPECT_TRUE(CapsCombine(static_cast<uint32_t>(c.mode), c.ulOwn, c.ulParent, &ulResult));
        EXPECT_EQ(ulResult, c.ulResult);
    }
    uint32_t ulUntouched = 0xDEAD;
    EXPECT_FALSE(CapsCombine(kCapRecCount, 1, 1, &ulUntouched));
    EXPECT_EQ(ulUntouched, 0xDEADu);
}

TEST(CapsParse, FindsNamedCapabilitiesIgnoringCase)
{
    ASSERT_EQ(CapsNamedTable().size(), 39u);
    for (const CapNamedRow& row : CapsNamedTable()) {
        SCOPED_TRACE(row.pszName);
        EXPECT_LT(row.ulIndex, static_cast<uint32_t>(CAP_COUNT));
        EXPECT_NE(CapsKeyName(row.ulIndex), nullptr);
        EXPECT_LT(static_cast<uint32_t>(row.recursion), kCapRecCount);
        EXPECT_LE(std::strlen(row.pszName), CAP_MAX_NAME_LENGTH);
        EXPECT_EQ(CapsFindNamed(row.pszName), &row);
    }

    const CapNamedRow* pQuad = CapsFindNamed("quad");
    ASSERT_NE(pQuad, nullptr);
    EXPECT_EQ(pQuad->ulIndex, static_cast<uint32_t>(CAP_QUAD));
    EXPECT_EQ(pQuad->recursion, CapRec::Parent);
    EXPECT_EQ(pQuad->post, CapPost::Mask);
    EXPECT_EQ(pQuad->ulArgument, 0xFFu);
    ASSERT_NE(CapsFindNamed("Resolution"), nullptr);
    EXPECT_EQ(CapsFindNamed("Resolution")->post, CapPost::HighestResolution);

    EXPECT_EQ(CapsFindNamed("BATTERYX"), nullptr);
    EXPECT_EQ(CapsFindNamed("BATTER"), nullptr);
    EXPECT_EQ(CapsFindNamed(""), nullptr);
    EXPECT_EQ(CapsFindNamed(std::string_view("BATTERY\0X", 9)), nullptr);
}

TEST(CapsParse, HighestResolution)
{
    EXPECT_EQ(CapsResolutionDpi(0x90), 800u); // bits 4 and 7
    EXPECT_EQ(CapsResolutionDpi(0x1), 100u);
    EXPECT_EQ(CapsResolutionDpi(1u << 16), 1800u);
    EXPECT_EQ(CapsResolutionDpi(1u << 26), 5700u);
    EXPECT_EQ(CapsResolutionDpi(0xFFFFFFFF), 5700u);
    EXPECT_EQ(CapsResolutionDpi(1u << 27), 0u); // above the table
    EXPECT_EQ(CapsResolutionDpi(0), 0u);
}

struct MintermCase
{
    const char* pszText;
    bool bParsed;
    size_t ulErrorOffset;
    std::vector<uint32_t> terms;
    uint32_t ulDropped;
};

TEST(CapsParse, MintermStrings)
{
    const MintermCase cases[] = {
        {"PNR*HXP PNH", true, 0, {0x80000012, 0x40000002}, 0},
        {"  HXP*USB\tHIDM  ", true, 0, {0x30, 0x40}, 0},
        {"", true, 0, {}, 0},
        {" \t ", true, 0, {}, 0},
        // A '*' at the end leaves its minterm open: nothing is stored.
        {"HXP*", true, 0, {}, 0},
        {"KYR HXP*", true, 0, {0x4}, 0},
        // Six minterms keep the first five.
        {"HXP USB HIDM KYR MOU HIDO", true, 0, {0x10, 0x20, 0x40, 0x4, 0x200}, 1},
        {"HIDK*HIDO*HIDP*HIDN*HIDC", true, 0, {0x1D80}, 0},
        // After '*' the next name follows at once.
        {"HXP**USB", false, 4, {}, 0},
        {"HXP* USB", false, 4, {}, 0},
        // Minterms stored before the error stay.
        {"KYR HXP,USB", false, 7, {0x4, 0x10}, 0},
        {"HIDMX", false, 4, {0x40}, 0},
        {"XYZ", false, 0, {}, 0},
        {"hxp", false, 0, {}, 0},
        {"HI", false, 0, {}, 0},
    };
    for (const MintermCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.pszText + "'");
        std::array<uint32_t, MINTERM_MAX> list{};
        uint32_t ulCount = 99;
        MintermParseResult result = MintermParse(c.pszText, list, &ulCount);
        EXPECT_EQ(result.bParsed, c.bParsed);
        if (!c.bParsed) {
            EXPECT_EQ(result.ulErrorOffset, c.ulErrorOffset);
        }
        EXPECT_EQ(result.ulDropped, c.ulDropped);
        ASSERT_EQ(ulCount, c.terms.size());
        for (size_t i = 0; i < c.terms.size(); ++i)
            EXPECT_EQ(list[i], c.terms[i]) << "minterm " << i;
    }
}

TEST(CapsParse, MintermStringFromMask)
{
    struct Case
    {
        uint32_t ulMask;
        const char* pszText;
    };
    const Case cases[] = {
        {0x80000012, "PNR*HXP"},
        {0x2, ""},
        {0, ""},
        // The PNR row takes bit 0x2, so PNH no longer fits.
        {0xC0000002, "PNR"},
        {0x40000032, "PNH*HXP*USB"},
        {0x10 | 0x8, "HXP"}, // bit 0x8 has no name
        {0xFFFFFFFF, "PNR*KYR*HXP*MOU*HIDM*HIDC*HIDN*USB*HIDP*HIDK*HIDO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ulMask);
        char szText[MINTERM_TEXT_SIZE] = "";
        EXPECT_TRUE(MintermBuildString(c.ulMask, szText, sizeof(szText)));
        EXPECT_STREQ(szText, c.pszText);
    }

    // A name that does not fit is left out whole, with its '*'.
    char szSmall[6] = "";
    EXPECT_FALSE(MintermBuildString(0x30, szSmall, sizeof(szSmall)));
    EXPECT_STREQ(szSmall, "HXP");
}

TEST(CapsParse, MintermTraceForm)
{
    struct Case
    {
        uint32_t ulMask;
        const char* pszText;
    };
    const Case cases[] = {
        {0, "NONE"},
        {0x8, "NONE"},
        {0x80000012, "PNR*HXP"},
        {0x2, "PNR"},
        {0xFFFFFFFF, "PNR*PNH*KYR*HXP*MOU*HIDM*HIDC*HIDN+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ulMask);
        char szText[MINTERM_TRACE_SIZE];
        MintermFormat(c.ulMask, szText, sizeof(szText));
        EXPECT_STREQ(szText, c.pszText);
    }
}

} // namespace
