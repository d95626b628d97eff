// The hidden top-level window of the main process.
#include <gtest/gtest.h>
#include <windows.h>

#include "WndWindow.h"

namespace {

constexpr char kClassName[] = "ZARNTestHiddenWindow";
constexpr UINT kProbeMessage = WM_APP + 7;
constexpr LRESULT kProbeAnswer = 0x5A5A;

LRESULT CALLBACK ProbeWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == kProbeMessage)
        return kProbeAnswer;
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

TEST(WndWindow, IsAHiddenToolWindowFoundByClassAndTitle)
{
    HINSTANCE hInstance = GetModuleHandleA(NULL);
    HWND hWnd = WndCreateWindow(hInstance, ProbeWindowProc, kClassName);
    ASSERT_NE(hWnd, nullptr);

    EXPECT_EQ(FindWindowA(kClassName, kClassName), hWnd);
    EXPECT_FALSE(IsWindowVisible(hWnd));
    EXPECT_TRUE(GetWindowLongPtrA(hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(GetWindowLongPtrA(hWnd, GWL_STYLE) & WS_POPUP);
    EXPECT_EQ(GetParent(hWnd), nullptr);
    EXPECT_EQ(SendMessageA(hWnd, kProbeMessage, 0, 0), kProbeAnswer) << "the given procedure serves it";

    // The class stays registered; a second window of it is created all the same.
    HWND hSecond = WndCreateWindow(hInstance, ProbeWindowProc, kClassName);
    EXPECT_NE(hSecond, nullptr);
    DestroyWindow(hSecond);
    DestroyWindow(hWnd);

    EXPECT_EQ(WndCreateWindow(hInstance, ProbeWindowProc, NULL), nullptr);
}

} // namespace
