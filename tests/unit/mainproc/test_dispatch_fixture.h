// The stage of the dispatch tests: the event registry's stage, clients in
// the client list whose notification pipes the test reads, and a window of
// the test thread that collects the messages posted straight from the
// dispatch.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClientMgrStream.h"
#include "Dispatch.h"
#include "Guards.h"
#include "ListMgr.h"
#include "SynchUtil.h"
#include "test_event_fixture.h"

namespace dispatchtest {

inline constexpr DWORD kDeadlineMs = 30000;
inline constexpr UINT kEventMessage = WM_APP + 21;
inline constexpr DWORD kPipeBufferBytes = 4096;

// One record as it came out of a client's pipe.
struct Received
{
    tNotifyMessage header;
    std::vector<uint8_t> extra;
};

// A client of the test: a record in the client list, its block, and its
// notification pipe, whose reading end the test keeps.
class TestClient
{
  public:
    TestClient() = default;
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;
    ~TestClient() { Close(); }

    bool Open(DWORD cbPipeBuffer = kPipeBufferBytes)
    {
        static LONG s_lNext = 0;
        const std::string name = "\\\\.\\pipe\\qd-dispatch-" + std::to_string(GetCurrentProcessId()) + "-"
                                 + std::to_string(InterlockedIncrement(&s_lNext));
        m_reader.Reset(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, cbPipeBuffer,
                                        0, nullptr));
        m_readEvent.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        if (!m_reader || !m_readEvent)
            return false;
        OVERLAPPED connect = {};
        connect.hEvent = m_readEvent.Get();
        ConnectNamedPipe(m_reader.Get(), &connect);
        HANDLE hWriter = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OVERLAPPED, nullptr);
        DWORD cbIgnored = 0;
        if (hWriter == INVALID_HANDLE_VALUE
            || !GetOverlappedResult(m_reader.Get(), &connect, &cbIgnored, TRUE))
            return false;
        // The reader's thread handle stands for a reader that runs.
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                        &m_share.hNotificationThread, 0, FALSE, DUPLICATE_SAME_ACCESS);
        m_share.shareHeader.lSize = sizeof(m_share);
        CriticalRegionGuard list(g_pGbl->hClientListMutex);
        m_pos = ListCreate(g_pMainShare, &g_pMainShare->clientList);
        m_pClient = static_cast<tClient*>(ListGetAt(g_pMainShare, &g_pMainShare->clientList, m_pos));
        if (!m_pClient)
            return false;
        *m_pClient = tClient{};
        m_pClient->dwProcessId = GetCurrentProcessId();
        m_pClient->ClientPos = m_pos;
        m_pClient->pData = &m_share;
        m_pClient->hNotificationPipe = hWriter;
        m_share.ThisPos = m_pos;
        m_share.bClientInitialized = TRUE;
        return true;
    }

    // Takes the record out of the list, as the client manager does when the
    // client has left, after the writer gave up what it kept for it.
    void Close()
    {
        if (!m_pClient)
            return;
        DispatchForgetClient(m_pos);
        CleanUpHandle(&m_pClient->hNotificationPipe);
        CleanUpHandle(&m_share.hNotificationThread);
        CriticalRegionGuard list(g_pGbl->hClientListMutex);
        ListRemoveAt(g_pMainShare, &g_pMainShare->clientList, m_pos);
        m_pClient = nullptr;
    }

    QD_POSITION Pos() const { return m_pos; }
    tClient* Record() const { return m_pClient; }
    tClientShare& Share() { return m_share; }

    // Bytes the pipe holds now (written and not yet read).
    DWORD Available() const
    {
        DWORD cb = 0;
        PeekNamedPipe(m_reader.Get(), nullptr, 0, nullptr, &cb, nullptr);
        return cb;
    }

    // Reads until cb bytes arrived or the deadline passed; the bytes read.
    std::vector<uint8_t> Read(size_t cb, DWORD dwDeadlineMs = kDeadlineMs)
    {
        std::vector<uint8_t> bytes(cb);
        size_t cbHeld = 0;
        const ULONGLONG ullEnd = GetTickCount64() + dwDeadlineMs;
        while (cbHeld < cb && GetTickCount64() < ullEnd) {
            OVERLAPPED read = {};
            ResetEvent(m_readEvent.Get());
            read.hEvent = m_readEvent.Get();
            DWORD cbRead = 0;
            if (!ReadFile(m_reader.Get(), bytes.data() + cbHeld, static_cast<DWORD>(cb - cbHeld), nullptr,
                          &read)
                && GetLastError() != ERROR_IO_PENDING)
                break;
            if (WaitForSingleObject(m_readEvent.Get(), static_cast<DWORD>(ullEnd - GetTickCount64()))
                != WAIT_OBJECT_0) {
                CancelIoEx(m_reader.Get(), &read);
                GetOverlappedResult(m_reader.Get(), &read, &cbRead, TRUE);
                cbHeld += cbRead;
                break;
            }
            if (!GetOverlappedResult(m_reader.Get(), &read, &cbRead, FALSE))
                break;
            cbHeld += cbRead;
        }
        bytes.resize(cbHeld);
        return bytes;
    }

    // Reads every byte the pipe holds and splits it into records; a damaged
    // stream or a record cut short fails the test.
    std::vector<Received> ReadRecords() { return Split(Read(Available())); }

    // Reads records until ulCount have come, or the deadline.
    std::vector<Received> ReadRecords(size_t ulCount, DWORD dwDeadlineMs = kDeadlineMs)
    {
        std::vector<uint8_t> bytes;
        std::vector<Received> records;
        const ULONGLONG ullEnd = GetTickCount64() + dwDeadlineMs;
        while (records.size() < ulCount && GetTickCount64() < ullEnd) {
            const std::vector<uint8_t> more = Read(1, static_cast<DWORD>(ullEnd - GetTickCount64()));
            bytes.insert(bytes.end(), more.begin(), more.end());
            const std::vector<uint8_t> rest = Read(Available());
            bytes.insert(bytes.end(), rest.begin(), rest.end());
            records = Split(bytes, true);
        }
        return Split(bytes);
    }

    static std::vector<Received> Split(std::vector<uint8_t> bytes, bool bPartialAllowed = false)
    {
        std::vector<Received> records;
        const NotifySplitResult split = NotifySplitRecords(
            bytes.data(), bytes.size(),
            [](uint8_t* pRecord, uint32_t ulSize, void* pContext) {
                Received record;
                std::memcpy(&record.header, pRecord, sizeof(record.header));
                record.extra.assign(pRecord + sizeof(tNotifyMessage), pRecord + ulSize);
                static_cast<std::vector<Received>*>(pContext)->push_back(record);
            },
            &records);
        EXPECT_FALSE(split.bCorrupt) << "the stream is damaged";
        if (!bPartialAllowed) {
            EXPECT_EQ(split.cbConsumed, bytes.size()) << "a record was cut short";
        }
        return records;
    }

  private:
    UniqueHandle m_reader;
    UniqueHandle m_readEvent;
    tClientShare m_share{};
    QD_POSITION m_pos = QD_INVALID_POS;
    tClient* m_pClient = nullptr;
};

// A message posted to the test window.
struct Posted
{
    UINT uMsg;
    WPARAM wParam;
    LPARAM lParam;
};

class DispatchFixture : public eventtest::EventFixture
{
  protected:
    void SetUp() override
    {
        EventFixture::SetUp();
        m_pShare->lMainProcessState = QD_MAINPROC_RUNNING;
        eventtest::g_compare = [](const SWEvent&, uint64_t) { return COMPARE_MATCH_NOTIFY; };
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "QdDispatchTestWindow";
        RegisterClassA(&windowClass);
        m_hWnd = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 windowClass.hInstance, nullptr);
        ASSERT_NE(m_hWnd, nullptr);
    }
    void TearDown() override
    {
        m_clients.clear();
        DestroyWindow(m_hWnd);
        EventFixture::TearDown();
    }

    TestClient& AddClient(DWORD cbPipeBuffer = kPipeBufferBytes)
    {
        auto& client = m_clients.emplace_back(std::make_unique<TestClient>());
        EXPECT_TRUE(client->Open(cbPipeBuffer));
        return *client;
    }

    // A mouse that slot 1 serves with the button event.
    tDevice* Mouse() { return Device(QD_DEVICETYPE_MOUSE, {eventtest::kFirstSlot}, {QD_EVENT_MOUSE_BUTTON}); }

    // A registration of a client for the mouse's button event; the id comes
    // back as the lParam of what is delivered.
    QD_HANDLE RegisterFor(tDevice* pDevice, const TestClient& client, uint32_t dwFlags, LPARAM id,
                          uint32_t ulParam = 0)
    {
        QD_REG_INFO record = Record(pDevice, QD_EVENT_MOUSE_BUTTON, ulParam, 0, client.Pos());
        record.dwFlags = dwFlags;
        record.hWnd = m_hWnd;
        record.uMsg = kEventMessage;
        record.lParam = id;
        record.pfnCallback = reinterpret_cast<QD_EVENT_CALLBACK>(0x5000 + id);
        QD_STATUS status = QD_SUCCESS;
        const QD_HANDLE hEvent = Register(pDevice, record, &status);
        EXPECT_EQ(status, QD_SUCCESS) << "registration " << id;
        return hEvent;
    }

    HWEvent* ButtonEvent(tDevice* pDevice)
    {
        const std::vector<HWEvent*> events = HardwareEvents(pDevice);
        return events.empty() ? nullptr : events.front();
    }

    BOOL Dispatch(tDevice* pDevice, uint64_t ulParam = 0, void* pExtra = nullptr, uint32_t cbExtra = 0)
    {
        return DeviceDispatchEvent(pDevice, ButtonEvent(pDevice), ulParam, pExtra, cbExtra);
    }

    // The messages posted to the test window so far, oldest first. Posts are
    // queued before the dispatch returns.
    std::vector<Posted> TakePosted()
    {
        std::vector<Posted> posted;
        MSG msg;
        while (PeekMessageA(&msg, m_hWnd, 0, 0, PM_REMOVE))
            posted.push_back({msg.message, msg.wParam, msg.lParam});
        return posted;
    }

    HWND m_hWnd = nullptr;
    std::vector<std::unique_ptr<TestClient>> m_clients;
};

inline std::vector<LPARAM> Ids(const std::vector<Posted>& posted)
{
    std::vector<LPARAM> ids;
    for (const Posted& post : posted)
        ids.push_back(post.lParam);
    return ids;
}

inline std::vector<LPARAM> Ids(const std::vector<Received>& records)
{
    std::vector<LPARAM> ids;
    for (const Received& record : records)
        ids.push_back(record.header.Registration.lParam);
    return ids;
}

} // namespace dispatchtest
