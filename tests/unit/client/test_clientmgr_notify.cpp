// The notification reader and the delivery of one record: records reach the
// registered callback and windows in stream order however the stream is
// cut, a damaged stream ends the link, nothing is delivered once the reader
// is told to stop, and only the main process may write to the pipe.
//
// The records are built by the main process's own record builder. A child
// copy of this program plays a process that is not the main process.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "../foundation/test_wait.h"
#include "ClientMgr.h"
#include "ClientMgrLink.h"
#include "ClientMgrNotify.h"
#include "DispatchInternal.h"
#include "DrvApi.h"
#include "Guards.h"

namespace {

constexpr DWORD kDeadlineMs = 30000;
constexpr QD_POSITION kOwnPos = 0x00300140;
constexpr QD_POSITION kOtherPos = 0x00400180;
constexpr UINT kEventMessage = WM_APP + 5;
constexpr char kRoleSwitch[] = "--qd-role=writer";
constexpr char kPipeSwitch[] = "--pipe=";
constexpr char kCallbackSwitch[] = "--callback=";

using testwait::WaitUntil;

// ---- what the callbacks and the window saw ---------------------------------------------------

struct Delivery
{
    std::string how; // "callback", "send", "post"
    LPARAM id;
    uint64_t ulParam;
    std::vector<uint8_t> extra;
    bool bPostQueued = false; // a callback saw the posted message already queued
};

std::mutex g_mutex;
std::vector<Delivery> g_deliveries;
std::function<void(LPARAM)> g_onCallback;
HWND g_hWnd = nullptr;

std::vector<Delivery> Deliveries()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_deliveries;
}

std::vector<LPARAM> DeliveredIds()
{
    std::vector<LPARAM> ids;
    for (const Delivery& delivery : Deliveries())
        ids.push_back(delivery.id);
    return ids;
}

Delivery Seen(const char* pszHow, LPARAM id, const QD_EVENT_DATA* pData)
{
    Delivery delivery{pszHow, id, pData->dwParam, {}};
    const auto* pExtra = static_cast<const uint8_t*>(pData->pExtra);
    if (pExtra)
        delivery.extra.assign(pExtra, pExtra + pData->ulExtraSize);
    return delivery;
}

uint32_t QD_API Callback(LPARAM lParam, QD_EVENT_DATA* pData)
{
    Delivery delivery = Seen("callback", lParam, pData);
    MSG msg;
    delivery.bPostQueued = g_hWnd && PeekMessageA(&msg, g_hWnd, kEventMessage, kEventMessage, PM_NOREMOVE);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_deliveries.push_back(delivery);
    }
    if (g_onCallback)
        g_onCallback(lParam);
    return 0;
}

LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg != kEventMessage)
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    // Posted messages are taken from the queue by the test; only sent ones,
    // which carry the event record, come here.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_deliveries.push_back(Seen("send", lParam, reinterpret_cast<QD_EVENT_DATA*>(wParam)));
    return 0;
}

// ---- records ------------------------------------------------------------------------------------

std::vector<uint8_t> Pattern(size_t cb, uint8_t seed)
{
    std::vector<uint8_t> bytes(cb);
    for (size_t i = 0; i < cb; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i);
    return bytes;
}

SWEvent Registration(LPARAM id, uint32_t dwFlags, QD_POSITION Client = kOwnPos)
{
    SWEvent registration = {};
    registration.EventType = QD_EVENT_MOUSE_BUTTON;
    registration.DUID = 0x00500200;
    registration.dwFlags = dwFlags | QD_EVENT_FLAG_ENABLED;
    registration.pfnCallback = Callback;
    registration.hWnd = g_hWnd;
    registration.uMsg = kEventMessage;
    registration.lParam = id;
    registration.Client = Client;
    return registration;
}

// One record as the main process writes it; ulSize of 0 leaves the header
// as built.
std::vector<uint8_t> Record(const SWEvent& registration, size_t cbExtra = 0, uint32_t ulSequence = 0)
{
    const std::vector<uint8_t> extra = Pattern(cbExtra, static_cast<uint8_t>(registration.lParam));
    uint32_t cbRecord = 0;
    HeapBlock block = DispatchBuildRecord(registration, ulSequence, 0x1000 + registration.lParam,
                                          extra.empty() ? nullptr : extra.data(),
                                          static_cast<uint32_t>(extra.size()), &cbRecord);
    const auto* pBytes = block.As<uint8_t>();
    return std::vector<uint8_t>(pBytes, pBytes + cbRecord);
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

// ---- the stage: this process's client block and a window of the test thread ----------------

class NotifyStage : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_gbl.ulProcessType = PROCESS_MAIN;
        g_pGbl = &m_gbl;
        m_share.ThisPos = kOwnPos;
        m_share.hNotificationStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        g_pClientShare = &m_share;
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "QdNotifyTestWindow";
        RegisterClassA(&windowClass);
        g_hWnd = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 windowClass.hInstance, nullptr);
        ASSERT_NE(g_hWnd, nullptr);
        std::lock_guard<std::mutex> lock(g_mutex);
        g_deliveries.clear();
        g_onCallback = nullptr;
    }
    void TearDown() override
    {
        DestroyWindow(g_hWnd);
        g_hWnd = nullptr;
        g_onCallback = nullptr;
        CleanUpHandle(&m_share.hNotificationStopEvent);
        g_pClientShare = nullptr;
        g_pGbl = nullptr;
    }

    // The messages posted to the test window, as deliveries.
    std::vector<Delivery> TakePosted()
    {
        std::vector<Delivery> posted;
        MSG msg;
        while (PeekMessageA(&msg, g_hWnd, kEventMessage, kEventMessage, PM_REMOVE))
            posted.push_back({"post", msg.lParam, static_cast<uint64_t>(msg.wParam), {}});
        return posted;
    }

    tGbl m_gbl{};
    tClientShare m_share{};
};

// ---- the delivery of one record -----------------------------------------------------------------

class NotifyEvent : public NotifyStage
{
};

TEST_F(NotifyEvent, APostIsQueuedBeforeTheCallbackRunsAndTheSentMessageComesLast)
{
    const uint32_t dwAll = QD_EVENT_FLAG_POST_MESSAGE | QD_EVENT_FLAG_CALLBACK | QD_EVENT_FLAG_SEND_MESSAGE;
    std::vector<uint8_t> record = Record(Registration(4, dwAll), 5);
    ClientNotifyEvent(record.data());

    const std::vector<Delivery> deliveries = Deliveries();
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].how, "callback");
    EXPECT_TRUE(deliveries[0].bPostQueued);
    EXPECT_EQ(deliveries[1].how, "send");
    for (const Delivery& delivery : deliveries) {
        EXPECT_EQ(delivery.id, 4);
        EXPECT_EQ(delivery.ulParam, 0x1004u);
        EXPECT_EQ(delivery.extra, Pattern(5, 4));
    }
    const std::vector<Delivery> posted = TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].id, 4);
    EXPECT_EQ(posted[0].ulParam, 0x1004u);
}

TEST_F(NotifyEvent, WhatARecordDeliversAndWhetherItConfirms)
{
    struct Case
    {
        const char* pszName;
        SWEvent registration;
        std::vector<std::string> delivered;
        bool bConfirms;
    };
    SWEvent noCallback = Registration(2, QD_EVENT_FLAG_CALLBACK | QD_EVENT_FLAG_WAIT_COMPLETION);
    noCallback.pfnCallback = nullptr;
    const Case cases[] = {
        {"a callback",
         Registration(1, QD_EVENT_FLAG_CALLBACK | QD_EVENT_FLAG_WAIT_COMPLETION),
         {"callback"},
         true},
        {"a NULL callback delivers nothing but confirms", noCallback, {}, true},
        {"no delivery bits", Registration(3, QD_EVENT_FLAG_WAIT_COMPLETION), {}, true},
        {"another client's record is dropped",
         Registration(4, QD_EVENT_FLAG_CALLBACK | QD_EVENT_FLAG_POST_MESSAGE | QD_EVENT_FLAG_WAIT_COMPLETION,
                      kOtherPos),
         {},
         false},
        {"no confirmation asked", Registration(5, QD_EVENT_FLAG_CALLBACK), {"callback"}, false},
    };
    uint32_t ulSequence = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_deliveries.clear();
        }
        char szName[64];
        std::snprintf(szName, sizeof(szName), "QD_ZARN_EVENT_%X_%X", ulSequence,
                      static_cast<unsigned>(c.registration.Client));
        // The main process makes the event before it writes the record.
        UniqueHandle completion(CreateEventA(nullptr, FALSE, FALSE, szName));
        std::vector<uint8_t> record = Record(c.registration, 0, ulSequence++);
        ClientNotifyEvent(record.data());
        std::vector<std::string> delivered;
        for (const Delivery& delivery : Deliveries()) {
            delivered.push_back(delivery.how);
            EXPECT_TRUE(delivery.extra.empty());
        }
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_TRUE(TakePosted().empty());
        EXPECT_EQ(WaitForSingleObject(completion.Get(), 0) == WAIT_OBJECT_0, c.bConfirms);
    }
}

// ---- the reader ---------------------------------------------------------------------------------

std::string PipeName()
{
    static LONG s_lNext = 0;
    return "\\\\.\\Pipe\\QD_ZARN_Notification_test" + std::to_string(GetCurrentProcessId()) + "_"
           + std::to_string(InterlockedIncrement(&s_lNext));
}

class NotifyReader : public NotifyStage
{
  protected:
    void SetUp() override
    {
        NotifyStage::SetUp();
        StartReader();
    }
    void TearDown() override
    {
        StopReader();
        ClientReleaseLink();
        NotifyStage::TearDown();
    }

    // The inbound end as the client block makes it, and its reader.
    void StartReader()
    {
        m_pipeName = PipeName();
        HANDLE hPipe =
            CreateNamedPipeA(m_pipeName.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                             0, 4096, 0, nullptr);
        ASSERT_NE(hPipe, INVALID_HANDLE_VALUE);
        m_share.hNotificationThread = CreateThread(nullptr, 0, ClientNotificationThread, hPipe, 0, nullptr);
        ASSERT_NE(m_share.hNotificationThread, nullptr);
    }
    void StopReader()
    {
        m_writer.Reset();
        if (m_share.hNotificationThread) {
            SetEvent(m_share.hNotificationStopEvent);
            EXPECT_EQ(WaitForSingleObject(m_share.hNotificationThread, kDeadlineMs),
                      static_cast<DWORD>(WAIT_OBJECT_0));
            CleanUpHandle(&m_share.hNotificationThread);
        }
    }
    void Restart()
    {
        StopReader();
        ResetEvent(m_share.hNotificationStopEvent);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_deliveries.clear();
        }
        StartReader();
    }

    // This process connects as the writer, as the main process does.
    bool Connect()
    {
        return WaitUntil([&] {
            m_writer.Reset(
                CreateFileA(m_pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            return m_writer.IsValid();
        });
    }
    // Writes the bytes and waits until the reader has taken them.
    void Write(const std::vector<uint8_t>& bytes)
    {
        DWORD cbWritten = 0;
        InterlockedExchangeAdd(&m_share.lInPipeBytes, static_cast<LONG>(bytes.size()));
        ASSERT_TRUE(
            WriteFile(m_writer.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr));
        ASSERT_TRUE(WaitUntil([&] { return InterlockedCompareExchange(&m_share.lInPipeBytes, 0, 0) == 0; }));
    }
    bool ReaderEnded(DWORD dwDeadlineMs = kDeadlineMs)
    {
        return WaitForSingleObject(m_share.hNotificationThread, dwDeadlineMs) == WAIT_OBJECT_0;
    }

    std::string m_pipeName;
    UniqueHandle m_writer;
};

TEST_F(NotifyReader, RecordsAreDeliveredInOrderHoweverTheStreamIsCut)
{
    const uint32_t dwCallback = QD_EVENT_FLAG_CALLBACK;
    // The second record is larger than the reader's first buffer.
    const std::vector<uint8_t> stream =
        Concat({Record(Registration(1, dwCallback)), Record(Registration(2, dwCallback), 600 - 152),
                Record(Registration(3, dwCallback), 10)});
    const std::vector<std::vector<size_t>> cutsList = {
        {},                        // in one piece
        {2},                       // inside the first size word
        {152 + 2, 152 + 300, 913}, // inside the second's size word, its body, before the last byte
        {100, 152, 152 + 599},     // inside a header, at a record's end, one byte short of one
    };
    ASSERT_TRUE(Connect());
    for (const std::vector<size_t>& cuts : cutsList) {
        SCOPED_TRACE(testing::Message() << cuts.size() << " cuts");
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_deliveries.clear();
        }
        size_t from = 0;
        for (size_t cut : cuts) {
            Write(std::vector<uint8_t>(stream.begin() + from, stream.begin() + cut));
            from = cut;
        }
        Write(std::vector<uint8_t>(stream.begin() + from, stream.end()));
        ASSERT_TRUE(WaitUntil([] { return Deliveries().size() >= 3; }));
        const std::vector<Delivery> deliveries = Deliveries();
        ASSERT_EQ(DeliveredIds(), (std::vector<LPARAM>{1, 2, 3}));
        EXPECT_TRUE(deliveries[0].extra.empty());
        EXPECT_EQ(deliveries[1].extra, Pattern(600 - 152, 2));
        EXPECT_EQ(deliveries[2].extra, Pattern(10, 3));
    }
    EXPECT_FALSE(ReaderEnded(0));
}

TEST_F(NotifyReader, ADamagedRecordEndsTheLinkWithoutReadingPastIt)
{
    struct Damage
    {
        const char* pszName;
        uint32_t ulSize;
        uint32_t ulExtraSize;
    };
    const Damage damages[] = {
        {"a size of 0", 0, 0},
        {"shorter than its header", 100, 0},
        {"extra bytes beyond the record", 152 + 8, 9},
        {"larger than any record", 0x7FFFFFFF, 0},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.pszName);
        Restart();
        ASSERT_TRUE(Connect());
        std::vector<uint8_t> damaged = Record(Registration(2, QD_EVENT_FLAG_CALLBACK), 8);
        PutU32(damaged, 0, damage.ulSize);
        PutU32(damaged, offsetof(tNotifyMessage, ulExtraSize), damage.ulExtraSize);
        const std::vector<uint8_t> stream = Concat({Record(Registration(1, QD_EVENT_FLAG_CALLBACK)), damaged,
                                                    Record(Registration(3, QD_EVENT_FLAG_CALLBACK))});
        DWORD cbWritten = 0;
        ASSERT_TRUE(
            WriteFile(m_writer.Get(), stream.data(), static_cast<DWORD>(stream.size()), &cbWritten, nullptr));
        EXPECT_TRUE(ReaderEnded());
        EXPECT_EQ(DeliveredIds(), (std::vector<LPARAM>{1}));
    }
}

TEST_F(NotifyReader, NothingIsDeliveredOnceTheReaderIsToldToStop)
{
    // The last QD_Close, called from the first record's callback, tells the
    // reader to stop; the record after it is already in the reader's buffer.
    g_onCallback = [this](LPARAM id) {
        if (id == 1)
            SetEvent(m_share.hNotificationStopEvent);
    };
    ASSERT_TRUE(Connect());
    const std::vector<uint8_t> stream = Concat(
        {Record(Registration(1, QD_EVENT_FLAG_CALLBACK)), Record(Registration(2, QD_EVENT_FLAG_CALLBACK))});
    DWORD cbWritten = 0;
    ASSERT_TRUE(
        WriteFile(m_writer.Get(), stream.data(), static_cast<DWORD>(stream.size()), &cbWritten, nullptr));
    EXPECT_TRUE(ReaderEnded());
    EXPECT_EQ(DeliveredIds(), (std::vector<LPARAM>{1}));
}

// A copy of this program that connects to the pipe and writes a record
// until the pipe is taken from it; the record names the callback of the
// test process. Exit code 0 once refused, 1 when it was never refused, 2
// when it could not connect.
int RunWriter(const std::string& pipeName, QD_EVENT_CALLBACK pfnCallback)
{
    UniqueHandle pipe;
    if (!WaitUntil([&] {
            pipe.Reset(CreateFileA(pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            return pipe.IsValid();
        }))
        return 2;
    SWEvent registration = Registration(9, QD_EVENT_FLAG_CALLBACK);
    registration.pfnCallback = pfnCallback;
    const std::vector<uint8_t> record = Record(registration);
    const bool bRefused = WaitUntil([&] {
        DWORD cbWritten = 0;
        return !WriteFile(pipe.Get(), record.data(), static_cast<DWORD>(record.size()), &cbWritten, nullptr);
    });
    return bRefused ? 0 : 1;
}

struct Child
{
    UniqueHandle process;
    UniqueHandle thread;
};

// The writer, started suspended so that the test can name it first.
Child StartWriter(const std::string& pipeName)
{
    char szPath[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    char szCallback[32];
    std::snprintf(szCallback, sizeof(szCallback), "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&Callback)));
    std::string commandLine = std::string("\"") + szPath + "\" " + kRoleSwitch + " " + kPipeSwitch + pipeName
                              + " " + kCallbackSwitch + szCallback;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    Child child;
    if (CreateProcessA(szPath, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                       nullptr, &startup, &info)) {
        child.thread.Reset(info.hThread);
        child.process.Reset(info.hProcess);
    }
    return child;
}

TEST_F(NotifyReader, AProcessOtherThanTheMainProcessIsRefusedBeforeItIsRead)
{
    // Here the main process is this process: a child that connects first is
    // taken off the pipe, and what it wrote is never delivered.
    Child child = StartWriter(m_pipeName);
    ASSERT_TRUE(child.process.IsValid());
    ResumeThread(child.thread.Get());
    ASSERT_EQ(WaitForSingleObject(child.process.Get(), kDeadlineMs), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD dwExit = 99;
    GetExitCodeProcess(child.process.Get(), &dwExit);
    EXPECT_EQ(dwExit, 0u) << "the foreign writer was never refused";

    ASSERT_TRUE(Connect());
    Write(Record(Registration(1, QD_EVENT_FLAG_CALLBACK)));
    ASSERT_TRUE(WaitUntil([] { return !Deliveries().empty(); }));
    EXPECT_EQ(DeliveredIds(), (std::vector<LPARAM>{1}));
}

TEST_F(NotifyReader, InAClientTheWriterMustBeTheMainProcessItRegisteredWith)
{
    // A client process whose link is bound to the child: the child is its
    // main process, and this process is a stranger to its own pipe.
    StopReader();
    m_gbl.ulProcessType = PROCESS_CLIENT;
    ResetEvent(m_share.hNotificationStopEvent);
    StartReader();
    Child child = StartWriter(m_pipeName);
    ASSERT_TRUE(child.process.IsValid());
    HANDLE hMain = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), child.process.Get(), GetCurrentProcess(), &hMain, 0,
                                FALSE, DUPLICATE_SAME_ACCESS));
    ClientBindMainProcess(hMain);
    ResumeThread(child.thread.Get());
    ASSERT_TRUE(WaitUntil([] { return !Deliveries().empty(); }));
    EXPECT_EQ(DeliveredIds()[0], 9);
    TerminateProcess(child.process.Get(), 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kRoleSwitch) == 0
        && std::strncmp(argv[2], kPipeSwitch, std::strlen(kPipeSwitch)) == 0
        && std::strncmp(argv[3], kCallbackSwitch, std::strlen(kCallbackSwitch)) == 0) {
        const auto ulCallback = std::strtoull(argv[3] + std::strlen(kCallbackSwitch), nullptr, 16);
        return RunWriter(argv[2] + std::strlen(kPipeSwitch),
                         reinterpret_cast<QD_EVENT_CALLBACK>(static_cast<uintptr_t>(ulCallback)));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
