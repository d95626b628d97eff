// Code-to-name tables of the library's vocabulary, for log lines only: no
// decision depends on these texts. Every lookup returns a text that stays
// valid: a row's name is a constant; the text for a code without a row lives
// in a per-thread buffer of its table until that thread looks up the next
// such code of the same table.
#pragma once

#include <windows.h>

struct tDevice;

// One row {code, name}; a table ends with a row whose name is NULL.
struct tCodeName
{
    DWORD dwCode;
    const char* pszName;
};

// One row {GUID, name}; a table ends with a row whose name is NULL.
struct tGuidName
{
    const GUID* pGuid;
    const char* pszName;
};

// Size of the buffer that receives the text of a code without a row.
inline constexpr size_t kCodeNameBufferBytes = 50;
// Codes without a row up to this value print as decimal numbers, above it
// as "0x%08X".
inline constexpr DWORD kCodeNameDecimalLimit = 100000;

// The first row with the code wins; without one the code is written into the
// buffer and the buffer returned.
const char* CodeToName(DWORD dwCode, char* pszBuffer, size_t cbBuffer, const tCodeName* pTable);
// The 16 bytes of the GUID against each row; without a match the GUID in
// registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" goes into the buffer.
const char* GuidToName(const GUID* pGuid, char* pszBuffer, size_t cbBuffer, const tGuidName* pTable);

const char* FunctionCodeToName(DWORD dwFunction);
const char* EventTypeToName(DWORD dwEventType);
const char* StatusToName(DWORD dwStatus);
const char* UmdToName(DWORD dwUmdSlot);
const char* LockIdToName(DWORD dwLockId);
const char* DbtEventToName(DWORD dwDbtEvent);
const char* ClassGuidToName(const GUID* pGuid);
// The device and bus type texts below, bounded: a value outside the table
// prints as its number.
const char* DeviceTypeToName(DWORD dwDeviceType);
const char* BusTypeToName(DWORD dwBusType);
// The device's model name, or "pDevice is NULL".
const char* DeviceLogName(const tDevice* pDevice);

inline constexpr size_t kDeviceTypeNameCount = 6;
inline constexpr size_t kBusTypeNameCount = 4;
// Indexed by QD_DEVICETYPE 0-5 and by QD_BUS_TYPE 0-3.
extern const char* const DeviceTypeNames[kDeviceTypeNameCount];
extern const char* const BusTypeNames[kBusTypeNameCount];

// Device classes and device interfaces of the maker's USB keyboard and filter drivers.
extern const GUID GUID_CLASS_QUANTREL_USB_KBD;
extern const GUID GUID_CLASS_QUANTREL_USB_KEYBOARD;
extern const GUID GUID_INTERFACE_RAWPDO_QHIDFILT_MOUSE;
extern const GUID GUID_INTERFACE_RAWPDO_QHIDFILT_KEYBOARD;
extern const GUID GUID_INTERFACE_RAWPDO_QHIDFILT_CC;
extern const GUID GUID_INTERFACE_RAWPDO_QHIDFILT_POWER;
extern const GUID GUID_INTERFACE_RAWPDO_QHIDFILT_WHEEL;
extern const GUID GUID_INTERFACE_RAWPDO_QHIDFILT_OTHER;
extern const GUID GUID_INTERFACE_RAWPDO_QMOUFILT;
extern const GUID GUID_INTERFACE_RAWPDO_QUSBFILT;
