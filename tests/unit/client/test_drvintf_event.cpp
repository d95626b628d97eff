// The event registration exports of a client: what they check in the
// calling process, what they send to the main process and what they make of
// its answer.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "DrvIntf.h"
#include "DrvIntfEvent.h"
#include "FifoMgr.h"
#include "test_drvintf_fixture.h"

namespace {

using drvintf_test::DeviceSpec;
using drvintf_test::DrvIntfProcess;
using drvintf_test::TwoPages;

constexpr QD_HANDLE kGivenHandle = 0x00120007;

// One request as the main process received it.
struct Received
{
    tIoFct entry;
    std::vector<BYTE> param;
};

bool ReadAll(HANDLE hPipe, void* pData, DWORD cb)
{
    auto* p = static_cast<BYTE*>(pData);
    while (cb > 0) {
        DWORD cbRead = 0;
        if (!ReadFile(hPipe, p, cb, &cbRead, nullptr) || cbRead == 0)
            return false;
        p += cbRead;
        cb -= cbRead;
    }
    return true;
}

// Serves the request FIFO as the main process's request threads do; the
// answer turns a request's parameter into the status and output it gets.
class MainProcessStandIn
{
  public:
    using Answer = std::function<QD_STATUS(const Received&, std::vector<BYTE>* pOut)>;

    explicit MainProcessStandIn(Answer answer) : m_answer(std::move(answer)), m_thread([this] { Serve(); }) {}
    ~MainProcessStandIn()
    {
        m_bStop = true;
        m_thread.join();
    }
    std::vector<Received> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

  private:
    void Serve()
    {
        while (!m_bStop) {
            Received request = {};
            if (FifoGet(g_pMainShare, &g_pMainShare->IoFctFifo, &request.entry, g_pGbl->hIoFctMainFifoMutex)
                == 0) {
                WaitForSingleObject(g_pClientShare->hIoControlEvent, 5);
                continue;
            }
            const uint32_t slot = request.entry.ulPipeSlot;
            IOFctData header = {};
            if (!ReadAll(g_pClientShare->hRequestPipeRead[slot], &header, sizeof(header)))
                return;
            request.param.resize(header.InSize);
            if (!ReadAll(g_pClientShare->hRequestPipeRead[slot], request.param.data(), header.InSize))
                return;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            std::vector<BYTE> out;
            header.Status = m_answer(request, &out);
            header.OutSize = static_cast<uint32_t>(out.size());
            std::vector<BYTE> reply(sizeof(header) + out.size());
            std::memcpy(reply.data(), &header, sizeof(header));
            std::memcpy(reply.data() + sizeof(header), out.data(), out.size());
            DWORD cbWritten = 0;
            if (!WriteFile(g_pClientShare->hReplyPipeWrite[slot], reply.data(),
                           static_cast<DWORD>(reply.size()), &cbWritten, nullptr))
                return;
        }
    }

    Answer m_answer;
    std::atomic<bool> m_bStop{false};
    std::mutex m_mutex;
    std::vector<Received> m_requests;
    std::thread m_thread;
};

// The registry's answer: the record back, with the status and a handle.
QD_STATUS AnswerRegistration(const Received& request, std::vector<BYTE>* pOut, QD_STATUS status = QD_SUCCESS)
{
    if (request.entry.Function != QD_REGISTER_EVENT || request.param.size() != sizeof(QD_REG_INFO))
        return QD_INVALID_PARAMETER;
    QD_REG_INFO record = {};
    std::memcpy(&record, request.param.data(), sizeof(record));
    record.Status = status;
    record.hEventHandle = status == QD_SUCCESS ? kGivenHandle : QD_INVALID_HANDLE_VALUE;
    pOut->resize(sizeof(record));
    std::memcpy(pOut->data(), &record, sizeof(record));
    return status;
}

QD_REG_INFO Record(const tDevice* pDevice, QD_EVENT_TYPE EventType,
                   uint32_t dwFlags = QD_EVENT_FLAG_POST_MESSAGE)
{
    QD_REG_INFO record = {};
    record.cbSize = sizeof(record);
    record.DUID = pDevice->DUID;
    record.EventType = EventType;
    record.dwFlags = dwFlags;
    record.hWnd = reinterpret_cast<HWND>(0x4321);
    record.uMsg = WM_APP;
    record.Status = 0x5A5A5A5A;
    record.hEventHandle = 0x77;
    return record;
}

uint32_t QD_API Callback(LPARAM, QD_EVENT_DATA*)
{
    return 0;
}

// What the mouse type says of a registration.
QD_STATUS g_mouseVerdict = QD_SUCCESS;
QD_STATUS JudgeMouseEvent(tDevice*, QD_REG_INFO*, void*)
{
    return g_mouseVerdict;
}

class EventExports : public DrvIntfProcess
{
  protected:
    void SetUp() override
    {
        DrvIntfProcess::SetUp();
        m_pGlobal = AddGlobalDevice();
        m_pMouse = AddDevice(DeviceSpec{});
        DeviceSpec hidden;
        hidden.bVisible = false;
        m_pHidden = AddDevice(hidden);
        g_mouseVerdict = QD_SUCCESS;
        g_pGbl->DeviceTypeApi[QD_DEVICETYPE_MOUSE].IsEventValid = JudgeMouseEvent;
    }
    tDevice* m_pGlobal = nullptr;
    tDevice* m_pMouse = nullptr;
    tDevice* m_pHidden = nullptr;
};

TEST_F(EventExports, ARegistrationTravelsWholeAndComesBackWithItsHandle)
{
    MainProcessStandIn main(
        [](const Received& r, std::vector<BYTE>* pOut) { return AnswerRegistration(r, pOut); });
    QD_REG_INFO record = Record(m_pMouse, QD_EVENT_MOUSE_BUTTON);
    record.Client = 0x999; // the library's field: overwritten
    EXPECT_EQ(QD_RegisterEvent(&record), kGivenHandle);
    EXPECT_EQ(record.Status, QD_SUCCESS);
    EXPECT_EQ(record.hEventHandle, kGivenHandle);

    const std::vector<Received> requests = main.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].entry.Function, static_cast<QD_FUNCTION>(QD_REGISTER_EVENT));
    EXPECT_EQ(requests[0].entry.DUID, m_pMouse->DUID);
    QD_REG_INFO sent = {};
    ASSERT_EQ(requests[0].param.size(), sizeof(sent));
    std::memcpy(&sent, requests[0].param.data(), sizeof(sent));
    EXPECT_EQ(sent.Client, g_pClientShare->ThisPos);
    EXPECT_EQ(sent.EventType, static_cast<QD_EVENT_TYPE>(QD_EVENT_MOUSE_BUTTON));
    EXPECT_EQ(sent.hWnd, record.hWnd);
}

TEST_F(EventExports, DeviceManagerEventsAreMadeOnTheGlobalDeviceButCompletionsStayOnTheirs)
{
    MainProcessStandIn main(
        [](const Received& r, std::vector<BYTE>* pOut) { return AnswerRegistration(r, pOut); });
    const struct
    {
        QD_EVENT_TYPE EventType;
        const tDevice* pExpected;
    } cases[] = {
        {QD_EVENT_DEVICE_ARRIVAL, m_pGlobal},
        {QD_EVENT_DEVICE_REMOVAL, m_pGlobal},
        {QD_EVENT_ENUMERATION_COMPLETE, m_pGlobal},
        {QD_EVENT_READ_COMPLETE, m_pMouse},
        {QD_EVENT_HOT_STATUS, m_pMouse},
    };
    for (const auto& c : cases) {
        QD_REG_INFO record = Record(m_pMouse, c.EventType);
        EXPECT_EQ(QD_RegisterEvent(&record), kGivenHandle) << c.EventType;
        EXPECT_EQ(record.DUID, c.pExpected->DUID) << c.EventType;
        EXPECT_EQ(main.Requests().back().entry.DUID, c.pExpected->DUID) << c.EventType;
    }
}

TEST_F(EventExports, RefusalsInTheCallingProcessSendNothing)
{
    TwoPages pages(PAGE_NOACCESS);
    MainProcessStandIn main(
        [](const Received& r, std::vector<BYTE>* pOut) { return AnswerRegistration(r, pOut); });
    const struct
    {
        const char* pszName;
        std::function<void(QD_REG_INFO*)> change;
        QD_STATUS expected;
    } cases[] = {
        {"hidden device", [&](QD_REG_INFO* p) { p->DUID = m_pHidden->DUID; }, QD_INVALID_DUID},
        {"unknown device", [](QD_REG_INFO* p) { p->DUID = 0x0ABCDEF0; }, QD_INVALID_DUID},
        {"callback is no code",
         [&](QD_REG_INFO* p) {
             p->dwFlags = QD_EVENT_FLAG_CALLBACK;
             p->pfnCallback = reinterpret_cast<QD_EVENT_CALLBACK>(pages.Second());
         },
         QD_INVALID_CALLBACK},
        {"refused by the type", [](QD_REG_INFO*) { g_mouseVerdict = QD_DEVICE_NOT_CAPABLE; },
         QD_DEVICE_NOT_CAPABLE},
    };
    for (const auto& c : cases) {
        QD_REG_INFO record = Record(m_pMouse, QD_EVENT_MOUSE_BUTTON);
        c.change(&record);
        EXPECT_EQ(QD_RegisterEvent(&record), QD_INVALID_HANDLE_VALUE) << c.pszName;
        EXPECT_EQ(record.Status, c.expected) << c.pszName;
        EXPECT_EQ(record.hEventHandle, QD_INVALID_HANDLE_VALUE) << c.pszName;
    }
    EXPECT_TRUE(main.Requests().empty());
}

TEST_F(EventExports, AFailedGuardIsTheAnswerAndAnAcceptableRecordSaysSo)
{
    MainProcessStandIn main(
        [](const Received& r, std::vector<BYTE>* pOut) { return AnswerRegistration(r, pOut); });
    g_pMainShare->lMainProcessState = QD_MAINPROC_SESSION_ENDING;
    QD_REG_INFO record = Record(m_pMouse, QD_EVENT_MOUSE_BUTTON);
    EXPECT_EQ(QD_RegisterEvent(&record), QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(record.Status, QD_INTERNAL_ERROR);
    EXPECT_EQ(QD_UnregisterEvent(kGivenHandle), QD_INTERNAL_ERROR);
    EXPECT_EQ(QD_UnregisterEvent(QD_INVALID_HANDLE_VALUE), QD_INVALID_PARAMETER);
    g_pMainShare->lMainProcessState = QD_MAINPROC_RUNNING;
    EXPECT_TRUE(main.Requests().empty());
}

TEST_F(EventExports, ARecordThatFailsItsProbeIsNotWritten)
{
    QD_REG_INFO record = Record(m_pMouse, QD_EVENT_MOUSE_BUTTON);
    record.cbSize = 88;
    EXPECT_EQ(QD_RegisterEvent(&record), QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(record.Status, 0x5A5A5A5Au);
    EXPECT_EQ(record.hEventHandle, 0x77);
    EXPECT_EQ(QD_RegisterEvent(nullptr), QD_INVALID_HANDLE_VALUE);
    // Readable but not writable.
    TwoPages pages(PAGE_READONLY);
    const QD_REG_INFO good = Record(m_pMouse, QD_EVENT_MOUSE_BUTTON);
    auto* pReadOnly = reinterpret_cast<QD_REG_INFO*>(pages.Second());
    pages.SecondAs(PAGE_READWRITE);
    std::memcpy(pReadOnly, &good, sizeof(good));
    pages.SecondAs(PAGE_READONLY);
    EXPECT_EQ(QD_RegisterEvent(pReadOnly), QD_INVALID_HANDLE_VALUE);
}

TEST_F(EventExports, TheMainProcessesRefusalAndANullCallbackComeBackAsTheyAre)
{
    std::atomic<int> calls{0};
    MainProcessStandIn main([&](const Received& r, std::vector<BYTE>* pOut) {
        return AnswerRegistration(r, pOut, calls++ == 0 ? QD_EVENT_DUPLICATION : QD_SUCCESS);
    });
    QD_REG_INFO refused = Record(m_pMouse, QD_EVENT_MOUSE_BUTTON);
    EXPECT_EQ(QD_RegisterEvent(&refused), QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(refused.Status, QD_EVENT_DUPLICATION);

    // A NULL callback is let through: it holds events back and delivers nothing.
    QD_REG_INFO silent = Record(m_pMouse, QD_EVENT_MOUSE_BUTTON, QD_EVENT_FLAG_CALLBACK);
    EXPECT_EQ(QD_RegisterEvent(&silent), kGivenHandle);
    QD_REG_INFO coded = Record(m_pMouse, QD_EVENT_MOUSE_BUTTON, QD_EVENT_FLAG_CALLBACK);
    coded.pfnCallback = Callback;
    EXPECT_EQ(QD_RegisterEvent(&coded), kGivenHandle);
    EXPECT_EQ(main.Requests().size(), 3u);
}

TEST_F(EventExports, ManyRecordsAreEachTriedAndOneFailureFailsTheCall)
{
    MainProcessStandIn main(
        [](const Received& r, std::vector<BYTE>* pOut) { return AnswerRegistration(r, pOut); });
    QD_REG_INFO records[3] = {Record(m_pMouse, QD_EVENT_MOUSE_BUTTON),
                              Record(m_pHidden, QD_EVENT_MOUSE_BUTTON),
                              Record(m_pMouse, QD_EVENT_MOUSE_WHEEL)};
    EXPECT_EQ(QD_RegisterMultipleEvents(3, records), QD_UNSUCCESSFULL);
    EXPECT_EQ(records[0].hEventHandle, kGivenHandle);
    EXPECT_EQ(records[1].Status, QD_INVALID_DUID);
    EXPECT_EQ(records[2].hEventHandle, kGivenHandle);
    EXPECT_EQ(main.Requests().size(), 2u);

    EXPECT_EQ(QD_RegisterMultipleEvents(0, nullptr), QD_SUCCESS);
    EXPECT_EQ(QD_RegisterMultipleEvents(kMaxRegistrationsPerCall + 1, records), QD_INVALID_PARAMETER);
    EXPECT_EQ(QD_RegisterMultipleEvents(3, nullptr), QD_INVALID_POINTER);
    EXPECT_EQ(main.Requests().size(), 2u);
}

TEST_F(EventExports, UnregisteringSendsTheBareHandleToTheGlobalDevice)
{
    MainProcessStandIn main([](const Received&, std::vector<BYTE>*) { return QD_INVALID_HANDLE; });
    EXPECT_EQ(QD_UnregisterEvent(QD_INVALID_HANDLE_VALUE), QD_INVALID_PARAMETER);
    EXPECT_TRUE(main.Requests().empty());

    EXPECT_EQ(QD_UnregisterEvent(kGivenHandle), QD_INVALID_HANDLE);
    const std::vector<Received> requests = main.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].entry.Function, static_cast<QD_FUNCTION>(QD_UNREGISTER_EVENT));
    EXPECT_EQ(requests[0].entry.DUID, m_pGlobal->DUID);
    ASSERT_EQ(requests[0].param.size(), sizeof(QD_HANDLE));
    QD_HANDLE hSent = 0;
    std::memcpy(&hSent, requests[0].param.data(), sizeof(hSent));
    EXPECT_EQ(hSent, kGivenHandle);
}

} // namespace
