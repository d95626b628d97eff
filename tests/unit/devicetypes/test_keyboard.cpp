// The keyboard row: key and status filters, the secure-input queries, the
// key handed out once and wiped, and the F-Lock requests of a client and of
// the main process.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "../mainproc/test_device_fixture.h"
#include "HOTMgr.h"
#include "Keyboard.h"

namespace {

constexpr uint32_t kSlot = 1;

class KeyboardRow : public DeviceFixture
{
  protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        m_Duid = Create(QD_DEVICETYPE_KEYBOARD, kSlot);
        ASSERT_NE(m_Duid, QD_INVALID_DUID_VALUE);
        m_pDevice = At(m_Duid);
        KeyboardInit(m_pDevice);
        m_pDevice->bCapsLoaded = TRUE;
        m_hChange = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        m_gbl.hFLockChangeEvent = m_hChange;
    }
    void TearDown() override
    {
        m_gbl.hFLockChangeEvent = nullptr;
        CloseHandle(m_hChange);
        DeviceFixture::TearDown();
    }

    template <typename Record>
    QD_STATUS Pre(QD_FUNCTION Function, Record& record, uint32_t* pulSize = nullptr)
    {
        void* pParam = &record;
        uint32_t ulSize = sizeof(record);
        const QD_STATUS status = KeyboardPreDeviceControl(m_pDevice, Function, &pParam, &ulSize);
        if (pulSize)
            *pulSize = ulSize;
        return status;
    }
    QD_STATUS Register(uint32_t EventType, uint32_t& ulParam)
    {
        QD_REG_INFO info = {};
        info.cbSize = sizeof(info);
        info.DUID = m_Duid;
        info.EventType = EventType;
        info.ulParam = ulParam;
        const QD_STATUS status = KeyboardIsEventValid(m_pDevice, &info, nullptr);
        ulParam = info.ulParam;
        return status;
    }
    void GiveKey(const char* pszKey)
    {
        const uint32_t ulLength = static_cast<uint32_t>(std::strlen(pszKey));
        std::memcpy(m_pDevice->kdb.sEncryptionKey, pszKey, ulLength);
        m_pDevice->kdb.ulKeyLength = ulLength;
    }
    bool ChangeSignalled() { return WaitForSingleObject(m_hChange, 0) == WAIT_OBJECT_0; }

    QD_DUID m_Duid = QD_INVALID_DUID_VALUE;
    tDevice* m_pDevice = nullptr;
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
        SWEvent event = {};
        event.EventType = QD_EVENT_KEYBOARD_KEY;
        event.ulParam = c.ulWanted;
        EXPECT_EQ(KeyboardCompareEvent(m_pDevice, &event, c.ulEvent, nullptr), c.Expected)
            << std::hex << c.ulWanted << " " << c.ulEvent;
    }
    SWEvent status = {};
    status.EventType = QD_EVENT_KEYBOARD_STATUS;
    status.ulParam = kKeyboardStatusFLock;
    EXPECT_EQ(KeyboardCompareEvent(m_pDevice, &status, 0x10201, nullptr), COMPARE_MATCH_NOTIFY);
    EXPECT_EQ(KeyboardCompareEvent(m_pDevice, &status, 0x10202, nullptr), COMPARE_NO_MATCH);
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
    for (QD_STATUS answer : {QD_SUCCESS, QD_INVALID_SIZE, QD_INVALID_POINTER}) {
        uint8_t abData[2] = {};
        QD_REGISTER_PARAM record = {};
        record.cbSize = sizeof(record);
        record.ulDataSize = sizeof(abData);
        record.pBuffer = abData;
        void* pParam = &record;
        uint32_t ulSize = sizeof(record);
        ASSERT_EQ(KeyboardPreDeviceControl(m_pDevice, QD_GET_REGISTER, &pParam, &ulSize),
                  QD_MORE_PROCESSING_REQUIRED);
        std::memcpy(static_cast<uint8_t*>(pParam) + kRegisterBlockDataOffset, "\x5A\xA5", 2);
        QD_STATUS status = answer;
        KeyboardPostDeviceControl(m_pDevice, QD_GET_REGISTER, &pParam, &status);
        EXPECT_EQ(pParam, &record);
        EXPECT_EQ(std::memcmp(abData, "\x5A\xA5", 2), 0);
    }
}

} // namespace
