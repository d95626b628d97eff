// MainAnalytics: the main process's side of the analytics client program -
// its context, the consent that clients hand to the main window, and the
// event lines that the window and the device threads write to its pipe.
//
// The context belongs to the main window from WM_CREATE to the first
// WM_CLOSE. The window thread starts and ends the program and frees the
// context; the device threads write arrival and departure lines through it
// at any time. Every use of the pipe or the context's texts holds the
// context's lock (shared for a line, exclusive for a change), so the pipe is
// never closed nor the context freed under a thread that writes.
//
// Main process only. Nothing here throws.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZ.h"

// The analytics context; its address is also kept in tMainShare.
struct tWAClientContext
{
    HANDLE hWritePipe;      // the program's input, while it runs
    char* pszVersionPrefix; // members that begin every line (GetXCVerString)
    char* pszUID;           // the client identifier, the group of the app lines
    uint32_t ulUIDKind;     // how pszUID is freed: a UID_KIND_*, or kUidKindFallback
    uint32_t bRunning;      // TRUE while the program that this window started runs
};
static_assert(sizeof(tWAClientContext) == 32);

// ulUIDKind of the constant identifier used when none could be had ("TATS").
inline constexpr uint32_t kUidKindFallback = 0x53544154;

// WM_CREATE: makes the context (client identifier, version prefix) and, with
// the user's consent, starts the program and writes "app"/"open". Returns
// the context for the window's user data; NULL when there is no memory.
tWAClientContext* MainAnalyticsOnCreate(HWND hWnd);

// WM_USER: stores the new consent; on, it starts the program unless it runs
// already; then writes "setting"/"collect_anonymous_data"; off, it ends the
// program (".EOF") and closes its pipe. pContext NULL: nothing.
void MainAnalyticsOnConsent(tWAClientContext* pContext, uint32_t ulConsent);

// The first WM_CLOSE: "app"/"closed" with the consent on, ".EOF" to a
// running program, then the context is freed and the window no longer
// takes consents (QD_SendWAClientUserCommand fails). pContext NULL: nothing.
void MainAnalyticsOnClose(tWAClientContext* pContext);

// Whether a context exists now (it may go before the next call).
bool MainAnalyticsHasContext();

// Writes one event line through the context, with its version prefix and
// no group. QD_INVALID_HANDLE when there is no context or no program runs;
// otherwise the status of QD_AddEventWAClient.
QD_STATUS MainAnalyticsAddEvent(const char* pszCategory, const char* pszName, const char* pszData,
                                const char* pszStatus, const char* pszExtra);
