// The battery log of a device: its folder, its name and how it is opened.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "WndBatteryLog.h"
#include "test_appdata_folders.h"

namespace {

// Each test starts without the library's folders and removes what it made.
class WndBatteryLog : public ::testing::Test
{
  protected:
    // Leaves before m_bOwnsFolders is set when the folders are already there. The skip ends only
    // SetUp and the test body; TearDown still runs and depends on that flag.
    void SetUp() override
    {
        m_vendor = CommonAppData() + "\\Quantrel";
        m_battery = m_vendor + "\\ZARN\\Battery";
        if (IsFolder(m_vendor))
            GTEST_SKIP() << "the library's folders exist already; these tests run in a prefix of their own";
        m_bOwnsFolders = true;
        m_pDevice = std::make_unique<tDevice>();
        // Every field the test does not set is zero, so the log functions see a device with just a
        // model and a name.
        std::memset(m_pDevice.get(), 0, sizeof(tDevice));
        m_pDevice->Model = 0x01000010;
        std::strcpy(m_pDevice->sPersitentName, "A/B:C");
    }
    void TearDown() override
    {
        if (!m_bOwnsFolders)
            return;
        // This is the file name that results from the model and name given in SetUp. If those
        // change, this must follow, or the leftover file keeps the folders from being removed.
        DeleteFileA((m_battery + "\\01000010-A#B#C.log").c_str());
        RemoveFolders({m_battery, m_vendor + "\\ZARN", m_vendor});
    }

    std::string m_vendor;
    std::string m_battery;
    std::unique_ptr<tDevice> m_pDevice;
    SECURITY_ATTRIBUTES m_sa = {sizeof(SECURITY_ATTRIBUTES), NULL, FALSE};

  private:
    bool m_bOwnsFolders = false;
};

TEST_F(WndBatteryLog, NameIsModelAndPersistentNameInTheBatteryFolder)
{
    char szPath[MAX_PATH + 1] = {};
    ASSERT_TRUE(WndGetBatteryLogFileName(m_pDevice.get(), szPath, sizeof(szPath)));
    EXPECT_EQ(szPath, m_battery + "\\01000010-A#B#C.log");

    // The part from "\\Quantrel" to ".log" alone has 41 characters, so 24 bytes can never hold the
    // path.
    char szSmall[24] = {};
    EXPECT_FALSE(WndGetBatteryLogFileName(m_pDevice.get(), szSmall, sizeof(szSmall)));
}

TEST_F(WndBatteryLog, FolderCreationTellsWhetherTheBatteryFolderIsNew)
{
    EXPECT_TRUE(WndCreateBatteryLogFolder(&m_sa));
    EXPECT_TRUE(IsFolder(m_battery));
    // FALSE here means "not new" and is no sign of failure: the folder is still usable.
    EXPECT_FALSE(WndCreateBatteryLogFolder(&m_sa)) << "it exists now";
}

TEST_F(WndBatteryLog, TheWriterCreatesTheWholeChainAndTheReaderOnlyOpens)
{
    BOOL bNewFile = FALSE;
    // The security attributes decide the role: NULL opens as a reader, a pointer as a writer that
    // may create folders and file.
    EXPECT_EQ(WndOpenBatteryLogFile(m_pDevice.get(), NULL, &bNewFile), INVALID_HANDLE_VALUE)
        << "a reader creates nothing";
    EXPECT_FALSE(IsFolder(m_vendor));

    HANDLE hWriter = WndOpenBatteryLogFile(m_pDevice.get(), &m_sa, &bNewFile);
    ASSERT_NE(hWriter, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(bNewFile);
    EXPECT_TRUE(IsFolder(m_battery));
    DWORD cbWritten = 0;
    EXPECT_TRUE(WriteFile(hWriter, "line\r\n", 6, &cbWritten, NULL));
    // A caller that does not care whether the file is new may pass NULL for the flag. This reader
    // stays open across the next writer on purpose.
    HANDLE hReader = WndOpenBatteryLogFile(m_pDevice.get(), NULL, NULL);
    EXPECT_NE(hReader, INVALID_HANDLE_VALUE) << "a reader opens while the writer has the log";
    CloseHandle(hWriter);

    // A reader holding the log must not cost the writer its sample.
    hWriter = WndOpenBatteryLogFile(m_pDevice.get(), &m_sa, &bNewFile);
    ASSERT_NE(hWriter, INVALID_HANDLE_VALUE) << "the writer opens while a reader has the log";
    EXPECT_FALSE(bNewFile);
    // Six bytes are the "line\r\n" written before, so opening again neither truncates nor replaces
    // the log.
    EXPECT_EQ(GetFileSize(hWriter, NULL), 6u) << "an existing log is kept";
    CloseHandle(hWriter);
    if (hReader != INVALID_HANDLE_VALUE)
        CloseHandle(hReader);

    hReader = WndOpenBatteryLogFile(m_pDevice.get(), NULL, &bNewFile);
    ASSERT_NE(hReader, INVALID_HANDLE_VALUE);
    char buffer[8] = {};
    DWORD cbRead = 0;
    // The buffer is larger than the log, so the read returns all of it, and the text proves that a
    // reader starts at the beginning.
    EXPECT_TRUE(ReadFile(hReader, buffer, sizeof(buffer), &cbRead, NULL));
    EXPECT_EQ(std::string(buffer, cbRead), "line\r\n");
    CloseHandle(hReader);
}

} // namespace
