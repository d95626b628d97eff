// QD_SEND_INPUT: synthetic mouse and keyboard input for the system, and the
// auto-repeat of an injected key at the system's keyboard delay and speed
// (main process).
//
// The repetition runs on a timer of the process's timer queue, not on a
// window timer: the request threads that start and stop it own no window,
// and a window timer belongs to the thread of its window.
#define QD_TRACE_SOURCE ".\\DeviceMgr"

#include "DeviceMgr.h"

#include <utility>

#include "DeviceMgrInternal.h"
#include "Guards.h"
#include "Trace.h"

namespace {

constexpr uint32_t kMouseFlagsPassed = QD_MOUSE_INPUT_MOVE | QD_MOUSE_INPUT_WHEEL;
constexpr uint32_t kKeyboardFlagsPassed = QD_KEYBOARD_INPUT_EXTENDED | QD_KEYBOARD_INPUT_KEY_UP
                                          | QD_KEYBOARD_INPUT_UNICODE | QD_KEYBOARD_INPUT_SCAN_CODE;

// System keyboard delay 0..3 and speed 0..31, and what a setting out of
// range gives.
constexpr uint32_t kMaxDelaySetting = 3;
constexpr uint32_t kMaxSpeedSetting = 31;
constexpr uint32_t kDefaultDelayMs = 500;
constexpr uint32_t kDefaultPeriodMs = 50;

// The repetition: the key-up and key-down copies of the last key pressed
// with the repeat flag, and the timer that sends them. Guarded by g_Repeat.
SRWLOCK g_Repeat = SRWLOCK_INIT;
INPUT g_aRepeatPair[2];
HANDLE g_hRepeatTimer = nullptr;

INPUT MouseRecord(const QD_SEND_MOUSE_INPUT& mouse)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = mouse.dx;
    input.mi.dy = mouse.dy;
    input.mi.mouseData = mouse.mouseData;
    input.mi.dwFlags = mouse.dwFlags & kMouseFlagsPassed;
    input.mi.time = mouse.time;
    input.mi.dwExtraInfo = mouse.dwExtraInfo;
    return input;
}

INPUT KeyboardRecord(const QD_SEND_KEYBOARD_INPUT& keyboard)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = keyboard.wVk;
    input.ki.wScan = keyboard.wScan;
    input.ki.dwFlags = keyboard.dwFlags & kKeyboardFlagsPassed;
    input.ki.time = keyboard.time;
    input.ki.dwExtraInfo = keyboard.dwExtraInfo;
    return input;
}

UINT SystemSetting(UINT uiAction, UINT uiFallback)
{
    UINT uiValue = uiFallback;
    if (!SystemParametersInfoA(uiAction, 0, &uiValue, 0))
        return uiFallback;
    return uiValue;
}

// Ends the repetition; a tick that is running finishes first, so nothing of
// it follows.
void StopRepeat()
{
    HANDLE hTimer = nullptr;
    {
        SrwExclusiveGuard lock(&g_Repeat);
        hTimer = std::exchange(g_hRepeatTimer, nullptr);
    }
    if (hTimer != nullptr && !DeleteTimerQueueTimer(nullptr, hTimer, INVALID_HANDLE_VALUE))
        QD_TRACE_ERROR("DeviceMgrSendInput - the repeat timer did not stop (%lu).\n", GetLastError());
}

// Repeats the key that was just pressed: the first repetition after the
// delay, the next ones every period; a repeated key pressed meanwhile
// replaces it and starts the delay again.
void StartRepeat(const INPUT& keyDown)
{
    const uint32_t ulDelayMs = DeviceMgrRepeatDelayMs(SystemSetting(SPI_GETKEYBOARDDELAY, UINT_MAX));
    const uint32_t ulPeriodMs = DeviceMgrRepeatPeriodMs(SystemSetting(SPI_GETKEYBOARDSPEED, UINT_MAX));
    SrwExclusiveGuard lock(&g_Repeat);
    g_aRepeatPair[0] = keyDown;
    g_aRepeatPair[0].ki.dwFlags |= KEYEVENTF_KEYUP;
    g_aRepeatPair[1] = keyDown;
    BOOL bSet = FALSE;
    if (g_hRepeatTimer != nullptr) {
        bSet = ChangeTimerQueueTimer(nullptr, g_hRepeatTimer, ulDelayMs, ulPeriodMs);
    } else {
        bSet = CreateTimerQueueTimer(&g_hRepeatTimer, nullptr, DeviceMgrAutoRepeat, nullptr, ulDelayMs,
                                     ulPeriodMs, WT_EXECUTEDEFAULT);
        if (!bSet)
            g_hRepeatTimer = nullptr; // nothing for the key-up to stop
    }
    const DWORD dwError = bSet ? ERROR_SUCCESS : GetLastError();
    QD_TRACE(TRACE_DEVICE, "DeviceMgrSendInput - SetTimer( %d, %d ):0x%X.\n", static_cast<int>(ulPeriodMs),
             static_cast<int>(ulDelayMs), static_cast<unsigned>(reinterpret_cast<uintptr_t>(g_hRepeatTimer)));
    if (!bSet)
        QD_TRACE_ERROR("DeviceMgrSendInput - the repeat timer was not set (%lu).\n", dwError);
}

QD_STATUS Send(INPUT* pInput)
{
    if (SendInput(1, pInput, sizeof(INPUT)) == 1)
        return QD_SUCCESS;
    const DWORD dwError = GetLastError();
    QD_ASSERT(FALSE);
    QD_TRACE_ERROR("DeviceMgrSendInput - SendInput FAILED 0x%X (d%d).\n", static_cast<unsigned>(dwError),
                   static_cast<int>(dwError));
    return QD_UNSUCCESSFULL;
}

QD_STATUS SendKeyboard(const QD_SEND_KEYBOARD_INPUT& keyboard)
{
    INPUT input = KeyboardRecord(keyboard);
    QD_TRACE(TRACE_DEVICE, "DeviceMgrSendInput - Flag:0x%X - Vk:0x%X - Scan:0x%X.\n", keyboard.dwFlags,
             keyboard.wVk, keyboard.wScan);
    const bool bRepeat = (keyboard.dwFlags & QD_KEYBOARD_INPUT_AUTO_REPEAT) != 0;
    const bool bKeyUp = (keyboard.dwFlags & QD_KEYBOARD_INPUT_KEY_UP) != 0;
    // The repetition stops before its key goes up, and starts after its key
    // went down, so that no repetition falls outside the two.
    if (bRepeat && bKeyUp)
        StopRepeat();
    const QD_STATUS status = Send(&input);
    if (bRepeat && !bKeyUp && status == QD_SUCCESS)
        StartRepeat(input);
    return status;
}

} // namespace

uint32_t DeviceMgrRepeatDelayMs(uint32_t ulDelaySetting)
{
    if (ulDelaySetting > kMaxDelaySetting) {
        QD_ASSERT(FALSE);
        return kDefaultDelayMs;
    }
    return 250 + 250 * ulDelaySetting;
}

uint32_t DeviceMgrRepeatPeriodMs(uint32_t ulSpeedSetting)
{
    if (ulSpeedSetting > kMaxSpeedSetting) {
        QD_ASSERT(FALSE);
        return kDefaultPeriodMs;
    }
    // 400 ms at speed 0, 11.84 ms less per step, truncated.
    return 400 - (1184 * ulSpeedSetting) / 100;
}

QD_STATUS DeviceMgrSendInput(tDevice*, void* pParam, uint32_t* pulSize)
{
    QD_TRACE(TRACE_DEVICE, "DeviceMgrSendInput - Entry.\n");
    if (pParam == nullptr || pulSize == nullptr || *pulSize < sizeof(QD_SEND_INPUT_PARAM))
        return QD_INVALID_SIZE;
    *pulSize = 0;
    const auto* pInput = static_cast<const QD_SEND_INPUT_PARAM*>(pParam);
    QD_STATUS status = QD_NOT_IMPLEMENTED;
    if (pInput->ulType == QD_SEND_INPUT_MOUSE) {
        INPUT input = MouseRecord(pInput->Input.Mouse);
        status = Send(&input);
    } else if (pInput->ulType == QD_SEND_INPUT_KEYBOARD) {
        status = SendKeyboard(pInput->Input.Keyboard);
    }
    QD_TRACE(TRACE_DEVICE, "DeviceMgrSendInput - Exit %08X.\n", static_cast<unsigned>(status));
    return status;
}

VOID CALLBACK DeviceMgrAutoRepeat(PVOID, BOOLEAN)
{
    try {
        QD_TRACE(TRACE_DEVICE, "DeviceMgrAutoRepeat - Entry.\n");
        INPUT aPair[2];
        HANDLE hTimer = nullptr;
        {
            SrwExclusiveGuard lock(&g_Repeat);
            if (g_hRepeatTimer == nullptr)
                return;
            hTimer = g_hRepeatTimer;
            aPair[0] = g_aRepeatPair[0];
            aPair[1] = g_aRepeatPair[1];
        }
        const UINT uRet = SendInput(2, aPair, sizeof(INPUT));
        QD_ASSERT(uRet == 2);
        QD_TRACE(TRACE_DEVICE, "DeviceMgrAutoRepeat - Exit - 0x%X.\n",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(hTimer)));
    } catch (...) {
        QD_TRACE_ERROR("DeviceMgrAutoRepeat - unexpected exception.\n");
    }
}

void DevMgrStopAutoRepeat()
{
    StopRepeat();
}
