// The stage of the event registry tests: the device stage with the
// registry's mutex, plug-in rows whose event entry points record what they
// are told, CompareEvent handlers that a test scripts, and registrations
// written in a line each.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "ClientMgr.h"
#include "Event.h"
#include "test_device_fixture.h"

namespace eventtest {

// The registering process when a test does not name another.
constexpr QD_POSITION kOwnClient = 0x51;
constexpr QD_POSITION kOtherClient = 0x52;
constexpr uint32_t kFirstSlot = 1;
constexpr uint32_t kSecondSlot = 2;

enum class Told
{
    Register,
    Unregister
};

// One call of a provider's RegisterEvent or UnregisterEvent.
struct ProviderCall
{
    Told kind;
    uint32_t ulSlot;
    HWEvent* pHWEvent;
    uint32_t ulRegistrations; // the list's length when it was called
};

// The recorder behind the providers' event entry points; any thread may
// call in.
class FakeProviders
{
  public:
    static FakeProviders& Get()
    {
        static FakeProviders s_providers;
        return s_providers;
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
        for (uint32_t i = 0; i < UMD_MAX_INDEX; ++i) {
            m_abShare[i] = true;
            m_aStatus[i] = QD_SUCCESS;
        }
    }
    // Whether the slot lets a registration share an existing hardware event.
    void SetShare(uint32_t ulSlot, bool bShare)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_abShare[ulSlot] = bShare;
    }
    // What the slot's RegisterEvent answers.
    void SetRegisterStatus(uint32_t ulSlot, QD_STATUS status)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aStatus[ulSlot] = status;
    }
    std::vector<ProviderCall> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    size_t Count(Told kind, uint32_t ulSlot)
    {
        size_t n = 0;
        for (const ProviderCall& call : Calls())
            n += call.kind == kind && call.ulSlot == ulSlot ? 1 : 0;
        return n;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

    template <uint32_t Slot>
    static BOOL Evaluate(tDevice*, QD_REG_INFO*, HWEvent*, ULONG_PTR)
    {
        std::lock_guard<std::mutex> lock(Get().m_mutex);
        return Get().m_abShare[Slot] ? TRUE : FALSE;
    }
    template <uint32_t Slot>
    static QD_STATUS Register(tDevice*, HWEvent* pHWEvent, ULONG_PTR)
    {
        std::lock_guard<std::mutex> lock(Get().m_mutex);
        Get().m_calls.push_back({Told::Register, Slot, pHWEvent, pHWEvent->pSWEventList->ulCount});
        return Get().m_aStatus[Slot];
    }
    template <uint32_t Slot>
    static QD_STATUS Unregister(tDevice*, HWEvent* pHWEvent, ULONG_PTR)
    {
        std::lock_guard<std::mutex> lock(Get().m_mutex);
        const uint32_t ulCount = pHWEvent->pSWEventList != nullptr ? pHWEvent->pSWEventList->ulCount : 0;
        Get().m_calls.push_back({Told::Unregister, Slot, pHWEvent, ulCount});
        return QD_SUCCESS;
    }

  private:
    std::mutex m_mutex;
    std::vector<ProviderCall> m_calls;
    bool m_abShare[UMD_MAX_INDEX] = {};
    QD_STATUS m_aStatus[UMD_MAX_INDEX] = {};
};

// How the CompareEvent handlers of the test judge a registration against an
// event parameter; by default an equal parameter is delivered.
using Compare = std::function<COMPARE_RESULT(const SWEvent& registration, uint64_t ulEventParam)>;
inline Compare g_compare;

inline COMPARE_RESULT CompareByScript(tDevice*, SWEvent* pSWEvent, uint64_t ulEventParam, void*)
{
    if (g_compare)
        return g_compare(*pSWEvent, ulEventParam);
    return pSWEvent->ulParam == ulEventParam ? COMPARE_MATCH_NOTIFY : COMPARE_NO_MATCH;
}

class EventFixture : public DeviceFixture
{
  protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        m_pMain->hHWListMutex = CreateMutexA(nullptr, FALSE, nullptr);
        m_pMain->ulHandleGeneration = 1;
        InstallProvider<kFirstSlot>();
        InstallProvider<kSecondSlot>();
        FakeProviders::Get().Reset();
        g_compare = nullptr;
        for (uint32_t type : {QD_DEVICETYPE_GLOBAL, QD_DEVICETYPE_MOUSE, QD_DEVICETYPE_KEYBOARD})
            m_gbl.DeviceTypeApi[type].CompareEvent = CompareByScript;
        m_ownShare.ThisPos = kOwnClient;
        g_pClientShare = &m_ownShare;
    }

    void TearDown() override
    {
        for (QD_DUID duid : m_devices) {
            if (tDevice* pDevice = At(duid); pDevice != nullptr)
                UnregisterAllEvents(pDevice, 0);
        }
        EXPECT_EQ(m_pMain->HWEventList.ulCount, 0u) << "a hardware event outlived its device";
        g_pClientShare = nullptr;
        g_compare = nullptr;
        CloseHandle(m_pMain->hHWListMutex);
        DeviceFixture::TearDown();
    }

    template <uint32_t Slot>
    void InstallProvider()
    {
        HwApi& row = m_pMain->HwApi[Slot];
        row.EvaluateEventCompatibility = &FakeProviders::Evaluate<Slot>;
        row.RegisterEvent = &FakeProviders::Register<Slot>;
        row.UnregisterEvent = &FakeProviders::Unregister<Slot>;
    }

    // A device of a type that the slots hold and have started, each
    // providing these event types.
    tDevice* Device(uint32_t DeviceType, std::vector<uint32_t> slots, std::vector<QD_EVENT_TYPE> events)
    {
        events.push_back(QD_EVENT_LAST_EVENT);
        const uint32_t ulAncestor = 0x700 + static_cast<uint32_t>(m_devices.size());
        QD_DUID duid = QD_INVALID_DUID_VALUE;
        for (uint32_t slot : slots)
            duid = Create(DeviceType, slot, ulAncestor, 1);
        for (uint32_t slot : slots)
            DeviceStart(At(duid), 0, slot, nullptr, events.data());
        m_devices.push_back(duid);
        return At(duid);
    }

    // A registration record as a client sends it.
    static QD_REG_INFO Record(tDevice* pDevice, QD_EVENT_TYPE EventType, uint32_t ulParam = 0,
                              uint32_t dwFlags = 0, QD_POSITION Client = kOwnClient)
    {
        QD_REG_INFO record = {};
        record.cbSize = sizeof(record);
        record.DUID = pDevice->DUID;
        record.EventType = EventType;
        record.ulParam = ulParam;
        record.dwFlags = dwFlags | QD_EVENT_FLAG_POST_MESSAGE;
        record.hWnd = reinterpret_cast<HWND>(0x1234);
        record.uMsg = WM_APP + 7;
        record.Client = Client;
        return record;
    }

    // Registers a record; the handle, all ones on failure.
    QD_HANDLE Register(tDevice* pDevice, QD_REG_INFO record, QD_STATUS* pStatus = nullptr)
    {
        uint32_t ulSize = 0;
        const QD_STATUS status = DeviceRegisterEvent(pDevice, &record, &ulSize, 0);
        EXPECT_EQ(ulSize, kRegistrationBytes);
        EXPECT_EQ(record.Status, status);
        if (pStatus != nullptr)
            *pStatus = status;
        m_last = record;
        return record.hEventHandle;
    }
    QD_STATUS Unregister(QD_HANDLE hEvent)
    {
        uint32_t ulSize = 99;
        const QD_STATUS status = DeviceUnregisterEvent(nullptr, &hEvent, &ulSize, 0);
        EXPECT_EQ(ulSize, 0u);
        return status;
    }

    // The device's hardware events, oldest first.
    std::vector<HWEvent*> HardwareEvents(const tDevice* pDevice)
    {
        std::vector<HWEvent*> events;
        for (tHWEventNode* pNode = m_pMain->HWEventList.pHead; pNode != nullptr; pNode = pNode->pNext) {
            if (pNode->Event.DevicePos == pDevice->DUID)
                events.push_back(&pNode->Event);
        }
        return events;
    }
    // The registrations of a hardware event in delivery order.
    static std::vector<SWEvent> Registrations(const HWEvent* pHWEvent)
    {
        std::vector<SWEvent> events;
        for (const tSWEventNode* pNode = pHWEvent->pSWEventList->pHead; pNode != nullptr;
             pNode = pNode->pNext)
            events.push_back(pNode->Event);
        return events;
    }
    uint32_t UsedSoftwareSlots() const
    {
        uint32_t n = 0;
        for (const tSWEventNode* pNode : m_pMain->SWEventLookup)
            n += pNode != nullptr ? 1 : 0;
        return n;
    }

    tClientShare m_ownShare{};
    std::vector<QD_DUID> m_devices;
    QD_REG_INFO m_last{}; // the record as the last Register left it
};

} // namespace eventtest
