// Handle clean-up: a handle kept in a record is closed once and its variable
// cleared; values that were closed early are not closed again.
#include <gtest/gtest.h>

#include <thread>

#include "SynchUtil.h"
#include "test_handle_checks.h"
#include "test_trace_support.h"

namespace {

// Exercises CleanUpHandle and its partner CloseHandleCleanupLater on real manual-reset events.
// CleanUpHandle takes the address of the variable, closes what it holds and sets it to null, and
// its result tells whether this call did the closing. CloseHandleCleanupLater closes at once and
// remembers the value as dead, so that a later CleanUpHandle clears the variable without a second
// close. The last error separates the FALSE answers: 0 means nothing was left to close, another
// code means the close failed.
TEST(CleanUpHandle, ClosesAndClearsAHeldHandle)
{
    HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(IsOpen(hEvent));
    const HANDLE hValue = hEvent;
    EXPECT_TRUE(CleanUpHandle(&hEvent));
    EXPECT_EQ(hEvent, nullptr);
    EXPECT_FALSE(IsOpen(hValue));
}

TEST(CleanUpHandle, LeavesAVariableThatHoldsNothing)
{
    for (HANDLE hEmpty : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        HANDLE hVariable = hEmpty;
        // Seeds a nonzero error, so the 0 read below can only have been set by CleanUpHandle.
        SetLastError(ERROR_ACCESS_DENIED);
        EXPECT_FALSE(CleanUpHandle(&hVariable));
        EXPECT_EQ(GetLastError(), 0u);
        EXPECT_EQ(hVariable, hEmpty);
    }
    EXPECT_FALSE(CleanUpHandle(nullptr));
}

TEST(CleanUpHandle, AFailedCloseAnswersWithItsErrorAndClearsTheVariable)
{
    tracetest::DebugOutputCapture output;
    tracetest::ErrorLinesToDebugger errors;
    HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Nothing may open a handle between this close and the clean-up, since Windows can give the
    // freed value to a new object, which would then be closed instead.
    ASSERT_TRUE(CloseHandle(hEvent));

    HANDLE hStale = hEvent;
    EXPECT_FALSE(CleanUpHandle(&hStale));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(hStale, nullptr);
    EXPECT_TRUE(tracetest::HasAssertionLine(output.Lines(), "CleanUpHandle", ".\\SynchMgr", "bStatus"));
}

TEST(CleanUpHandle, DoesNotCloseAgainWhatWasClosedEarly)
{
    HANDLE hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE hValue = hEvent;
    ASSERT_TRUE(CloseHandleCleanupLater(hValue));
    EXPECT_TRUE(IsDeadHandle(hValue));
    EXPECT_FALSE(IsOpen(hValue));
    EXPECT_FALSE(CloseHandleCleanupLater(hValue)) << "already closed and remembered";

    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CleanUpHandle(&hEvent));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(hEvent, nullptr);
    // Forgetting matters because Windows reuses handle values: a new handle with this number would
    // otherwise count as dead and stay open.
    EXPECT_FALSE(IsDeadHandle(hValue)) << "the record's clean-up forgets the value";
}

TEST(CleanUpHandle, TwoThreadsCleaningOneVariableCloseItOnce)
{
    for (int round = 0; round < 50; round++) {
        HANDLE hShared = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        BOOL abClosed[2] = {};
        std::thread one([&]() { abClosed[0] = CleanUpHandle(&hShared); });
        std::thread two([&]() { abClosed[1] = CleanUpHandle(&hShared); });
        one.join();
        two.join();
        // The results are added as numbers: 1 + 0 is one close, 2 would be a double close and 0 a
        // lost handle. Both joins come first, so the array is read only after both threads have
        // written.
        ASSERT_EQ(abClosed[0] + abClosed[1], 1) << "round " << round;
        ASSERT_EQ(hShared, nullptr);
    }
}

} // namespace
