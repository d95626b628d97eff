// The control channel between a system test and the scriptable plug-in.
//
// The scriptable plug-in is one DLL that serves six slots, each under its own
// prefix (the table below). A test drives one slot through three named
// objects, made from the slot's prefix:
//
//   mapping "QDTestPlugin.<prefix>"          one tPluginScript
//   event   "QDTestPlugin.<prefix>.Command"  auto-reset: a command is waiting
//   event   "QDTestPlugin.<prefix>.Done"     auto-reset: the command has run
//   event   "QDTestPlugin.<prefix>.Release"  manual-reset: stalled requests go on
//
// The test creates them before the main process loads the plug-in and
// writes the configuration part of the script. A slot whose mapping the test
// did not create still answers its version, but refuses MainInit, so the
// main process runs without it. The plug-in writes the record part: what it
// was called with, in every process that loads it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "ZUDADAZUmd.h"

namespace testplugin {

inline constexpr uint32_t kScriptMagic = 0x53505451; // "QTPS" in memory order
inline constexpr uint32_t kScriptLayout = 3;

inline constexpr size_t kMaxDevices = 16;
inline constexpr size_t kMaxRules = 8;
inline constexpr size_t kMaxCalls = 256;
inline constexpr size_t kMaxFunctions = 15;
inline constexpr size_t kMaxEvents = 7;
inline constexpr size_t kMaxControlCodes = 8;

// Bound of a stalled request when nobody releases it.
inline constexpr DWORD kStallLimitMs = 120000;

struct tSlotName
{
    QD_UMD_TYPE Slot;
    const char* pszPrefix;
};

// The slots of the scriptable plug-in, as the main process loads them.
inline constexpr tSlotName kSlots[] = {
    {UMD_HIDFILT_MOUSE, "HidMouse"}, {UMD_HIDFILT_CC, "HidCc"},          {UMD_HIDFILT_NAV, "HidNav"},
    {UMD_HIDFILT_POWER, "HidPower"}, {UMD_HIDFILT_NONCC, "HidKeyboard"}, {12, "HidOther"},
};
inline constexpr size_t kSlotCount = sizeof kSlots / sizeof kSlots[0];

// Writes the name of one of a slot's objects: suffix "" for the mapping,
// ".Command", ".Done" or ".Release" for the events.
inline void FormatObjectName(char* pszName, size_t cchName, const char* pszPrefix, const char* pszSuffix)
{
    snprintf(pszName, cchName, "QDTestPlugin.%s%s", pszPrefix, pszSuffix);
}

// How the slot's DeviceControl answers one function code. A code without a
// rule answers QD_SUCCESS with no output.
enum tRuleAction : uint32_t
{
    RULE_ANSWER = 0, // answer Status, no output
    RULE_STALL = 1,  // wait for the Release event (at most kStallLimitMs), then answer Status
    RULE_ECHO = 2,   // answer QD_SUCCESS with the whole record, every byte after its size word XOR kEchoMask
    RULE_EXIT_PROCESS = 3, // end the main process in the middle of the request
    // Answer a flattened request as a device does, then Status: QD_GET_REGISTER
    // gives back the first buffer with every byte XOR kEchoMask;
    // QD_GET_LOCAL_MESSAGES writes LocalMessageText(ulMessage) as UTF-16 into
    // the block's data, within ulLength; a blocking QD_HOT_WRITE signals the
    // completion event whose index is the record's word at offset 4 (none for
    // 4 or more) and closes the four. Other codes: as RULE_ANSWER.
    RULE_FLAT = 4,
};

// A RULE_FLAT register read whose aulAddress[1], or local-message read whose
// ulReserved, is kForgeReply comes back with the block's header scribbled
// over (pointers, back link and sizes), as a faulty driver might answer.
inline constexpr uint32_t kForgeReply = 0xF0F0F0F0;
inline constexpr uint8_t kEchoMask = 0xA5;

struct tRule
{
    QD_FUNCTION Function;
    tRuleAction Action;
    QD_STATUS Status;
};

// A device that the slot creates, at its first refresh or on a command.
struct tDeviceSpec
{
    QD_DEVICETYPE DeviceType;
    QD_DEVICE_MODEL Model; // a model of the INI files (sub-model 0)
    QD_BUS_TYPE BusType;
    uint32_t AncestorInstance;
    uint32_t DeviceIndex;
    int32_t lParent;       // index of the parent in Devices, -1 for none
    uint32_t dwStartFlags; // DEVSTART_* given to DeviceStart
    char szPersistentName[64];
    QD_FUNCTION Functions[kMaxFunctions + 1]; // ends with QD_LAST_FUNCTION
    QD_EVENT_TYPE Events[kMaxEvents + 1];     // ends with QD_EVENT_LAST_EVENT
};

// What a plug-in keeps in a device record beside the library: the display
// geometry and the power fields. Written when the device is created (when
// bSet) and by COMMAND_SET_DEVICE_DATA.
struct tDeviceData
{
    uint32_t bSet;
    uint32_t ulVisibleTextColumns;
    uint32_t ulVisibleTextLines;
    uint32_t ulBufferPerLine;
    uint32_t dwMessages;
    uint32_t dwDataValidFlags;
    uint32_t ulBatteryStatus;
    uint32_t PowerState;
    uint32_t ulBatteryLevel;
    uint32_t ulBatteryRange;
    uint32_t ulRawBatteryValue;
    uint32_t ulNominalBatteryMileage;
};

// The text a RULE_FLAT device answers for a local message.
inline void LocalMessageText(wchar_t* pszText, size_t cchText, uint32_t ulMessage)
{
    swprintf(pszText, cchText, L"Message %u of the scripted display", ulMessage);
}

// Bytes of the last request block the plug-in keeps.
inline constexpr size_t kMaxBlockBytes = 256;

struct tDeviceSlot
{
    tDeviceSpec Desc;
    uint32_t bAtRefresh; // test: create it at the first refresh
    uint32_t bPresent;   // plug-in: the device exists
    QD_DUID DUID;        // plug-in: its DUID while present
};

enum tCommand : uint32_t
{
    COMMAND_NONE = 0,
    COMMAND_ADD_DEVICE = 1,    // create Devices[ulDevice]
    COMMAND_REMOVE_DEVICE = 2, // remove Devices[ulDevice]
    COMMAND_RAISE_EVENT = 3,   // dispatch EventType with EventParam on Devices[ulDevice]
    // As COMMAND_RAISE_EVENT, with the low 32 bits of EventParam as the data
    // and (EventParam >> 32) extra bytes (at most kMaxExtraBytes), byte i of
    // them ExtraByte(data, i).
    COMMAND_RAISE_EVENT_EXTRA = 4,
    COMMAND_SET_DEVICE_DATA = 5, // write DeviceData[ulDevice] into the record of Devices[ulDevice]
};

inline constexpr uint32_t kMaxExtraBytes = 4096;

inline uint8_t ExtraByte(uint32_t ulData, size_t i)
{
    return static_cast<uint8_t>(ulData * 31u + i * 7u + 1u);
}

// Entry points, for the call counters and the call record.
enum tEntry : uint32_t
{
    ENTRY_MAIN_INIT,
    ENTRY_MAIN_EXIT,
    ENTRY_CONTROL,
    ENTRY_EVALUATE,
    ENTRY_REGISTER_EVENT,
    ENTRY_UNREGISTER_EVENT,
    ENTRY_DEVICE_CONTROL,
    ENTRY_DEVICE_STOP,
    ENTRY_DEVICE_CLEANUP,
    ENTRY_COUNT
};

struct tCall
{
    tEntry Entry;
    QD_FUNCTION Function; // DeviceControl: the code; Control: the control code; else the event type or 0
    uint32_t ulPhase;
    uint32_t ulSize;   // DeviceControl: the parameter record's size word
    QD_DUID DUID;      // the device, all ones for none
    uint32_t ulValue;  // DeviceControl: the record's word after its size word, 0 without one
    uint32_t ulValue2; // DeviceControl: the word after that, 0 without one
    LONG lWritten;     // the call's number (1, 2, ...) once the entry is complete
};

struct tPluginScript
{
    uint32_t ulMagic;
    uint32_t ulLayout;

    // ---- configuration: the test, before the main process starts ----
    UMD_VERSION Version;      // reported version; {0, 1} is the one required
    uint32_t ulVersionAnswer; // result of UMD_CONTROL_GET_VERSION; only 1 counts
    uint32_t bMainInitFails;  // MainInit answers FALSE
    uint32_t bExitInMainInit; // MainInit ends the main process
    uint32_t ulRuleCount;
    tRule Rules[kMaxRules];
    tDeviceSlot Devices[kMaxDevices];

    // ---- one command at a time: the test writes it and sets .Command ----
    tCommand Command;
    uint32_t ulDevice;
    QD_EVENT_TYPE EventType;
    uint64_t EventParam;
    QD_STATUS CommandStatus; // plug-in: the result, before it sets .Done

    // ---- record: the plug-in ----
    uint32_t dwHostProcessId;       // the process whose MainInit ran
    LONG alEntryCalls[ENTRY_COUNT]; // calls per entry point
    LONG alControlCalls[kMaxControlCodes];
    LONG lStalled;              // DeviceControl calls waiting for .Release now
    uint64_t ullExitTick;       // GetTickCount64 just before the plug-in ended its process
    uint32_t ulLastPayloadSize; // DeviceControl: the last parameter record's size word
    uint32_t ulLastPayloadHash; // and the FNV-1a hash of those bytes
    uint32_t bLastForward;      // COMMAND_RAISE_EVENT: the dispatch's forward-to-system answer
    LONG lCallCount;            // calls recorded; Calls is a ring
    tCall Calls[kMaxCalls];

    // The last RegisterEvent or UnregisterEvent call: its device, its event
    // type, and how many registrations its hardware event held then.
    QD_DUID RegistrationsDUID;
    QD_EVENT_TYPE RegistrationsType;
    LONG lRegistrations;

    // ---- configuration: the test ----
    tDeviceData DeviceData[kMaxDevices]; // by the index of Devices

    // ---- record: the plug-in ----
    uint32_t ulLastBlockSize;            // DeviceControl: the request's size as handed over
    uint8_t abLastBlock[kMaxBlockBytes]; // and its first bytes
};

// FNV-1a over a byte range: how the plug-in records a request's bytes.
inline uint32_t HashBytes(const void* pData, size_t cb)
{
    uint32_t ulHash = 2166136261u;
    const auto* pb = static_cast<const uint8_t*>(pData);
    for (size_t i = 0; i < cb; ++i) {
        ulHash ^= pb[i];
        ulHash *= 16777619u;
    }
    return ulHash;
}

} // namespace testplugin
