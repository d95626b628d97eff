// Text of device INI files: comments, sections, key lookup, numbers, model
// sections and the layout of encrypted files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IniParseContainer.h"
#include "IniParseModel.h"
#include "test_ini_fixture.h"

namespace {

std::string Strip(std::string text)
{
    text.resize(IniStripComments(text.data(), text.size()));
    return text;
}

std::vector<std::string> Sections(std::string_view text)
{
    std::vector<std::string> sections;
    size_t cursor = 0;
    std::string_view section;
    while (IniNextSection(text, &cursor, &section))
        sections.emplace_back(section);
    return sections;
}

TEST(IniText, CommentsJoinTheirLineToTheNextNonEmptyOne)
{
    EXPECT_EQ(Strip(";ZARN marker\r\n[0x1]\r\nNAME=Mouse ;note\r\n\r\nCAP=1\n"),
              "[0x1]\r\nNAME=Mouse CAP=1\n");
    EXPECT_EQ(Strip("KEY=0x1,\"a;b\"\nX=1"), "KEY=0x1,\"aX=1");
    EXPECT_EQ(Strip("; only a comment"), "");
}

TEST(IniText, EveryBracketStartsASection)
{
    EXPECT_EQ(Sections("ignored\n[A]\nx=1\n[B]\ny=[2]"),
              (std::vector<std::string>{"[A]\nx=1", "[B]\ny", "[2]"}));
    // The last section keeps its last character when no line break follows.
    EXPECT_EQ(Sections("[0x1]\nNAME=abc"), (std::vector<std::string>{"[0x1]\nNAME=abc"}));
    EXPECT_EQ(Sections("no section at all"), std::vector<std::string>{});
}

TEST(IniText, KeyLookup)
{
    const struct
    {
        const char* text;
        const char* key;
        size_t cchBuffer;
        const char* value; // nullptr: absent
    } cases[] = {
        {"\nDEVID=5\nVID=0x12\n", "VID", 260, "0x12"},
        {"\nDEVID=5\n", "VID", 260, nullptr},
        {"\nNAME \t= \tMy Mouse  \r\n", "NAME", 257, "My Mouse  "},
        {"\nNAMES=x\nNAME=y", "NAME", 257, "y"},
        {"\nNAME=abcd\nNAME=ab", "NAME", 4, "ab"}, // too long for the buffer: passed over
        {"\nNAME", "NAME", 257, nullptr},
        {"NAME=first", "NAME", 257, "first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        size_t cursor = 0;
        std::string_view value;
        const bool bFound = IniGetKeyValue(c.text, c.key, c.cchBuffer, &cursor, &value);
        ASSERT_EQ(bFound, c.value != nullptr);
        if (bFound) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(IniText, Numbers)
{
    int32_t decimal = 0;
    EXPECT_EQ(IniParseDecimal(" -42abc", &decimal), IniNumber::Ok);
    EXPECT_EQ(decimal, -42);
    EXPECT_EQ(IniParseDecimal("x1", &decimal), IniNumber::Unreadable);
    EXPECT_EQ(IniParseDecimal("2147483648", &decimal), IniNumber::Unreadable);

    uint32_t hex = 0;
    EXPECT_EQ(IniParseHexValue("0x1aF zz", &hex), IniNumber::Ok);
    EXPECT_EQ(hex, 0x1AFu);
    EXPECT_EQ(IniParseHexValue("0X00000000FFFFFFFF", &hex), IniNumber::Ok);
    EXPECT_EQ(hex, 0xFFFFFFFFu);
    EXPECT_EQ(IniParseHexValue("0x", &hex), IniNumber::NoPrefix);
    EXPECT_EQ(IniParseHexValue("12", &hex), IniNumber::NoPrefix);
    EXPECT_EQ(IniParseHexValue("0xG", &hex), IniNumber::Unreadable);
    EXPECT_EQ(IniParseHexValue("0x100000000", &hex), IniNumber::Unreadable);
}

TEST(IniText, SectionHeaders)
{
    const struct
    {
        const char* section;
        bool bModel;
        uint32_t ulModel;
        uint32_t ulSub;
        const char* body;
    } cases[] = {
        {"[0x01000005-2]\nNAME=x", true, 0x01000005, 2, "\nNAME=x"},
        {"[0x01000005]\n", true, 0x01000005, 0, "\n"},
        {"[0x1 - 0xA]", true, 1, 0xA, ""},
        {"[0X01000005]\n", false, 0, 0, nullptr},
        {"[Mouse]\n", false, 0, 0, nullptr},
        {"[0x01000005\nNAME=x", false, 0, 0, nullptr},
        {"[0xZZ]", false, 0, 0, nullptr},
        {"[0x1-]", false, 0, 0, nullptr},
        {"[0x1 x]", false, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        IniNotes notes;
        uint32_t model = 0, sub = 0;
        std::string_view body;
        ASSERT_EQ(IniParseSectionHeader(c.section, &model, &sub, &body, notes.Sink()), c.bModel);
        if (c.bModel) {
            EXPECT_EQ(model, c.ulModel);
            EXPECT_EQ(sub, c.ulSub);
            EXPECT_EQ(body, c.body);
        } else {
            EXPECT_EQ(notes.notes.size(), 1u);
        }
    }
}

constexpr uint16_t kVendor = 0xBEEF;

struct ModelParse
{
    IniModelValues values;
    std::vector<IniKeySequence> keys;
    IniNotes notes;
    bool bModel = false;

    explicit ModelParse(std::string_view section)
    {
        IniKeySink keySink;
        keySink.pContext = &keys;
        keySink.pfnKey = [](void* pContext, const IniKeySequence& sequence) {
            static_cast<std::vector<IniKeySequence>*>(pContext)->push_back(sequence);
            return true;
        };
        bModel = IniParseModelSection(section, kVendor, &values, keySink, notes.Sink());
    }
};

TEST(IniModelSection, ReadsEveryKey)
{
    const ModelParse parse(
        "[0x02000010-3]\r\nNAME=Board\r\nPNID=-7\r\nHXPCOL=0x1234\r\nPID=0x1C0DE\r\n"
        "VID=0xAB12\r\nBCDDEVICE=0x0102, 0xFF00\r\nDEVID=12\r\nSUBID=0013\r\nCAP=caps\r\n"
        "DEPTH=d\r\nMINTERM=m\r\nREMAP=r\r\nCACHE=%SYSCACHEPATH%\\f.bin\r\nKEY=0x1,0x04\r\n"
        "KEY=bad\r\nKEY=0x2\r\nREG=0-1\r\nQID=0x10042\r\n");
    ASSERT_TRUE(parse.bModel);
    const IniModelValues& v = parse.values;
    EXPECT_EQ(v.ulModel, 0x02000010u);
    EXPECT_EQ(v.ulSub, 3u);
    EXPECT_EQ(v.sName, "Board");
    EXPECT_EQ(v.ulPnId, static_cast<uint32_t>(-7));
    EXPECT_EQ(v.ulHxpCol, 0x1234u);
    EXPECT_EQ(v.usPid, 0xC0DE); // 16-bit fields keep the low half
    EXPECT_EQ(v.usVid, 0xAB12);
    EXPECT_EQ(v.usBcdDevice, 0x0102);
    EXPECT_EQ(v.usBcdDeviceMask, 0xFF00);
    EXPECT_EQ(v.ulDevId, 12u);
    EXPECT_EQ(v.ulSubId, 13u);
    EXPECT_EQ(v.sCapabilities, "caps");
    EXPECT_EQ(v.sDepth, "d");
    EXPECT_EQ(v.sMinterm, "m");
    EXPECT_EQ(v.sRemap, "r");
    EXPECT_EQ(v.sCache, "%SYSCACHEPATH%\\f.bin");
    EXPECT_EQ(v.RegMap(), "0x00000003-00000000-00000000-00000000-00000000-00000000-00000000-00000000");
    EXPECT_EQ(v.usQid, 0x0042);
    ASSERT_EQ(parse.keys.size(), 2u);
    EXPECT_EQ(parse.keys[0].ulKeyId, 1u);
    EXPECT_EQ(parse.keys[1].ulKeyId, 2u);
    EXPECT_EQ(v.ulKeyCount, 2u);
}

TEST(IniModelSection, UsbKeysFollowThePid)
{
    const struct
    {
        const char* body;
        uint16_t usVid;
        uint16_t usBcdDevice;
        uint16_t usMask;
    } cases[] = {
        {"DEVID=1\nVID=0x1234\nPID=0x1", 0x1234, 0, 0}, // VID is not found inside DEVID
        {"PID=0x1\nDEVID=5", kVendor, 0, 0},
        {"PID=0x1\nVID=1234", kVendor, 0, 0}, // without 0x: ignored
        {"PID=0x1\nBCDDEVICE=0x0210", kVendor, 0x0210, 0xFFFF},
        {"PID=0x1\nBCDDEVICE=0x0210,zz", kVendor, 0x0210, 0xFFFF},
        {"PID=0x1\nBCDDEVICE=0x", kVendor, 0, 0},
        {"VID=0x1234\nBCDDEVICE=0x0210\nNAME=n", 0, 0, 0}, // no PID: neither is read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const ModelParse parse(std::string("[0x01000001]\n") + c.body);
        ASSERT_TRUE(parse.bModel);
        EXPECT_EQ(parse.values.usVid, c.usVid);
        EXPECT_EQ(parse.values.usBcdDevice, c.usBcdDevice);
        EXPECT_EQ(parse.values.usBcdDeviceMask, c.usMask);
    }
}

TEST(IniModelSection, ASectionNeedsACountingKeyWithAGoodValue)
{
    const struct
    {
        std::string section;
        bool bModel;
        std::vector<IniNote> notes;
    } cases[] = {
        {"[0x01000001]\nHXPCOL=0x5\nVID=0x5\nBCDDEVICE=0x5", false, {}},
        {"[0x01000001]\nPNID=abc\nQID=5\nPID=0xZ",
         false,
         {IniNote::InvalidPnid, IniNote::InvalidPid, IniNote::InvalidQid}},
        {"[0x01000001]\nKEY=junk", false, {IniNote::BadKeyUsageCode}},
        {"[0x01000001]\nHXPCOL=5\nNAME=", true, {IniNote::InvalidNumeric}},
        {"[0x01000001]\nNAME=" + std::string(256, 'n'), false, {}},
        {"[0x01000001]\nNAME=" + std::string(255, 'n'), true, {}},
        {"[0x01000001]\nKEY=0x1" + std::string(253, ','), false, {IniNote::KeyStringTooLong}},
        {"[0X01000001]\nNAME=n", false, {IniNote::WrongSectionHeader}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        const ModelParse parse(c.section);
        EXPECT_EQ(parse.bModel, c.bModel);
        EXPECT_EQ(parse.notes.notes, c.notes);
    }
}

TEST(IniModelSection, CachePathMark)
{
    std::string_view before, after;
    ASSERT_TRUE(IniSplitCachePath("a%SYSCACHEPATH%\\b%SYSCACHEPATH%\\", &before, &after));
    EXPECT_EQ(before, "a");
    EXPECT_EQ(after, "b%SYSCACHEPATH%\\");
    EXPECT_FALSE(IniSplitCachePath("%syscachepath%\\x", &before, &after));
}

TEST(IniContainerLayout, ChecksSizesAgainstTheLengthWord)
{
    const auto File = [](uint32_t length, size_t cipherBytes) {
        std::vector<uint8_t> file(kIniContainerOverhead + cipherBytes, 0xAA);
        IniWriteContainerFrame(file.data(), length, cipherBytes, 0x01020304, 0xA0B0C0D0);
        return file;
    };
    const struct
    {
        uint32_t length;
        size_t cipherBytes;
        IniContainer result;
    } cases[] = {
        {13, 16, IniContainer::Ok},
        {16, 16, IniContainer::Ok},
        {0, 0, IniContainer::Ok},
        {17, 16, IniContainer::LengthOverflow},
        {0xFFFFFFFF, 16, IniContainer::LengthOverflow},
        {8, 16, IniContainer::SizeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::vector<uint8_t> file = File(c.length, c.cipherBytes);
        IniContainerView view;
        ASSERT_EQ(IniReadContainer(file.data(), file.size(), &view), c.result);
        if (c.result != IniContainer::Ok)
            continue;
        EXPECT_EQ(view.ulTextLength, c.length);
        EXPECT_EQ(view.cbCipher, c.cipherBytes);
        EXPECT_EQ(view.pCipher, file.data() + 4);
        EXPECT_EQ(view.ulCheckL, 0x01020304u);
        EXPECT_EQ(view.ulCheckR, 0xA0B0C0D0u);
    }
    const uint8_t shortFile[11] = {};
    IniContainerView view;
    EXPECT_EQ(IniReadContainer(shortFile, sizeof(shortFile), &view), IniContainer::TooShort);
    // One byte more or less than the length word accounts for.
    std::vector<uint8_t> file = File(13, 16);
    file.push_back(0);
    EXPECT_EQ(IniReadContainer(file.data(), file.size(), &view), IniContainer::SizeMismatch);
    file.resize(file.size() - 2);
    EXPECT_EQ(IniReadContainer(file.data(), file.size(), &view), IniContainer::LengthOverflow);
}

TEST(IniContainerLayout, LittleEndianWords)
{
    uint8_t bytes[4];
    IniStoreU32(bytes, 0x11223344);
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[3], 0x11);
    EXPECT_EQ(IniLoadU32(bytes), 0x11223344u);
}

} // namespace
