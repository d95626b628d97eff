// Calls into one device type's handler row, on a record of any test stage:
// the judgement of one event against one registration, and the register read
// that every row flattens into a block of its own on the way to the plug-ins.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "HOTMgr.h"

// How the row judges an event carrying ulData against a registration of
// EventType that asks for ulWanted.
inline COMPARE_RESULT CompareWith(PFN_DeviceTypeCompareEvent pCompare, tDevice* pDevice,
                                  QD_EVENT_TYPE EventType, uint32_t ulWanted, uint64_t ulData)
{
    SWEvent registration = {};
    registration.EventType = EventType;
    registration.ulParam = ulWanted;
    return pCompare(pDevice, &registration, ulData, nullptr);
}

// A register read through the row: Pre hands on a block in place of the
// caller's record, sized for the record and its data; the plug-in writes the
// data into the block and answers `answer`; Post gives the caller's record
// back with the data in the caller's buffer, whatever the answer.
inline void ExpectRegisterReadGivenBack(PFN_DeviceTypePreDeviceControl pPre,
                                        PFN_DeviceTypePostDeviceControl pPost, tDevice* pDevice,
                                        QD_STATUS answer, const std::vector<uint8_t>& data)
{
    SCOPED_TRACE(::testing::Message() << "answer " << std::hex << answer);
    std::vector<uint8_t> buffer(data.size());
    QD_REGISTER_PARAM record = {};
    record.cbSize = sizeof(record);
    record.ulDataSize = static_cast<uint32_t>(buffer.size());
    record.pBuffer = buffer.data();
    void* pParam = &record;
    uint32_t ulSize = sizeof(record);
    ASSERT_EQ(pPre(pDevice, QD_GET_REGISTER, &pParam, &ulSize), QD_MORE_PROCESSING_REQUIRED);
    ASSERT_NE(pParam, &record);
    EXPECT_EQ(ulSize, sizeof(record) + data.size());
    std::memcpy(static_cast<uint8_t*>(pParam) + kRegisterBlockDataOffset, data.data(), data.size());

    QD_STATUS status = answer;
    pPost(pDevice, QD_GET_REGISTER, &pParam, &status);
    EXPECT_EQ(pParam, &record);
    EXPECT_EQ(buffer, data);
}
