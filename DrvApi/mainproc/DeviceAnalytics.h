// DeviceAnalytics: what the analytics client program is told about a device
// when it first starts and when the plug-in that set its model removes
// itself - a "device" event with the product id, the bus and a small JSON
// description (index, type, and the MD5 digest of the persistent name).
//
// Main process only. Failures only drop the event or its description; the
// device's start and removal go on unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZUDADAZUmd.h"

// Size of the description buffers, with the NUL.
inline constexpr size_t kDeviceAnalyticsInfoChars = 520;
// The status of DeviceBuildAnalyticsInfo for a missing device or buffer.
inline constexpr int32_t kDeviceAnalyticsInvalidArgument = 87;

// Writes the description {"ext_id":"<index>","device_type":"<type>"[,"serial":"<digest>"]}
// into pszInfo (cchInfo characters with the NUL); "serial" only when the
// persistent name is not empty. 0; kDeviceAnalyticsInvalidArgument for a
// NULL device or buffer; a negative status when the text does not fit.
// pReserved is not used.
int32_t DeviceBuildAnalyticsInfo(const tDevice* pDevice, const void* pReserved, char* pszInfo,
                                 size_t cchInfo);

// The product-id text of a device in a 16-character heap block: its
// sPidString, or else its model's PID in upper-case hexadecimal.
// QD_INVALID_POINTER; QD_LOW_RESOURCES; QD_UNSUCCESSFULL when the device has
// neither or the text does not fit. Free it with FreeDevicePidString.
QD_STATUS CreateDevicePidString(const tDevice* pDevice, char** ppszPid);
// NULL is QD_SUCCESS; QD_SYSTEM_ERROR when the heap refuses the block.
QD_STATUS FreeDevicePidString(char* pszPid);

// Two lower-case hexadecimal digits per byte, high nibble first, and a NUL.
// QD_INVALID_POINTER; QD_INVALID_PARAMETER unless 2 * cbBytes + 1 < cchText.
QD_STATUS BytesToHexString(const uint8_t* pBytes, char* pszText, size_t cbBytes, size_t cchText);

// "global", "mouse", "keyboard", "receiver", "display", "audio"; "" (and an
// assertion line) for any other type.
const char* ConvertDtToStr(uint32_t DeviceType);
// "ps2", "usb", "bluetooth"; "unknownbus" for anything else.
const char* ConvertBusToStr(uint32_t BusType);

// Sends "device"/pszName ("arrival" or "departure") for a device without a
// master while the analytics context exists and the user consents.
void DeviceSendAnalyticsEvent(const tDevice* pDevice, const char* pszName);
