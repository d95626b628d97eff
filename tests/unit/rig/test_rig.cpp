/*
 * Proves that a test binary can call Win32.
 */
#include <gtest/gtest.h>
#include <windows.h>
TEST(Rig, RunsUnderWine)
{
    // Windows reserves ID 0 for the idle process.
    EXPECT_NE(GetCurrentProcessId(), 0u);
}
