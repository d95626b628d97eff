// qd-sysclient.exe: a client of the library that system tests script.
//
// Each argument is one command; an argument "-" then reads further commands
// from standard input, one a line, until its end. Every command prints one
// answer line:
//
//   = <verb> status=0x<QD_STATUS> ms=<duration> tick=<GetTickCount64 at the end> [key=value ...]
//
// and "list" prints one "device ..." line per device before its answer. The
// program ends after its last command (exit code 0), or by "exit" and
// "crash" (which ends it without the library's orderly exit).
//
// Commands (numbers in decimal or 0x hexadecimal):
//   count, list                 the device count, every device
//   find <type>, find-model <m> make the first visible device of that type
//                               or model the current one (duid, parent, model, type)
//   name                        the current device's model name
//   get-res, set-res <dpi>      its mouse resolution
//   get <code>, set <code> <v>  a request with a QD_VALUE_PARAM record (value)
//   req <code> <size> [w1 ...]  a request with a record of <size> bytes: its
//                               size word, then the words given (0 for the
//                               rest); the answer prints every word after the
//                               size word as w1=... (at most 35)
//   write <bytes> [seed]        QD_DEVICE_WRITE of a block of that size (echoed, unchanged);
//                               the seed (0 to 255) changes the block's bytes
//   open, close                 QD_Open, QD_Close
//   consent <v>                 QD_SendWAClientUserCommand with lParam v
//   sleep <ms>, exit <code>, crash
//   and the event commands of SysClientEvents.h, the device-manager commands
//   of SysClientDeviceMgr.h, the bad-argument sweep of SysClientBadArgs.h, the
//   display, register, HOT and battery commands of SysClientFlat.h
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "SysClientBadArgs.h"
#include "SysClientDeviceMgr.h"
#include "SysClientEvents.h"
#include "SysClientFlat.h"
#include "SysClientOutput.h"
#include "SysClientProtocol.h"
#include "TestPluginScript.h"
#include "ZUDADAZ.h"

namespace {

using sysclient::Hex;
using sysclient::Print;
using sysclient::Timed;

// The device the device commands address; set by "find".
QD_DUID g_CurrentDevice = QD_INVALID_DUID_VALUE;

uint32_t Number(const std::vector<std::string>& words, size_t index)
{
    return index < words.size() ? static_cast<uint32_t>(strtoul(words[index].c_str(), nullptr, 0)) : 0;
}

// Finds the first visible device for which `matches` holds.
QD_STATUS FindDevice(bool (*matches)(const QD_DEVICE_INFO&, uint32_t), uint32_t ulWanted,
                     QD_DEVICE_INFO* pFound)
{
    QD_POSITION position = QD_INVALID_POS;
    QD_STATUS status = QD_GetFirstDevicePosition(&position);
    while (status == QD_SUCCESS && position != QD_INVALID_POS) {
        QD_DEVICE_INFO info{};
        info.cbSize = sizeof info;
        if (QD_GetDeviceInfo(position, &info) == QD_SUCCESS && matches(info, ulWanted)) {
            *pFound = info;
            return QD_SUCCESS;
        }
        status = QD_GetNextDevicePosition(&position);
    }
    return status == QD_SUCCESS ? QD_INVALID_DUID : status;
}

bool IsOfType(const QD_DEVICE_INFO& info, uint32_t ulType)
{
    return info.DeviceType == ulType;
}

bool IsOfModel(const QD_DEVICE_INFO& info, uint32_t ulModel)
{
    return info.Model == ulModel;
}

void List()
{
    Timed timed;
    QD_POSITION position = QD_INVALID_POS;
    unsigned count = 0;
    QD_STATUS status = QD_GetFirstDevicePosition(&position);
    while (status == QD_SUCCESS && position != QD_INVALID_POS) {
        QD_DEVICE_INFO info{};
        info.cbSize = sizeof info;
        status = QD_GetDeviceInfo(position, &info);
        if (status != QD_SUCCESS)
            break;
        char szName[QD_MAX_MODEL_NAME] = {};
        QD_GetDeviceName(info.DUID, szName, sizeof szName);
        Print("device duid=" + Hex(info.DUID) + " type=" + std::to_string(info.DeviceType) + " model="
              + Hex(info.Model) + " parent=" + Hex(info.ParentDevice) + " name=\"" + szName + "\"");
        ++count;
        status = QD_GetNextDevicePosition(&position);
    }
    timed.Answer("list", status, "count=" + std::to_string(count));
}

void Find(const std::string& verb, bool (*matches)(const QD_DEVICE_INFO&, uint32_t), uint32_t ulWanted)
{
    Timed timed;
    QD_DEVICE_INFO info{};
    info.DUID = info.ParentDevice = QD_INVALID_DUID_VALUE;
    const QD_STATUS status = FindDevice(matches, ulWanted, &info);
    if (status == QD_SUCCESS)
        g_CurrentDevice = info.DUID;
    timed.Answer(verb, status,
                 "duid=" + Hex(info.DUID) + " parent=" + Hex(info.ParentDevice) + " model=" + Hex(info.Model)
                     + " type=" + std::to_string(info.DeviceType));
}

void GetValue(const std::string& verb, QD_FUNCTION Function)
{
    Timed timed;
    QD_VALUE_PARAM param{sizeof param, 0};
    const QD_STATUS status = QD_DeviceControl(g_CurrentDevice, Function, &param);
    timed.Answer(verb, status, "value=" + std::to_string(param.ulValue));
}

void SetValue(const std::string& verb, QD_FUNCTION Function, uint32_t ulValue)
{
    Timed timed;
    QD_VALUE_PARAM param{sizeof param, ulValue};
    timed.Answer(verb, QD_DeviceControl(g_CurrentDevice, Function, &param));
}

void Resolution(bool bSet, uint32_t ulValue)
{
    Timed timed;
    QD_MOUSE_RESOLUTION_PARAM param{};
    param.ulSize = sizeof param;
    param.ulResolution = ulValue;
    const QD_STATUS status =
        QD_DeviceControl(g_CurrentDevice, bSet ? QD_SET_MOUSE_RESOLUTION : QD_GET_MOUSE_RESOLUTION, &param);
    timed.Answer(bSet ? "set-res" : "get-res", status, "value=" + std::to_string(param.ulResolution));
}

// A record of any size made of u32 words, the first one its size.
void Request(const std::vector<std::string>& words)
{
    Timed timed;
    constexpr size_t kMaxWords = 36;
    const QD_FUNCTION Function = Number(words, 1);
    const uint32_t cb = Number(words, 2);
    if (cb < sizeof(uint32_t) || cb > kMaxWords * sizeof(uint32_t) || cb % sizeof(uint32_t) != 0) {
        timed.Answer("req", QD_INVALID_PARAMETER, "error=\"bad size\"");
        return;
    }
    std::vector<uint32_t> record(cb / sizeof(uint32_t), 0);
    record[0] = cb;
    for (size_t i = 1; i < record.size() && i + 2 < words.size(); ++i)
        record[i] = Number(words, i + 2);
    const QD_STATUS status = QD_DeviceControl(g_CurrentDevice, Function, record.data());
    std::string fields;
    for (size_t i = 1; i < record.size(); ++i)
        fields += (i > 1 ? " w" : "w") + std::to_string(i) + "=" + std::to_string(record[i]);
    timed.Answer("req", status, fields);
}

// QD_DEVICE_WRITE with a block of cb bytes (size word included); reports
// whether the answer came back unchanged or echoed byte for byte.
void Write(uint32_t cb, uint8_t seed)
{
    Timed timed;
    if (cb < sizeof(QD_DEVICE_WRITE_PARAM)) {
        timed.Answer("write", QD_INVALID_PARAMETER);
        return;
    }
    std::vector<uint8_t> block(cb);
    memcpy(block.data(), &cb, sizeof cb);
    for (size_t i = sizeof cb; i < cb; ++i)
        block[i] = sysclient::WritePatternByte(i, seed);
    const QD_STATUS status = QD_DeviceControl(g_CurrentDevice, QD_DEVICE_WRITE, block.data());
    size_t unchanged = 0;
    size_t echoed = 0;
    for (size_t i = sizeof cb; i < cb; ++i) {
        unchanged += block[i] == sysclient::WritePatternByte(i, seed);
        echoed +=
            block[i] == static_cast<uint8_t>(sysclient::WritePatternByte(i, seed) ^ testplugin::kEchoMask);
    }
    const size_t data = cb - sizeof cb;
    timed.Answer("write", status,
                 "echoed=" + std::to_string(echoed == data)
                     + " unchanged=" + std::to_string(unchanged == data));
}

void Name()
{
    Timed timed;
    char szName[QD_MAX_MODEL_NAME] = {};
    const QD_STATUS status = QD_GetDeviceName(g_CurrentDevice, szName, sizeof szName);
    timed.Answer("name", status, std::string("name=\"") + szName + "\"");
}

void Count()
{
    Timed timed;
    uint32_t ulCount = 0;
    const QD_STATUS status = QD_GetDeviceCount(&ulCount);
    timed.Answer("count", status, "count=" + std::to_string(ulCount));
}

// Runs one command.
void Run(const std::string& command)
{
    std::istringstream stream(command);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    if (words.empty())
        return;
    const std::string& verb = words[0];
    if (verb == "count")
        Count();
    else if (verb == "list")
        List();
    else if (verb == "find")
        Find(verb, IsOfType, Number(words, 1));
    else if (verb == "find-model")
        Find(verb, IsOfModel, Number(words, 1));
    else if (verb == "name")
        Name();
    else if (verb == "get-res")
        Resolution(false, 0);
    else if (verb == "set-res")
        Resolution(true, Number(words, 1));
    else if (verb == "get")
        GetValue(verb, Number(words, 1));
    else if (verb == "set")
        SetValue(verb, Number(words, 1), Number(words, 2));
    else if (verb == "req")
        Request(words);
    else if (verb == "write")
        Write(Number(words, 1), static_cast<uint8_t>(Number(words, 2)));
    else if (verb == "open") {
        Timed timed;
        timed.Answer(verb, QD_Open());
    } else if (verb == "close") {
        Timed timed;
        timed.Answer(verb, QD_Close());
    } else if (verb == "consent") {
        // The user's analytics decision, handed to the main process.
        Timed timed;
        timed.Answer(verb, QD_SendWAClientUserCommand(0, static_cast<LPARAM>(Number(words, 1))));
    } else if (verb == "sleep") {
        Sleep(Number(words, 1));
        Timed().Answer(verb, QD_SUCCESS);
    } else if (verb == "exit") {
        Timed().Answer(verb, QD_SUCCESS);
        ExitProcess(Number(words, 1));
    } else if (verb == "crash") {
        Timed().Answer(verb, QD_SUCCESS);
        TerminateProcess(GetCurrentProcess(), 9);
    } else if (!sysclient::RunEventCommand(words, g_CurrentDevice)
               && !sysclient::RunDeviceMgrCommand(words, g_CurrentDevice)
               && !sysclient::RunBadArgsCommand(words)
               && !sysclient::RunFlatCommand(words, g_CurrentDevice)) {
        Timed().Answer(verb, QD_INVALID_PARAMETER, "error=\"unknown command\"");
    }
}

} // namespace

int main(int argc, char** argv)
{
    sysclient::SetCommandRunner(Run);
    Print("ready pid=" + std::to_string(GetCurrentProcessId()));
    bool bReadInput = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-") == 0)
            bReadInput = true;
        else
            Run(argv[i]);
    }
    if (!bReadInput)
        return 0;
    char szLine[512];
    while (fgets(szLine, sizeof szLine, stdin) != nullptr)
        Run(szLine);
    return 0;
}
