// The keyboard row: key and status filters, the secure-input queries, the
// key handed out once and wiped, and the F-Lock requests of a client and of
// the main process.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "HOTMgr.h"
#include "Keyboard.h"
#include "test_device_row.h"

namespace {

class KeyboardRow : public DeviceRowFixture
{
  protected:
    KeyboardRow()
        : DeviceRowFixture({QD_DEVICETYPE_KEYBOARD, KeyboardInit, KeyboardCompareEvent,
                            KeyboardPreDeviceControl, KeyboardPostDeviceControl, KeyboardIsEventValid})
    {
    }
    void SetUp() override
    {
        DeviceRowFixture::SetUp();
        m_hChange = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        m_gbl.hFLockChangeEvent = m_hChange;
    }
    void TearDown() override
    {
        m_gbl.hFLockChangeEvent = nullptr;
        CloseHandle(m_hChange);
        DeviceFixture::TearDown();
    }

    void GiveKey(const char* pszKey)
    {
        const uint32_t ulLength = static_cast<uint32_t>(std::strlen(pszKey));
        std::memcpy(m_pDevice->kdb.sEncryptionKey, pszKey, ulLength);
        m_pDevice->kdb.ulKeyLength = ulLength;
    }
    bool ChangeSignalled() { return WaitForSingleObject(m_hChange, 0) == WAIT_OBJECT_0; }

    HANDLE m_hChange = nullptr;
};

TEST_F(KeyboardRow, InitLeavesNoRegistrationBehind)
{
    EXPECT_STREQ(m_pDevice->sModelName, "Generic Keyboard");
    EXPECT_EQ(m_pDevice->kdb.hFLockNotification, QD_INVALID_HANDLE_VALUE);
    for (QD_HANDLE hHandle : m_pDevice->kdb.hFeatureDisable)
        EXPECT_EQ(hHandle, QD_INVALID_HANDLE_VALUE);
}

TEST_F(KeyboardRow, KeyEventsMatchByPageUsageAndTransition)
{
    struct Case
    {
        uint32_t ulWanted;
        uint32_t ulEvent;
        COMPARE_RESULT Expected;
    };
    const Case cases[] = {
        {0x01000000, 0x01070004, COMPARE_MATCH_NOTIFY}, // any key, pressed
        {0x02000000, 0x01070004, COMPARE_MATCH_SILENT}, // any key, other transition
        {0x01070004, 0x01070004, COMPARE_MATCH_NOTIFY},
        {0x01070000, 0x01070029, COMPARE_MATCH_NOTIFY}, // any usage of the page
        {0x01070004, 0x01070005, COMPARE_NO_MATCH},
        {0x010C0004, 0x01070004, COMPARE_NO_MATCH}, // other page
        {0x01000004, 0x01070004, COMPARE_NO_MATCH}, // a usage names page 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Compare(QD_EVENT_KEYBOARD_KEY, c.ulWanted, c.ulEvent), c.Expected)
            << std::hex << c.ulWanted << " " << c.ulEvent;
    }
    EXPECT_EQ(Compare(QD_EVENT_KEYBOARD_STATUS, kKeyboardStatusFLock, 0x10201), COMPARE_MATCH_NOTIFY);
    EXPECT_EQ(Compare(QD_EVENT_KEYBOARD_STATUS, kKeyboardStatusFLock, 0x10202), COMPARE_NO_MATCH);
}

TEST_F(KeyboardRow, RegistrationsAreJudgedByType)
{
    struct Case
    {
        uint32_t EventType;
        uint32_t ulParam;
        uint32_t ulInav;
        QD_STATUS Expected;
        uint32_t ulParamAfter;
    };
    const Case cases[] = {
        {QD_EVENT_READ_COMPLETE, 0, 0, QD_SUCCESS, 3},
        {QD_EVENT_HOT_STATUS, 0, 0, QD_SUCCESS, 0},
        {QD_EVENT_KEYBOARD_KEY, 0x00070004, 0, QD_INVALID_PARAMETER, 0x00070004},
        {QD_EVENT_KEYBOARD_KEY, 0x04070004, 0, QD_INVALID_PARAMETER, 0x04070004},
        {QD_EVENT_KEYBOARD_KEY, 0x02070004, 0, QD_SUCCESS, 0x02070004},
        {QD_EVENT_KEYBOARD_WHEEL, 0, 0, QD_DEVICE_NOT_CAPABLE, 0},
        {QD_EVENT_KEYBOARD_WHEEL, 0, 1, QD_SUCCESS, 0},
        {QD_EVENT_MOUSE_MOVE, 0, 0, QD_INVALID_EVENT, 0},
    };
    for (const Case& c : cases) {
        m_pDevice->CapsList[CAP_INAV] = c.ulInav;
        uint32_t ulParam = c.ulParam;
        EXPECT_EQ(Register(c.EventType, ulParam), c.Expected) << std::hex << c.EventType << " " << c.ulParam;
        EXPECT_EQ(ulParam, c.ulParamAfter);
    }
}

TEST_F(KeyboardRow, KeyIsHandedOutOnceAndWiped)
{
    QD_KBD_CRYPTO_KEY_PARAM key = {sizeof(key), 0, {}};
    GiveKey("sample-key-bytes");
    EXPECT_EQ(Pre(QD_GET_KBD_CRYPTO_KEY, key), QD_INVALID_FUNCTION); // no secure input

    m_pDevice->CapsList[CAP_SECL] = 1;
    uint32_t ulSize = 0;
    ASSERT_EQ(Pre(QD_GET_KBD_CRYPTO_KEY, key, &ulSize), QD_SUCCESS);
    EXPECT_EQ(ulSize, sizeof(key));
    EXPECT_EQ(key.ulKeyLength, 16u);
    EXPECT_EQ(std::memcmp(key.abKey, "sample-key-bytes", 16), 0);
    EXPECT_EQ(m_pDevice->kdb.ulKeyLength, 0u);
    const uint8_t abZero[sizeof(m_pDevice->kdb.sEncryptionKey)] = {};
    EXPECT_EQ(std::memcmp(m_pDevice->kdb.sEncryptionKey, abZero, sizeof(abZero)), 0);

    EXPECT_EQ(Pre(QD_GET_KBD_CRYPTO_KEY, key), QD_IOCONTROL_ERROR);
    GiveKey("k2");
    EXPECT_EQ(Pre(QD_GET_KBD_CRYPTO_KEY, key), QD_SUCCESS);
    EXPECT_EQ(key.ulKeyLength, 2u);
}

TEST_F(KeyboardRow, SecuredStateIsAnsweredOnlyWhenValid)
{
    QD_KBD_SECURED_STATE_PARAM state = {sizeof(state), 7, 7};
    EXPECT_EQ(Pre(QD_GET_KBD_SECURED_STATE, state), QD_INVALID_FUNCTION);
    m_pDevice->CapsList[CAP_SECL] = 1;
    EXPECT_EQ(Pre(QD_GET_KBD_SECURED_STATE, state), QD_MORE_PROCESSING_REQUIRED);
    m_pDevice->kdb.dwDataValidFlags = kKeyboardSecuredStateValid;
    m_pDevice->kdb.bSecured = 2; // the plug-in's own word, handed out as it stands
    EXPECT_EQ(Pre(QD_GET_KBD_SECURED_STATE, state), QD_SUCCESS);
    EXPECT_EQ(state.bSecured, 2u);
    EXPECT_EQ(state.bSecureRequest, 0u);
}

TEST_F(KeyboardRow, FLockWithoutTheKeyIsRefusedAndChangesNothing)
{
    m_pShare->dwFLockState = 1;
    QD_VALUE_PARAM value = {sizeof(value), 0};
    EXPECT_EQ(Pre(QD_SET_KBD_FLOCK_STATE, value), QD_INVALID_FUNCTION);
    EXPECT_EQ(Pre(QD_GET_KBD_FLOCK_STATE, value), QD_INVALID_FUNCTION);
    EXPECT_EQ(m_pShare->dwFLockState, 1u);
    EXPECT_FALSE(ChangeSignalled());
}

TEST_F(KeyboardRow, ClientFLockSetIsStoredAndWakesTheMainProcess)
{
    m_pDevice->CapsList[CAP_FKEY] = 1;
    m_pShare->FLockSourceDUID = m_Duid;
    m_gbl.ulProcessType = PROCESS_CLIENT;
    QD_VALUE_PARAM value = {sizeof(value), 5};
    EXPECT_EQ(Pre(QD_SET_KBD_FLOCK_STATE, value), QD_SUCCESS);
    EXPECT_EQ(m_pShare->dwFLockState, 1u);
    EXPECT_EQ(m_pShare->FLockSourceDUID, QD_INVALID_DUID_VALUE);
    EXPECT_TRUE(ChangeSignalled());

    QD_VALUE_PARAM got = {sizeof(got), 9};
    EXPECT_EQ(Pre(QD_GET_KBD_FLOCK_STATE, got), QD_SUCCESS);
    EXPECT_EQ(got.ulValue, 1u);

    // The main process's own request goes on to the plug-ins.
    m_gbl.ulProcessType = PROCESS_MAIN;
    value.ulValue = 0;
    EXPECT_EQ(Pre(QD_SET_KBD_FLOCK_STATE, value), QD_MORE_PROCESSING_REQUIRED);
    EXPECT_EQ(m_pShare->dwFLockState, 0u);
    EXPECT_FALSE(ChangeSignalled());
}

TEST_F(KeyboardRow, RegisterBlockIsGivenBackWhateverTheStatus)
{
    for (QD_STATUS answer : {QD_SUCCESS, QD_INVALID_SIZE, QD_INVALID_POINTER})
        ExpectRegisterReadGivenBack(answer, {0x5A, 0xA5});
}

} // namespace
