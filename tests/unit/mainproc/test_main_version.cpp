// The analytics version prefix of the installed product: the version text
// as three numbers, however many the text holds.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "DrvApi.h"
#include "MainProc.h"

namespace {

constexpr char kProductKey[] = "SOFTWARE\\Quantrel\\xc6";
constexpr char kProductValue[] = "version";

// The expected text ends in a comma and has no braces: it is the beginning of a longer list of
// members and not a whole object.
std::string Prefix(uint32_t ulMajor, uint32_t ulMinor, uint32_t ulBuild)
{
    return "\"app\":\"Quel Xylocart\", \"major\":\"" + std::to_string(ulMajor) + "\", \"minor\":\""
           + std::to_string(ulMinor) + "\", \"build\":\"" + std::to_string(ulBuild) + "\",";
}

struct VersionCase
{
    const char* pszText;
    uint32_t ulMajor;
    uint32_t ulMinor;
    uint32_t ulBuild;
};

TEST(MainVersion, TakesTheFirstThreeNumbersAndZeroForTheMissingOnes)
{
    // A part's number ends at its first non-digit and the rest is skipped up to the next dot:
    // "12.4b.7" gives 12, 4, 7. A part without digits counts as 0 but keeps its place, so "4.x.6"
    // gives 4, 0, 6.
    const VersionCase cases[] = {
        {"1.2.3", 1, 2, 3}, {"6.00.115", 6, 0, 115}, {"7.5", 7, 5, 0},   {"9", 9, 0, 0},
        {"", 0, 0, 0},      {"1.2.3.4", 1, 2, 3},    {"4.x.6", 4, 0, 6}, {"12.4b.7", 12, 4, 7},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.pszText);
        const tXcVersion version = MainParseXcVersion(c.pszText);
        EXPECT_EQ(version.ulMajor, c.ulMajor);
        EXPECT_EQ(version.ulMinor, c.ulMinor);
        EXPECT_EQ(version.ulBuild, c.ulBuild);
    }
}

TEST(MainVersion, PrefixIsCutNeverOverrun)
{
    // For {1, 2, 3} the text has 61 characters and a terminating zero: it fits into 96 bytes but
    // not into 16, where the result must be empty and not a cut-off piece.
    char szText[96];
    ASSERT_TRUE(MainFormatXcVersionPrefix({1, 2, 3}, szText, sizeof(szText)));
    EXPECT_EQ(szText, Prefix(1, 2, 3));
    char szShort[16] = "untouched";
    EXPECT_FALSE(MainFormatXcVersionPrefix({1, 2, 3}, szShort, sizeof(szShort)));
    EXPECT_STREQ(szShort, "");
}

// The product's version as the registry of this test's prefix holds it.
class InstalledVersion : public ::testing::Test
{
  protected:
    void SetUp() override { g_hHeap = GetProcessHeap(); }
    // The key goes after each test, so the failure test finds no product whatever order the tests
    // run in.
    void TearDown() override { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kProductKey); }

    static void Install(const std::string& text)
    {
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &hKey, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(hKey, kProductValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(hKey);
    }
    static std::string Read(QD_STATUS* pStatus)
    {
        // Starts as null, so a call that hands out nothing reads as empty text. The text is copied
        // before it is freed.
        char* pszPrefix = nullptr;
        *pStatus = GetXCVerString(&pszPrefix);
        std::string text = pszPrefix ? pszPrefix : "";
        EXPECT_EQ(FreeXcVerString(pszPrefix), QD_SUCCESS);
        return text;
    }
};

TEST_F(InstalledVersion, BecomesThePrefixAlsoWhenLongerThanTheFirstBuffer)
{
    // Starts as a failure, so the success checked below must come from the call.
    QD_STATUS status = QD_INTERNAL_ERROR;
    Install("5.14");
    EXPECT_EQ(Read(&status), Prefix(5, 14, 0));
    EXPECT_EQ(status, QD_SUCCESS);

    // 406 characters, of which the fourth number makes up 400; it must be read without failing and
    // then ignored.
    Install("3.1.4." + std::string(400, '9'));
    EXPECT_EQ(Read(&status), Prefix(3, 1, 4));
    EXPECT_EQ(status, QD_SUCCESS);
}

TEST_F(InstalledVersion, FailuresAreHandedOn)
{
    EXPECT_EQ(GetXCVerString(nullptr), QD_INVALID_POINTER);
    QD_STATUS status = QD_SUCCESS;
    EXPECT_EQ(Read(&status), "");
    EXPECT_EQ(status, QD_SYSTEM_ERROR) << "no product installed";
    EXPECT_EQ(FreeXcVerString(nullptr), QD_SUCCESS);
}

} // namespace
