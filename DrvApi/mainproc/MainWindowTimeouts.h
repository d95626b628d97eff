// The waits of the main window's session, console and power handling.
// Built on Timeouts.h, so that a test build shortens them with the others.
#pragma once

#include "Timeouts.h"

// WM_ENDSESSION waits this long on the window thread for the
// console-disconnect work item before the session goes.
constexpr DWORD kEndSessionWaitMs = QdScaledTimeout(2000);

// The registration for session notifications is tried this many times; each
// failed attempt waits this long (for terminal services to start, or just
// before the next try) unless the main process stops meanwhile.
constexpr int kSessionRegistrationAttempts = 11;
constexpr DWORD kSessionRegistrationWaitMs = QdScaledTimeout(30000);
