// The folder of a module, the library's folders under the common
// application-data folder, and the text of battery log names.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "WndAppData.h"
#include "WndPathText.h"
#include "test_appdata_folders.h"

namespace {

// The folder is what stands up to and including the last backslash or, without one, the drive
// colon. A name with neither gives an empty folder and still succeeds.
TEST(WndModulePath, KeepsTheFolderWithItsSeparator)
{
    struct Case
    {
        const char* pszModule;
        const char* pszFolder;
    };
    const Case cases[] = {
        {"C:\\Program Files\\X\\lib.dll", "C:\\Program Files\\X\\"},
        {"C:lib.dll", "C:"},
        {"lib.dll", ""},
        {"C:\\", "C:\\"},
        {"\\\\server\\share\\lib.dll", "\\\\server\\share\\"},
    };
    for (const Case& c : cases) {
        // The buffer starts with text so that the empty result for "lib.dll" proves a write; a
        // zeroed buffer would pass even if nothing were stored.
        char szPath[MAX_PATH + 1] = "untouched";
        EXPECT_TRUE(WndGetModulePath(c.pszModule, szPath, sizeof(szPath))) << c.pszModule;
        EXPECT_STREQ(szPath, c.pszFolder) << c.pszModule;
    }

    // Source and destination may be the same buffer, so the function has to cope with input that
    // it overwrites.
    char szInPlace[MAX_PATH + 1] = "D:\\a\\b.dll";
    EXPECT_TRUE(WndGetModulePath(szInPlace, szInPlace, sizeof(szInPlace)));
    EXPECT_STREQ(szInPlace, "D:\\a\\");
}

TEST(WndModulePath, RefusesPathsThatDoNotFit)
{
    // The three characters of "C:\\" and the filler make exactly kWndMaxPathChars, the longest
    // path accepted. One more character is refused, although the folder part would still be only
    // three characters long.
    const std::string longest = "C:\\" + std::string(kWndMaxPathChars - 3, 'x');
    const std::string tooLong = longest + "y";
    char szPath[MAX_PATH + 1] = {};
    EXPECT_TRUE(WndGetModulePath(longest.c_str(), szPath, sizeof(szPath)));
    EXPECT_STREQ(szPath, "C:\\");
    EXPECT_FALSE(WndGetModulePath(tooLong.c_str(), szPath, sizeof(szPath)));
    EXPECT_FALSE(WndGetModulePath("", szPath, sizeof(szPath)));

    // The copy must fit the caller's buffer, whatever the folder part.
    char szSmall[8] = "keep";
    // The folder "C:\\dir\\" has 7 characters and would fit these 8 bytes with its terminator, but
    // the whole path has 14. The call therefore fails and leaves the buffer as it was.
    EXPECT_FALSE(WndGetModulePath("C:\\dir\\lib.dll", szSmall, sizeof(szSmall)));
    EXPECT_STREQ(szSmall, "keep");
}

TEST(WndAppDataFolders, NameTheLibraryFoldersAndCreateThemOnlyWithSecurityAttributes)
{
    const std::string vendor = CommonAppData() + "\\Quantrel";
    const std::string zarn = vendor + "\\ZARN";
    const std::string devices = zarn + "\\Devices";
    const std::string cache = zarn + "\\Cache";
    // This has to come before any creation: the cleanup at the end removes these folders, so the
    // test may only run where it made them itself.
    ASSERT_FALSE(IsFolder(vendor)) << "the test needs a prefix without the library's folders";

    char szPath[MAX_PATH + 1] = {};
    // Creation needs both the TRUE flag and security attributes. This call lacks the second and
    // the cache call below lacks the first; each still succeeds and returns the path.
    EXPECT_TRUE(WndGetDevicesFolder(szPath, sizeof(szPath), TRUE, NULL));
    EXPECT_EQ(szPath, devices);
    EXPECT_FALSE(IsFolder(devices)) << "no security attributes, nothing created";

    // The NULL descriptor inside means default security. It is the pointer to this structure, not
    // its content, that permits creation.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), NULL, FALSE};
    EXPECT_TRUE(WndGetCacheFolder(szPath, sizeof(szPath), FALSE, &sa));
    EXPECT_EQ(szPath, cache);
    EXPECT_FALSE(IsFolder(cache));

    // The vendor and ZARN folders do not exist yet either, so this one call has to build the whole
    // chain. The cache call after it finds the parents in place.
    EXPECT_TRUE(WndGetDevicesFolder(szPath, sizeof(szPath), TRUE, &sa));
    EXPECT_TRUE(IsFolder(devices));
    EXPECT_TRUE(WndGetCacheFolder(szPath, sizeof(szPath), TRUE, &sa));
    EXPECT_TRUE(IsFolder(cache));

    // The part below the common folder, "\\Quantrel\\ZARN\\Devices", already has 22 characters, so
    // 16 bytes are too few wherever that folder lies.
    char szSmall[16] = {};
    EXPECT_FALSE(WndGetDevicesFolder(szSmall, sizeof(szSmall), FALSE, NULL)) << "the path does not fit";

    // Children come before their parents, since Windows removes only empty folders.
    RemoveFolders({devices, cache, zarn, vendor});
}

TEST(WndCreateDirectoryPath, CreatesEachMissingFolderAndStopsAtTheFirstFailure)
{
    char szTemp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathA(sizeof(szTemp), szTemp), 0u);
    const std::string root = std::string(szTemp) + "wnd_path_test";
    const std::string deepest = root + "\\a\\b";

    // None of root, "a" and "b" is expected to exist yet, so a single call must make three levels.
    EXPECT_TRUE(WndCreateDirectoryPath(deepest.c_str(), NULL));
    EXPECT_TRUE(IsFolder(deepest));
    EXPECT_TRUE(WndCreateDirectoryPath(deepest.c_str(), NULL)) << "existing folders count as created";

    // A file where a folder should be stops the chain.
    const std::string file = root + "\\file";
    HANDLE hFile =
        CreateFileA(file.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
    CloseHandle(hFile);
    // Folder "c" cannot be made below a plain file. The chain must end there with FALSE and not go
    // on to "d".
    const std::string blocked = file + "\\c\\d";
    EXPECT_FALSE(WndCreateDirectoryPath(blocked.c_str(), NULL));
    EXPECT_FALSE(IsFolder(file + "\\c"));

    // The file goes first; while it exists the root is not empty and cannot be removed.
    DeleteFileA(file.c_str());
    RemoveFolders({deepest, root + "\\a", root});
}

TEST(WndBatteryLogPath, ReplacesTheCharactersAFileNameMayNotHold)
{
    struct Case
    {
        uint32_t ulModel;
        const char* pszName;
        const char* pszFile;
    };
    // The name is the model as eight upper-case hexadecimal digits, a hyphen, the persistent name
    // and ".log". Each of the nine forbidden characters becomes one "#", so the length stays the
    // same; spaces and dots are kept, and an empty name leaves the hyphen.
    const Case cases[] = {
        {0x01000010, "A/B:C", "C:\\Battery\\01000010-A#B#C.log"},
        {0x02000001, "\"*/:<>?\\|", "C:\\Battery\\02000001-#########.log"},
        {0x0300ABCD, "", "C:\\Battery\\0300ABCD-.log"},
        {0x04000002, "SN 12.3-x", "C:\\Battery\\04000002-SN 12.3-x.log"},
    };
    for (const Case& c : cases) {
        char szPath[MAX_PATH + 1] = {};
        char name[kWndPersistentNameBytes] = {};
        // At most one byte less than the field is copied into a zeroed array, so the name is
        // always terminated here. The next test covers a name that is not.
        std::strncpy(name, c.pszName, sizeof(name) - 1);
        EXPECT_TRUE(WndFormatBatteryLogPath(szPath, sizeof(szPath), "C:\\Battery\\", c.ulModel, name))
            << c.pszName;
        EXPECT_STREQ(szPath, c.pszFile);
    }
}

TEST(WndBatteryLogPath, ReadsTheNameWithinItsFieldAndRefusesWhatDoesNotFit)
{
    // A name that fills its field without a terminator ends at the field.
    struct
    {
        char name[kWndPersistentNameBytes];
        char after[8];
    } device;
    std::memset(device.name, 'n', sizeof(device.name));
    // The bytes sit directly behind the name, so reading beyond the field would put "AFTER" into
    // the path. The sixth byte is the terminator, which would end such a read.
    std::memcpy(device.after, "AFTER", 6);
    char szPath[MAX_PATH + 1] = {};
    ASSERT_TRUE(WndFormatBatteryLogPath(szPath, sizeof(szPath), "C:\\", 1, device.name));
    EXPECT_EQ(std::string(szPath), "C:\\00000001-" + std::string(kWndPersistentNameBytes, 'n') + ".log");

    char szSmall[20] = "keep";
    // The full path has 28 characters and the buffer 20 bytes. Unlike WndGetModulePath, which
    // keeps the old content, this function leaves an empty string on failure.
    EXPECT_FALSE(WndFormatBatteryLogPath(szSmall, sizeof(szSmall), "C:\\Battery\\", 1, "name"));
    EXPECT_STREQ(szSmall, "");

    // The folder has kWndMaxPathChars - 16 characters and "00000001-name.log" adds 17, so the path
    // is one character over the limit. The buffer has room to spare, which shows that the limit
    // applies by itself.
    const std::string deepFolder = "C:\\" + std::string(kWndMaxPathChars - 20, 'f') + "\\";
    char szLarge[2 * MAX_PATH] = {};
    EXPECT_FALSE(WndFormatBatteryLogPath(szLarge, sizeof(szLarge), deepFolder.c_str(), 1, "name"))
        << "no battery log path is longer than a path buffer";
}

} // namespace
