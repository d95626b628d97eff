// The qd-sysclient.exe commands of the requests whose records point at caller
// memory (display lines and messages, register access, HOT writes), and of
// the battery queries, on the current device. [mem] is where the pointed-at
// memory lies: "ok" (default) ordinary memory, "ro" a read-only page, "na" a
// page without access; "rec-ro" puts the request's own record on a read-only
// page instead (lines, reg-get, reg-set, hot).
//
//   lines <line> <mode> <text|-> [mem]   QD_SET_DISPLAY_LINES ("-": no text)
//   msg-set <n> <text> [mem]             QD_SET_LOCAL_MESSAGES
//   msg-get <n> <bytes> [mem] [forge]    QD_GET_LOCAL_MESSAGES: text="..."
//   calc <c1> <c2>, temp <format>        the calculator's separators, the degrees' format
//   reg-get|reg-set <bytes> <second> [mem] [forge]
//                                        QD_GET_REGISTER / QD_SET_REGISTER with pattern
//                                        bytes (sysclient::WritePatternByte), a second
//                                        buffer when <second> is 1; answer=1: the first
//                                        buffer came back XOR kEchoMask; second=1: the
//                                        second one is untouched
//   reg-huge <bytes>                     a register record declaring <bytes> per buffer,
//                                        with a second buffer, over small buffers
//   hot <bytes> <flags> <timeout> <ending> [mem]
//                                        QD_HOT_WRITE of pattern bytes; <ending> goes in
//                                        the record's word at offset 4
//   hot-huge <bytes64>                   a HOT record declaring that many bytes
//   power <size>                         QD_GET_POWER_STATUS with ulSize <size>: w1..w7
//                                        (words not written keep 0xEEEEEEEE)
//   battery                              QD_GET_BATTERY_STATUS: byte (the status byte), charge
//
// "forge" asks the scripted device for a reply with a scribbled header
// (testplugin::kForgeReply). Each answers with its verb and the request's status; kept=1 when the
// caller's record is byte for byte what it was before the call.
#pragma once

#include <string>
#include <vector>

#include "ZUDADAZ.h"

namespace sysclient {

// What a word of the power record holds when the library did not write it.
inline constexpr uint32_t kUnwrittenWord = 0xEEEEEEEEu;

// Runs one of these commands; false when the verb is none of them.
bool RunFlatCommand(const std::vector<std::string>& words, QD_DUID CurrentDevice);

} // namespace sysclient
