// The device-manager commands of qd-sysclient.exe.
#include "SysClientDeviceMgr.h"

#include <cstdlib>

#include "SysClientOutput.h"

namespace sysclient {

namespace {

uint32_t Word(const std::vector<std::string>& words, size_t index)
{
    return index < words.size() ? static_cast<uint32_t>(strtoul(words[index].c_str(), nullptr, 0)) : 0;
}

QD_STATUS InjectKey(uint32_t ulVirtualKey, uint32_t dwFlags)
{
    QD_SEND_INPUT_PARAM param{};
    param.ulSize = sizeof param;
    param.ulType = QD_SEND_INPUT_KEYBOARD;
    param.Input.Keyboard.wVk = static_cast<uint16_t>(ulVirtualKey);
    param.Input.Keyboard.dwFlags = dwFlags;
    return QD_DeviceControl(QD_GLOBAL_DUID, QD_SEND_INPUT, &param);
}

// The record names no client: the main process puts in the one that sent it.
QD_STATUS SetWheel(QD_DUID Mouse, uint32_t ulValue, uint32_t ulPriority)
{
    QD_WHEEL_PRIORITY_PARAM param{};
    param.ulSize = sizeof param;
    param.DUID = Mouse;
    param.ulSetting = QD_WHEEL_SETTING(ulValue, static_cast<int16_t>(ulPriority));
    return QD_DeviceControl(QD_GLOBAL_DUID, QD_SET_MOUSE_WHEEL_RESOLUTION_WITH_PRIORITY, &param);
}

// QD_SET_MOUSE_DRIVER_TYPE, or the get with its answer.
void DriverType(const Timed& timed, const std::string& verb, bool bSet, uint32_t ulValue)
{
    QD_MOUSE_DRIVER_TYPE_PARAM param{};
    param.ulSize = sizeof param;
    param.ulDriverType = ulValue;
    const QD_STATUS status =
        QD_DeviceControl(QD_GLOBAL_DUID, bSet ? QD_SET_MOUSE_DRIVER_TYPE : QD_GET_MOUSE_DRIVER_TYPE, &param);
    timed.Answer(verb, status, "value=" + std::to_string(param.ulDriverType));
}

} // namespace

bool RunDeviceMgrCommand(const std::vector<std::string>& words, QD_DUID CurrentDevice)
{
    const std::string& verb = words.front();
    Timed timed;
    if (verb == "fake-arrival")
        timed.Answer(verb, QD_DeviceControl(QD_GLOBAL_DUID, QD_FAKE_DEVICE_ARRIVAL, nullptr));
    else if (verb == "inject-key")
        timed.Answer(verb, InjectKey(Word(words, 1), Word(words, 2)));
    else if (verb == "drvtype-set")
        DriverType(timed, verb, true, Word(words, 1));
    else if (verb == "drvtype-get")
        DriverType(timed, verb, false, 0);
    else if (verb == "wheel")
        timed.Answer(verb, SetWheel(CurrentDevice, Word(words, 1), Word(words, 2)));
    else
        return false;
    return true;
}

} // namespace sysclient
