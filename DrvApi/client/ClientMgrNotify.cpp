// The delivery of one notification record in the process that registered
// for it: a posted message, the callback, a sent message, and the
// completion event of a main process that waits for the delivery.
#define QD_TRACE_SOURCE ".\\ClientMgr"

#include "ClientMgrNotify.h"

#include <cstdio>
#include <cstring>

#include "ClientMgr.h"
#include "Guards.h"
#include "Trace.h"

namespace {

constexpr char kCompletionEventFormat[] = "QD_ZARN_EVENT_%X_%X";

// The lines around a callback: the client's event-notification lines.
constexpr DWORD kTraceEventNotification = TRACE_CLIENT | 0x100000;

// The low 32 bits of a window or handle, for "%08X" traces.
unsigned Low32(const void* pHandle)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pHandle));
}

// The record names one of this process's own registrations: its callback
// address and windows belong to this process.
bool IsOwnRegistration(const SWEvent& registration)
{
    const QD_POSITION ThisPos = g_pClientShare ? g_pClientShare->ThisPos : QD_INVALID_POS;
    if (registration.Client == ThisPos && ThisPos != QD_INVALID_POS)
        return true;
    QD_TRACE_ERROR("ClientNotificationThread - Record of client 0x%08X dropped (this is 0x%08X).\n",
                   static_cast<unsigned>(registration.Client), static_cast<unsigned>(ThisPos));
    return false;
}

void PostIfAsked(const tNotifyMessage& record)
{
    const SWEvent& registration = record.Registration;
    if (!(registration.dwFlags & QD_EVENT_FLAG_POST_MESSAGE))
        return;
    QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - Post Message %08X to Wnd %08X.\n", registration.uMsg,
             Low32(registration.hWnd));
    PostMessageA(registration.hWnd, registration.uMsg, static_cast<WPARAM>(record.EventData.dwParam),
                 registration.lParam);
}

void CallBackIfAsked(tNotifyMessage& record)
{
    const SWEvent& registration = record.Registration;
    if (!(registration.dwFlags & QD_EVENT_FLAG_CALLBACK) || !registration.pfnCallback)
        return;
    QD_TRACE(kTraceEventNotification, "ClientNotificationThread - Calling back %p (type 0x%08X).\n",
             reinterpret_cast<void*>(registration.pfnCallback),
             static_cast<unsigned>(registration.EventType));
    registration.pfnCallback(registration.lParam, &record.EventData);
    QD_TRACE(kTraceEventNotification, "ClientNotificationThread - Callback returned.\n");
}

void SendIfAsked(tNotifyMessage& record)
{
    const SWEvent& registration = record.Registration;
    if (!(registration.dwFlags & QD_EVENT_FLAG_SEND_MESSAGE))
        return;
    QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - Send Message %08X to Wnd %08X.\n", registration.uMsg,
             Low32(registration.hWnd));
    SendMessageA(registration.hWnd, registration.uMsg, reinterpret_cast<WPARAM>(&record.EventData),
                 registration.lParam);
    QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - Message Processed.\n");
}

// The main process made the event before it wrote the record and waits on
// it for a while; an event that is gone means it waits no more.
void CompleteIfAsked(const tNotifyMessage& record)
{
    if (!(record.Registration.dwFlags & QD_EVENT_FLAG_WAIT_COMPLETION))
        return;
    char szName[MAX_PATH];
    std::snprintf(szName, sizeof(szName), kCompletionEventFormat, record.ulSequence,
                  static_cast<unsigned>(record.Registration.Client));
    QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - Main process is waiting. Opening Event '%s'.\n",
             szName);
    UniqueHandle event(OpenEventA(EVENT_MODIFY_STATE, FALSE, szName));
    if (!event) {
        QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - '%s' is gone (%lu): nobody waits any more.\n",
                 szName, GetLastError());
        return;
    }
    const BOOL bStatus = SetEvent(event.Get());
    QD_TRACE(TRACE_CLIENT, "ClientNotificationThread - SetEvent(0x%X) - bStatus=%d.\n", Low32(event.Get()),
             bStatus);
}

} // namespace

void ClientNotifyEvent(uint8_t* pRecord)
{
    // An aligned copy of the header; the extra bytes stay in place.
    tNotifyMessage record;
    std::memcpy(&record, pRecord, sizeof(record));
    if (!IsOwnRegistration(record.Registration))
        return;
    record.EventData.pExtra = record.ulExtraSize ? pRecord + sizeof(record) : nullptr;
    record.EventData.ulExtraSize = record.ulExtraSize;
    PostIfAsked(record);
    CallBackIfAsked(record);
    SendIfAsked(record);
    CompleteIfAsked(record);
}
