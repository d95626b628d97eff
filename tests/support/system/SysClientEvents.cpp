// The event commands of qd-sysclient.exe: registrations by callback, posted
// and sent message, and one answer line per delivered event.
#include "SysClientEvents.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "SysClientOutput.h"
#include "TestPluginScript.h"

namespace sysclient {
namespace {

constexpr UINT kPostedMessage = WM_APP + 1;
constexpr UINT kSentMessage = WM_APP + 2;
constexpr size_t kMaxRegistrations = 256;
constexpr char kWindowClass[] = "QdSysClientEvents";

enum class Delivery
{
    Callback,
    Post,
    Send,
};

struct tRegistration
{
    Delivery How;
    QD_EVENT_TYPE EventType;
    QD_DUID DUID;
    QD_HANDLE hEvent;
};

std::mutex g_RegistrationsLock;
tRegistration g_Registrations[kMaxRegistrations];
size_t g_ulRegistrations = 0;
std::atomic<DWORD> g_dwDeliveryDelayMs{0};
// The command that the next callback runs, empty for none.
std::mutex g_InCallbackLock;
std::string g_InCallback;
void (*g_pfnRunCommand)(const std::string&) = nullptr;
HWND g_hWindow = nullptr;

const char* DeliveryName(Delivery How)
{
    switch (How) {
    case Delivery::Callback:
        return "cb";
    case Delivery::Post:
        return "post";
    case Delivery::Send:
        return "send";
    }
    return "?";
}

void PrintEvent(Delivery How, LPARAM lId, QD_EVENT_TYPE EventType, QD_DUID DUID, uint64_t Param,
                uint32_t ulExtra, bool bPattern = true)
{
    if (DWORD dwDelay = g_dwDeliveryDelayMs.load(); dwDelay != 0)
        Sleep(dwDelay);
    Timed().Answer("event", QD_SUCCESS,
                   std::string("how=") + DeliveryName(How) + " id=" + std::to_string(lId)
                       + " type=" + Hex(EventType) + " duid=" + Hex(DUID) + " param=" + Hex(Param)
                       + " extra=" + std::to_string(ulExtra) + " pattern=" + (bPattern ? "1" : "0"));
}

// Whether the extra bytes are those the scripted plug-in raises with this data.
bool HasScriptedPattern(const QD_EVENT_DATA* pData)
{
    const auto* pb = static_cast<const uint8_t*>(pData->pExtra);
    if (pData->ulExtraSize != 0 && pb == nullptr)
        return false;
    for (uint32_t i = 0; i < pData->ulExtraSize; ++i) {
        if (pb[i] != testplugin::ExtraByte(static_cast<uint32_t>(pData->dwParam), i))
            return false;
    }
    return true;
}

// The cursor-settings record that QD_EVENT_CURSOR_SETT_CHANGED carries, as
// its own answer line right after the event's.
void PrintCursorChange(LPARAM lId, const QD_EVENT_DATA* pData)
{
    if (pData->EventType != QD_EVENT_CURSOR_SETT_CHANGED || pData->pExtra == nullptr
        || pData->ulExtraSize != sizeof(QD_CURSOR_SETT_CHANGE))
        return;
    QD_CURSOR_SETT_CHANGE change{};
    memcpy(&change, pData->pExtra, sizeof(change));
    Timed().Answer("cursor", QD_SUCCESS,
                   "id=" + std::to_string(lId) + " kind=" + std::to_string(change.ulKind)
                       + " reserved=" + std::to_string(change.ulReserved) + " duid=" + Hex(change.DUID)
                       + " sensitivity=" + std::to_string(change.lSensitivityDelta)
                       + " speed=" + std::to_string(change.lSpeedDelta)
                       + " vert=" + std::to_string(change.lVertScrollDelta)
                       + " horiz=" + std::to_string(change.lHorizScrollDelta) + " swap="
                       + std::to_string(change.lButtonSwapDelta) + " mask=" + Hex(change.dwChangedMask));
}

void PrintRecord(Delivery How, LPARAM lId, const QD_EVENT_DATA* pData)
{
    if (pData == nullptr) {
        Timed().Answer("event", QD_INVALID_POINTER, std::string("how=") + DeliveryName(How));
        return;
    }
    PrintEvent(How, lId, pData->EventType, pData->DUID, pData->dwParam, pData->ulExtraSize,
               HasScriptedPattern(pData));
    PrintCursorChange(lId, pData);
}

void RunInCallback()
{
    std::string command;
    {
        std::lock_guard<std::mutex> lock(g_InCallbackLock);
        command.swap(g_InCallback);
    }
    if (!command.empty() && g_pfnRunCommand != nullptr)
        g_pfnRunCommand(command);
}

uint32_t QD_API OnCallback(LPARAM lId, QD_EVENT_DATA* pData)
{
    RunInCallback();
    PrintRecord(Delivery::Callback, lId, pData);
    return 0;
}

LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == kSentMessage) {
        PrintRecord(Delivery::Send, lParam, reinterpret_cast<const QD_EVENT_DATA*>(wParam));
        return 0;
    }
    if (uMsg == kPostedMessage) {
        tRegistration registration{};
        {
            std::lock_guard<std::mutex> lock(g_RegistrationsLock);
            if (lParam >= 0 && static_cast<size_t>(lParam) < g_ulRegistrations)
                registration = g_Registrations[lParam];
        }
        PrintEvent(Delivery::Post, lParam, registration.EventType, registration.DUID, wParam, 0);
        return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

DWORD WINAPI WindowThread(void* pvReady)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);
    g_hWindow = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
    SetEvent(static_cast<HANDLE>(pvReady));
    if (g_hWindow == nullptr)
        return 1;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}

// The window of posted and sent messages, with a thread of its own that
// pumps them; made at the first message registration.
HWND EventWindow()
{
    constexpr DWORD kWindowDeadlineMs = 30000;
    if (g_hWindow != nullptr)
        return g_hWindow;
    HANDLE hReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (hReady == nullptr)
        return nullptr;
    HANDLE hThread = CreateThread(nullptr, 0, WindowThread, hReady, 0, nullptr);
    if (hThread != nullptr) {
        WaitForSingleObject(hReady, kWindowDeadlineMs);
        CloseHandle(hThread);
    }
    CloseHandle(hReady);
    return g_hWindow;
}

uint64_t Number64(const std::vector<std::string>& words, size_t index)
{
    return index < words.size() ? strtoull(words[index].c_str(), nullptr, 0) : 0;
}

bool ParseDelivery(const std::string& word, Delivery* pHow)
{
    for (Delivery How : {Delivery::Callback, Delivery::Post, Delivery::Send}) {
        if (word == DeliveryName(How)) {
            *pHow = How;
            return true;
        }
    }
    return false;
}

// Fills the record of a registration and notes it under a new id; the
// events may arrive before the registration call returns.
bool Prepare(const std::vector<std::string>& words, size_t first, QD_DUID DUID, QD_REG_INFO* pInfo,
             size_t* pulId)
{
    Delivery How = Delivery::Callback;
    if (!ParseDelivery(first < words.size() ? words[first] : "", &How))
        return false;
    *pInfo = QD_REG_INFO{};
    pInfo->cbSize = sizeof *pInfo;
    pInfo->DUID = DUID;
    pInfo->EventType = static_cast<QD_EVENT_TYPE>(Number64(words, first + 1));
    pInfo->ulParam = static_cast<uint32_t>(Number64(words, first + 2));
    pInfo->dwFlags = static_cast<QD_EVENT_FLAGS>(Number64(words, first + 3));
    pInfo->hEventHandle = QD_INVALID_HANDLE_VALUE;
    switch (How) {
    case Delivery::Callback:
        pInfo->dwFlags |= QD_EVENT_FLAG_CALLBACK;
        pInfo->pfnCallback = OnCallback;
        break;
    case Delivery::Post:
        pInfo->dwFlags |= QD_EVENT_FLAG_POST_MESSAGE;
        pInfo->hWnd = EventWindow();
        pInfo->uMsg = kPostedMessage;
        break;
    case Delivery::Send:
        pInfo->dwFlags |= QD_EVENT_FLAG_SEND_MESSAGE;
        pInfo->hWnd = EventWindow();
        pInfo->uMsg = kSentMessage;
        break;
    }
    std::lock_guard<std::mutex> lock(g_RegistrationsLock);
    if (g_ulRegistrations == kMaxRegistrations)
        return false;
    *pulId = g_ulRegistrations++;
    pInfo->lParam = static_cast<LPARAM>(*pulId);
    g_Registrations[*pulId] = tRegistration{How, pInfo->EventType, pInfo->DUID, QD_INVALID_HANDLE_VALUE};
    return true;
}

void AnswerRegistration(const Timed& timed, const std::string& verb, size_t ulId, const QD_REG_INFO& info,
                        QD_STATUS status)
{
    {
        std::lock_guard<std::mutex> lock(g_RegistrationsLock);
        g_Registrations[ulId].hEvent = info.hEventHandle;
        g_Registrations[ulId].DUID = info.DUID;
    }
    timed.Answer(verb, status,
                 "id=" + std::to_string(ulId) + " handle=" + Hex(static_cast<uint64_t>(info.hEventHandle))
                     + " duid=" + Hex(info.DUID));
}

void Register(const std::vector<std::string>& words, QD_DUID DUID)
{
    Timed timed;
    QD_REG_INFO info{};
    size_t ulId = 0;
    if (!Prepare(words, 1, DUID, &info, &ulId)) {
        timed.Answer("reg", QD_INVALID_PARAMETER, "error=\"usage\"");
        return;
    }
    const QD_HANDLE hEvent = QD_RegisterEvent(&info);
    AnswerRegistration(timed, "reg", ulId, info,
                       hEvent == QD_INVALID_HANDLE_VALUE ? info.Status : QD_SUCCESS);
}

void RegisterAs(const std::vector<std::string>& words, QD_DUID DUID)
{
    Timed timed;
    QD_REG_INFO info{};
    size_t ulId = 0;
    if (!Prepare(words, 2, DUID, &info, &ulId)) {
        timed.Answer("reg-as", QD_INVALID_PARAMETER, "error=\"usage\"");
        return;
    }
    info.Client = static_cast<QD_POSITION>(Number64(words, 1));
    // Without a current device the request goes to the global device, whose
    // events the device manager serves.
    const QD_DUID Target = info.DUID == QD_INVALID_DUID_VALUE ? QD_GLOBAL_DUID : info.DUID;
    const QD_STATUS status = QD_DeviceControl(Target, QD_REGISTER_EVENT, &info);
    AnswerRegistration(timed, "reg-as", ulId, info, status);
}

void Unregister(const std::vector<std::string>& words)
{
    Timed timed;
    QD_HANDLE hEvent = QD_INVALID_HANDLE_VALUE;
    if (words[0] == "unreg-handle") {
        hEvent = static_cast<QD_HANDLE>(Number64(words, 1));
    } else {
        const uint64_t ulId = Number64(words, 1);
        std::lock_guard<std::mutex> lock(g_RegistrationsLock);
        if (ulId < g_ulRegistrations)
            hEvent = g_Registrations[ulId].hEvent;
    }
    timed.Answer(words[0], QD_UnregisterEvent(hEvent));
}

} // namespace

bool RunEventCommand(const std::vector<std::string>& words, QD_DUID CurrentDevice)
{
    const std::string& verb = words[0];
    if (verb == "reg")
        Register(words, CurrentDevice);
    else if (verb == "reg-as")
        RegisterAs(words, CurrentDevice);
    else if (verb == "unreg" || verb == "unreg-handle")
        Unregister(words);
    else if (verb == "cb-delay") {
        g_dwDeliveryDelayMs = static_cast<DWORD>(Number64(words, 1));
        Timed().Answer(verb, QD_SUCCESS);
    } else if (verb == "in-callback") {
        std::string command;
        for (size_t i = 1; i < words.size(); ++i)
            command += (i > 1 ? " " : "") + words[i];
        {
            std::lock_guard<std::mutex> lock(g_InCallbackLock);
            g_InCallback = command;
        }
        Timed().Answer(verb, QD_SUCCESS);
    } else
        return false;
    return true;
}

void SetCommandRunner(void (*pfnRun)(const std::string& command))
{
    g_pfnRunCommand = pfnRun;
}

} // namespace sysclient
