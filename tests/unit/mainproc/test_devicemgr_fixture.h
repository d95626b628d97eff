// The stage of the device-manager tests: the device stage with the event
// registry, the work-item worker and the global device; clients in the
// client list; registrations on the global device that post each delivered
// event to a window of the test thread, so a test reads as a story: add a
// device, act, expect events.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

#include "ClientMgr.h"
#include "DeviceMgr.h"
#include "Event.h"
#include "Guards.h"
#include "ListMgr.h"
#include "MainUmd.h"
#include "WndWorkItems.h"
#include "test_device_fixture.h"

namespace devmgrtest {

inline constexpr DWORD kDeadlineMs = 30000;
// Messages of the test window: one per system event type.
inline constexpr UINT kEventMessageBase = WM_APP + 0x100;
// The slot of the fake plug-in that serves the ordinary devices here.
inline constexpr uint32_t kSlot = UMD_KEYROW;
// An event that the fake plug-in provides on every ordinary device.
inline constexpr QD_EVENT_TYPE kDeviceEvent = QD_EVENT_READ_COMPLETE;

// The models of the stage's devices.
inline constexpr QD_DEVICE_MODEL kMouseModel = 0x01000005;
inline constexpr QD_DEVICE_MODEL kOtherMouseModel = 0x01000006;
inline constexpr QD_DEVICE_MODEL kKeyboardModel = 0x02000007;
inline constexpr QD_DEVICE_MODEL kReceiverModel = 0x03000001;
inline constexpr QD_DEVICE_MODEL kAudioModel = 0x05000001;

// One event as a client's window received it.
struct Delivery
{
    QD_EVENT_TYPE EventType;
    QD_POSITION Client;
    uint64_t ulData;

    bool operator==(const Delivery&) const = default;
};

// Registrations on ordinary devices are accepted by the fake plug-in slot.
inline BOOL AcceptEvent(tDevice*, QD_REG_INFO*, HWEvent*, ULONG_PTR)
{
    return TRUE;
}
inline QD_STATUS TellEvent(tDevice*, HWEvent*, ULONG_PTR)
{
    return QD_SUCCESS;
}
inline COMPARE_RESULT MatchAll(tDevice*, SWEvent*, uint64_t, void*)
{
    return COMPARE_MATCH_NOTIFY;
}

class DeviceMgrFixture : public DeviceFixture
{
  protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        m_pMain->shareHeader.lSize = sizeof(tMainProcess);
        m_pMain->hHWListMutex = CreateMutexA(nullptr, FALSE, nullptr);
        m_pMain->ulHandleGeneration = 1;
        m_pMain->hHiResSettingListMutex = CreateMutexA(nullptr, FALSE, nullptr);
        m_pMain->hGlobalSessionMutex = CreateMutexA(nullptr, FALSE, nullptr);
        SetModels({{kMouseModel, "Test mouse", nullptr, "KYR"},
                   {kOtherMouseModel, "Other mouse", nullptr, "KYR"},
                   {kKeyboardModel, "Test keyboard", nullptr, "KYR"},
                   {kReceiverModel, "Test receiver", nullptr, "KYR"},
                   {kAudioModel, "Test headset", nullptr, "KYR"}});
        MainFillDeviceMgrRow();
        HwApi& row = m_pMain->HwApi[kSlot];
        row.EvaluateEventCompatibility = AcceptEvent;
        row.RegisterEvent = TellEvent;
        row.UnregisterEvent = TellEvent;
        DeviceTypeApi& global = m_gbl.DeviceTypeApi[QD_DEVICETYPE_GLOBAL];
        global.CompareEvent = DeviceMgrCompareEvent;
        global.IsEventValid = DeviceMgrIsEventValid;
        global.PreDeviceControl = DeviceMgrPreDeviceControl;
        global.PostDeviceControl = DeviceMgrPostDeviceControl;
        for (uint32_t type = QD_DEVICETYPE_MOUSE; type < DEVICE_TYPE_API_ROWS; ++type)
            m_gbl.DeviceTypeApi[type].CompareEvent = MatchAll;

        m_own.shareHeader.lSize = sizeof(m_own);
        m_own.bClientInitialized = TRUE;
        m_own.hNotificationThread = GetCurrentThread();
        m_own.ThisPos = AddClient();
        g_pClientShare = &m_own;

        ASSERT_TRUE(WndInitWorkItemList(m_pMain, &m_pMain->WorkItemList));
        ASSERT_TRUE(DeviceMgrMainInit(&m_pMain->DevMgrApi, 0, 0));
        m_pGlobal = At(m_pShare->GlobalDUID);
        ASSERT_NE(m_pGlobal, nullptr);
        MakeWindow();
    }

    void TearDown() override
    {
        WndCleanupWorkItemList(&m_pMain->WorkItemList);
        for (QD_DUID duid : m_devices)
            RemoveAll(duid);
        if (tDevice* pGlobal = At(m_pShare->GlobalDUID); pGlobal != nullptr)
            UnregisterAllEvents(pGlobal, 0);
        DeviceMgrMainExit(0, 0);
        EXPECT_EQ(m_pMain->HWEventList.ulCount, 0u) << "a hardware event outlived its device";
        if (m_hWnd != nullptr)
            DestroyWindow(m_hWnd);
        g_pClientShare = nullptr;
        CloseHandle(m_pMain->hHWListMutex);
        CloseHandle(m_pMain->hHiResSettingListMutex);
        CloseHandle(m_pMain->hGlobalSessionMutex);
        DeviceFixture::TearDown();
    }

    // An attached client, whose reader runs: a record of the client list
    // with its block. Its position names the client.
    QD_POSITION AddClient()
    {
        CriticalRegionGuard list(m_gbl.hClientListMutex);
        const QD_POSITION pos = ListCreate(m_pShare, &m_pShare->clientList);
        auto* pClient = static_cast<tClient*>(ListGetAt(m_pShare, &m_pShare->clientList, pos));
        if (pClient == nullptr)
            return QD_INVALID_POS;
        tClientShare& share = m_shares.emplace_back();
        share.shareHeader.lSize = sizeof(share);
        share.ThisPos = pos;
        share.bClientInitialized = TRUE;
        share.hNotificationThread = GetCurrentThread();
        *pClient = tClient{};
        pClient->dwProcessId = GetCurrentProcessId();
        pClient->ClientPos = pos;
        pClient->pData = &share;
        return pos;
    }

    // A device of the fake plug-in slot with a model of the test's table,
    // started (and so visible unless hidden) below its parent. It provides
    // kDeviceEvent.
    QD_DUID Plug(QD_DEVICE_MODEL model, QD_DUID parent = QD_INVALID_DUID_VALUE, uint32_t dwStartFlags = 0)
    {
        const uint32_t type = model >> 24;
        const QD_DUID duid = Create(type, kSlot, 0x900 + static_cast<uint32_t>(m_devices.size()), 1);
        EXPECT_NE(duid, QD_INVALID_DUID_VALUE);
        SetModel(duid, kSlot, model);
        if (parent != QD_INVALID_DUID_VALUE) {
            EXPECT_TRUE(DeviceSetRelationship(kSlot, At(duid), parent, RELATIONSHIP_PARENT));
        }
        const QD_EVENT_TYPE events[] = {kDeviceEvent, QD_EVENT_LAST_EVENT};
        const QD_FUNCTION functions[] = {QD_SET_MOUSE_WHEEL_RESOLUTION, QD_LAST_FUNCTION};
        DeviceStart(At(duid), dwStartFlags, kSlot, functions, events);
        m_devices.push_back(duid);
        return duid;
    }
    // The plug-in takes its part away: the device goes.
    void Unplug(QD_DUID duid)
    {
        EXPECT_TRUE(Remove(duid, kSlot));
        m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), duid), m_devices.end());
    }
    void RemoveAll(QD_DUID duid)
    {
        if (Exists(duid))
            Remove(duid, kSlot);
    }

    // A registration of a client on a device (by default the global device)
    // that posts each delivered event to the test window.
    QD_HANDLE Watch(QD_EVENT_TYPE type, QD_POSITION client, uint32_t ulParam = 0, uint32_t dwFlags = 0,
                    QD_STATUS* pStatus = nullptr, QD_DUID duid = QD_INVALID_DUID_VALUE)
    {
        QD_REG_INFO record = {};
        record.cbSize = sizeof(record);
        record.DUID = duid == QD_INVALID_DUID_VALUE ? m_pGlobal->DUID : duid;
        record.EventType = type;
        record.ulParam = ulParam;
        record.lParam = static_cast<LPARAM>(client);
        record.dwFlags = dwFlags | QD_EVENT_FLAG_POST_MESSAGE;
        record.hWnd = m_hWnd;
        record.uMsg = kEventMessageBase + (type & 0xFF);
        record.Client = client;
        uint32_t ulSize = 0;
        const QD_STATUS status = DeviceRegisterEvent(At(record.DUID), &record, &ulSize, 0);
        if (pStatus != nullptr)
            *pStatus = status;
        else
            EXPECT_EQ(status, QD_SUCCESS);
        return record.hEventHandle;
    }
    QD_STATUS Unwatch(QD_HANDLE hEvent)
    {
        uint32_t ulSize = 0;
        return DeviceUnregisterEvent(nullptr, &hEvent, &ulSize, 0);
    }

    // The events delivered so far and not yet taken.
    std::vector<Delivery> Take()
    {
        MSG msg;
        while (PeekMessageA(&msg, m_hWnd, kEventMessageBase, kEventMessageBase + 0xFF, PM_REMOVE))
            m_received.push_back({static_cast<QD_EVENT_TYPE>(msg.message - kEventMessageBase),
                                  static_cast<QD_POSITION>(msg.lParam), static_cast<uint64_t>(msg.wParam)});
        std::vector<Delivery> taken;
        taken.swap(m_received);
        return taken;
    }
    // Waits until every work item queued so far has run, then takes the
    // events delivered.
    std::vector<Delivery> TakeAfterWork()
    {
        HANDLE hDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        EXPECT_TRUE(WndQueueWorkItem(
            &m_pMain->WorkItemList,
            [](PVOID pEvent) -> DWORD {
                SetEvent(static_cast<HANDLE>(pEvent));
                return 0;
            },
            hDone));
        EXPECT_EQ(WaitForSingleObject(hDone, kDeadlineMs), WAIT_OBJECT_0) << "the work items did not run";
        CloseHandle(hDone);
        return Take();
    }

    static Delivery Arrival(QD_POSITION client, QD_DUID duid)
    {
        return {QD_EVENT_DEVICE_ARRIVAL, client, static_cast<uint32_t>(duid)};
    }
    static Delivery Removal(QD_POSITION client, QD_DUID duid)
    {
        return {QD_EVENT_DEVICE_REMOVAL, client, static_cast<uint32_t>(duid)};
    }

    tDevice* m_pGlobal = nullptr;
    tClientShare m_own{};
    std::deque<tClientShare> m_shares; // the clients' blocks, at fixed addresses
    HWND m_hWnd = nullptr;
    std::vector<QD_DUID> m_devices;

  private:
    void MakeWindow()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QdDeviceMgrTestWindow";
        RegisterClassA(&wc);
        m_hWnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                 nullptr);
        ASSERT_NE(m_hWnd, nullptr);
    }

    std::vector<Delivery> m_received;
};

} // namespace devmgrtest
