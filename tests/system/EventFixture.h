// What the event system tests share: a client's delivered events, read in
// order, and the scripted devices that raise them.
#pragma once

#include <string>
#include <vector>

#include "SystemFixture.h"

namespace events {

// An event as the client program printed it.
struct Delivered
{
    std::string How;
    uint64_t Id;
    QD_EVENT_TYPE EventType;
    QD_DUID DUID;
    uint64_t Param;
};

inline Delivered ToDelivered(const sys::Answer& answer)
{
    return Delivered{answer.Text("how"), answer.Number("id"),
                     static_cast<QD_EVENT_TYPE>(answer.Number("type")), answer.Number("duid"),
                     answer.Number("param")};
}

// The client's next event, in delivery order; a test failure when none comes.
inline std::optional<Delivered> NextEvent(sys::ClientProcess& client,
                                          DWORD dwDeadlineMs = sys::kAnswerDeadlineMs)
{
    std::optional<sys::Answer> answer = client.WaitAnswer("event", dwDeadlineMs);
    EXPECT_TRUE(answer.has_value()) << "no event (" << client.State() << "); the client printed:\n"
                                    << client.Output();
    if (!answer)
        return std::nullopt;
    return ToDelivered(*answer);
}

// Skips the client's events until one of this type with this parameter; the
// skipped ones are returned in *pSkipped when asked.
inline bool SkipToEvent(sys::ClientProcess& client, QD_EVENT_TYPE EventType, uint64_t Param,
                        std::vector<Delivered>* pSkipped = nullptr)
{
    for (;;) {
        std::optional<Delivered> event = NextEvent(client);
        if (!event)
            return false;
        if (event->EventType == EventType && event->Param == Param)
            return true;
        if (pSkipped != nullptr)
            pSkipped->push_back(*event);
    }
}

// "reg <how> <type> <param> <flags>"; the answer's status must be QD_SUCCESS.
inline std::string Reg(const char* pszHow, QD_EVENT_TYPE EventType, uint32_t ulParam, uint32_t dwFlags = 0)
{
    return std::string("reg ") + pszHow + " " + std::to_string(EventType) + " " + std::to_string(ulParam)
           + " " + std::to_string(dwFlags);
}

// A device of the scripted plug-in's INI file other than the mouse.
inline testplugin::tDeviceSpec ScriptedKeyboard(uint32_t AncestorInstance, const char* pszName)
{
    testplugin::tDeviceSpec desc = sys::ScriptedMouse(AncestorInstance, pszName, {});
    desc.DeviceType = QD_DEVICETYPE_KEYBOARD;
    desc.Model = 0x02000B01;
    return desc;
}

// Every read-complete registration of these tests takes every bit of the
// data, so that the raised parameter numbers the events.
inline constexpr uint32_t kAllBits = 0xFFFFFFFF;

} // namespace events
