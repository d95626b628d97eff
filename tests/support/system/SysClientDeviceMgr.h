// The device-manager commands of qd-sysclient.exe, each a request on the
// global device:
//
//   fake-arrival                  QD_FAKE_DEVICE_ARRIVAL: this client's full picture of the devices
//   inject-key <vk> <flags>       QD_SEND_INPUT of one keyboard record (QD_KEYBOARD_INPUT_* flags)
//   wheel <value> <priority>      QD_SET_MOUSE_WHEEL_RESOLUTION_WITH_PRIORITY on the current device
//
// Each answers with its verb and the request's status.
#pragma once

#include <string>
#include <vector>

#include "ZUDADAZ.h"

namespace sysclient {

// Runs a device-manager command; false when the verb is none of them.
bool RunDeviceMgrCommand(const std::vector<std::string>& words, QD_DUID CurrentDevice);

} // namespace sysclient
