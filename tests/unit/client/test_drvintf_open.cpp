// QD_Open and QD_Close: the count of opens and the end of event delivery at
// the last close, also when that close comes from an event callback.
#include <gtest/gtest.h>
#include <windows.h>

#include "test_drvintf_fixture.h"

namespace {

using drvintf_test::DrvIntfProcess;

constexpr DWORD kDeadlineMs = 10000;
constexpr DWORD kReaderExitCode = 7;

// Stands in for the notification reader: a thread that waits on the stop
// event of the client block, as the reader does between reads, after running
// what an event callback would run.
class StandInReader
{
  public:
    using Callback = QD_STATUS (*)();

    explicit StandInReader(Callback pfnCallback = nullptr) : m_pfnCallback(pfnCallback)
    {
        tClientShare* pShare = g_pClientShare;
        pShare->hNotificationStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        DuplicateHandle(GetCurrentProcess(), pShare->hNotificationStopEvent, GetCurrentProcess(), &m_hStop, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
        m_hGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        pShare->hNotificationThread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        DuplicateHandle(GetCurrentProcess(), pShare->hNotificationThread, GetCurrentProcess(), &m_hThread, 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
    }
    StandInReader(const StandInReader&) = delete;
    StandInReader& operator=(const StandInReader&) = delete;
    ~StandInReader()
    {
        SetEvent(m_hStop);
        WaitForSingleObject(m_hThread, kDeadlineMs);
        CloseHandle(m_hThread);
        CloseHandle(m_hStop);
        CloseHandle(m_hGo);
        CleanUpHandle(&g_pClientShare->hNotificationThread);
        CleanUpHandle(&g_pClientShare->hNotificationStopEvent);
    }

    void DeliverEvent() { SetEvent(m_hGo); }
    bool Ended(DWORD dwWaitMs) const { return WaitForSingleObject(m_hThread, dwWaitMs) == WAIT_OBJECT_0; }
    DWORD ExitCode() const
    {
        DWORD dwCode = 0;
        GetExitCodeThread(m_hThread, &dwCode);
        return dwCode;
    }
    QD_STATUS CallbackStatus() const { return m_callbackStatus; }

  private:
    static DWORD WINAPI Run(LPVOID pContext)
    {
        auto* pSelf = static_cast<StandInReader*>(pContext);
        if (pSelf->m_pfnCallback) {
            HANDLE ahWait[2] = {pSelf->m_hGo, pSelf->m_hStop};
            if (WaitForMultipleObjects(2, ahWait, FALSE, INFINITE) == WAIT_OBJECT_0)
                pSelf->m_callbackStatus = pSelf->m_pfnCallback();
        }
        WaitForSingleObject(pSelf->m_hStop, INFINITE);
        return kReaderExitCode;
    }

    Callback m_pfnCallback;
    HANDLE m_hStop = nullptr;
    HANDLE m_hGo = nullptr;
    HANDLE m_hThread = nullptr;
    QD_STATUS m_callbackStatus = QD_UNSUCCESSFULL;
};

using OpenClose = DrvIntfProcess;

TEST_F(OpenClose, TheLastCloseEndsTheReader)
{
    StandInReader reader;
    ASSERT_EQ(QD_Open(), QD_SUCCESS);
    ASSERT_EQ(QD_Open(), QD_SUCCESS);
    EXPECT_EQ(g_pClientShare->lOpenInstances, 2);
    EXPECT_EQ(QD_Close(), QD_SUCCESS);
    EXPECT_FALSE(reader.Ended(0));
    EXPECT_EQ(QD_Close(), QD_SUCCESS);
    EXPECT_TRUE(reader.Ended(kDeadlineMs));
    EXPECT_EQ(reader.ExitCode(), kReaderExitCode);
    EXPECT_EQ(g_pClientShare->lOpenInstances, 0);
    EXPECT_EQ(g_pClientShare->hNotificationThread, nullptr);
}

TEST_F(OpenClose, AFailedFirstOpenTakesItsCountBack)
{
    StandInReader reader;
    g_pMainShare->lMainProcessState = QD_MAINPROC_SESSION_ENDING;
    EXPECT_EQ(QD_Open(), QD_INTERNAL_ERROR);
    EXPECT_EQ(g_pClientShare->lOpenInstances, 0);
    EXPECT_TRUE(reader.Ended(kDeadlineMs)); // it was the first open: its close was the last
}

TEST_F(OpenClose, TheLastCloseFromAnEventCallbackDoesNotWaitForItsOwnThread)
{
    StandInReader reader(QD_Close);
    ASSERT_EQ(QD_Open(), QD_SUCCESS);
    reader.DeliverEvent();
    ASSERT_TRUE(reader.Ended(kDeadlineMs));
    EXPECT_EQ(reader.CallbackStatus(), static_cast<QD_STATUS>(QD_SUCCESS));
    EXPECT_EQ(reader.ExitCode(), kReaderExitCode); // it ended by itself, it was not terminated
    EXPECT_EQ(g_pClientShare->lOpenInstances, 0);
    EXPECT_EQ(g_pClientShare->hNotificationThread, nullptr);
}

TEST_F(OpenClose, CloseWithoutAClientBlock)
{
    tClientShare* pShare = g_pClientShare;
    g_pClientShare = nullptr;
    EXPECT_EQ(QD_Close(), QD_INTERNAL_ERROR);
    g_pClientShare = pShare;
}

} // namespace
