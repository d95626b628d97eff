// The two guards of the device exports while the main process is not simply
// running: a main process that starts, stops or sees its session end, in a
// client and in the main process itself. The client's handshake is done and
// its link is bound to no process, so only the state words speak.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "ClientMgr.h"
#include "ClientMgrTimeouts.h"
#include "test_drvintf_fixture.h"

namespace {

using drvintf_test::DrvIntfProcess;

class ExportGuards : public DrvIntfProcess
{
  protected:
    void SetUp() override
    {
        DrvIntfProcess::SetUp();
        m_startEvent.Reset(CreateEventA(nullptr, TRUE, FALSE, kMainProcStartEventName));
        ASSERT_TRUE(m_startEvent.IsValid());
        ResetEvent(m_startEvent.Get());
    }

    // A device export that runs both guards and nothing else that can fail.
    static QD_STATUS CallAnExport()
    {
        uint32_t ulCount = 0;
        return QD_GetDeviceCount(&ulCount);
    }

    UniqueHandle m_startEvent;
};

struct AtOnceCase
{
    const char* pszName;
    bool bMainProcess;
    LONG lState;
    bool bRegistered; // the handshake left a record in the client list
    QD_STATUS expected;
};

// States in which the guards answer without waiting.
constexpr AtOnceCase kAtOnceCases[] = {
    {"main process while stopping", true, QD_MAINPROC_STOPPING, true, QD_SUCCESS},
    {"main process while starting", true, QD_MAINPROC_STARTING, true, QD_SUCCESS},
    {"main process at session end", true, QD_MAINPROC_SESSION_ENDING, true, QD_INTERNAL_ERROR},
    {"client with no main process", false, QD_MAINPROC_STOPPED, true, QD_MAIN_PROCESS_ERROR},
    {"client the handshake could not register", false, QD_MAINPROC_RUNNING, false, QD_INTERNAL_ERROR},
};

TEST_F(ExportGuards, AnswerAtOnceWhereNothingCanChange)
{
    for (const AtOnceCase& test : kAtOnceCases) {
        g_pGbl->ulProcessType = test.bMainProcess ? PROCESS_MAIN : PROCESS_CLIENT;
        g_pMainShare->lMainProcessState = test.lState;
        g_pClientShare->bClientInitialized = test.bRegistered && test.bMainProcess;
        const QD_POSITION ownPos = g_pClientShare->ThisPos;
        if (!test.bRegistered)
            g_pClientShare->ThisPos = QD_INVALID_POS;
        EXPECT_EQ(CallAnExport(), test.expected) << test.pszName;
        g_pClientShare->ThisPos = ownPos;
    }
}

TEST_F(ExportGuards, AMainProcessThatStaysStoppingFailsTheCallAfterItsPolls)
{
    g_pMainShare->lMainProcessState = QD_MAINPROC_STOPPING;
    const ULONGLONG ullStart = GetTickCount64();
    EXPECT_EQ(CallAnExport(), QD_MAIN_PROCESS_ERROR);
    EXPECT_GE(GetTickCount64() - ullStart,
              static_cast<ULONGLONG>(kStoppingPollCount - 1) * kStoppingPollIntervalMs)
        << "the call waited for the stopping main process before it gave up";
}

struct StartCase
{
    const char* pszName;
    LONG lAnnounced; // the state the starting main process reaches
    QD_STATUS expected;
};

// The host reaches RUNNING and sets the start event; a failed launch puts the
// state back to STOPPED and sets the event so that every waiter wakes.
constexpr StartCase kStartCases[] = {
    {"the host runs", QD_MAINPROC_RUNNING, QD_SUCCESS},
    {"the launch failed", QD_MAINPROC_STOPPED, QD_MAIN_PROCESS_ERROR},
};

TEST_F(ExportGuards, AStartingMainProcessIsAwaitedUntilItRunsOrFails)
{
    for (const StartCase& test : kStartCases) {
        g_pMainShare->lMainProcessState = QD_MAINPROC_STARTING;
        ResetEvent(m_startEvent.Get());
        std::atomic<ULONGLONG> announcedAt{0};
        std::thread host([&] {
            Sleep(kStoppingPollIntervalMs);
            announcedAt = GetTickCount64();
            InterlockedExchange(&g_pMainShare->lMainProcessState, test.lAnnounced);
            SetEvent(m_startEvent.Get());
        });
        const QD_STATUS status = CallAnExport();
        const ULONGLONG ullAnsweredAt = GetTickCount64();
        host.join();
        EXPECT_EQ(status, test.expected) << test.pszName;
        EXPECT_NE(announcedAt.load(), 0u) << test.pszName;
        EXPECT_GE(ullAnsweredAt, announcedAt.load()) << test.pszName << ": the call waited for the host";
    }
}

} // namespace
