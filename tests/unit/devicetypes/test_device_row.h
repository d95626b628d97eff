// The stage of the handler-row tests: one record of the type under test,
// made by plug-in slot 1 on the device stage, set up by the type's Init and
// with its capabilities loaded; requests, registrations and events go
// through the row's own handlers.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "../mainproc/test_device_fixture.h"
#include "test_row_calls.h"

// The handlers of the row under test that the stage calls.
struct RowHandlers
{
    uint32_t DeviceType;
    PFN_DeviceTypeInit Init; // NULL: the record keeps what DeviceCreate gave it
    PFN_DeviceTypeCompareEvent CompareEvent;
    PFN_DeviceTypePreDeviceControl PreDeviceControl;
    PFN_DeviceTypePostDeviceControl PostDeviceControl;
    PFN_DeviceTypeIsEventValid IsEventValid;
};

class DeviceRowFixture : public DeviceFixture
{
  protected:
    static constexpr uint32_t kSlot = 1;

    explicit DeviceRowFixture(const RowHandlers& row) : m_row(row) {}

    void SetUp() override
    {
        DeviceFixture::SetUp();
        m_Duid = Create(m_row.DeviceType, kSlot);
        ASSERT_NE(m_Duid, QD_INVALID_DUID_VALUE);
        m_pDevice = At(m_Duid);
        if (m_row.Init)
            m_row.Init(m_pDevice);
        m_pDevice->bCapsLoaded = TRUE;
    }

    // The row's Pre handler on a caller's record; *pulSize gets the size it
    // leaves.
    template <typename Record>
    QD_STATUS Pre(QD_FUNCTION Function, Record& record, uint32_t* pulSize = nullptr)
    {
        void* pParam = &record;
        uint32_t ulSize = sizeof(record);
        const QD_STATUS status = m_row.PreDeviceControl(m_pDevice, Function, &pParam, &ulSize);
        if (pulSize)
            *pulSize = ulSize;
        return status;
    }
    // A registration of the record's events; ulParam as the row leaves it.
    QD_STATUS Register(uint32_t EventType, uint32_t& ulParam)
    {
        QD_REG_INFO info = {};
        info.cbSize = sizeof(info);
        info.DUID = m_Duid;
        info.EventType = EventType;
        info.ulParam = ulParam;
        const QD_STATUS status = m_row.IsEventValid(m_pDevice, &info, nullptr);
        ulParam = info.ulParam;
        return status;
    }
    COMPARE_RESULT Compare(QD_EVENT_TYPE EventType, uint32_t ulWanted, uint64_t ulData)
    {
        return CompareWith(m_row.CompareEvent, m_pDevice, EventType, ulWanted, ulData);
    }
    void ExpectRegisterReadGivenBack(QD_STATUS answer, const std::vector<uint8_t>& data)
    {
        ::ExpectRegisterReadGivenBack(m_row.PreDeviceControl, m_row.PostDeviceControl, m_pDevice, answer,
                                      data);
    }

    QD_DUID m_Duid = QD_INVALID_DUID_VALUE;
    tDevice* m_pDevice = nullptr;

  private:
    const RowHandlers m_row;
};
