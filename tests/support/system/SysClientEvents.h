// The event commands of qd-sysclient.exe.
//
//   reg <how> <type> <param> <flags>
//       QD_RegisterEvent on the current device (the library puts the global
//       device in for device-manager events); how is cb, post or send, and
//       the matching delivery flag is added to flags. Answer "reg" with
//       id (this client's number for the registration), handle and duid.
//   reg-as <client> <how> <type> <param> <flags>
//       the same record sent by QD_DeviceControl(QD_REGISTER_EVENT) with its
//       Client field set to <client>, as a client that forges it would.
//   unreg <id>, unreg-handle <handle>
//       QD_UnregisterEvent of one of this client's registrations, or of any
//       handle (another process's included).
//   cb-delay <ms>
//       every later delivery waits this long before it prints its line.
//   in-callback <command ...>
//       the next callback runs that command (any command of the program)
//       before it prints its event line, on the library's notification
//       thread; the command prints its own answer.
//
// Every delivered event prints
//   = event status=0x00000000 ... how=<cb|post|send> id=<n> type=0x.. duid=0x.. param=0x.. extra=<bytes>
//     pattern=<1 when the extra bytes are the scripted plug-in's for this data, else 0>
// (a posted message carries no record: its type and duid are the registration's).
#pragma once

#include <string>
#include <vector>

#include "ZUDADAZ.h"

namespace sysclient {

// Runs an event command; false when the verb is none of them.
bool RunEventCommand(const std::vector<std::string>& words, QD_DUID CurrentDevice);

// How "in-callback" runs a command: the program's own command runner.
void SetCommandRunner(void (*pfnRun)(const std::string& command));

} // namespace sysclient
