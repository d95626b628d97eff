// The waits of the event dispatch. Built on Timeouts.h, so that a test build
// shortens them with the others.
#pragma once

#include "Timeouts.h"

// How long a notification write may wait for the client to take it.
constexpr DWORD kNotifyWriteWaitMs = QdScaledTimeout(1000);
// The same once the client's previous write did not get through in time,
// so that a stalled client costs each later event only this much.
constexpr DWORD kNotifyStalledWriteWaitMs = QdScaledTimeout(100);
// How long the dispatch waits for a client that was asked to confirm the
// delivery (QD_EVENT_FLAG_WAIT_COMPLETION).
constexpr DWORD kNotifyCompletionWaitMs = QdScaledTimeout(1000);
// When a client leaves, how long its cancelled pending write gets to end
// before its buffer is given up for good (never freed while the system may
// still use it).
constexpr DWORD kNotifyRetireWaitMs = QdScaledTimeout(5000);
