// The audio row: every registration passes and matches, the shared queries
// are answered in the calling process, register reads come back through the
// block, a HOT write is flattened, and everything else goes on to the
// plug-ins.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "../mainproc/test_device_fixture.h"
#include "Audio.h"
#include "HOTMgr.h"

namespace {

constexpr uint32_t kSlot = 1;

class AudioRow : public DeviceFixture
{
  protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        m_Duid = Create(QD_DEVICETYPE_AUDIO, kSlot);
        ASSERT_NE(m_Duid, QD_INVALID_DUID_VALUE);
        m_pDevice = At(m_Duid);
        m_pDevice->bCapsLoaded = TRUE;
    }

    QD_DUID m_Duid = QD_INVALID_DUID_VALUE;
    tDevice* m_pDevice = nullptr;
};

TEST_F(AudioRow, EveryRegistrationPassesUnchangedAndMatchesEveryEvent)
{
    for (uint32_t EventType : {uint32_t{QD_EVENT_READ_COMPLETE}, uint32_t{QD_EVENT_HOT_STATUS},
                               uint32_t{QD_EVENT_KEYBOARD_KEY}, 0x05001234u}) {
        QD_REG_INFO info = {};
        info.cbSize = sizeof(info);
        info.DUID = m_Duid;
        info.EventType = EventType;
        EXPECT_EQ(AudioIsEventValid(m_pDevice, &info, nullptr), QD_SUCCESS);
        EXPECT_EQ(info.ulParam, 0u); // a read-complete parameter of 0 stays 0

        SWEvent event = {};
        event.EventType = EventType;
        event.ulParam = 0x1234;
        EXPECT_EQ(AudioCompareEvent(m_pDevice, &event, 0x5678, nullptr), COMPARE_MATCH_NOTIFY);
    }
}

TEST_F(AudioRow, SharedQueriesAreAnsweredAndTheRestGoesOn)
{
    uint8_t record[32] = {};
    struct Case
    {
        QD_FUNCTION Function;
        QD_STATUS Expected;
    };
    const Case cases[] = {
        {QD_GET_BATTERY_STATUS, QD_INVALID_FUNCTION}, // no \BAT
        {QD_GET_CHANNEL_STATUS, QD_MORE_PROCESSING_REQUIRED},
        {QD_GET_EXT_AUDIO_DEVICES_STATE, QD_MORE_PROCESSING_REQUIRED},
    };
    for (const Case& c : cases) {
        void* pParam = record;
        uint32_t ulSize = sizeof(QD_BATTERY_STATUS);
        EXPECT_EQ(AudioPreDeviceControl(m_pDevice, c.Function, &pParam, &ulSize), c.Expected)
            << std::hex << c.Function;
        EXPECT_EQ(pParam, record);
    }

    m_pDevice->CapsList[CAP_BAT] = 0x12;
    QD_CAPABILITY_QUERY query = {sizeof(query), 0, "battery", 0, 0};
    void* pParam = &query;
    uint32_t ulSize = sizeof(query);
    EXPECT_EQ(AudioPreDeviceControl(m_pDevice, QD_GET_CAPABILITY, &pParam, &ulSize), QD_SUCCESS);
    EXPECT_EQ(query.ulValue, 0x12u);
}

TEST_F(AudioRow, RegisterReadReturnsItsDataInTheCallersBuffer)
{
    uint8_t abData[3] = {};
    QD_REGISTER_PARAM record = {};
    record.cbSize = sizeof(record);
    record.ulDataSize = sizeof(abData);
    record.pBuffer = abData;
    void* pParam = &record;
    uint32_t ulSize = sizeof(record);
    ASSERT_EQ(AudioPreDeviceControl(m_pDevice, QD_GET_REGISTER, &pParam, &ulSize),
              QD_MORE_PROCESSING_REQUIRED);
    ASSERT_NE(pParam, &record);
    std::memcpy(static_cast<uint8_t*>(pParam) + kRegisterBlockDataOffset, "\x0A\x0B\x0C", 3);

    QD_STATUS status = QD_SUCCESS;
    AudioPostDeviceControl(m_pDevice, QD_GET_REGISTER, &pParam, &status);
    EXPECT_EQ(pParam, &record);
    EXPECT_EQ(std::memcmp(abData, "\x0A\x0B\x0C", 3), 0);
}

// A HOT record carries a caller pointer: it never goes on as it stands. Its
// block goes back, and the caller's record with it, also when there is no
// status to set.
TEST_F(AudioRow, HotWriteIsFlattenedAndGivenBack)
{
    uint8_t abData[5] = {1, 2, 3, 4, 5};
    QD_HOT_WRITE_PARAM record = {};
    record.cbSize = sizeof(record);
    record.ullDataSize = sizeof(abData);
    record.pBuffer = abData;
    QD_STATUS status = QD_INVALID_SIZE;
    for (QD_STATUS* pStatus : {&status, static_cast<QD_STATUS*>(nullptr)}) {
        void* pParam = &record;
        uint32_t ulSize = sizeof(record);
        ASSERT_EQ(AudioPreDeviceControl(m_pDevice, QD_HOT_WRITE, &pParam, &ulSize),
                  QD_MORE_PROCESSING_REQUIRED);
        ASSERT_NE(pParam, &record);
        EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(pParam) + kHotBlockDataOffset, abData, sizeof(abData)),
                  0);
        AudioPostDeviceControl(m_pDevice, QD_HOT_WRITE, &pParam, pStatus);
        EXPECT_EQ(pParam, &record) << (pStatus ? "with" : "without") << " a status";
    }
}

} // namespace
