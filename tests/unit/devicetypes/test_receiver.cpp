// The receiver row: refused paired-device queries, the status filter, the
// register block given back whatever the status, and the session state sent
// on start and restore.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "ClientMgr.h"
#include "HOTMgr.h"
#include "Receiver.h"
#include "test_device_row.h"

namespace {

class ReceiverRow : public DeviceRowFixture
{
  protected:
    ReceiverRow()
        : DeviceRowFixture({QD_DEVICETYPE_RECEIVER, ReceiverInit, ReceiverCompareEvent,
                            ReceiverPreDeviceControl, ReceiverPostDeviceControl, ReceiverIsEventValid})
    {
    }
};

TEST_F(ReceiverRow, InitNamesTheReceiverAndClearsItsFlags)
{
    m_pDevice->rcv.bForceFLockON = TRUE;
    ReceiverInit(m_pDevice);
    EXPECT_STREQ(m_pDevice->sModelName, "Generic Receiver");
    EXPECT_FALSE(m_pDevice->rcv.bForceFLockON);
    EXPECT_FALSE(m_pDevice->rcv.bWaitLockOpen);
}

TEST_F(ReceiverRow, QueriesOfPairedDevicesNeverReachThePlugins)
{
    struct Case
    {
        QD_FUNCTION Function;
        uint32_t ulCapIndex;
        uint32_t ulCap;
        QD_STATUS Expected;
    };
    const Case cases[] = {
        {QD_GET_BATTERY_STATUS, CAP_BAT, 0, QD_INVALID_FUNCTION},
        {QD_GET_BATTERY_STATUS, CAP_BAT, 0x3, QD_IOCONTROL_ERROR},
        {QD_GET_POWER_STATUS, CAP_BAT, 0, QD_INVALID_FUNCTION},
        {QD_GET_POWER_STATUS, CAP_BAT, 0x81000000, QD_IOCONTROL_ERROR},
        {QD_GET_CHANNEL_STATUS, CAP_CH, 0, QD_INVALID_FUNCTION},
        {QD_GET_CHANNEL_STATUS, CAP_CH, 2, QD_IOCONTROL_ERROR},
    };
    for (const Case& c : cases) {
        m_pDevice->CapsList[CAP_BAT] = 0;
        m_pDevice->CapsList[CAP_CH] = 0;
        m_pDevice->CapsList[c.ulCapIndex] = c.ulCap;
        uint8_t record[28] = {};
        EXPECT_EQ(Pre(c.Function, record), c.Expected) << std::hex << c.Function << " cap " << c.ulCap;
    }
    EXPECT_TRUE(FakeUmds::Get().Calls().empty());
}

TEST_F(ReceiverRow, OtherCodesGoOnAndCapabilitiesAreAnsweredByName)
{
    QD_VALUE_PARAM value = {sizeof(value), 1};
    EXPECT_EQ(Pre(QD_SET_RCV_FLOCK_STATE, value), QD_MORE_PROCESSING_REQUIRED);
    EXPECT_EQ(Pre(QD_SET_RCV_SESSION_ACTIVE, value), QD_MORE_PROCESSING_REQUIRED);

    m_pDevice->CapsList[CAP_BAT] = 0x12;
    QD_CAPABILITY_QUERY query = {sizeof(query), 0, "battery", 0, 0};
    EXPECT_EQ(Pre(QD_GET_CAPABILITY, query), QD_SUCCESS);
    EXPECT_EQ(query.ulValue, 0x12u);
}

TEST_F(ReceiverRow, StatusRegistrationsNameAnyOrAKnownStatus)
{
    struct Case
    {
        uint32_t EventType;
        uint32_t ulParam;
        QD_STATUS Expected;
        uint32_t ulParamAfter;
    };
    const Case cases[] = {
        {QD_EVENT_RECEIVER_STATUS, 0, QD_SUCCESS, 0},
        {QD_EVENT_RECEIVER_STATUS, 0x301, QD_SUCCESS, 0x301},
        {QD_EVENT_RECEIVER_STATUS, 0x303, QD_SUCCESS, 0x303},
        {QD_EVENT_RECEIVER_STATUS, 0x70303, QD_SUCCESS, 0x70303}, // only the low 16 bits name it
        {QD_EVENT_RECEIVER_STATUS, 0x300, QD_INVALID_PARAMETER, 0x300},
        {QD_EVENT_RECEIVER_STATUS, 0x304, QD_INVALID_PARAMETER, 0x304},
        {QD_EVENT_READ_COMPLETE, 0, QD_SUCCESS, 3},
        {QD_EVENT_READ_COMPLETE, 1, QD_SUCCESS, 1},
        {QD_EVENT_HOT_STATUS, 0, QD_INVALID_EVENT, 0},
        {QD_EVENT_KEYBOARD_STATUS, 0, QD_INVALID_EVENT, 0},
    };
    for (const Case& c : cases) {
        uint32_t ulParam = c.ulParam;
        EXPECT_EQ(Register(c.EventType, ulParam), c.Expected) << std::hex << c.EventType << " " << c.ulParam;
        EXPECT_EQ(ulParam, c.ulParamAfter);
    }

    m_pDevice->DeviceType = QD_DEVICETYPE_KEYBOARD;
    uint32_t ulParam = 0x301;
    EXPECT_EQ(Register(QD_EVENT_RECEIVER_STATUS, ulParam), QD_INVALID_EVENT);
    m_pDevice->DeviceType = QD_DEVICETYPE_RECEIVER;
}

TEST_F(ReceiverRow, StatusEventsMatchTheirCodeOrAny)
{
    struct Case
    {
        uint32_t ulWanted;
        uint64_t ulEvent;
        COMPARE_RESULT Expected;
    };
    const Case cases[] = {
        {0x301, 0x301, COMPARE_MATCH_NOTIFY}, {0x301, 0x10301, COMPARE_MATCH_NOTIFY},
        {0x301, 0x302, COMPARE_NO_MATCH},     {0, 0x303, COMPARE_MATCH_NOTIFY},
        {0x302, 0, COMPARE_MATCH_NOTIFY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Compare(QD_EVENT_RECEIVER_STATUS, c.ulWanted, c.ulEvent), c.Expected)
            << std::hex << c.ulWanted << " " << c.ulEvent;
    }
    EXPECT_EQ(Compare(QD_EVENT_READ_COMPLETE, 0, 0), COMPARE_NO_MATCH);
}

// The block that stands for the caller's record on the way to the main
// process goes back, and the answer reaches the caller, whatever the status.
TEST_F(ReceiverRow, RegisterBlockIsGivenBackWhateverTheStatus)
{
    for (QD_STATUS answer : {QD_SUCCESS, QD_INVALID_SIZE, QD_INVALID_POINTER, QD_IOCONTROL_ERROR})
        ExpectRegisterReadGivenBack(answer, {0x11, 0x22, 0x33, 0x44});
}

TEST_F(ReceiverRow, RegisterRecordWithABadBufferIsRefusedBeforeAnyBlock)
{
    QD_REGISTER_PARAM record = {};
    record.cbSize = sizeof(record);
    record.ulDataSize = 16;
    record.pBuffer = reinterpret_cast<void*>(static_cast<uintptr_t>(0x10));
    void* pParam = &record;
    uint32_t ulSize = sizeof(record);
    EXPECT_EQ(ReceiverPreDeviceControl(m_pDevice, QD_SET_REGISTER, &pParam, &ulSize), QD_INVALID_POINTER);
    QD_STATUS status = QD_INVALID_POINTER;
    ReceiverPostDeviceControl(m_pDevice, QD_SET_REGISTER, &pParam, &status);
    EXPECT_EQ(pParam, &record);
}

// The session state reaches the receiver's plug-in as a request of the
// main process: active on start, connect and resume, else inactive.
TEST_F(ReceiverRow, StartAndRestoreTellTheSessionState)
{
    tClientShare share{};
    share.bClientInitialized = TRUE;
    share.hNotificationThread = GetCurrentThread();
    g_pClientShare = &share;
    m_pShare->dwMainProcessId = GetCurrentProcessId();
    Start(m_Duid, kSlot, {QD_SET_RCV_SESSION_ACTIVE});
    std::vector<uint32_t> sent;
    FakeUmds::Get().SetBehaviour(kSlot,
                                 [&](tDevice*, QD_FUNCTION Function, void* pParam, uint32_t*, UMD_PHASE) {
                                     if (Function == QD_SET_RCV_SESSION_ACTIVE)
                                         sent.push_back(static_cast<QD_VALUE_PARAM*>(pParam)->ulValue);
                                     return QD_SUCCESS;
                                 });

    ReceiverStart(m_pDevice);
    for (RESTORE_REASON Reason : {RESTORE_CONSOLE_CONNECT, RESTORE_RESUME, RESTORE_CONSOLE_DISCONNECT,
                                  RESTORE_SHUTDOWN, static_cast<RESTORE_REASON>(2)})
        ReceiverRestoreAllSettings(m_pDevice, Reason);
    g_pClientShare = nullptr;
    EXPECT_EQ(sent, (std::vector<uint32_t>{1, 1, 1, 0, 0, 0}));
}

} // namespace
