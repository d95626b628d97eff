// The request threads: entries from the request FIFO, blocks over real
// anonymous pipes, the plug-ins that serve a function called in their
// phases, and the reply on the client's reply pipe.
#include "test_device_fixture.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "ClientMgr.h"
#include "MainIo.h"
#include "SynchUtil.h"

namespace {

constexpr uint32_t kKeyrow = UMD_KEYROW;
constexpr uint32_t kDebug = UMD_DEBUG;
constexpr uint32_t kHidXp = UMD_HIDXP;
constexpr QD_DEVICE_MODEL kMouse = 0x01000020;
// Smaller than the large blocks, so that they take several reads and writes.
constexpr DWORD kPipeBytes = 4096;
constexpr DWORD kReplyWaitMs = 10000;

constexpr QD_FUNCTION kBig = QD_SET_TOUCHPAD_MODELESS_SETTINGS; // variable size
constexpr QD_FUNCTION kSpeed = QD_GET_MOUSE_SPEED;
constexpr QD_FUNCTION kRate = QD_SET_MOUSE_REPORT_RATE;
constexpr QD_FUNCTION kUnserved = QD_GET_MOUSE_ACCELERATION;

// One client as the main process sees it: its record, its share and the
// client's ends of its four pipe pairs.
struct TestClient
{
    tClient* pRecord = nullptr;
    tClientShare share{};
    HANDLE ahRequestWrite[CLIENT_PIPE_SLOTS] = {};
    HANDLE ahReplyRead[CLIENT_PIPE_SLOTS] = {};

    ~TestClient()
    {
        for (uint32_t i = 0; i < CLIENT_PIPE_SLOTS; ++i) {
            for (HANDLE h : {ahRequestWrite[i], ahReplyRead[i], share.hRequestPipeReadMain[i],
                             share.hReplyPipeWriteMain[i]})
                CloseHandle(h);
        }
    }
};

struct Reply
{
    IOFctData header;
    std::vector<uint8_t> data;
};

class MainIoTest : public DeviceFixture
{
  protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        SetModels({{kMouse, "Request mouse", nullptr, "KYR HXP"}});
        m_hRequestEvent = CreateEventA(nullptr, FALSE, FALSE, kIoControlEventName);
        m_mouse = Create(QD_DEVICETYPE_MOUSE, kKeyrow, 0x99, 1);
        ASSERT_EQ(Create(QD_DEVICETYPE_MOUSE, kHidXp, 0x99, 1), m_mouse);
        ASSERT_EQ(Create(QD_DEVICETYPE_MOUSE, kDebug, 0x99, 1), m_mouse);
        SetModel(m_mouse, kKeyrow, kMouse);
        Start(m_mouse, kKeyrow, {kBig, kSpeed, kRate});
        Start(m_mouse, kHidXp, {kSpeed, kRate});
        Start(m_mouse, kDebug, {kRate});
        ASSERT_TRUE(At(m_mouse)->bStarted);
    }
    void TearDown() override
    {
        StopThreads();
        m_clients.clear();
        CloseHandle(m_hRequestEvent);
        DeviceFixture::TearDown();
    }

    // All four request threads, or one alone (which serves the FIFO in order).
    void StartThreads(bool bAll)
    {
        if (bAll) {
            MainStartIOThreads();
            return;
        }
        m_pMain->hStopDeviceIoControlThreadEvent[0] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        m_pMain->hDeviceIoControlThread[0] =
            CreateThread(nullptr, 0, MainDeviceIoControlThread, nullptr, 0, nullptr);
    }
    void StopThreads() { MainStopIOThreads(); }

    TestClient* AddClient()
    {
        auto client = std::make_unique<TestClient>();
        const QD_POSITION pos = ListCreate(m_pShare, &m_pShare->clientList);
        client->pRecord = static_cast<tClient*>(ListGetAt(m_pShare, &m_pShare->clientList, pos));
        EXPECT_NE(client->pRecord, nullptr);
        client->pRecord->ClientPos = pos;
        client->pRecord->dwProcessId = GetCurrentProcessId();
        client->pRecord->pData = &client->share;
        client->share.ThisPos = pos;
        for (uint32_t i = 0; i < CLIENT_PIPE_SLOTS; ++i) {
            EXPECT_TRUE(CreatePipe(&client->share.hRequestPipeReadMain[i], &client->ahRequestWrite[i],
                                   nullptr, kPipeBytes));
            EXPECT_TRUE(CreatePipe(&client->ahReplyRead[i], &client->share.hReplyPipeWriteMain[i], nullptr,
                                   kPipeBytes));
        }
        m_clients.push_back(std::move(client));
        return m_clients.back().get();
    }

    // Queues the entry and writes the block, as a client does. The entry
    // takes the block's id and size unless the test sets them.
    void Send(TestClient* pClient, uint32_t ulSlot, QD_FUNCTION Function, const std::vector<uint8_t>& param,
              QD_DUID DUID = 0, std::optional<uint32_t> entryId = {}, bool bWriteBlock = true)
    {
        const uint32_t lRequestId = static_cast<uint32_t>(InterlockedIncrement(&m_pShare->lRequestCounter));
        tIoFct entry{};
        entry.Client = pClient->pRecord->ClientPos;
        entry.DUID = DUID != 0 ? DUID : m_mouse;
        entry.Function = Function;
        entry.dwThreadId = GetCurrentThreadId();
        entry.lRequestId = entryId.value_or(lRequestId);
        entry.ulTotalSize = static_cast<uint32_t>(sizeof(IOFctData) + param.size());
        entry.ulPipeSlot = ulSlot;
        const LONG lQueued = FifoAdd(m_pShare, &m_pShare->IoFctFifo, &entry, m_gbl.hIoFctMainFifoMutex);
        ASSERT_GT(lQueued, 0);
        if (lQueued == 1)
            SetEvent(m_hRequestEvent);
        if (!bWriteBlock)
            return;
        std::vector<uint8_t> block(sizeof(IOFctData) + param.size());
        const IOFctData header{lRequestId, QD_INTERNAL_ERROR, static_cast<uint32_t>(param.size()), 0};
        std::memcpy(block.data(), &header, sizeof(header));
        std::memcpy(block.data() + sizeof(header), param.data(), param.size());
        WriteInParts(pClient->ahRequestWrite[ulSlot], pClient->share.hRequestPipeReadMain[ulSlot], block);
    }

    // Writes a block in parts of less than the pipe's buffer, each after the
    // reader has taken the one before: the reader sees the block arrive in
    // pieces, as a busy pipe delivers it.
    static void WriteInParts(HANDLE hWrite, HANDLE hReadEnd, const std::vector<uint8_t>& block)
    {
        constexpr size_t kPart = kPipeBytes - 1000;
        for (size_t offset = 0; offset < block.size(); offset += kPart) {
            const ULONGLONG ullDeadline = GetTickCount64() + kReplyWaitMs;
            DWORD cbWaiting = 0;
            while (PeekNamedPipe(hReadEnd, nullptr, 0, nullptr, &cbWaiting, nullptr) && cbWaiting != 0
                   && GetTickCount64() < ullDeadline)
                Sleep(1);
            ASSERT_EQ(cbWaiting, 0u) << "the reader stopped taking the block at " << offset;
            const DWORD cbPart = static_cast<DWORD>(std::min(kPart, block.size() - offset));
            DWORD cbWritten = 0;
            ASSERT_TRUE(WriteFile(hWrite, block.data() + offset, cbPart, &cbWritten, nullptr));
            ASSERT_EQ(cbWritten, cbPart);
        }
    }

    // Bytes that arrived on a pipe before the deadline, up to cb of them.
    static std::vector<uint8_t> ReadUntil(HANDLE hPipe, size_t cb, ULONGLONG ullDeadline)
    {
        std::vector<uint8_t> bytes;
        while (bytes.size() < cb && GetTickCount64() < ullDeadline) {
            DWORD cbAvailable = 0;
            if (!PeekNamedPipe(hPipe, nullptr, 0, nullptr, &cbAvailable, nullptr))
                break;
            if (cbAvailable == 0) {
                Sleep(1);
                continue;
            }
            const size_t cbStart = bytes.size();
            bytes.resize(cbStart + std::min<size_t>(cbAvailable, cb - cbStart));
            DWORD cbRead = 0;
            ReadFile(hPipe, bytes.data() + cbStart, static_cast<DWORD>(bytes.size() - cbStart), &cbRead,
                     nullptr);
            bytes.resize(cbStart + cbRead);
        }
        return bytes;
    }

    // The reply on the slot's reply pipe; none when it does not come in time.
    static std::optional<Reply> Receive(TestClient* pClient, uint32_t ulSlot)
    {
        const ULONGLONG ullDeadline = GetTickCount64() + kReplyWaitMs;
        const std::vector<uint8_t> head =
            ReadUntil(pClient->ahReplyRead[ulSlot], sizeof(IOFctData), ullDeadline);
        if (head.size() != sizeof(IOFctData))
            return std::nullopt;
        Reply reply;
        std::memcpy(&reply.header, head.data(), sizeof(IOFctData));
        reply.data = ReadUntil(pClient->ahReplyRead[ulSlot], reply.header.OutSize, ullDeadline);
        if (reply.data.size() != reply.header.OutSize)
            return std::nullopt;
        return reply;
    }

    static std::vector<uint8_t> Pattern(size_t cb, uint8_t seed)
    {
        std::vector<uint8_t> bytes(cb);
        for (size_t i = 0; i < cb; ++i)
            bytes[i] = static_cast<uint8_t>(seed + i * 7);
        return bytes;
    }

    HANDLE m_hRequestEvent = nullptr;
    QD_DUID m_mouse = 0;
    std::vector<std::unique_ptr<TestClient>> m_clients;
};

TEST_F(MainIoTest, OneProviderGetsOneExecuteCallAndLargeBlocksPassWholeBothWays)
{
    constexpr size_t kBytes = 10000;
    const std::vector<uint8_t> param = Pattern(kBytes, 3);
    const std::vector<uint8_t> output = Pattern(kBytes, 91);
    FakeUmds::Get().SetBehaviour(kKeyrow,
                                 [&](tDevice*, QD_FUNCTION, void* pParam, uint32_t* pulSize, UMD_PHASE) {
                                     if (*pulSize != kBytes || std::memcmp(pParam, param.data(), kBytes) != 0)
                                         return QD_INVALID_PARAMETER;
                                     std::memcpy(pParam, output.data(), kBytes);
                                     *pulSize = kBytes;
                                     return QD_SUCCESS;
                                 });
    StartThreads(false);
    TestClient* pClient = AddClient();

    Send(pClient, 2, kSpeed, Pattern(16, 0)); // a small one first: the buffer grows after it
    ASSERT_TRUE(Receive(pClient, 2).has_value());
    Send(pClient, 2, kBig, param);
    const std::optional<Reply> reply = Receive(pClient, 2);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->header.Status, QD_SUCCESS);
    EXPECT_EQ(reply->header.OutSize, kBytes);
    EXPECT_TRUE(reply->data == output);
    const std::vector<UmdCall> calls = FakeUmds::Get().Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().ulSlot, kKeyrow);
    EXPECT_EQ(calls.back().Phase, UMD_PHASE_EXECUTE);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const UmdCall& c) { return c.Function == kBig; }),
              1);
}

// Prepare all, execute in turn, undo those before a failing one in reverse.
TEST_F(MainIoTest, SeveralProvidersArePreparedExecutedAndUndoneOnFailure)
{
    struct Case
    {
        QD_STATUS failingAtHidXp;
        QD_STATUS expected;
        std::vector<std::pair<uint32_t, UMD_PHASE>> calls;
    };
    const Case cases[] = {
        {QD_SUCCESS,
         QD_SUCCESS,
         {{kKeyrow, UMD_PHASE_PREPARE},
          {kHidXp, UMD_PHASE_PREPARE},
          {kDebug, UMD_PHASE_PREPARE},
          {kKeyrow, UMD_PHASE_EXECUTE},
          {kHidXp, UMD_PHASE_EXECUTE},
          {kDebug, UMD_PHASE_EXECUTE}}},
        {QD_DEVICE_NOT_CAPABLE,
         QD_DEVICE_NOT_CAPABLE,
         {{kKeyrow, UMD_PHASE_PREPARE},
          {kHidXp, UMD_PHASE_PREPARE},
          {kDebug, UMD_PHASE_PREPARE},
          {kKeyrow, UMD_PHASE_EXECUTE},
          {kHidXp, UMD_PHASE_EXECUTE},
          {kKeyrow, UMD_PHASE_UNDO}}},
    };
    StartThreads(false);
    TestClient* pClient = AddClient();
    for (const Case& c : cases) {
        FakeUmds::Get().Reset();
        FakeUmds::Get().SetBehaviour(kHidXp, [&](tDevice*, QD_FUNCTION, void*, uint32_t*, UMD_PHASE phase) {
            return phase == UMD_PHASE_EXECUTE ? c.failingAtHidXp : QD_SUCCESS;
        });
        Send(pClient, 1, kRate, Pattern(8, 1));
        const std::optional<Reply> reply = Receive(pClient, 1);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->header.Status, c.expected);
        std::vector<std::pair<uint32_t, UMD_PHASE>> calls;
        for (const UmdCall& call : FakeUmds::Get().Calls())
            calls.emplace_back(call.ulSlot, call.Phase);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(MainIoTest, RequestsThatNoPluginRunsAreAnsweredWithTheirFailure)
{
    const QD_DUID stopped = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    StartThreads(false);
    TestClient* pClient = AddClient();
    struct Case
    {
        const char* pszWhat;
        QD_DUID DUID;
        QD_FUNCTION Function;
        QD_STATUS expected;
    };
    const Case cases[] = {
        {"unknown device", 0x12345, kSpeed, QD_INVALID_DUID},
        {"device not started", stopped, kSpeed, QD_DEVICE_REMOVAL},
        {"function nobody serves", 0, kUnserved, QD_INVALID_FUNCTION},
    };
    for (const Case& c : cases) {
        Send(pClient, 0, c.Function, Pattern(12, 5), c.DUID);
        const std::optional<Reply> reply = Receive(pClient, 0);
        ASSERT_TRUE(reply.has_value()) << c.pszWhat;
        EXPECT_EQ(reply->header.Status, c.expected) << c.pszWhat;
        EXPECT_EQ(reply->header.OutSize, 0u) << c.pszWhat;
    }
    Send(pClient, 0, QD_REGISTER_EVENT, Pattern(96, 5));
    const std::optional<Reply> reply = Receive(pClient, 0);
    ASSERT_TRUE(reply.has_value());
    EXPECT_LT(reply->header.Status, 0) << "no registry to serve it";
    EXPECT_TRUE(FakeUmds::Get().Calls().empty()) << "registrations never reach a plug-in";
}

namespace {

// The parameter block of a HOT write as the client's pre step flattens it:
// the record, the completion descriptor naming the main process's handles,
// then the data.
std::vector<uint8_t> HotWriteParam(uint32_t ulFlags, const HANDLE (&ahMain)[HotHandleCount])
{
    QD_HOT_WRITE_PARAM record{};
    record.cbSize = sizeof(record);
    record.ulFlags = ulFlags;
    record.ullDataSize = 8;
    tIHD descriptor{};
    for (uint32_t i = 0; i < HotHandleCount; ++i)
        descriptor.hDupBlockUntilComplete[i] = reinterpret_cast<uintptr_t>(ahMain[i]);
    std::vector<uint8_t> param(sizeof(record) + sizeof(descriptor) + record.ullDataSize);
    std::memcpy(param.data(), &record, sizeof(record));
    std::memcpy(param.data() + sizeof(record), &descriptor, sizeof(descriptor));
    return param;
}

} // namespace

// A blocking HOT write that no plug-in takes (no such device, a device not
// started, a function the device's plug-ins do not serve): the main process
// closes the four events duplicated for it, since no plug-in will. A write
// without the flag keeps them, and so does a handle that is not an event.
TEST_F(MainIoTest, UnservedBlockingHotWriteHasItsEventsClosed)
{
    const QD_DUID notStarted = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    StartThreads(false);
    TestClient* pClient = AddClient();
    const struct
    {
        const char* pszWhat;
        QD_DUID DUID;
        uint32_t ulFlags;
    } cases[] = {
        {"unknown device", 0x12345, BLOCK_UNTIL_COMPLETE},
        {"device not started", notStarted, BLOCK_UNTIL_COMPLETE},
        {"function nobody serves", 0, BLOCK_UNTIL_COMPLETE},
        {"write without the flag", 0, 0},
    };
    for (const auto& c : cases) {
        HANDLE ahEvent[HotHandleCount] = {};
        HANDLE ahKeep[HotHandleCount] = {};
        for (uint32_t i = 0; i < HotHandleCount; ++i) {
            ahEvent[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), ahEvent[i], GetCurrentProcess(), &ahKeep[i], 0,
                                        FALSE, DUPLICATE_SAME_ACCESS));
        }
        Send(pClient, 0, QD_HOT_WRITE, HotWriteParam(c.ulFlags, ahEvent), c.DUID);
        const std::optional<Reply> reply = Receive(pClient, 0);
        ASSERT_TRUE(reply.has_value()) << c.pszWhat;
        EXPECT_LT(reply->header.Status, 0) << c.pszWhat;
        const bool bClosed = c.ulFlags == BLOCK_UNTIL_COMPLETE;
        for (uint32_t i = 0; i < HotHandleCount; ++i) {
            // Still open means: the value is a handle, and of the same event
            // (a closed value may have been handed out again meanwhile).
            DWORD dwFlags = 0;
            SetEvent(ahKeep[i]);
            const bool bOpen = GetHandleInformation(ahEvent[i], &dwFlags)
                               && WaitForSingleObject(ahEvent[i], 0) == WAIT_OBJECT_0;
            EXPECT_EQ(bOpen, !bClosed) << c.pszWhat << ", event " << i;
            if (bOpen)
                CloseHandle(ahEvent[i]);
            CloseHandle(ahKeep[i]);
        }
    }

    const HANDLE ahNotEvents[HotHandleCount] = {CreateMutexA(nullptr, FALSE, nullptr)};
    Send(pClient, 0, QD_HOT_WRITE, HotWriteParam(BLOCK_UNTIL_COMPLETE, ahNotEvents), 0x12345);
    ASSERT_TRUE(Receive(pClient, 0).has_value());
    DWORD dwFlags = 0;
    EXPECT_TRUE(GetHandleInformation(ahNotEvents[0], &dwFlags)) << "a handle that is not an event stays open";
    CloseHandle(ahNotEvents[0]);
}

// A serving plug-in without DeviceControl: nothing is executed, and the
// plug-ins already prepared are not undone.
TEST_F(MainIoTest, ServingPluginWithoutDeviceControlGivesAnInternalError)
{
    struct Case
    {
        const char* pszWhat;
        QD_FUNCTION Function;
        uint32_t ulWithout;
        std::vector<std::pair<uint32_t, UMD_PHASE>> calls;
    };
    const Case cases[] = {
        {"the only provider", kBig, kKeyrow, {}},
        {"the last of three", kRate, kDebug, {{kKeyrow, UMD_PHASE_PREPARE}, {kHidXp, UMD_PHASE_PREPARE}}},
    };
    StartThreads(false);
    TestClient* pClient = AddClient();
    for (const Case& c : cases) {
        FakeUmds::Get().Reset();
        HwApi& row = m_pMain->HwApi[c.ulWithout];
        const PFN_UmdDeviceControl pfnKept = row.DeviceControl;
        row.DeviceControl = nullptr;
        Send(pClient, 3, c.Function, Pattern(8, 2));
        const std::optional<Reply> reply = Receive(pClient, 3);
        row.DeviceControl = pfnKept;
        ASSERT_TRUE(reply.has_value()) << c.pszWhat;
        EXPECT_EQ(reply->header.Status, QD_INTERNAL_ERROR) << c.pszWhat;
        std::vector<std::pair<uint32_t, UMD_PHASE>> calls;
        for (const UmdCall& call : FakeUmds::Get().Calls())
            calls.emplace_back(call.ulSlot, call.Phase);
        EXPECT_EQ(calls, c.calls) << c.pszWhat;
    }
}

TEST_F(MainIoTest, OutputSizeBeyondTheBlockIsCutToIt)
{
    FakeUmds::Get().SetBehaviour(kKeyrow, [](tDevice*, QD_FUNCTION, void*, uint32_t* pulSize, UMD_PHASE) {
        *pulSize = 100000;
        return QD_SUCCESS;
    });
    StartThreads(false);
    TestClient* pClient = AddClient();
    Send(pClient, 3, kBig, Pattern(24, 8));
    const std::optional<Reply> reply = Receive(pClient, 3);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->header.OutSize, 24u);
    EXPECT_TRUE(reply->data == Pattern(24, 8));
}

// A block that does not belong to its entry is read to its end and answered
// with a failure, so that neither the caller nor the slot's next request
// waits for ever; the thread goes on.
TEST_F(MainIoTest, BlockNotMatchingItsEntryIsAnsweredAndTheSlotStaysUsable)
{
    StartThreads(false);
    TestClient* pClient = AddClient();
    Send(pClient, 1, kSpeed, Pattern(5000, 2), 0, /*entryId*/ 7);
    std::optional<Reply> reply = Receive(pClient, 1);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->header.Status, QD_INVALID_PARAMETER);
    EXPECT_EQ(reply->header.lRequestId, static_cast<uint32_t>(m_pShare->lRequestCounter))
        << "the caller's id";
    EXPECT_TRUE(FakeUmds::Get().Calls().empty());

    Send(pClient, 1, kSpeed, Pattern(12, 2));
    reply = Receive(pClient, 1);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->header.Status, QD_SUCCESS);
}

// Entries that name no client or no pipe cannot be answered; the thread
// serves the next entry. One thread serves the FIFO in order, so once the
// good request is answered the bad ones are behind it.
TEST_F(MainIoTest, EntriesWithoutAClientOrPipeAreDroppedAndTheNextIsServed)
{
    StartThreads(false);
    TestClient* pClient = AddClient();
    tIoFct stray{};
    stray.Client = 0x777;
    stray.DUID = m_mouse;
    stray.Function = kSpeed;
    stray.ulTotalSize = sizeof(IOFctData);
    if (FifoAdd(m_pShare, &m_pShare->IoFctFifo, &stray, m_gbl.hIoFctMainFifoMutex) == 1)
        SetEvent(m_hRequestEvent);
    Send(pClient, CLIENT_PIPE_SLOTS + 3, kSpeed, {}, 0, {}, /*bWriteBlock*/ false);
    Send(pClient, 0, kSpeed, Pattern(12, 4));
    ASSERT_TRUE(Receive(pClient, 0).has_value());
    for (uint32_t i = 0; i < CLIENT_PIPE_SLOTS; ++i) {
        DWORD cbAvailable = 1;
        ASSERT_TRUE(PeekNamedPipe(pClient->ahReplyRead[i], nullptr, 0, nullptr, &cbAvailable, nullptr));
        EXPECT_EQ(cbAvailable, 0u) << "slot " << i;
    }
}

// Three requests queued at once: the first wakes one thread, which wakes the
// next while entries remain, so all three run at the same time.
TEST_F(MainIoTest, QueuedRequestsOfThreeClientsRunConcurrently)
{
    std::atomic<int> inside{0};
    FakeUmds::Get().SetBehaviour(kKeyrow, [&](tDevice*, QD_FUNCTION, void*, uint32_t* pulSize, UMD_PHASE) {
        ++inside;
        const ULONGLONG ullDeadline = GetTickCount64() + kReplyWaitMs / 2;
        while (inside.load() < 3 && GetTickCount64() < ullDeadline)
            Sleep(1);
        *pulSize = 0;
        return inside.load() >= 3 ? QD_SUCCESS : QD_UNSUCCESSFULL;
    });
    StartThreads(true);
    TestClient* clients[] = {AddClient(), AddClient(), AddClient()};
    for (TestClient* pClient : clients)
        Send(pClient, 0, kBig, Pattern(12, 6));
    for (TestClient* pClient : clients) {
        const std::optional<Reply> reply = Receive(pClient, 0);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->header.Status, QD_SUCCESS);
    }
}

} // namespace
