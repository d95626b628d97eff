// The per-user subkey: numbering, reservation, opening, and the lock that
// keeps two callers from giving out one number twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "test_userregkey_fixture.h"

using namespace userregtest;

namespace {

using UserRegKeyTest = UserRegFixture;

TEST_F(UserRegKeyTest, ANewUserGetsTheSmallestNumberNotTaken)
{
    const struct
    {
        std::vector<std::string> present;
        uint32_t ulExpected;
    } cases[] = {
        {{}, 0},
        {{"User0", "User1"}, 2},
        {{"User0", "User1", "User10", "User2"}, 3},
        {{"Other", "User", "UserX", "Users", "5User"}, 0}, // names that carry no number
        {{"user0", "USER1"}, 2},                           // registry names ignore case
        {{"User1", "User007"}, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        for (const std::string& name : c.present)
            AddUserDataKey(name);
        ASSERT_EQ(QD_GenerateAndReserveUserRegSubKey(), QD_SUCCESS);
        EXPECT_EQ(StoredId(), c.ulExpected) << c.present.size() << " subkeys present";
        const std::vector<std::string> after = SubKeys(kUserDataKeyPath);
        EXPECT_EQ(after.size(), c.present.size() + 1);
        const std::string expectedName = "User" + std::to_string(c.ulExpected);
        EXPECT_NE(std::find(after.begin(), after.end(), expectedName), after.end());
    }
}

TEST_F(UserRegKeyTest, ReservationIsKeptAndRenewedOnlyWhenItsSubkeyWent)
{
    ASSERT_EQ(QD_GenerateAndReserveUserRegSubKey(), QD_SUCCESS);
    ASSERT_EQ(StoredId(), 0);
    ASSERT_EQ(QD_GenerateAndReserveUserRegSubKey(), QD_SUCCESS);
    EXPECT_EQ(StoredId(), 0);
    EXPECT_EQ(SubKeys(kUserDataKeyPath).size(), 1u);

    // Another user of the machine gets the next number.
    ForgetUser();
    ASSERT_EQ(QD_GenerateAndReserveUserRegSubKey(), QD_SUCCESS);
    EXPECT_EQ(StoredId(), 1);

    // A number whose subkey was deleted is replaced.
    DeleteTree(HKEY_LOCAL_MACHINE, (std::string(kUserDataKeyPath) + "\\User1").c_str());
    AddUserDataKey("User1x");
    DeleteTree(HKEY_LOCAL_MACHINE, (std::string(kUserDataKeyPath) + "\\User0").c_str());
    ASSERT_EQ(QD_GenerateAndReserveUserRegSubKey(), QD_SUCCESS);
    EXPECT_EQ(StoredId(), 0);
}

TEST_F(UserRegKeyTest, OpensTheUsersSubkeyWithTheAccessAsked)
{
    HKEY hKey = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(QD_GetUserRegSubKey(&hKey, KEY_ALL_ACCESS), QD_REGISTRY_ERROR) << "no number yet";
    EXPECT_EQ(hKey, nullptr);
    EXPECT_EQ(QD_GetUserRegSubKey(nullptr, KEY_READ), QD_INVALID_POINTER);

    AddUserDataKey("User0");
    ASSERT_EQ(QD_GenerateAndReserveUserRegSubKey(), QD_SUCCESS);
    ASSERT_EQ(QD_GetUserRegSubKey(&hKey, KEY_SET_VALUE | KEY_QUERY_VALUE), QD_SUCCESS);
    const DWORD dwMark = 0x5EED;
    EXPECT_EQ(RegSetValueExA(hKey, "Mark", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwMark), 4),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
    DWORD dwRead = 0;
    DWORD cb = sizeof(dwRead);
    EXPECT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, (std::string(kUserDataKeyPath) + "\\User1").c_str(), "Mark",
                           RRF_RT_REG_DWORD, nullptr, &dwRead, &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(dwRead, dwMark);

    // An "ID" that is not a number counts as none.
    HKEY hInfo = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kUserInfoKeyPath, 0, KEY_SET_VALUE, &hInfo), ERROR_SUCCESS);
    RegSetValueExA(hInfo, kUserIdValue, 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
    RegCloseKey(hInfo);
    EXPECT_EQ(QD_GetUserRegSubKey(&hKey, KEY_READ), QD_REGISTRY_ERROR);
    ASSERT_EQ(QD_GenerateAndReserveUserRegSubKey(), QD_SUCCESS);
    EXPECT_EQ(StoredId(), 2);
}

TEST_F(UserRegKeyTest, WithoutUserDataNothingIsReserved)
{
    DeleteTree(HKEY_LOCAL_MACHINE, kUserDataKeyPath);
    EXPECT_EQ(QD_GenerateAndReserveUserRegSubKey(), QD_REGISTRY_ERROR);
    EXPECT_EQ(StoredId(), -1);
}

TEST_F(UserRegKeyTest, ConcurrentCallersReserveOneNumber)
{
    constexpr int kCallers = 8;
    std::vector<std::thread> callers;
    callers.reserve(kCallers);
    QD_STATUS statuses[kCallers] = {};
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&statuses, i] { statuses[i] = QD_GenerateAndReserveUserRegSubKey(); });
    for (std::thread& caller : callers)
        caller.join();
    for (QD_STATUS status : statuses)
        EXPECT_EQ(status, QD_SUCCESS);
    EXPECT_EQ(SubKeys(kUserDataKeyPath), std::vector<std::string>{"User0"});
    EXPECT_EQ(StoredId(), 0);
}

TEST_F(UserRegKeyTest, ALockNeverGivenBackMakesCallersFailInsteadOfHanging)
{
    // Another process took the lock and died holding it.
    HANDLE hEvent = CreateEventA(nullptr, FALSE, TRUE, kUserRegSyncEventName);
    ASSERT_NE(hEvent, nullptr);
    ASSERT_EQ(WaitForSingleObject(hEvent, 0), WAIT_OBJECT_0);

    EXPECT_EQ(QD_GenerateAndReserveUserRegSubKey(), QD_SYSTEM_ERROR);
    HKEY hKey = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(QD_GetUserRegSubKey(&hKey, KEY_READ), QD_REGISTRY_ERROR);
    EXPECT_EQ(hKey, nullptr);
    EXPECT_EQ(StoredId(), -1) << "nothing was reserved without the lock";

    // Once it is given back, the callers go on, and they give it back too.
    SetEvent(hEvent);
    EXPECT_EQ(QD_GenerateAndReserveUserRegSubKey(), QD_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_OBJECT_0);
    SetEvent(hEvent);
    CloseHandle(hEvent);
}

} // namespace
