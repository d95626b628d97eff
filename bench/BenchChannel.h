// The control channel between the benchmark and its plug-in in the main
// process: one shared record and two events.
//
//   mapping "QDBench.Channel"   one tBenchChannel
//   event   "QDBench.Command"   auto-reset: a command is waiting
//   event   "QDBench.Done"      auto-reset: the command has run
//
// Either side may create them first. One command runs at a time; the
// benchmark writes Command and its arguments, sets .Command and waits for
// .Done, after which Status and Result hold the answer.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZ.h"

namespace bench {

inline constexpr char kChannelName[] = "QDBench.Channel";
inline constexpr char kCommandEventName[] = "QDBench.Command";
inline constexpr char kDoneEventName[] = "QDBench.Done";

inline constexpr uint32_t kChannelMagic = 0x48434E42; // "BNCH" in memory order

// The plug-in's devices: all mice of one model, the first made at the first
// refresh. The device list holds 64 records, one of them the global device.
inline constexpr uint32_t kMaxDevices = 63;
inline constexpr QD_DEVICE_MODEL kBenchMouseModel = 0x01000C01;
// The request the benchmark sends: served by the plug-in alone (the mouse
// handlers pass it on untouched) with a QD_VALUE_PARAM.
inline constexpr QD_FUNCTION kBenchFunction = QD_GET_MOUSE_REPORT_RATE;
inline constexpr uint32_t kBenchReportRate = 8;
// The event the plug-in raises; every mouse registration of it is delivered.
inline constexpr QD_EVENT_TYPE kBenchEvent = QD_EVENT_MOUSE_MOVE;

enum tBenchCommand : uint32_t
{
    BENCH_NONE = 0,
    BENCH_SET_DEVICES = 1, // Count: create or remove devices until Count exist
    BENCH_RAISE = 2,       // Count events on the first device; Stamp: parameter = performance counter
    BENCH_PLUG = 3,        // Count times: create one more device, then remove it
    BENCH_HEAP = 4,        // Result: bytes in use in every heap of the main process
};

struct tBenchChannel
{
    uint32_t ulMagic;
    tBenchCommand Command;
    uint32_t ulCount;
    uint32_t bStamp;
    QD_STATUS Status;   // plug-in: the command's result
    uint32_t ulDevices; // plug-in: devices that exist
    uint64_t ullResult;
    QD_DUID aDUID[kMaxDevices]; // plug-in: DUIDs of the devices that exist
};

} // namespace bench
