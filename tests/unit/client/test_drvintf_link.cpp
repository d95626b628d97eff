// A request in flight when the main process dies. The link of this test
// process breaks for good, so this program holds this one test only.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "ClientMgrLink.h"
#include "FifoMgr.h"
#include "test_drvintf_fixture.h"

namespace {

using drvintf_test::DeviceSpec;
using drvintf_test::DrvIntfProcess;

constexpr DWORD kDeadlineMs = 10000;
// How soon after the main process's death the caller must have its answer.
constexpr ULONGLONG kAnswerWithinMs = 2000;

// A process that stands in for the main process: this program, started
// suspended, so that it runs nothing until it is terminated.
HANDLE StartStandIn()
{
    char szPath[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(szPath, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

using DeadMainProcess = DrvIntfProcess;

TEST_F(DeadMainProcess, EndsARequestInFlightAndEveryLaterCall)
{
    HANDLE hStandIn = StartStandIn();
    ASSERT_NE(hStandIn, nullptr);
    HANDLE hWatch = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), hStandIn, GetCurrentProcess(), &hWatch, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    ClientBindMainProcess(hWatch); // the link owns its handle
    const tDevice* pMouse = AddDevice(DeviceSpec{});

    // The request is queued and written, and no reply ever comes.
    std::atomic<QD_STATUS> status{QD_SUCCESS};
    std::atomic<ULONGLONG> answeredAt{0};
    std::thread caller([&] {
        QD_MOUSE_SPEED_PARAM speed = {sizeof(speed), 0, 0};
        status = QD_DeviceControl(pMouse->DUID, QD_GET_MOUSE_SPEED, &speed);
        answeredAt = GetTickCount64();
    });
    const ULONGLONG deadline = GetTickCount64() + kDeadlineMs;
    DWORD cbWaiting = 0;
    while (cbWaiting == 0 && GetTickCount64() < deadline) {
        PeekNamedPipe(g_pClientShare->hRequestPipeRead[0], nullptr, 0, nullptr, &cbWaiting, nullptr);
        Sleep(1);
    }
    ASSERT_GT(cbWaiting, 0u);
    EXPECT_EQ(answeredAt.load(), 0u);

    const ULONGLONG killedAt = GetTickCount64();
    ASSERT_TRUE(TerminateProcess(hStandIn, 1));
    CloseHandle(hStandIn);
    caller.join();
    EXPECT_EQ(status.load(), QD_MAIN_PROCESS_ERROR);
    EXPECT_LT(answeredAt.load() - killedAt, kAnswerWithinMs);

    // Later calls answer at once, before anything is queued.
    QD_MOUSE_SPEED_PARAM speed = {sizeof(speed), 0, 0};
    uint32_t ulCount = 0;
    EXPECT_EQ(QD_DeviceControl(pMouse->DUID, QD_GET_MOUSE_SPEED, &speed), QD_MAIN_PROCESS_ERROR);
    EXPECT_EQ(QD_GetDeviceCount(&ulCount), QD_MAIN_PROCESS_ERROR);
    EXPECT_EQ(QD_Open(), QD_MAIN_PROCESS_ERROR);
    EXPECT_EQ(FifoCount(&g_pMainShare->IoFctFifo), 1); // only the request that was in flight
}

} // namespace
