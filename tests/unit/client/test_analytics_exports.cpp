// The analytics exports: what reaches the program's pipe, the user's consent
// in the registry, and starting the program.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "../foundation/test_handle_checks.h"
#include "Guards.h"
#include "ZUDADAZ.h"

namespace {

constexpr char kClientKey[] = "SOFTWARE\\Quantrel\\ZARN\\WAClient";
constexpr char kConsentKey[] = "SOFTWARE\\QuelShrd\\ZARN\\WAClient";

// An anonymous pipe whose read end the test drains.
class Pipe
{
  public:
    Pipe() { EXPECT_TRUE(CreatePipe(m_Read.Put(), m_Write.Put(), nullptr, 1 << 16)); }
    HANDLE Write() const { return m_Write.Get(); }
    // Everything written so far (the writer closed first).
    std::string Drain()
    {
        m_Write.Reset();
        return ReadToEnd(m_Read.Get());
    }

  private:
    UniqueHandle m_Read;
    UniqueHandle m_Write;
};

class AnalyticsExports : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        RegDeleteKeyA(HKEY_CURRENT_USER, kConsentKey);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kClientKey);
    }
    void TearDown() override { SetUp(); }

    static void SetPath(const std::string& command)
    {
        RegistryKey key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kClientKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  key.Put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key.Get(), "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                 static_cast<DWORD>(command.size() + 1)),
                  ERROR_SUCCESS);
    }
};

TEST_F(AnalyticsExports, AnEventIsOneWholeLineWithoutNulEvenPastTheFirstBuffer)
{
    Pipe pipe;
    ASSERT_EQ(QD_AddEventWAClient(pipe.Write(), "", "app", "open", nullptr, nullptr, "g", nullptr),
              QD_SUCCESS);
    // 600 characters of data need the doubled buffer; 1500 a second doubling.
    const std::string data(600, 'd');
    const std::string longer(1500, 'x');
    ASSERT_EQ(QD_AddEventWAClient(pipe.Write(), "", "c", "n", data.c_str(), nullptr, nullptr, nullptr),
              QD_SUCCESS);
    ASSERT_EQ(QD_AddEventWAClient(pipe.Write(), "", "c", "n", nullptr, longer.c_str(), nullptr, nullptr),
              QD_SUCCESS);
    EXPECT_EQ(pipe.Drain(), "{\"evcat\":\"app\",\"evname\":\"open\",\"evgroup\":\"g\"}\n"
                            "{\"evcat\":\"c\",\"evname\":\"n\",\"evdata\":\""
                                + data + "\"}\n{\"evcat\":\"c\",\"evname\":\"n\",\"evstatus\":\"" + longer
                                + "\"}\n");
}

TEST_F(AnalyticsExports, CommandsWriteTheirBytesAndBadArgumentsWriteNothing)
{
    Pipe pipe;
    EXPECT_EQ(QD_ControlWAClient(pipe.Write(), WA_COMMAND_EOF), QD_SUCCESS);
    EXPECT_EQ(QD_ControlWAClient(pipe.Write(), WA_COMMAND_PAUSE), QD_SUCCESS);
    EXPECT_EQ(QD_ControlWAClient(pipe.Write(), 0), QD_INVALID_PARAMETER);
    EXPECT_EQ(QD_ControlWAClient(pipe.Write(), 5), QD_INVALID_PARAMETER);
    EXPECT_EQ(QD_ControlWAClient(pipe.Write(), -1), QD_INTERNAL_ERROR);
    EXPECT_EQ(QD_ControlWAClient(nullptr, WA_COMMAND_EOF), QD_INVALID_HANDLE);
    EXPECT_EQ(QD_AddEventWAClient(pipe.Write(), "", "c", nullptr, nullptr, nullptr, nullptr, nullptr),
              QD_INVALID_PARAMETER);
    EXPECT_EQ(QD_AddEventWAClient(pipe.Write(), nullptr, "c", "n", nullptr, nullptr, nullptr, nullptr),
              QD_INVALID_PARAMETER);
    EXPECT_EQ(QD_AddEventWAClient(pipe.Write(), "", nullptr, "n", nullptr, nullptr, nullptr, nullptr),
              QD_INVALID_PARAMETER);
    EXPECT_EQ(QD_AddEventWAClient(nullptr, "", "c", "n", nullptr, nullptr, nullptr, nullptr),
              QD_INVALID_HANDLE);
    EXPECT_EQ(pipe.Drain(), std::string(".EOF\n\0.PAUSE\n\0", 14));
}

TEST_F(AnalyticsExports, AClosedPipeIsASystemError)
{
    UniqueHandle read;
    UniqueHandle write;
    ASSERT_TRUE(CreatePipe(read.Put(), write.Put(), nullptr, 0));
    read.Reset();
    EXPECT_EQ(QD_ControlWAClient(write.Get(), WA_COMMAND_EOF), QD_SYSTEM_ERROR);
    EXPECT_EQ(QD_AddEventWAClient(write.Get(), "", "c", "n", nullptr, nullptr, nullptr, nullptr),
              QD_SYSTEM_ERROR);
}

TEST_F(AnalyticsExports, TheConsentIsKeptPerUserAndAbsentUntilGiven)
{
    uint32_t ulConsent = 7;
    EXPECT_EQ(QD_IsWAClientEnabled(&ulConsent), QD_SYSTEM_ERROR) << "a user who never answered";
    EXPECT_EQ(ulConsent, 7u);
    EXPECT_EQ(QD_IsWAClientEnabled(nullptr), QD_INVALID_POINTER);
    for (uint32_t ulValue : {1u, 0u, 0xFFFFFFFFu}) {
        ASSERT_EQ(QD_EnableWAClient(ulValue), QD_SUCCESS);
        ASSERT_EQ(QD_IsWAClientEnabled(&ulConsent), QD_SUCCESS);
        EXPECT_EQ(ulConsent, ulValue);
    }
}

TEST_F(AnalyticsExports, WithoutAMainWindowTheConsentCannotBeHandedOver)
{
    EXPECT_EQ(QD_SendWAClientUserCommand(0, 1), QD_INTERNAL_ERROR);
}

TEST_F(AnalyticsExports, TheProgramStartsFromTheRegisteredCommandLine)
{
    HANDLE hProcess = nullptr;
    EXPECT_EQ(QD_RunWAClient(&hProcess, nullptr, nullptr), QD_SYSTEM_ERROR) << "not installed";
    EXPECT_EQ(hProcess, nullptr);

    // A command line longer than the first buffer is read whole.
    SetPath("cmd.exe /c exit 7" + std::string(400, ' '));
    ASSERT_EQ(QD_RunWAClient(&hProcess, nullptr, nullptr), QD_SUCCESS);
    UniqueHandle process(hProcess);
    ASSERT_EQ(WaitForSingleObject(process.Get(), 30000), WAIT_OBJECT_0);
    DWORD dwExit = 0;
    EXPECT_TRUE(GetExitCodeProcess(process.Get(), &dwExit));
    EXPECT_EQ(dwExit, 7u);
    EXPECT_EQ(QD_RunWAClient(nullptr, nullptr, nullptr), QD_SUCCESS);

    SetPath("Z:\\nowhere\\no-such-program.exe");
    HANDLE hRead = nullptr;
    HANDLE hWrite = nullptr;
    EXPECT_EQ(QD_RunWAClient(&hProcess, &hRead, &hWrite), QD_SYSTEM_ERROR);
    EXPECT_EQ(hRead, nullptr);
    EXPECT_EQ(hWrite, nullptr);
}

// The program gets the read end as its standard input; the caller keeps a
// write end that the program does not share, so closing it ends the input.
TEST_F(AnalyticsExports, TheProgramSeesTheEndOfItsInputWhenTheCallerClosesThePipe)
{
    SetPath("cmd.exe /c more");
    HANDLE hProcess = nullptr;
    HANDLE hWrite = nullptr;
    ASSERT_EQ(QD_RunWAClient(&hProcess, nullptr, &hWrite), QD_SUCCESS);
    UniqueHandle process(hProcess);
    DWORD dwFlags = 0;
    ASSERT_TRUE(GetHandleInformation(hWrite, &dwFlags));
    EXPECT_EQ(dwFlags & HANDLE_FLAG_INHERIT, 0u);
    EXPECT_EQ(QD_ControlWAClient(hWrite, WA_COMMAND_EOF), QD_SUCCESS);
    CloseHandle(hWrite);
    EXPECT_EQ(WaitForSingleObject(process.Get(), 30000), WAIT_OBJECT_0);
}

} // namespace
