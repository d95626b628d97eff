// The user's number and its subkey: checking, choosing and creating them.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Guards.h"
#include "Trace.h"
#include "UserRegKey.h"
#include "UserRegKeyInternal.h"

namespace {

// Registry key names are at most 255 characters.
constexpr DWORD kSubKeyNameChars = 256;

} // namespace

BOOL UserRegIdFromName(const char* pszName, uint32_t* pulId)
{
    // sizeof counts the terminator as well, so one is taken off and four characters of "User" are
    // compared.
    const size_t cchPrefix = sizeof(kUserSubKeyPrefix) - 1;
    if (pszName == nullptr || _strnicmp(pszName, kUserSubKeyPrefix, cchPrefix) != 0)
        return FALSE;
    const char* pszDigits = pszName + cchPrefix;
    // A bare "User" or a name such as "User-1" stops here. Without this test the loop below would
    // run zero times and report number 0.
    if (*pszDigits < '0' || *pszDigits > '9')
        return FALSE;
    uint64_t ullValue = 0;
    // Reading ends at the first character that is no digit, and the rest of the name is not looked
    // at: "User12abc" gives 12 and "User007" gives 7.
    for (; *pszDigits >= '0' && *pszDigits <= '9'; ++pszDigits) {
        ullValue = ullValue * 10 + static_cast<uint64_t>(*pszDigits - '0');
        // Testing after each digit keeps the 64-bit value far from overflow. 4294967295 still
        // passes; 4294967296 returns FALSE and leaves *pulId untouched.
        if (ullValue > UINT32_MAX)
            return FALSE;
    }
    *pulId = static_cast<uint32_t>(ullValue);
    return TRUE;
}

// *pulId is written only for Found, so callers must look at the result before they use the number.
UserIdRead ReadUserRegId(uint32_t* pulId)
{
    RegistryKey info;
    // RegCreateKeyExA opens the key or makes it, so a user who never had one reaches the query
    // below and comes out as Missing, not as Failed.
    LSTATUS lError = RegCreateKeyExA(HKEY_CURRENT_USER, kUserInfoKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_QUERY_VALUE, nullptr, info.Put(), nullptr);
    if (lError != ERROR_SUCCESS) {
        QD_TRACE(TRACE_API, "Failed to open the user info key: %ld.\n", static_cast<long>(lError));
        return UserIdRead::Failed;
    }
    DWORD dwType = REG_NONE;
    DWORD dwValue = 0;
    DWORD cbValue = sizeof(dwValue);
    lError = RegQueryValueExA(info.Get(), kUserIdValue, nullptr, &dwType, reinterpret_cast<BYTE*>(&dwValue),
                              &cbValue);
    if (lError == ERROR_FILE_NOT_FOUND)
        return UserIdRead::Missing;
    // A value of another type or size holds no number: the user gets a new one.
    if (lError == ERROR_MORE_DATA || (lError == ERROR_SUCCESS && (dwType != REG_DWORD || cbValue != 4)))
        return UserIdRead::Missing;
    if (lError != ERROR_SUCCESS) {
        QD_TRACE(TRACE_API, "Failed to query the user ID: %ld.\n", static_cast<long>(lError));
        return UserIdRead::Failed;
    }
    *pulId = dwValue;
    return UserIdRead::Found;
}

BOOL FormatUserSubKeyPath(uint32_t ulId, char* pszPath, size_t cchPath)
{
    // snprintf returns the length the whole text needs without its terminator, so a result equal
    // to cchPath already means that the path was cut. The longest path has 41 characters, which
    // fits kUserSubKeyPathChars.
    const int cch = std::snprintf(pszPath, cchPath, "%s\\%s%lu", kUserDataKeyPath, kUserSubKeyPrefix,
                                  static_cast<unsigned long>(ulId));
    return cch > 0 && static_cast<size_t>(cch) < cchPath;
}

// The number lies in the user's hive and the subkey in the machine's, so either can exist without
// the other. A number whose subkey is gone therefore gives QD_SUCCESS with FALSE, just like no
// number at all.
QD_STATUS CheckUserRegSubKey(BOOL* pbExists)
{
    uint32_t ulId = 0;
    BOOL bExists = FALSE;
    switch (ReadUserRegId(&ulId)) {
    case UserIdRead::Failed:
        return QD_REGISTRY_ERROR;
    case UserIdRead::Missing:
        break;
    case UserIdRead::Found: {
        char szPath[kUserSubKeyPathChars] = {};
        if (!FormatUserSubKeyPath(ulId, szPath, sizeof(szPath)))
            return QD_INTERNAL_ERROR;
        RegistryKey subKey;
        const LSTATUS lError = RegOpenKeyExA(HKEY_LOCAL_MACHINE, szPath, 0, KEY_QUERY_VALUE, subKey.Put());
        // Only "not found" proves that the subkey is absent. Any other error, such as a denied
        // access, must not pass for absence, or Reserve would give the user a second number.
        if (lError != ERROR_SUCCESS && lError != ERROR_FILE_NOT_FOUND) {
            QD_TRACE(TRACE_API, "Failed to open the user subkey: %ld.\n", static_cast<long>(lError));
            return QD_REGISTRY_ERROR;
        }
        bExists = lError == ERROR_SUCCESS;
        break;
    }
    }
    if (pbExists)
        *pbExists = bExists;
    return QD_SUCCESS;
}

QD_STATUS FindFreeUserRegId(uint32_t* pulId)
{
    if (pulId == nullptr)
        return QD_INVALID_POINTER;
    RegistryKey userData;
    const LSTATUS lError =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUserDataKeyPath, 0, KEY_ENUMERATE_SUB_KEYS, userData.Put());
    if (lError != ERROR_SUCCESS) {
        QD_TRACE(TRACE_API, "Failed to open the user data key: %ld.\n", static_cast<long>(lError));
        return QD_REGISTRY_ERROR;
    }
    std::vector<uint32_t> taken;
    // The index is only meaningful while the set of subkeys stays the same, which is why the
    // caller should hold the subkey lock through the whole enumeration.
    for (DWORD dwIndex = 0;; ++dwIndex) {
        char szName[kSubKeyNameChars] = {};
        // RegEnumKeyExA takes the buffer size here and overwrites it with the length of the name,
        // so it is set anew for each subkey.
        DWORD cchName = sizeof(szName);
        const LSTATUS lEnum =
            RegEnumKeyExA(userData.Get(), dwIndex, szName, &cchName, nullptr, nullptr, nullptr, nullptr);
        if (lEnum == ERROR_NO_MORE_ITEMS)
            break;
        // A partial list could make a taken number look free, so an error in the middle gives up
        // the whole search.
        if (lEnum != ERROR_SUCCESS) {
            QD_TRACE(TRACE_API, "Failed to enumerate the user data key: %ld.\n", static_cast<long>(lEnum));
            return QD_REGISTRY_ERROR;
        }
        szName[sizeof(szName) - 1] = '\0';
        uint32_t ulId = 0;
        if (UserRegIdFromName(szName, &ulId))
            taken.push_back(ulId);
    }
    // The single pass below relies on ascending order. With 0, 1, 1, 3 taken, ulFree goes to 1,
    // then 2, the second 1 changes nothing, and 3 lies above 2 and ends the search with 2. Repeats
    // can occur because "User1" and "User01" carry the same number. An empty list gives 0.
    std::sort(taken.begin(), taken.end());
    uint32_t ulFree = 0;
    for (uint32_t ulId : taken) {
        if (ulId > ulFree)
            break;
        if (ulId == ulFree)
            ++ulFree;
    }
    *pulId = ulFree;
    return QD_SUCCESS;
}

QD_STATUS CreateUserRegId(uint32_t ulId)
{
    char szName[kUserSubKeyPathChars] = {};
    const int cch =
        std::snprintf(szName, sizeof(szName), "%s%lu", kUserSubKeyPrefix, static_cast<unsigned long>(ulId));
    if (!QD_ASSERT(cch > 0 && static_cast<size_t>(cch) < sizeof(szName)))
        return QD_INTERNAL_ERROR;

    RegistryKey userData;
    // UserData is opened, not created: when it is missing, the reservation fails with
    // QD_REGISTRY_ERROR.
    LSTATUS lError =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUserDataKeyPath, 0, KEY_CREATE_SUB_KEY, userData.Put());
    if (lError != ERROR_SUCCESS) {
        QD_TRACE(TRACE_API, "Failed to open the user data key: %ld.\n", static_cast<long>(lError));
        return QD_REGISTRY_ERROR;
    }
    RegistryKey subKey;
    // This call also succeeds for a subkey that already exists, and the disposition is not asked
    // for. That the number is new rests on FindFreeUserRegId having chosen it under the same hold
    // of the lock.
    lError = RegCreateKeyExA(userData.Get(), szName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE,
                             nullptr, subKey.Put(), nullptr);
    if (lError != ERROR_SUCCESS) {
        QD_TRACE(TRACE_API, "Failed to create the user subkey: %ld.\n", static_cast<long>(lError));
        return QD_REGISTRY_ERROR;
    }
    // The number is stored last, so that "ID" is not written before the subkey it names exists.
    RegistryKey info;
    lError = RegCreateKeyExA(HKEY_CURRENT_USER, kUserInfoKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_SET_VALUE, nullptr, info.Put(), nullptr);
    if (lError == ERROR_SUCCESS) {
        const DWORD dwId = ulId;
        lError = RegSetValueExA(info.Get(), kUserIdValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwId),
                                sizeof(dwId));
    }
    // Takes in both a failed opening of the info key and a failed write of the value.
    if (lError != ERROR_SUCCESS) {
        QD_TRACE(TRACE_API, "Failed to store the user ID: %ld.\n", static_cast<long>(lError));
        return QD_REGISTRY_ERROR;
    }
    return QD_SUCCESS;
}
