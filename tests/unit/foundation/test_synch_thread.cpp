// Stopping worker threads: the stop event first, termination after the bound.
#include <gtest/gtest.h>

#include "Guards.h"
#include "SynchUtil.h"
#include "Timeouts.h"

namespace {

// Runs StopNiceThread against a thread that obeys its stop event, one that ignores it, and no
// thread at all. A Worker tells WorkerThread which part to play, and the thread's exit code
// afterwards shows how it ended. The Worker lives on the test's stack, so the thread must have
// ended before the test returns.
struct Worker
{
    HANDLE hStopEvent;
    bool bHeedsStop;
};

DWORD WINAPI WorkerThread(void* pvWorker)
{
    const auto* pWorker = static_cast<const Worker*>(pvWorker);
    if (pWorker->bHeedsStop) {
        WaitForSingleObject(pWorker->hStopEvent, INFINITE);
        // A code that only this return produces, so a terminated thread cannot be taken for one
        // that ended by itself.
        return 7;
    }
    for (;;)
        Sleep(INFINITE);
}

DWORD ExitCodeOf(HANDLE hThread)
{
    // Preset so that a failed query reads as a thread still running, not as exit code 0.
    DWORD dwExit = STILL_ACTIVE;
    GetExitCodeThread(hThread, &dwExit);
    return dwExit;
}

TEST(StopNiceThread, ThreadThatHeedsItsStopEventEndsByItself)
{
    UniqueHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Worker worker{stop.Get(), true};
    UniqueHandle thread(CreateThread(nullptr, 0, WorkerThread, &worker, 0, nullptr));
    ASSERT_TRUE(thread.IsValid());

    // The test never sets the event itself; StopNiceThread has to do it, or the worker would sleep
    // on.
    EXPECT_TRUE(StopNiceThread(thread.Get(), stop.Get()));
    EXPECT_EQ(ExitCodeOf(thread.Get()), 7u) << "it returned on its own";
    EXPECT_TRUE(thread.IsValid()) << "the caller closes the handles";
}

TEST(StopNiceThread, ThreadThatIgnoresItsStopEventIsTerminatedAfterTheBound)
{
    UniqueHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Worker worker{stop.Get(), false};
    UniqueHandle thread(CreateThread(nullptr, 0, WorkerThread, &worker, 0, nullptr));
    ASSERT_TRUE(thread.IsValid());

    const ULONGLONG ullStart = GetTickCount64();
    EXPECT_TRUE(StopNiceThread(thread.Get(), stop.Get()));
    EXPECT_GE(GetTickCount64() - ullStart + 50, kStopThreadWaitMs) << "the thread got the full bound";
    // A zero timeout proves that the thread had already ended when StopNiceThread returned.
    EXPECT_EQ(WaitForSingleObject(thread.Get(), 0), WAIT_OBJECT_0);
    // WorkerThread has no return on this path, so the 0 comes from the termination.
    EXPECT_EQ(ExitCodeOf(thread.Get()), 0u);
}

TEST(StopNiceThread, WithoutAThreadThereIsNothingToStop)
{
    UniqueHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    EXPECT_FALSE(StopNiceThread(nullptr, stop.Get()));
}

} // namespace
