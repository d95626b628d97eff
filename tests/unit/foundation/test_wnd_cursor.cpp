// The cursor-settings store: snapshots in the registry, and the clear and
// restore of the system cursor settings around them.
//
// The test program reroutes two imports of its own: SystemParametersInfoA,
// so that a new pointer speed passed the Windows way reaches a Wine that
// reads it from the other argument (and so that a query can be made to fail),
// and RegSetValueExA, so that a write can be made to fail. The product makes
// its calls unchanged.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "WndCursorSettings.h"
#include "test_import_route.h"

namespace {

// The other two keys lie below this one, so deleting its tree removes every snapshot and flag at
// once.
constexpr char kVendorKey[] = "SOFTWARE\\Quantrel";
constexpr char kZarnKey[] = "SOFTWARE\\Quantrel\\ZARN";
constexpr char kCplKey[] = "SOFTWARE\\Quantrel\\ZARN\\LastMouseCPLInteraction";

// ---- Import rerouting within this program ----

using RegSetFunction = LSTATUS(WINAPI*)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);

// The address the import had before rerouting. SetUp fills it in before anything writes a value;
// the adapter calls through it and must not run earlier.
RegSetFunction g_pRegSetValueExA = nullptr;
std::string g_failingValue; // a registry value whose writes are refused

// Takes the place of the import, so its signature and calling convention must match RegSetValueExA
// exactly. Only the value named in g_failingValue is refused; all others reach the real function.
LSTATUS WINAPI RegSetValueAdapter(HKEY hKey, LPCSTR pszValue, DWORD dwReserved, DWORD dwType,
                                  const BYTE* pData, DWORD cbData)
{
    // A null name is legal and means the key's default value. It is tested first because a
    // std::string cannot be compared with a null pointer.
    if (pszValue != nullptr && g_failingValue == pszValue)
        return ERROR_ACCESS_DENIED;
    return g_pRegSetValueExA(hKey, pszValue, dwReserved, dwType, pData, cbData);
}

// ---- System settings ----

struct SystemCursor
{
    int iSpeed = 0;
    int acceleration[3] = {};
    BOOL bSwapped = FALSE;
    UINT uiLines = 0;
    UINT uiChars = 0;
};

// A field whose query fails keeps its zero from the initialiser. Failures forced through
// g_uiFailingAction must therefore be switched off before this is used to check the system.
SystemCursor ReadSystem()
{
    SystemCursor cursor;
    SystemParametersInfoA(SPI_GETMOUSESPEED, 0, &cursor.iSpeed, 0);
    SystemParametersInfoA(SPI_GETMOUSE, 0, cursor.acceleration, 0);
    cursor.bSwapped = GetSystemMetrics(SM_SWAPBUTTON);
    SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &cursor.uiLines, 0);
    SystemParametersInfoA(SPI_GETWHEELSCROLLCHARS, 0, &cursor.uiChars, 0);
    return cursor;
}

void WriteSystem(const SystemCursor& cursor)
{
    // This action takes the speed itself in the pointer argument, not the address of a variable.
    // The last 0 in these calls keeps the change out of the user profile and sends no broadcast.
    SystemParametersInfoA(SPI_SETMOUSESPEED, 0, reinterpret_cast<PVOID>(static_cast<INT_PTR>(cursor.iSpeed)),
                          0);
    // The parameter of SystemParametersInfoA is not const, so the triple is copied out of the
    // const argument.
    int acceleration[3] = {cursor.acceleration[0], cursor.acceleration[1], cursor.acceleration[2]};
    SystemParametersInfoA(SPI_SETMOUSE, 0, acceleration, 0);
    SystemParametersInfoA(SPI_SETMOUSEBUTTONSWAP, cursor.bSwapped, NULL, 0);
    SystemParametersInfoA(SPI_SETWHEELSCROLLLINES, cursor.uiLines, NULL, 0);
    SystemParametersInfoA(SPI_SETWHEELSCROLLCHARS, cursor.uiChars, NULL, 0);
}

// The user's own settings in these tests: none of them neutral.
SystemCursor UserCursor()
{
    // Each value differs from the neutral one, so a setting that was wrongly cleared or left alone
    // shows up. The acceleration triple is first threshold, second threshold and speed, in the
    // order of SPI_GETMOUSE.
    SystemCursor cursor;
    cursor.iSpeed = 6;
    cursor.acceleration[0] = 4;
    cursor.acceleration[1] = 9;
    cursor.acceleration[2] = 2;
    cursor.bSwapped = TRUE;
    cursor.uiLines = 5;
    cursor.uiChars = 6;
    return cursor;
}

// Checks only what a clear changes. The wheel settings are left out and tested separately.
void ExpectNeutralPointer(const SystemCursor& cursor)
{
    EXPECT_EQ(cursor.iSpeed, 10);
    EXPECT_EQ(cursor.acceleration[0], 0);
    EXPECT_EQ(cursor.acceleration[1], 0);
    EXPECT_EQ(cursor.acceleration[2], 0);
    EXPECT_FALSE(cursor.bSwapped);
}

void ExpectUserPointer(const SystemCursor& cursor)
{
    const SystemCursor user = UserCursor();
    EXPECT_EQ(cursor.iSpeed, user.iSpeed);
    EXPECT_EQ(cursor.acceleration[0], user.acceleration[0]);
    EXPECT_EQ(cursor.acceleration[1], user.acceleration[1]);
    EXPECT_EQ(cursor.acceleration[2], user.acceleration[2]);
    EXPECT_EQ(cursor.bSwapped, user.bSwapped);
}

// ---- Registry ----

std::optional<DWORD> ReadValue(const char* pszKey, const char* pszValue)
{
    // A missing key, a missing value and a value of another type all give nullopt, so tests can
    // tell a flag that was never written from one that is 0.
    DWORD dwValue = 0;
    DWORD cbValue = sizeof(dwValue);
    if (RegGetValueA(HKEY_CURRENT_USER, pszKey, pszValue, RRF_RT_REG_DWORD, NULL, &dwValue, &cbValue)
        != ERROR_SUCCESS)
        return std::nullopt;
    return dwValue;
}

// A failed assertion leaves only this helper, not the test that called it; the test is marked as
// failed but goes on.
void WriteValue(const char* pszKey, const char* pszValue, DWORD dwValue)
{
    ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, pszKey, pszValue, REG_DWORD, &dwValue, sizeof(dwValue)),
              ERROR_SUCCESS);
}

// Writes a full snapshot of the seven values under pszKey.
void WriteSnapshot(const char* pszKey, const tCursorSettings& settings, std::optional<DWORD> cleared)
{
    HKEY hKey = NULL;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, pszKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &hKey, NULL),
              ERROR_SUCCESS);
    // Saves through the library's own function, so the value names are the ones the restore looks
    // for. The cleared flag is not among the seven values and is written separately; nullopt
    // leaves it missing.
    EXPECT_TRUE(WndSaveCursorSettings(&hKey, &settings));
    RegCloseKey(hKey);
    if (cleared)
        WriteValue(pszKey, "MouseSettingsCleared", *cleared);
}

// The initialiser goes by position, so the parameters must stay in the field order of
// tCursorSettings. Note that sensitivity is the pointer speed, while speed is the third number of
// the acceleration triple.
tCursorSettings Settings(int32_t swap, int32_t vert, int32_t horiz, int32_t sensitivity, int32_t t1,
                         int32_t t2, int32_t speed)
{
    return tCursorSettings{swap, vert, horiz, sensitivity, t1, t2, speed};
}

// Each test starts from the user's settings of UserCursor() and without the
// library's keys, and gives back the system settings and the registry as it
// found them.
class WndCursorStore : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Without both routes the forced failures would have no effect and the tests would prove
        // nothing, so setup stops here.
        ASSERT_TRUE(m_spiRoute.IsRouted());
        ASSERT_TRUE(m_regSetRoute.IsRouted());
        g_pRegSetValueExA = reinterpret_cast<RegSetFunction>(m_regSetRoute.Target());
        g_failingValue.clear();

        HKEY hKey = NULL;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kVendorKey, 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
            RegCloseKey(hKey);
            GTEST_SKIP() << "the library's keys exist already; these tests run in a prefix of their own";
        }
        // The order matters: the settings are read before the test's own are written, and the flag
        // is set in between so that TearDown restores only what was really saved.
        m_saved = ReadSystem();
        m_bRestore = true;
        WriteSystem(UserCursor());
        // Reset last, because WriteSystem has just set the pointer speed itself. From here on the
        // counter stands for calls made after setup.
        g_iSetMouseSpeedCalls = 0;
    }
    void TearDown() override
    {
        // The globals outlive the fixture, so they are reset even after a skipped test. They must
        // also be cleared before WriteSystem, which goes through the same route.
        g_uiFailingAction = 0;
        g_failingValue.clear();
        if (!m_bRestore)
            return;
        WriteSystem(m_saved);
        RegDeleteTreeA(HKEY_CURRENT_USER, kVendorKey);
    }

  private:
    // Both routes are members, so they are in place before SetUp and last until after TearDown,
    // which still writes the system settings through them.
    SpiRoute m_spiRoute;
    ImportRoute m_regSetRoute{"advapi32.dll", "RegSetValueExA", reinterpret_cast<void*>(&RegSetValueAdapter)};
    SystemCursor m_saved;
    bool m_bRestore = false;
};

TEST_F(WndCursorStore, ClearSavesTheUserSettingsOnceAndRestoreBringsThemBack)
{
    EXPECT_FALSE(WndAreCursorSettingsCleared());
    ASSERT_TRUE(WndClearCursorSettings(FALSE));

    SystemCursor cleared = ReadSystem();
    ExpectNeutralPointer(cleared);
    EXPECT_EQ(cleared.uiLines, 5u) << "the wheel is not part of the clear";
    EXPECT_TRUE(WndAreCursorSettingsCleared());
    // The value names differ from the Windows terms: "MouseSensitivity" holds the pointer speed 6,
    // the thresholds are 4 and 9, and "MouseSpeed" is the 2 at the end of the triple.
    EXPECT_EQ(ReadValue(kZarnKey, "MouseSensitivity"), 6u);
    EXPECT_EQ(ReadValue(kZarnKey, "MouseThreshold1"), 4u);
    EXPECT_EQ(ReadValue(kZarnKey, "MouseThreshold2"), 9u);
    EXPECT_EQ(ReadValue(kZarnKey, "MouseSpeed"), 2u);
    EXPECT_EQ(ReadValue(kZarnKey, "MouseButtonSwapping"), 1u);
    EXPECT_EQ(ReadValue(kZarnKey, "MouseVerticalScroll"), 5u);
    // The user has 6 wheel characters, yet 3 is stored: the store does not read this setting from
    // the system.
    EXPECT_EQ(ReadValue(kZarnKey, "MouseHorizontalScroll"), 3u);

    // A second clear must not save the neutral values over the user's.
    ASSERT_TRUE(WndClearCursorSettings(FALSE));
    // Had the second clear saved again, these would be the neutral 10 and 0, and the user's
    // settings would be lost for good.
    EXPECT_EQ(ReadValue(kZarnKey, "MouseSensitivity"), 6u);
    EXPECT_EQ(ReadValue(kZarnKey, "MouseButtonSwapping"), 1u);
    ExpectNeutralPointer(ReadSystem());

    ASSERT_TRUE(WndRestoreCursorSettings(FALSE, FALSE));
    ExpectUserPointer(ReadSystem());
    // The restore sets the flag to 0 and does not delete it, so a later unforced restore finds
    // nothing to do.
    EXPECT_EQ(ReadValue(kZarnKey, "MouseSettingsCleared"), 0u);
    EXPECT_FALSE(WndAreCursorSettingsCleared());
}

TEST_F(WndCursorStore, ForcedClearSavesNothing)
{
    ASSERT_TRUE(WndClearCursorSettings(TRUE));
    ExpectNeutralPointer(ReadSystem());
    EXPECT_EQ(ReadValue(kZarnKey, "MouseSettingsCleared"), 1u);
    // The flag is set but there is no snapshot: a forced clear leaves nothing to restore from.
    EXPECT_EQ(ReadValue(kZarnKey, "MouseSensitivity"), std::nullopt);
    EXPECT_EQ(ReadValue(kZarnKey, "MouseButtonSwapping"), std::nullopt);
}

TEST_F(WndCursorStore, SettingsThatCannotBeSavedAreNotCleared)
{
    struct Case
    {
        const char* pszName;
        UINT uiFailingAction;
        const char* pszFailingValue;
    };
    // The first case fails in the middle of saving and the other two fail while reading. All must
    // end alike, with no cleared flag, even if some values were already written.
    const Case cases[] = {
        {"a saved value cannot be written", 0, "MouseThreshold2"},
        {"the pointer speed cannot be read", SPI_GETMOUSESPEED, ""},
        {"the wheel cannot be read", SPI_GETWHEELSCROLLLINES, ""},
    };
    for (const Case& c : cases) {
        // Every case starts without keys, so a flag or value left by the one before cannot decide
        // the result.
        RegDeleteTreeA(HKEY_CURRENT_USER, kVendorKey);
        g_uiFailingAction = c.uiFailingAction;
        g_failingValue = c.pszFailingValue;
        g_iSetMouseSpeedCalls = 0;

        EXPECT_FALSE(WndClearCursorSettings(FALSE)) << c.pszName;
        // Switched off before the checks, because ReadSystem uses the same queries: with the speed
        // query still failing, it would report 0 instead of 6.
        g_uiFailingAction = 0;
        g_failingValue.clear();
        // The final state alone would also look right if the speed had been cleared and then put
        // back. The count shows that it was never set.
        EXPECT_EQ(g_iSetMouseSpeedCalls, 0) << c.pszName;
        ExpectUserPointer(ReadSystem());
        EXPECT_EQ(ReadValue(kZarnKey, "MouseSettingsCleared"), std::nullopt) << c.pszName;
        EXPECT_FALSE(WndAreCursorSettingsCleared()) << c.pszName;
    }
}

TEST_F(WndCursorStore, RestoreActsOnlyOnAClearedOrForcedKey)
{
    // Flag missing, then 0: nothing changes.
    WriteSnapshot(kZarnKey, Settings(0, 3, 3, 15, 1, 2, 1), std::nullopt);
    EXPECT_TRUE(WndRestoreCursorSettings(FALSE, FALSE));
    WriteValue(kZarnKey, "MouseSettingsCleared", 0);
    EXPECT_TRUE(WndRestoreCursorSettings(FALSE, FALSE));
    // Both calls return TRUE although they do nothing: having nothing to restore counts as
    // success. The snapshot holds speed 15 against the user's 6, so an unwanted restore would be
    // seen.
    EXPECT_EQ(g_iSetMouseSpeedCalls, 0);
    ExpectUserPointer(ReadSystem());

    // Forced: the saved values come back whatever the flag.
    EXPECT_TRUE(WndRestoreCursorSettings(TRUE, FALSE));
    SystemCursor restored = ReadSystem();
    EXPECT_EQ(restored.iSpeed, 15);
    EXPECT_EQ(restored.acceleration[0], 1);
    EXPECT_EQ(restored.acceleration[1], 2);
    EXPECT_EQ(restored.acceleration[2], 1);
    EXPECT_FALSE(restored.bSwapped);
    // The snapshot holds 3 lines, but the system keeps the user's 5.
    EXPECT_EQ(restored.uiLines, 5u) << "the wheel is not part of the restore";

    // The second argument selects the control-panel key, which was never written here. Forcing
    // skips the flag check but cannot replace a missing snapshot.
    EXPECT_FALSE(WndRestoreCursorSettings(TRUE, TRUE)) << "there is no control-panel snapshot";
}

TEST_F(WndCursorStore, SnapshotWithoutAccelerationRestoresTheSpeedOnly)
{
    WriteSnapshot(kCplKey, Settings(0, 3, 3, 12, 7, 8, 1), 1u);
    // Removed after saving, because saving writes all seven values. This leaves a snapshot with
    // both thresholds but no acceleration speed.
    ASSERT_EQ(RegDeleteKeyValueA(HKEY_CURRENT_USER, kCplKey, "MouseSpeed"), ERROR_SUCCESS);

    EXPECT_TRUE(WndRestoreCursorSettings(FALSE, TRUE));
    SystemCursor restored = ReadSystem();
    EXPECT_EQ(restored.iSpeed, 12);
    // The thresholds 7 and 8 are still in the snapshot but are not applied: the triple is restored
    // whole or not at all. The button swap does not depend on it and is restored too.
    EXPECT_EQ(restored.acceleration[0], 4) << "the acceleration triple is left alone";
    EXPECT_EQ(restored.acceleration[2], 2);
    EXPECT_FALSE(restored.bSwapped);
    EXPECT_EQ(ReadValue(kCplKey, "MouseSettingsCleared"), 0u);
    EXPECT_EQ(ReadValue(kZarnKey, "MouseSettingsCleared"), std::nullopt) << "only the snapshot key's flag";
}

TEST_F(WndCursorStore, VariationIsTheChangeSinceTheControlPanelSnapshot)
{
    // The snapshot as the control panel opened: pointer speed 10, not swapped.
    WriteSnapshot(kCplKey, Settings(0, 5, 3, 10, 4, 9, 2), std::nullopt);

    // The odd start values show which fields are written: a 0 afterwards is a real result, and
    // 1111 and 2222 must survive.
    tCursorSettings diff = Settings(-7, -7, -7, -7, 1111, 2222, -7);
    ASSERT_TRUE(WndGetCursorSettingsVariation(&diff));
    // Each difference is the current system value minus the snapshot, so a positive number means
    // the setting went up since then.
    EXPECT_EQ(diff.ButtonSwap, 1) << "the user turned the swap on";
    EXPECT_EQ(diff.Sensitivity, -4) << "speed lowered from 10 to 6";
    EXPECT_EQ(diff.VertScroll, 0);
    EXPECT_EQ(diff.HorizScroll, 0) << "the store always reports 3 wheel characters";
    EXPECT_EQ(diff.Speed, 0);
    EXPECT_EQ(diff.Threshold1, 1111) << "thresholds are not part of the difference";
    EXPECT_EQ(diff.Threshold2, 2222);

    WriteValue(kCplKey, "MouseHorizontalScroll", 5);
    ASSERT_TRUE(WndGetCursorSettingsVariation(&diff));
    // The current value counts as 3 whatever the system holds, so 3 - 5 gives -2; with the user's
    // real 6 it would be 1.
    EXPECT_EQ(diff.HorizScroll, -2);

    ASSERT_EQ(RegDeleteKeyValueA(HKEY_CURRENT_USER, kCplKey, "MouseVerticalScroll"), ERROR_SUCCESS);
    diff = Settings(-7, -7, -7, -7, -7, -7, -7);
    EXPECT_FALSE(WndGetCursorSettingsVariation(&diff)) << "an incomplete snapshot";
    // On failure the output is left alone. A caller must check the result, because no partial
    // difference is marked as such.
    EXPECT_EQ(diff.Sensitivity, -7);

    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, kCplKey), ERROR_SUCCESS);
    EXPECT_FALSE(WndGetCursorSettingsVariation(&diff)) << "no snapshot at all";
}

TEST_F(WndCursorStore, DifferenceComparesTheSwapByStateAndWrapsLikeThe32BitFields)
{
    tCursorSettings diff = {};
    // The swaps 2 and 5 are both non-zero and so count as the same state, where plain subtraction
    // would give -3. INT32_MIN minus 1 has to wrap round to INT32_MAX.
    const tCursorSettings current = Settings(2, 1, 3, INT32_MIN, 0, 0, 0);
    const tCursorSettings snapshot = Settings(5, 4, 3, 1, 0, 0, 3);
    ASSERT_TRUE(WndDiffCursorSettings(&current, &snapshot, &diff));
    EXPECT_EQ(diff.ButtonSwap, 0) << "both swapped";
    EXPECT_EQ(diff.VertScroll, -3);
    EXPECT_EQ(diff.Sensitivity, INT32_MAX);
    EXPECT_EQ(diff.Speed, -3);
    EXPECT_FALSE(WndDiffCursorSettings(&current, NULL, &diff));
    EXPECT_FALSE(WndDiffCursorSettings(&current, &snapshot, NULL));
}

TEST_F(WndCursorStore, WheelSettingsClearAndRestoreOnTheirOwn)
{
    EXPECT_TRUE(WndClearVerticalScrolling());
    EXPECT_TRUE(WndClearHorizontalScrolling());
    // Both fall to 3 from the 5 lines and 6 characters set by the fixture, which shows that each
    // call changed its own setting.
    EXPECT_EQ(ReadSystem().uiLines, 3u);
    EXPECT_EQ(ReadSystem().uiChars, 3u);

    // No cleared flag is written: unlike WndRestoreCursorSettings, the two wheel restores below
    // act on the saved values without it.
    WriteSnapshot(kZarnKey, Settings(0, 8, 4, 10, 0, 0, 0), std::nullopt);
    HKEY hKey = NULL;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kZarnKey, 0, KEY_ALL_ACCESS, &hKey), ERROR_SUCCESS);
    // The function works on a key the caller has opened and leaves it open, so the same handle
    // serves all four calls and is closed at the end.
    EXPECT_TRUE(WndRestoreVerticalScrolling(&hKey));
    EXPECT_TRUE(WndRestoreHorizontalScrolling(&hKey));
    EXPECT_EQ(ReadSystem().uiLines, 8u);
    EXPECT_EQ(ReadSystem().uiChars, 4u);

    // With the values gone the key is still valid, so the failures below come from the missing
    // values alone.
    RegDeleteValueA(hKey, "MouseVerticalScroll");
    RegDeleteValueA(hKey, "MouseHorizontalScroll");
    EXPECT_FALSE(WndRestoreVerticalScrolling(&hKey));
    EXPECT_FALSE(WndRestoreHorizontalScrolling(&hKey));
    RegCloseKey(hKey);
}

} // namespace
