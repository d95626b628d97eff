// The audio row: every registration passes and matches, the shared queries
// are answered in the calling process, register reads come back through the
// block, a HOT write is flattened, and everything else goes on to the
// plug-ins.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "Audio.h"
#include "HOTMgr.h"
#include "test_device_row.h"

namespace {

class AudioRow : public DeviceRowFixture
{
  protected:
    AudioRow()
        : DeviceRowFixture({QD_DEVICETYPE_AUDIO, nullptr, AudioCompareEvent, AudioPreDeviceControl,
                            AudioPostDeviceControl, AudioIsEventValid})
    {
    }
};

TEST_F(AudioRow, EveryRegistrationPassesUnchangedAndMatchesEveryEvent)
{
    for (uint32_t EventType : {uint32_t{QD_EVENT_READ_COMPLETE}, uint32_t{QD_EVENT_HOT_STATUS},
                               uint32_t{QD_EVENT_KEYBOARD_KEY}, 0x05001234u}) {
        uint32_t ulParam = 0;
        EXPECT_EQ(Register(EventType, ulParam), QD_SUCCESS);
        EXPECT_EQ(ulParam, 0u); // a read-complete parameter of 0 stays 0

        EXPECT_EQ(Compare(EventType, 0x1234, 0x5678), COMPARE_MATCH_NOTIFY);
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
    EXPECT_EQ(Pre(QD_GET_CAPABILITY, query), QD_SUCCESS);
    EXPECT_EQ(query.ulValue, 0x12u);
}

TEST_F(AudioRow, RegisterReadReturnsItsDataInTheCallersBuffer)
{
    ExpectRegisterReadGivenBack(QD_SUCCESS, {0x0A, 0x0B, 0x0C});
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
