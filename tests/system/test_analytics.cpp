// The analytics client program through the real host: what it is fed over a
// whole life with the user's consent, and that without consent it is never
// started. The program here is a stand-in that copies its input to a file.
#include "SystemFixture.h"

#include <string>

namespace {

constexpr char kSinkExe[] = "qd-analytics-sink.exe";
constexpr char kClientKey[] = "SOFTWARE\\Quantrel\\ZARN\\WAClient";
constexpr char kConsentKey[] = "SOFTWARE\\QuelShrd\\ZARN\\WAClient";
constexpr char kProductKey[] = "SOFTWARE\\Quantrel\\xc6";
// Made by the product's installer; the users' identifiers live below it.
constexpr char kUserDataKey[] = "SOFTWARE\\Quantrel\\UserData";

// The mouse model with a product id (TESTDEV.INI).
constexpr QD_DEVICE_MODEL kAnalyticsMouseModel = 0x01000B31;
constexpr char kPersistentName[] = "ANALYTICS-7A3C-0001";
// md5sum of kPersistentName's bytes, computed apart from the product.
constexpr char kPersistentNameMd5[] = "796e849fadb503cdc706866f2987ad20";
// The lines begin with the members of the product version 6.1.42.
constexpr char kPrefix[] = "\"app\":\"Quel Xylocart\", \"major\":\"6\", \"minor\":\"1\", \"build\":\"42\",";

bool SetText(HKEY hRoot, const char* pszKey, const char* pszValue, const std::string& text)
{
    RegistryKey key;
    return RegCreateKeyExA(hRoot, pszKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(), nullptr)
               == ERROR_SUCCESS
           && RegSetValueExA(key.Get(), pszValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1))
                  == ERROR_SUCCESS;
}

bool SetConsent(DWORD dwConsent)
{
    RegistryKey key;
    return RegCreateKeyExA(HKEY_CURRENT_USER, kConsentKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(),
                           nullptr)
               == ERROR_SUCCESS
           && RegSetValueExA(key.Get(), "Status", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwConsent),
                             sizeof dwConsent)
                  == ERROR_SUCCESS;
}

// The user never answered: there is no consent key.
void ForgetConsent()
{
    RegDeleteKeyA(HKEY_CURRENT_USER, kConsentKey);
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class Analytics : public SystemTest
{
  protected:
    Analytics() : m_Slot("HidMouse")
    {
        if (!m_Slot.IsReady())
            return;
        testplugin::tDeviceSpec mouse = sys::ScriptedMouse(0x6A01, kPersistentName, {});
        mouse.Model = kAnalyticsMouseModel;
        m_Slot.Declare(mouse, false);
    }

    // What an installed product has (the program's command line, the
    // version, the users' key); the program's file is in the install folder.
    void Install(const sys::InstallFolder& folder)
    {
        RegistryKey userData;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUserDataKey, 0, nullptr, 0, KEY_READ, nullptr,
                                  userData.Put(), nullptr),
                  ERROR_SUCCESS);
        m_Output = folder.Path() + "analytics.txt";
        const std::string command = "\"" + sys::ProgramFolder() + kSinkExe + "\" \"" + m_Output + "\"";
        ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, kClientKey, "Path", command));
        ASSERT_TRUE(SetText(HKEY_LOCAL_MACHINE, kProductKey, "version", "6.1.42"));
    }

    // Waits until the file holds this text at its end.
    bool WaitForTail(const std::string& tail)
    {
        return sys::WaitUntil(
            [&] {
                const std::string content = sys::ReadWholeFile(m_Output);
                return content.size() >= tail.size()
                       && content.compare(content.size() - tail.size(), tail.size(), tail) == 0;
            },
            sys::kAnswerDeadlineMs);
    }

    static std::string Line(const std::string& members)
    {
        return "{" + std::string(kPrefix) + members + "}\n";
    }

    static std::string DeviceLine(const char* pszName)
    {
        return Line(
            std::string("\"evcat\":\"device\",\"evname\":\"") + pszName
            + "\",\"evdata\":\"7A3C\",\"evstatus\":\"usb\",\"evextra\":{\"ext_id\":\"0\",\"device_type\":"
              "\"mouse\",\"serial\":\""
            + kPersistentNameMd5 + "\"}");
    }

    static std::string SettingLine(const char* pszValue)
    {
        return Line(std::string("\"evcat\":\"setting\",\"evname\":\"collect_anonymous_data\",\"evdata\":\"")
                    + pszValue + "\"");
    }

    sys::ScriptedSlot m_Slot;
    std::string m_Output;
};

TEST_F(Analytics, AConsentingUserGivesTheProgramTheWholeLifeOfTheHostAndItsDevices)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    Install(folder);
    ASSERT_TRUE(SetConsent(1));

    sys::ClientProcess& client = StartClient(folder, {"count"}, true);
    ASSERT_EQ(NextAnswer(client, "count", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
    ASSERT_TRUE(WaitForTail("}\n")) << "the program was not started with the app line";
    const std::string first = sys::ReadWholeFile(m_Output);
    const std::string openHead =
        "{" + std::string(kPrefix) + "\"evcat\":\"app\",\"evname\":\"open\",\"evgroup\":\"";
    ASSERT_EQ(first.compare(0, openHead.size(), openHead), 0) << first;
    const std::string uid = first.substr(openHead.size(), 32);
    EXPECT_EQ(uid.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_NE(uid, std::string(32, '0')) << "the user's identifier could not be had";
    EXPECT_EQ(first, openHead + uid + "\"}\n");

    ASSERT_EQ(m_Slot.Run(testplugin::COMMAND_ADD_DEVICE, 0), QD_SUCCESS);
    EXPECT_TRUE(WaitForTail(DeviceLine("arrival"))) << sys::ReadWholeFile(m_Output);

    // Consent given again while the program runs: the same program hears it.
    ASSERT_TRUE(client.Send("consent 1"));
    EXPECT_EQ(NextAnswer(client, "consent").Status(), QD_SUCCESS);
    EXPECT_TRUE(WaitForTail(SettingLine("true"))) << "a second program took the line:\n"
                                                  << sys::ReadWholeFile(m_Output);

    ASSERT_EQ(m_Slot.Run(testplugin::COMMAND_REMOVE_DEVICE, 0), QD_SUCCESS);
    EXPECT_TRUE(WaitForTail(DeviceLine("departure"))) << sys::ReadWholeFile(m_Output);

    ASSERT_TRUE(client.Send("consent 0"));
    EXPECT_EQ(NextAnswer(client, "consent").Status(), QD_SUCCESS);
    EXPECT_TRUE(sys::WaitUntil([] { return sys::ProcessesNamed(kSinkExe).empty(); }, sys::kAnswerDeadlineMs))
        << "the program never saw the end of its input";
    const std::string eof(".EOF\n", sizeof ".EOF\n");
    EXPECT_EQ(sys::ReadWholeFile(m_Output), first + DeviceLine("arrival") + SettingLine("true")
                                                + DeviceLine("departure") + SettingLine("false") + eof);
}

TEST_F(Analytics, WithoutConsentNoProgramStartsAndNothingIsWritten)
{
    ASSERT_TRUE(m_Slot.IsReady());
    sys::InstallFolder folder({.bScripted = true});
    ASSERT_READY(folder);
    Install(folder);
    ForgetConsent();

    sys::ClientProcess& client = StartClient(folder, {"count"}, true);
    ASSERT_EQ(NextAnswer(client, "count", sys::kStartDeadlineMs).Status(), QD_SUCCESS);
    ASSERT_EQ(m_Slot.Run(testplugin::COMMAND_ADD_DEVICE, 0), QD_SUCCESS);
    ASSERT_EQ(m_Slot.Run(testplugin::COMMAND_REMOVE_DEVICE, 0), QD_SUCCESS);
    ASSERT_TRUE(client.Send("exit"));
    EXPECT_EQ(client.WaitExit(sys::kAnswerDeadlineMs), 0u);
    ASSERT_TRUE(sys::WaitUntil(NothingLeft, sys::kLeaveDeadlineMs)) << "the host did not leave";

    EXPECT_FALSE(FileExists(m_Output)) << sys::ReadWholeFile(m_Output);
    EXPECT_TRUE(sys::ProcessesNamed(kSinkExe).empty());
}

} // namespace
