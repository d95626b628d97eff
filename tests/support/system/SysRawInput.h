// A watcher of the system's raw keyboard and mouse input: a window on a
// thread of its own that receives every key and move, wherever the focus is
// and whichever process of the desktop injected them. Header only, for unit
// and system tests alike.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rawinput {

// One key transition.
struct Key
{
    USHORT uVk;
    bool bUp;
    bool operator==(const Key&) const = default;
};

class Watcher
{
  public:
    static constexpr DWORD kDeadlineMs = 30000;

    Watcher()
    {
        m_thread = std::thread([this] { Run(); });
        WaitForSingleObject(m_hReady, kDeadlineMs);
    }
    ~Watcher()
    {
        PostThreadMessageA(m_dwThreadId, WM_QUIT, 0, 0);
        m_thread.join();
        CloseHandle(m_hReady);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    bool IsReady() const { return m_bRegistered; }

    // The keys seen so far, once the condition holds for them or the
    // deadline passed.
    std::vector<Key> KeysWhen(const std::function<bool(const std::vector<Key>&)>& condition)
    {
        std::vector<Key> keys;
        Await([&] {
            keys = m_keys;
            return condition(keys);
        });
        return keys;
    }
    // The mouse moves seen, once at least one came or the deadline passed.
    LONG MouseMoves()
    {
        LONG lMoves = 0;
        Await([&] { return (lMoves = m_lMoves) > 0; });
        return lMoves;
    }
    // The device name of the mouse that moved last, once one moved or the
    // deadline passed (empty then).
    std::string MouseName()
    {
        std::string name;
        Await([&] { return !(name = m_mouseName).empty(); });
        return name;
    }
    size_t KeyCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_keys.size();
    }

  private:
    // Polls the condition under the lock until it holds or the deadline.
    void Await(const std::function<bool()>& condition)
    {
        const ULONGLONG ullStart = GetTickCount64();
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (condition() || GetTickCount64() - ullStart > kDeadlineMs)
                    return;
            }
            Sleep(1);
        }
    }
    static LRESULT CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        if (uMsg == WM_INPUT) {
            auto* pThis = reinterpret_cast<Watcher*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
            RAWINPUT input = {};
            UINT cb = sizeof(input);
            if (pThis
                && GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, &input, &cb,
                                   sizeof(RAWINPUTHEADER))
                       != static_cast<UINT>(-1))
                pThis->Note(input);
        }
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }
    void Note(const RAWINPUT& input)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (input.header.dwType == RIM_TYPEKEYBOARD)
            m_keys.push_back({input.data.keyboard.VKey, (input.data.keyboard.Flags & RI_KEY_BREAK) != 0});
        else if (input.header.dwType == RIM_TYPEMOUSE
                 && (input.data.mouse.lLastX != 0 || input.data.mouse.lLastY)) {
            ++m_lMoves;
            char szName[256] = {};
            UINT cch = sizeof(szName) - 1;
            if (GetRawInputDeviceInfoA(input.header.hDevice, RIDI_DEVICENAME, szName, &cch)
                != static_cast<UINT>(-1))
                m_mouseName = szName;
        }
    }
    void Run()
    {
        m_dwThreadId = GetCurrentThreadId();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QdRawInputWatcher";
        RegisterClassA(&wc);
        HWND hWnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    wc.hInstance, nullptr);
        SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        const RAWINPUTDEVICE devices[] = {{1, 6, RIDEV_INPUTSINK, hWnd}, {1, 2, RIDEV_INPUTSINK, hWnd}};
        m_bRegistered = hWnd != nullptr && RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE));
        SetEvent(m_hReady);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        DestroyWindow(hWnd);
    }

    HANDLE m_hReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD m_dwThreadId = 0;
    bool m_bRegistered = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Key> m_keys;
    LONG m_lMoves = 0;
    std::string m_mouseName;
};

} // namespace rawinput
