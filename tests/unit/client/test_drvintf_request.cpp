// QD_DeviceControl end to end inside one process: the client road against a
// stand-in for the main process's request threads, the device type's
// handlers around a request, and the in-process road of the main process.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "DrvIntf.h"
#include "FifoMgr.h"
#include "test_drvintf_fixture.h"

namespace {

using drvintf_test::DeviceSpec;
using drvintf_test::DrvIntfProcess;
using drvintf_test::TwoPages;

constexpr DWORD kDeadlineMs = 10000;

// One request as the main process receives it.
struct Request
{
    tIoFct entry;
    std::vector<BYTE> block; // the IOFctData header and InSize parameter bytes

    const IOFctData& Header() const { return *reinterpret_cast<const IOFctData*>(block.data()); }
    const BYTE* Data() const { return block.data() + sizeof(IOFctData); }
};

// The reply bytes of a request: its header with the status and the size of
// out, then out.
std::vector<BYTE> Reply(const Request& request, QD_STATUS status, const std::vector<BYTE>& out)
{
    IOFctData header = request.Header();
    header.Status = status;
    header.OutSize = static_cast<uint32_t>(out.size());
    std::vector<BYTE> reply(sizeof(header) + out.size());
    std::memcpy(reply.data(), &header, sizeof(header));
    std::memcpy(reply.data() + sizeof(header), out.data(), out.size());
    return reply;
}

bool ReadAll(HANDLE hPipe, BYTE* p, size_t cb)
{
    while (cb > 0) {
        DWORD cbRead = 0;
        if (!ReadFile(hPipe, p, static_cast<DWORD>(cb), &cbRead, nullptr) || cbRead == 0)
            return false;
        p += cbRead;
        cb -= cbRead;
    }
    return true;
}

// Writes in small pieces with pauses, so that a reader meets a reply that
// has only partly arrived, as it does when a reply outgrows the pipe buffer.
bool WriteAll(HANDLE hPipe, const std::vector<BYTE>& bytes)
{
    constexpr size_t kPieceBytes = 1000;
    size_t cbDone = 0;
    while (cbDone < bytes.size()) {
        const DWORD cbPiece = static_cast<DWORD>(std::min(kPieceBytes, bytes.size() - cbDone));
        DWORD cbWritten = 0;
        if (!WriteFile(hPipe, bytes.data() + cbDone, cbPiece, &cbWritten, nullptr))
            return false;
        cbDone += cbWritten;
        if (cbDone < bytes.size())
            Sleep(1);
    }
    return true;
}

// Serves the request FIFO the way a request thread does: takes an entry,
// reads its whole block from the slot's request pipe, and writes what the
// test's answer makes of it to the slot's reply pipe.
class FakeMainProcess
{
  public:
    using Answer = std::function<std::vector<BYTE>(const Request&)>;

    explicit FakeMainProcess(Answer answer) : m_answer(std::move(answer)), m_thread([this] { Serve(); }) {}
    ~FakeMainProcess()
    {
        m_bStop = true;
        m_thread.join();
    }
    int Served() const { return m_served.load(); }
    std::vector<Request> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

  private:
    void Serve()
    {
        while (!m_bStop) {
            Request request = {};
            if (FifoGet(g_pMainShare, &g_pMainShare->IoFctFifo, &request.entry, g_pGbl->hIoFctMainFifoMutex)
                == 0) {
                WaitForSingleObject(g_pClientShare->hIoControlEvent, 5);
                continue;
            }
            const uint32_t slot = request.entry.ulPipeSlot;
            request.block.resize(request.entry.ulTotalSize);
            if (!ReadAll(g_pClientShare->hRequestPipeRead[slot], request.block.data(), request.block.size()))
                return;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            const std::vector<BYTE> reply = m_answer(request);
            if (!WriteAll(g_pClientShare->hReplyPipeWrite[slot], reply))
                return;
            ++m_served;
        }
    }

    Answer m_answer;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_served{0};
    std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

class ClientRoad : public DrvIntfProcess
{
  protected:
    void SetUp() override
    {
        DrvIntfProcess::SetUp();
        m_pMouse = AddDevice(DeviceSpec{});
    }
    static bool AllSlotsFree()
    {
        for (uint32_t busy : g_pClientShare->bPipeSlotBusy)
            if (busy)
                return false;
        return true;
    }
    tDevice* m_pMouse = nullptr;
};

TEST_F(ClientRoad, BlocksLargerThanThePipeBufferPassWholeBothWays)
{
    constexpr uint32_t kRecordBytes = 10000;
    std::vector<BYTE> record(kRecordBytes);
    for (uint32_t i = 0; i < kRecordBytes; ++i)
        record[i] = static_cast<BYTE>(i * 7);
    std::memcpy(record.data(), &kRecordBytes, sizeof(kRecordBytes));
    std::vector<BYTE> answer(kRecordBytes);
    for (uint32_t i = 0; i < kRecordBytes; ++i)
        answer[i] = static_cast<BYTE>(~(i * 3));

    FakeMainProcess main([&](const Request& r) { return Reply(r, QD_SUCCESS, answer); });
    const std::vector<BYTE> sent = record;
    ASSERT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_DEVICE_WRITE, record.data()), QD_SUCCESS);

    const std::vector<Request> requests = main.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const Request& r = requests[0];
    EXPECT_EQ(r.entry.DUID, m_pMouse->DUID);
    EXPECT_EQ(r.entry.Function, static_cast<QD_FUNCTION>(QD_DEVICE_WRITE));
    EXPECT_EQ(r.entry.Client, g_pClientShare->ThisPos);
    EXPECT_EQ(r.entry.lRequestId, r.Header().lRequestId);
    EXPECT_EQ(r.entry.ulTotalSize, sizeof(IOFctData) + kRecordBytes);
    EXPECT_EQ(r.Header().InSize, kRecordBytes);
    EXPECT_EQ(r.Header().Status, static_cast<QD_STATUS>(QD_INTERNAL_ERROR));
    EXPECT_EQ(std::memcmp(r.Data(), sent.data(), kRecordBytes), 0);
    EXPECT_EQ(record, answer);
    EXPECT_TRUE(AllSlotsFree());
}

TEST_F(ClientRoad, OutputBeyondTheRecordIsCutAndTheSlotStaysInStep)
{
    std::atomic<int> calls{0};
    FakeMainProcess main([&](const Request& r) {
        if (calls++ == 0)
            return Reply(r, QD_DEVICE_NOT_CAPABLE, std::vector<BYTE>(40, 0x11));
        return Reply(r, QD_SUCCESS, std::vector<BYTE>(12, 0x22));
    });
    BYTE area[64];
    std::memset(area, 0xEE, sizeof(area));
    auto* pSpeed = reinterpret_cast<QD_MOUSE_SPEED_PARAM*>(area);
    pSpeed->ulSize = sizeof(*pSpeed);
    EXPECT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_GET_MOUSE_SPEED, pSpeed), QD_DEVICE_NOT_CAPABLE);
    EXPECT_EQ(area[0], 0x11);
    EXPECT_EQ(area[11], 0x11);
    EXPECT_EQ(area[12], 0xEE);
    EXPECT_EQ(area[63], 0xEE);

    // The same slot serves the next request: the cut bytes did not stay behind.
    pSpeed->ulSize = sizeof(*pSpeed);
    EXPECT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_GET_MOUSE_SPEED, pSpeed), QD_SUCCESS);
    EXPECT_EQ(area[4], 0x22);
    EXPECT_EQ(area[12], 0xEE);
    EXPECT_EQ(main.Requests().size(), 2u);
}

TEST_F(ClientRoad, ARefusedFifoEntryAnswersLowResourcesAndWakesTheRequestThreads)
{
    tIoFct filler = {};
    while (FifoAdd(g_pMainShare, &g_pMainShare->IoFctFifo, &filler, g_pGbl->hIoFctMainFifoMutex) > 0) {
    }
    QD_MOUSE_SPEED_PARAM speed = {sizeof(speed), 0, 0};
    EXPECT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_GET_MOUSE_SPEED, &speed), QD_LOW_RESOURCES);
    // A request thread that missed the FIFO mutex sleeps on a full queue:
    // only a refused entry can wake it.
    EXPECT_EQ(WaitForSingleObject(g_pClientShare->hIoControlEvent, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(AllSlotsFree());
    DWORD cbWaiting = 1;
    ASSERT_TRUE(PeekNamedPipe(g_pClientShare->hRequestPipeRead[0], nullptr, 0, nullptr, &cbWaiting, nullptr));
    EXPECT_EQ(cbWaiting, 0u);
}

TEST_F(ClientRoad, AFifthConcurrentCallFindsNoSlot)
{
    UniqueHandle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    FakeMainProcess main([&](const Request& r) {
        WaitForSingleObject(release.Get(), kDeadlineMs);
        return Reply(r, QD_SUCCESS, {});
    });
    std::atomic<int> succeeded{0};
    std::vector<std::thread> callers;
    callers.reserve(CLIENT_PIPE_SLOTS);
    for (int i = 0; i < CLIENT_PIPE_SLOTS; ++i) {
        callers.emplace_back([&] {
            QD_MOUSE_SPEED_PARAM speed = {sizeof(speed), 0, 0};
            if (QD_DeviceControl(m_pMouse->DUID, QD_GET_MOUSE_SPEED, &speed) == QD_SUCCESS)
                ++succeeded;
        });
    }
    const ULONGLONG deadline = GetTickCount64() + kDeadlineMs;
    auto allBusy = [] {
        for (uint32_t busy : g_pClientShare->bPipeSlotBusy)
            if (!busy)
                return false;
        return true;
    };
    while (!allBusy() && GetTickCount64() < deadline)
        Sleep(1);
    ASSERT_TRUE(allBusy());

    QD_MOUSE_SPEED_PARAM speed = {sizeof(speed), 0, 0};
    EXPECT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_GET_MOUSE_SPEED, &speed), QD_LOW_RESOURCES);
    SetEvent(release.Get());
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(succeeded.load(), CLIENT_PIPE_SLOTS);
    EXPECT_TRUE(AllSlotsFree());
}

TEST_F(ClientRoad, TheGlobalDuidNamesTheGlobalDevice)
{
    const tDevice* pGlobal = AddGlobalDevice();
    FakeMainProcess main([&](const Request& r) { return Reply(r, QD_SUCCESS, {}); });
    EXPECT_EQ(QD_DeviceControl(QD_GLOBAL_DUID, QD_FAKE_DEVICE_ARRIVAL, nullptr), QD_SUCCESS);
    const std::vector<Request> requests = main.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].entry.DUID, pGlobal->DUID);
    EXPECT_EQ(requests[0].Header().InSize, 0u); // a code without parameter sends the header alone
}

TEST_F(ClientRoad, OutputForARecordThatIsOnlyReadIsDropped)
{
    FakeMainProcess main([&](const Request& r) { return Reply(r, QD_SUCCESS, std::vector<BYTE>(12, 0x33)); });
    TwoPages pages(PAGE_READWRITE);
    auto* pSpeed = reinterpret_cast<QD_MOUSE_SPEED_PARAM*>(pages.Second());
    *pSpeed = {sizeof(*pSpeed), 50, 50};
    pages.SecondAs(PAGE_READONLY);
    EXPECT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_SET_MOUSE_SPEED, pSpeed), QD_SUCCESS);
    EXPECT_EQ(pSpeed->ulSpeedX, 50u);
}

TEST_F(ClientRoad, RequestsThatFailValidationAreNotSent)
{
    FakeMainProcess main([&](const Request& r) { return Reply(r, QD_SUCCESS, {}); });
    QD_MOUSE_SPEED_PARAM speed = {sizeof(speed) + 4, 0, 0};
    const tDevice* pKeyboard = AddDevice(DeviceSpec{QD_DEVICETYPE_KEYBOARD});
    DeviceSpec hidden;
    hidden.bVisible = false;
    const tDevice* pHidden = AddDevice(hidden);
    EXPECT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_GET_MOUSE_SPEED, &speed), QD_INVALID_SIZE);
    EXPECT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_GET_MOUSE_SPEED, nullptr), QD_INVALID_POINTER);
    EXPECT_EQ(QD_DeviceControl(pKeyboard->DUID, QD_GET_MOUSE_SPEED, &speed), QD_INVALID_FUNCTION);
    EXPECT_EQ(QD_DeviceControl(m_pMouse->DUID, 0x01000042, &speed), QD_INVALID_FUNCTION);
    EXPECT_EQ(QD_DeviceControl(pHidden->DUID, QD_GET_MOUSE_SPEED, &speed), QD_INVALID_DUID);
    EXPECT_EQ(QD_DeviceControl(0x12345, QD_GET_MOUSE_SPEED, &speed), QD_INVALID_DUID);
    QD_CAPABILITY_QUERY query = {sizeof(query), 0, nullptr, 0, 0};
    EXPECT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_GET_CAPABILITY, &query), QD_INVALID_POINTER);
    EXPECT_EQ(FifoCount(&g_pMainShare->IoFctFifo), 0);
    EXPECT_EQ(main.Served(), 0);
}

// ---- The device type's handlers ----------------------------------------------------------

struct HandlerLog
{
    QD_STATUS preAnswer = QD_MORE_PROCESSING_REQUIRED;
    void* pReplacement = nullptr;
    uint32_t ulReplacementSize = 0;
    int preCalls = 0;
    int postCalls = 0;
    void* pPostParam = nullptr;
    QD_STATUS postStatus = 0;
};
HandlerLog g_log;

QD_STATUS TestPre(tDevice*, QD_FUNCTION, void** ppParam, uint32_t* pulSize)
{
    ++g_log.preCalls;
    if (g_log.pReplacement) {
        *ppParam = g_log.pReplacement;
        *pulSize = g_log.ulReplacementSize;
    }
    return g_log.preAnswer;
}

void TestPost(tDevice*, QD_FUNCTION, void** ppParam, QD_STATUS* pStatus)
{
    ++g_log.postCalls;
    g_log.pPostParam = *ppParam;
    g_log.postStatus = *pStatus;
}

class Handlers : public ClientRoad
{
  protected:
    void SetUp() override
    {
        ClientRoad::SetUp();
        g_log = HandlerLog{};
        g_pGbl->DeviceTypeApi[QD_DEVICETYPE_MOUSE].PreDeviceControl = TestPre;
        g_pGbl->DeviceTypeApi[QD_DEVICETYPE_MOUSE].PostDeviceControl = TestPost;
    }
};

TEST_F(Handlers, APreHandlerAnswerEndsTheRequestBeforeItIsSent)
{
    g_log.preAnswer = QD_SUCCESS;
    QD_MOUSE_SPEED_PARAM speed = {sizeof(speed), 0, 0};
    EXPECT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_GET_MOUSE_SPEED, &speed), QD_SUCCESS);
    EXPECT_EQ(g_log.postCalls, 1);
    EXPECT_EQ(g_log.postStatus, static_cast<QD_STATUS>(QD_SUCCESS));
    EXPECT_EQ(FifoCount(&g_pMainShare->IoFctFifo), 0);
}

TEST_F(Handlers, AReplacedParameterTravelsAndThePostHandlerSeesTheAnswer)
{
    BYTE replacement[20] = {20, 0, 0, 0, 9, 9, 9, 9};
    g_log.pReplacement = replacement;
    g_log.ulReplacementSize = sizeof(replacement);
    FakeMainProcess main([&](const Request& r) { return Reply(r, QD_DEVICE_NOT_CAPABLE, {}); });
    QD_MOUSE_SPEED_PARAM speed = {sizeof(speed), 0, 0};
    EXPECT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_GET_MOUSE_SPEED, &speed), QD_DEVICE_NOT_CAPABLE);
    const std::vector<Request> requests = main.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header().InSize, sizeof(replacement));
    EXPECT_EQ(std::memcmp(requests[0].Data(), replacement, sizeof(replacement)), 0);
    EXPECT_EQ(g_log.pPostParam, replacement);
    EXPECT_EQ(g_log.postStatus, static_cast<QD_STATUS>(QD_DEVICE_NOT_CAPABLE));
}

TEST_F(Handlers, NeitherHandlerRunsForARequestThatFailsValidation)
{
    QD_MOUSE_SPEED_PARAM speed = {sizeof(speed) - 4, 0, 0};
    EXPECT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_GET_MOUSE_SPEED, &speed), QD_INVALID_SIZE);
    EXPECT_EQ(g_log.preCalls, 0);
    EXPECT_EQ(g_log.postCalls, 0);
}

TEST_F(Handlers, ThePostHandlerSeesAFailureOfTheRoad)
{
    tIoFct filler = {};
    while (FifoAdd(g_pMainShare, &g_pMainShare->IoFctFifo, &filler, g_pGbl->hIoFctMainFifoMutex) > 0) {
    }
    QD_MOUSE_SPEED_PARAM speed = {sizeof(speed), 0, 0};
    EXPECT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_GET_MOUSE_SPEED, &speed), QD_LOW_RESOURCES);
    EXPECT_EQ(g_log.postCalls, 1);
    EXPECT_EQ(g_log.postStatus, static_cast<QD_STATUS>(QD_LOW_RESOURCES));
}

// ---- The in-process road -----------------------------------------------------------------

constexpr uint32_t kTestSlot = UMD_DEBUG;
std::atomic<int> g_umdCalls{0};

// A plug-in that answers more output than the request carries.
QD_STATUS OverlongUmd(tDevice*, QD_FUNCTION, void* pParam, uint32_t* pulSize, UMD_PHASE Phase, void*)
{
    ++g_umdCalls;
    EXPECT_EQ(Phase, UMD_PHASE_EXECUTE);
    auto* pSpeed = static_cast<QD_MOUSE_SPEED_PARAM*>(pParam);
    pSpeed->ulSpeedX = 71;
    pSpeed->ulSpeedY = 100;
    *pulSize = 4000;
    return QD_SUCCESS;
}

class InProcessRoad : public DrvIntfProcess
{
  protected:
    void SetUp() override
    {
        DrvIntfProcess::SetUp();
        BecomeMainProcess();
        m_main = HeapBlock::Allocate(sizeof(tMainProcess));
        g_pMain = m_main.As<tMainProcess>();
        g_pMain->HwApi[kTestSlot].DeviceControl = OverlongUmd;
        m_pMouse = AddDevice(DeviceSpec{});
        m_pMouse->pFctList = &m_provider;
        m_pMouse->ulFctCount = 1;
        g_umdCalls = 0;
    }
    void TearDown() override
    {
        m_pMouse->pFctList = nullptr;
        DrvIntfProcess::TearDown();
    }
    HeapBlock m_main;
    tProviderEntry m_provider = {QD_GET_MOUSE_SPEED, kTestSlot};
    tDevice* m_pMouse = nullptr;
};

TEST_F(InProcessRoad, RunsThePluginsOnTheCallersThreadAndCutsTheirOutput)
{
    BYTE area[32];
    std::memset(area, 0xEE, sizeof(area));
    auto* pSpeed = reinterpret_cast<QD_MOUSE_SPEED_PARAM*>(area);
    pSpeed->ulSize = sizeof(*pSpeed);
    pSpeed->ulSpeedX = 0;
    pSpeed->ulSpeedY = 0;
    ASSERT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_GET_MOUSE_SPEED, pSpeed), QD_SUCCESS);
    EXPECT_EQ(g_umdCalls.load(), 1);
    EXPECT_EQ(pSpeed->ulSpeedX, 71u);
    EXPECT_EQ(pSpeed->ulSpeedY, 100u);
    EXPECT_EQ(area[sizeof(*pSpeed)], 0xEE);
    EXPECT_EQ(FifoCount(&g_pMainShare->IoFctFifo), 0);
}

TEST_F(InProcessRoad, ReachesHiddenDevicesAndHandsRegistrationsToTheEventRegistry)
{
    m_pMouse->bVisible = 0;
    QD_MOUSE_SPEED_PARAM speed = {sizeof(speed), 0, 0};
    EXPECT_EQ(QD_DeviceControl(m_pMouse->DUID, QD_GET_MOUSE_SPEED, &speed), QD_SUCCESS);

    // The registry's answer comes back in the record: made for the device the
    // request went to and for this process, and without a handle, since
    // nothing provides the event here. No plug-in sees it.
    QD_REG_INFO registration = {};
    registration.cbSize = sizeof(registration);
    registration.DUID = 0x12345;
    registration.Client = 0x777;
    const QD_STATUS status = QD_DeviceControl(m_pMouse->DUID, QD_REGISTER_EVENT, &registration);
    EXPECT_NE(status, static_cast<QD_STATUS>(QD_SUCCESS));
    EXPECT_EQ(registration.Status, status);
    EXPECT_EQ(registration.hEventHandle, QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(registration.DUID, m_pMouse->DUID);
    EXPECT_EQ(registration.Client, g_pClientShare->ThisPos);
    QD_HANDLE hMadeUp = 0x00120007;
    EXPECT_NE(QD_DeviceControl(m_pMouse->DUID, QD_UNREGISTER_EVENT, &hMadeUp),
              static_cast<QD_STATUS>(QD_SUCCESS));
    EXPECT_EQ(g_umdCalls.load(), 1);
}

} // namespace
