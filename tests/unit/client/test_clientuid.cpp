// The client identifier: made once per user, kept in the user's subkey, and
// handed out in strings that say how they are freed.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "ClientUid.h"
#include "test_userregkey_fixture.h"

using namespace userregtest;

namespace {

class ClientUidTest : public UserRegFixture
{
  protected:
    // The stored "UID" with its size in bytes; empty when there is none.
    static std::string StoredUid()
    {
        char szValue[128] = {};
        DWORD cb = sizeof(szValue);
        HKEY hKey = nullptr;
        if (QD_GetUserRegSubKey(&hKey, KEY_QUERY_VALUE) != QD_SUCCESS)
            return {};
        const LSTATUS lError =
            RegQueryValueExA(hKey, kClientUidValue, nullptr, nullptr, reinterpret_cast<BYTE*>(szValue), &cb);
        RegCloseKey(hKey);
        return lError == ERROR_SUCCESS ? std::string(szValue, cb) : std::string();
    }
    // Binary values are read back byte for byte, where text values may gain
    // a terminator on the way.
    static void StoreUid(const std::string& bytes, DWORD dwType)
    {
        ASSERT_EQ(QD_GenerateAndReserveUserRegSubKey(), QD_SUCCESS);
        HKEY hKey = nullptr;
        ASSERT_EQ(QD_GetUserRegSubKey(&hKey, KEY_SET_VALUE), QD_SUCCESS);
        RegSetValueExA(hKey, kClientUidValue, 0, dwType, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
        RegCloseKey(hKey);
    }

    struct Uid
    {
        QD_STATUS Status = QD_INTERNAL_ERROR;
        std::string Text;
        uint32_t ulKind = 0;
        uint64_t cbLength = 0;
    };
    static Uid Get(BOOL bKeepUnsaved = FALSE)
    {
        Uid uid;
        char* pszUID = nullptr;
        uid.Status = QD_GetClientUIDString(&pszUID, &uid.cbLength, &uid.ulKind, bKeepUnsaved);
        if (pszUID != nullptr) {
            uid.Text = pszUID;
            EXPECT_EQ(QD_DestroyUIDString(pszUID, uid.ulKind), QD_SUCCESS);
        }
        return uid;
    }
};

bool IsLowerHex(const std::string& text)
{
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f'))
            return false;
    }
    return true;
}

TEST_F(ClientUidTest, MadeOnceThenReturnedAsStored)
{
    const Uid first = Get();
    ASSERT_EQ(first.Status, QD_SUCCESS);
    EXPECT_EQ(first.ulKind, static_cast<uint32_t>(UID_KIND_RPC));
    EXPECT_EQ(first.cbLength, 33u);
    EXPECT_EQ(first.Text.size(), 32u);
    EXPECT_TRUE(IsLowerHex(first.Text)) << first.Text;
    EXPECT_EQ(StoredUid(), first.Text + '\0') << "33 bytes with the NUL";

    const Uid again = Get();
    ASSERT_EQ(again.Status, QD_SUCCESS);
    EXPECT_EQ(again.ulKind, static_cast<uint32_t>(UID_KIND_HEAP));
    EXPECT_EQ(again.cbLength, 33u);
    EXPECT_EQ(again.Text, first.Text);

    // Another user gets an identifier of its own.
    ForgetUser();
    const Uid other = Get();
    ASSERT_EQ(other.Status, QD_SUCCESS);
    EXPECT_NE(other.Text, first.Text);
}

TEST_F(ClientUidTest, AStoredValueOfAnotherLengthIsReplaced)
{
    const struct
    {
        std::string bytes;
        DWORD dwType;
    } cases[] = {
        {std::string("abc\0", 4), REG_SZ},
        {std::string(40, 'e') + '\0', REG_SZ},
        {std::string(32, '0'), REG_BINARY},
        {std::string(33, 'f'), REG_BINARY},
    };
    for (const auto& c : cases) {
        const std::string& stored = c.bytes;
        StoreUid(stored, c.dwType);
        const Uid uid = Get();
        ASSERT_EQ(uid.Status, QD_SUCCESS);
        if (stored.size() == 33) {
            // Exactly 33 bytes are taken as they are, and always terminated.
            EXPECT_EQ(uid.ulKind, static_cast<uint32_t>(UID_KIND_HEAP));
            EXPECT_EQ(uid.Text, std::string(32, 'f'));
            continue;
        }
        EXPECT_EQ(uid.ulKind, static_cast<uint32_t>(UID_KIND_RPC)) << stored.size() << " bytes stored";
        EXPECT_EQ(uid.Text.size(), 32u);
        EXPECT_EQ(StoredUid(), uid.Text + '\0');
    }
}

TEST_F(ClientUidTest, AnIdentifierThatCannotBeStoredIsReturnedOnlyWhenAsked)
{
    DeleteTree(HKEY_LOCAL_MACHINE, kUserDataKeyPath);
    const Uid dropped = Get(FALSE);
    EXPECT_EQ(dropped.Status, QD_REGISTRY_ERROR);
    EXPECT_TRUE(dropped.Text.empty());

    const Uid kept = Get(TRUE);
    EXPECT_EQ(kept.Status, QD_REGISTRY_ERROR);
    EXPECT_EQ(kept.ulKind, static_cast<uint32_t>(UID_KIND_RPC));
    EXPECT_EQ(kept.Text.size(), 32u);
    EXPECT_EQ(kept.cbLength, 0u) << "the length is given only with success";
}

TEST_F(ClientUidTest, ArgumentsAndKinds)
{
    char* pszUID = nullptr;
    uint32_t ulKind = 0;
    EXPECT_EQ(QD_GetClientUIDString(nullptr, nullptr, &ulKind, FALSE), QD_INVALID_POINTER);
    EXPECT_EQ(QD_GetClientUIDString(&pszUID, nullptr, nullptr, FALSE), QD_INVALID_POINTER);
    EXPECT_EQ(QD_DestroyUIDString(nullptr, 0x1234), QD_SUCCESS);

    // A kind of someone else's is refused and the string left alone.
    ASSERT_EQ(QD_GetClientUIDString(&pszUID, nullptr, &ulKind, FALSE), QD_SUCCESS);
    const std::string text = pszUID;
    EXPECT_EQ(QD_DestroyUIDString(pszUID, 0x1234), QD_INVALID_PARAMETER);
    EXPECT_EQ(std::string(pszUID), text);
    EXPECT_EQ(QD_DestroyUIDString(pszUID, ulKind), QD_SUCCESS);

    uint64_t cbLength = 0;
    EXPECT_EQ(GenerateClientUID(nullptr, &cbLength), QD_INVALID_POINTER);
    EXPECT_EQ(WriteClientUIDToRegistry(nullptr, 33), QD_INVALID_POINTER);
}

} // namespace
