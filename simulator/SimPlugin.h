// The device simulator: a driver plug-in that serves invented devices from
// slot 3 (prefix "Debug"). It uses the plug-in header alone (and the kit
// built on it), exactly as a plug-in built apart from the library would.
//
// The devices are declared once in the catalogue (SimCatalogue.cpp); their
// models, names and capabilities come from the INI file shipped next to the
// plug-in. Each device keeps its settings in its own plug-in block
// (pUMDinfo[UMD_DEBUG]), which the library allocates and frees with the
// device record.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "ZUDADAZUmd.h"

// ---- the plug-in's identity ------------------------------------------------

inline constexpr QD_UMD_TYPE kSimSlot = UMD_DEBUG;
inline constexpr UMD_VERSION kSimVersion = {0, 0};
inline constexpr char kSimVersionText[] = "Device simulator 0.0";

// Lock ids of this plug-in's remove-lock call sites; they only name the
// caller in the library's log lines.
inline constexpr uint32_t kSimLockCreate = 110;
inline constexpr uint32_t kSimLockParent = 111;
inline constexpr uint32_t kSimLockBurst = 112;

// ---- settings --------------------------------------------------------------

// Settings of one device, by their index in the setting table.
inline constexpr size_t kSimMaxSettings = 8;

struct tSimDeviceState
{
    uint32_t ulCatalogueIndex;
    uint32_t aulValue[kSimMaxSettings];
    // The value before the last change, for a request whose later provider
    // failed (UMD_PHASE_UNDO).
    uint32_t aulPrevious[kSimMaxSettings];
};

// One setting that a request code reads or changes. The value is one u32 at
// ulValueOffset of a record of ulRecordSize bytes.
struct tSimSetting
{
    QD_DEVICETYPE DeviceType;
    QD_FUNCTION GetCode; // 0: the setting cannot be read
    QD_FUNCTION SetCode; // 0: the setting cannot be changed
    uint32_t ulRecordSize;
    uint32_t ulValueOffset;
    uint32_t ulDefault;
    bool bZeroIsDefault; // a set of 0 puts the default back
    // Whether the device accepts this value; nullptr accepts any.
    bool (*IsAccepted)(tDevice* pDevice, uint32_t ulValue);
};

const tSimSetting* SimSettings(size_t* pulCount);

// ---- devices ---------------------------------------------------------------

inline constexpr int kSimNoParent = -1;

struct tSimDeviceSpec
{
    const char* pszRole; // for log lines
    QD_DEVICETYPE DeviceType;
    QD_DEVICE_MODEL Model; // a model of the INI file
    QD_BUS_TYPE BusType;
    uint32_t AncestorInstance;
    uint32_t DeviceIndex;
    int iParent; // catalogue index of the parent, or kSimNoParent
    const char* pszPersistentName;
    const char* pszPidString;
    const QD_EVENT_TYPE* pEvents; // ends with QD_EVENT_LAST_EVENT
};

const tSimDeviceSpec* SimCatalogue(size_t* pulCount);

// ---- the running plug-in ---------------------------------------------------

// The service table given to MainInit; nullptr outside MainInit..MainExit.
DevMgrApi* SimApi();
void SimSetApi(DevMgrApi* pApi);

// Creates every catalogue device that does not exist yet.
void SimEnumerate();
// Removes every device of this plug-in.
void SimRemoveAll();

// ---- simulated input -------------------------------------------------------

// The registry told the plug-in of a hardware event's registrations: when
// one joined a mouse's button events, a short burst of presses and releases
// of buttons 1 and 2 is played on the mouse.
void SimOnRegistrationsChanged(tDevice* pDevice, HWEvent* pHWEvent);
// Waits for the bursts still playing (the plug-in's exit).
void SimWaitForBursts();

// ---- device data: the mouse's battery, the display's screen and lines ------

// Fills what the plug-in keeps in a new record beside its settings.
void SimSetDeviceData(tDevice* pDevice);
// Appends the codes served beside the settings at pFunctions[n], ends the
// list with QD_LAST_FUNCTION, and returns its new length.
size_t SimAppendDeviceDataFunctions(QD_DEVICETYPE DeviceType, QD_FUNCTION* pFunctions, size_t n, size_t cMax);
// Serves one of those codes; false when the code is none of them.
bool SimServeDeviceData(tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t* pulSize,
                        UMD_PHASE Phase, QD_STATUS* pStatus);

QD_STATUS SimDeviceControl(tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t* pulSize,
                           UMD_PHASE Phase);

// One line to the debugger: "ZARNDBG: " and the formatted text. The format
// is always a literal of this plug-in.
void SimTrace(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
