// The bad-argument sweep of qd-sysclient.exe.
//
//   bad-args <seed>
//       calls every export, and QD_DeviceControl with every function index of
//       every device type on every device present and on made-up DUIDs, with
//       NULL, unreadable, read-only and short buffers, wrong size words,
//       records of random words (pointers among them) and made-up positions
//       and handles. Each call must give a status of the interface, and the
//       one a call's contract names where it names one. Prints one "fault"
//       line per wrong answer (the first ones) and the answer
//       "bad-args calls=<n> faults=<n> devices=<n>".
//       A crash ends the program before the answer.
#pragma once

#include <string>
#include <vector>

namespace sysclient {

// Runs the sweep command; false when the verb is not "bad-args".
bool RunBadArgsCommand(const std::vector<std::string>& words);

} // namespace sysclient
