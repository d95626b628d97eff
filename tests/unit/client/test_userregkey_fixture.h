// A machine set up for per-user subkeys: HKLM "SOFTWARE\Quantrel\UserData"
// exists, and the current user has no number yet. Every key the test made
// goes again at its end.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UserRegKey.h"

namespace userregtest {

inline void DeleteTree(HKEY hRoot, const char* pszPath)
{
    RegDeleteTreeA(hRoot, pszPath);
    RegDeleteKeyA(hRoot, pszPath);
}

// The names of the subkeys of an HKLM key, in enumeration order.
inline std::vector<std::string> SubKeys(const char* pszPath)
{
    std::vector<std::string> names;
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, pszPath, 0, KEY_ENUMERATE_SUB_KEYS, &hKey) != ERROR_SUCCESS)
        return names;
    char szName[256];
    for (DWORD i = 0;; ++i) {
        DWORD cch = sizeof(szName);
        if (RegEnumKeyExA(hKey, i, szName, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(szName);
    }
    RegCloseKey(hKey);
    return names;
}

class UserRegFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        DeleteTree(HKEY_CURRENT_USER, kUserInfoKeyPath);
        DeleteTree(HKEY_LOCAL_MACHINE, kUserDataKeyPath);
        AddUserDataKey("");
    }
    void TearDown() override
    {
        DeleteTree(HKEY_CURRENT_USER, kUserInfoKeyPath);
        DeleteTree(HKEY_LOCAL_MACHINE, kUserDataKeyPath);
    }

    // Creates a subkey of UserData (the empty name: UserData itself).
    static void AddUserDataKey(const std::string& name)
    {
        const std::string path =
            name.empty() ? kUserDataKeyPath : std::string(kUserDataKeyPath) + "\\" + name;
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &hKey, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(hKey);
    }

    // The user's stored number, -1 when there is none.
    static int64_t StoredId()
    {
        DWORD dwValue = 0;
        DWORD cb = sizeof(dwValue);
        if (RegGetValueA(HKEY_CURRENT_USER, kUserInfoKeyPath, kUserIdValue, RRF_RT_REG_DWORD, nullptr,
                         &dwValue, &cb)
            != ERROR_SUCCESS)
            return -1;
        return dwValue;
    }

    // Forgets the user's number, as for another user of the machine.
    static void ForgetUser() { DeleteTree(HKEY_CURRENT_USER, kUserInfoKeyPath); }
};

} // namespace userregtest
