// AnalyticsLine: the bytes that go to the analytics client's pipe, apart
// from any I/O.
//
// A command is its text with a line feed and its terminating NUL, which the
// program reads as part of the command. An event is one JSON object on one
// line:
//   {<prefix>"evcat":"..","evname":".."[,"evdata":".."][,"evstatus":".."]
//    [,"evgroup":".."][,"evextra":<extra>]}\n
// The prefix (members of our own that end with a comma, or nothing) and the
// extra value (a JSON object or number of our own) are inserted as they are.
// The five quoted values may come from a device or a caller: they are
// escaped as JSON strings, so that no text can add a member or a line.
//
// Plain C++ without Windows headers: it builds natively too, for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes of a command (1 pause, 2 unpause, 3 off, 4 end of input), its
// NUL included; false for any other code.
bool AnalyticsCommandBytes(int32_t lCommand, const char** ppBytes, uint32_t* pcbBytes);

// One event. Prefix, category and name are required; the other four may be
// NULL (left out of the line).
struct tAnalyticsEvent
{
    const char* pszPrefix;
    const char* pszCategory;
    const char* pszName;
    const char* pszData;
    const char* pszStatus;
    const char* pszGroup;
    const char* pszExtra;
};

// Writes the event's line and a terminating NUL into pszLine when it fits
// in cchLine characters (the NUL included), and returns the line's length
// without the NUL either way, as snprintf does: a result of cchLine or more
// means that the buffer was too small and its content is not a line.
size_t AnalyticsFormatEventLine(const tAnalyticsEvent& event, char* pszLine, size_t cchLine);
