// Waiting on a condition with a deadline, never with a guessed sleep: the
// condition is polled until it holds or the deadline passes, and asked once
// more then, so that a success at the last moment still counts.
#pragma once

#include <windows.h>

namespace testwait {

// Generous: a passing test never waits this long, even on a loaded machine.
inline constexpr DWORD kDeadlineMs = 30000;
inline constexpr DWORD kPollMs = 5;

template <class Condition>
bool WaitUntil(Condition condition, DWORD dwDeadlineMs = kDeadlineMs)
{
    const ULONGLONG ullEnd = GetTickCount64() + dwDeadlineMs;
    while (!condition()) {
        if (GetTickCount64() >= ullEnd)
            return condition();
        Sleep(kPollMs);
    }
    return true;
}

} // namespace testwait
