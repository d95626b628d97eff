// Per-user settings in the registry: the mouse driver type and the F-Lock mode.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "WndRegistry.h"
#include "test_trace_support.h"

namespace {

constexpr char kVendorKey[] = "SOFTWARE\\Quantrel";
constexpr char kZarnKey[] = "SOFTWARE\\Quantrel\\ZARN";

std::optional<DWORD> ReadDword(HKEY hRoot, const char* pszValue)
{
    DWORD dwValue = 0;
    DWORD cbValue = sizeof(dwValue);
    if (RegGetValueA(hRoot, kZarnKey, pszValue, RRF_RT_REG_DWORD, NULL, &dwValue, &cbValue) != ERROR_SUCCESS)
        return std::nullopt;
    return dwValue;
}

void WriteValue(HKEY hRoot, const char* pszValue, DWORD dwType, const void* pData, DWORD cbData)
{
    HKEY hKey = NULL;
    ASSERT_EQ(RegCreateKeyExA(hRoot, kZarnKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &hKey, NULL), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(hKey, pszValue, 0, dwType, static_cast<const BYTE*>(pData), cbData),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
}

void WriteDword(HKEY hRoot, const char* pszValue, DWORD dwValue)
{
    WriteValue(hRoot, pszValue, REG_DWORD, &dwValue, sizeof(dwValue));
}

// Each test starts with neither hive holding the library's keys and removes
// them again, so that it leaves the registry as it found it.
class WndRegistry : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (HKEY hRoot : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            HKEY hKey = NULL;
            if (RegOpenKeyExA(hRoot, kVendorKey, 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
                RegCloseKey(hKey);
                GTEST_SKIP() << "the library's keys exist already; these tests run in a prefix of their own";
            }
        }
        m_bOwnsKeys = true;
    }
    void TearDown() override
    {
        if (!m_bOwnsKeys)
            return;
        for (HKEY hRoot : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            RegDeleteTreeA(hRoot, kVendorKey);
    }

  private:
    bool m_bOwnsKeys = false;
};

TEST_F(WndRegistry, DriverTypeFromMachineHiveIsCopiedToUserOnce)
{
    WriteDword(HKEY_LOCAL_MACHINE, "DriverType", 2);

    DWORD dwType = 99;
    BOOL bFirstTime = FALSE;
    EXPECT_TRUE(WndGetDriverType(&dwType, &bFirstTime));
    EXPECT_EQ(dwType, 2u);
    EXPECT_TRUE(bFirstTime);
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, "DriverType"), 2u);

    WriteDword(HKEY_LOCAL_MACHINE, "DriverType", 1);
    EXPECT_TRUE(WndGetDriverType(&dwType, &bFirstTime));
    EXPECT_EQ(dwType, 2u) << "the per-user value wins once it exists";
    EXPECT_FALSE(bFirstTime);
}

TEST_F(WndRegistry, DriverTypeMissingEverywhereIsZeroAndWrittenOnlyWhenAskedForTheFlag)
{
    DWORD dwType = 99;
    EXPECT_TRUE(WndGetDriverType(&dwType, NULL));
    EXPECT_EQ(dwType, 0u);
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, "DriverType"), std::nullopt);

    BOOL bFirstTime = FALSE;
    dwType = 99;
    EXPECT_TRUE(WndGetDriverType(&dwType, &bFirstTime));
    EXPECT_EQ(dwType, 0u);
    EXPECT_TRUE(bFirstTime);
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, "DriverType"), 0u);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "DriverType"), std::nullopt)
        << "the machine hive is never written";
}

TEST_F(WndRegistry, DriverTypeOfAnotherValueTypeStillCountsAndIsReported)
{
    tracetest::ErrorLinesToDebugger errorsToDebugger;
    tracetest::DebugOutputCapture output;
    const DWORD dwStored = 3;
    WriteValue(HKEY_CURRENT_USER, "DriverType", REG_BINARY, &dwStored, sizeof(dwStored));
    WriteDword(HKEY_LOCAL_MACHINE, "DriverType", 1);

    DWORD dwType = 99;
    BOOL bFirstTime = TRUE;
    EXPECT_TRUE(WndGetDriverType(&dwType, &bFirstTime));
    EXPECT_EQ(dwType, 3u) << "the per-user value decides, whatever its type";
    EXPECT_FALSE(bFirstTime);
    EXPECT_TRUE(tracetest::HasAssertionLine(output.Lines(), "WndGetDriverType", ".\\WndMgr",
                                            "dwDataType == REG_DWORD"));
}

TEST_F(WndRegistry, SetDriverTypeStoresOnlyKnownTypes)
{
    for (LONG lType : {0L, 1L, 2L, 3L}) {
        EXPECT_TRUE(WndSetDriverType(lType));
        EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, "DriverType"), static_cast<DWORD>(lType));
    }
    for (LONG lType : {-1L, 4L, 10L}) {
        EXPECT_FALSE(WndSetDriverType(lType)) << lType;
        EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, "DriverType"), 3u) << "nothing written for " << lType;
    }
}

// How the hives decide the F-Lock mode: the first one that holds "FMode" wins.
struct FLockCase
{
    const char* pszName;
    std::optional<DWORD> user;    // REG_DWORD under HKEY_CURRENT_USER
    std::optional<DWORD> machine; // REG_DWORD under HKEY_LOCAL_MACHINE
    bool bUserHoldsText;          // HKEY_CURRENT_USER holds a REG_SZ instead
    ULONG ulExpected;
};

TEST_F(WndRegistry, FLockModeFollowsTheFirstHiveThatHoldsIt)
{
    const FLockCase cases[] = {
        {"user off over machine on", 0u, 1u, false, 0},
        {"user on over machine off", 7u, 0u, false, 1},
        {"machine off only", std::nullopt, 0u, false, 0},
        {"machine on only", std::nullopt, 3u, false, 1},
        {"neither", std::nullopt, std::nullopt, false, 1},
        {"user text ends the search with the default", std::nullopt, 0u, true, 1},
    };
    for (const FLockCase& c : cases) {
        for (HKEY hRoot : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            RegDeleteKeyValueA(hRoot, kZarnKey, "FMode");
        if (c.user)
            WriteDword(HKEY_CURRENT_USER, "FMode", *c.user);
        if (c.machine)
            WriteDword(HKEY_LOCAL_MACHINE, "FMode", *c.machine);
        if (c.bUserHoldsText)
            WriteValue(HKEY_CURRENT_USER, "FMode", REG_SZ, "0", 2);
        EXPECT_EQ(WndLoadFLockState(), c.ulExpected) << c.pszName;
    }
}

TEST_F(WndRegistry, SaveFLockWritesTheUserHiveOnly)
{
    WriteDword(HKEY_LOCAL_MACHINE, "FMode", 1);
    WndSaveFLockState(0);
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, "FMode"), 0u);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, "FMode"), 1u);
    EXPECT_EQ(WndLoadFLockState(), 0u);
}

} // namespace
