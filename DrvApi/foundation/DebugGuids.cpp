#include "DebugNames.h"

#include <cstdio>
#include <cstring>

// {Data1, Data2, Data3, Data4}: identifiers of the maker's USB keyboard and
// filter drivers, written once here.
const GUID GUID_CLASS_QUANTREL_USB_KBD = {
    0x1167F3BA, 0x4B80, 0x4E08, {0x94, 0x3C, 0xEF, 0x8F, 0xD2, 0x53, 0x5B, 0x86}};
const GUID GUID_CLASS_QUANTREL_USB_KEYBOARD = {
    0x4557D74F, 0xE6B0, 0x4DC4, {0xAC, 0x05, 0xA8, 0x72, 0xA5, 0xDF, 0xAF, 0x4C}};
const GUID GUID_INTERFACE_RAWPDO_QHIDFILT_MOUSE = {
    0x2ED514FF, 0xD349, 0x4331, {0x8E, 0x55, 0x5C, 0xD6, 0xB3, 0xB2, 0x19, 0x9E}};
const GUID GUID_INTERFACE_RAWPDO_QHIDFILT_KEYBOARD = {
    0x8AF248AB, 0x6BA8, 0x4D21, {0xA0, 0x14, 0x63, 0xE6, 0x3A, 0xFE, 0x4A, 0x97}};
const GUID GUID_INTERFACE_RAWPDO_QHIDFILT_CC = {
    0xCCDE5C14, 0x6F15, 0x4A51, {0x93, 0x90, 0xC3, 0xB4, 0x5B, 0xE0, 0x76, 0x93}};
const GUID GUID_INTERFACE_RAWPDO_QHIDFILT_POWER = {
    0x1AB49C10, 0x68D9, 0x4B0E, {0x83, 0xE2, 0xF9, 0xFF, 0x2C, 0xF6, 0x3E, 0x32}};
const GUID GUID_INTERFACE_RAWPDO_QHIDFILT_WHEEL = {
    0x61E3D015, 0xC0BA, 0x4174, {0x80, 0xAB, 0xE3, 0x37, 0x1E, 0x25, 0xD1, 0xDD}};
const GUID GUID_INTERFACE_RAWPDO_QHIDFILT_OTHER = {
    0x3883412F, 0xD4FE, 0x42EC, {0x9E, 0x70, 0x71, 0x71, 0x59, 0xA9, 0xBF, 0x2D}};
const GUID GUID_INTERFACE_RAWPDO_QMOUFILT = {
    0xFC1641C2, 0x175F, 0x4E13, {0xBC, 0x1A, 0x6B, 0x92, 0x49, 0x66, 0x0E, 0x26}};
const GUID GUID_INTERFACE_RAWPDO_QUSBFILT = {
    0x796AB87F, 0x923D, 0x4D2F, {0x85, 0x18, 0xB8, 0x04, 0xF4, 0x33, 0xAF, 0x71}};

namespace {

#define QD_CLASS_GUID_LIST(X)                                                                                \
    X(GUID_CLASS_QUANTREL_USB_KBD)                                                                           \
    X(GUID_CLASS_QUANTREL_USB_KEYBOARD)                                                                      \
    X(GUID_INTERFACE_RAWPDO_QHIDFILT_MOUSE)                                                                  \
    X(GUID_INTERFACE_RAWPDO_QHIDFILT_KEYBOARD)                                                               \
    X(GUID_INTERFACE_RAWPDO_QHIDFILT_CC)                                                                     \
    X(GUID_INTERFACE_RAWPDO_QHIDFILT_POWER)                                                                  \
    X(GUID_INTERFACE_RAWPDO_QHIDFILT_WHEEL)                                                                  \
    X(GUID_INTERFACE_RAWPDO_QHIDFILT_OTHER)                                                                  \
    X(GUID_INTERFACE_RAWPDO_QMOUFILT)                                                                        \
    X(GUID_INTERFACE_RAWPDO_QUSBFILT)

#define QD_X_GUID_ROW(name) {&name, #name},

constexpr tGuidName kClassGuidNames[] = {QD_CLASS_GUID_LIST(QD_X_GUID_ROW){nullptr, nullptr}};

#undef QD_X_GUID_ROW
#undef QD_CLASS_GUID_LIST

thread_local char t_szClassGuidText[kCodeNameBufferBytes];

} // namespace

const char* GuidToName(const GUID* pGuid, char* pszBuffer, size_t cbBuffer, const tGuidName* pTable)
{
    if (!pGuid)
        return "";
    for (const tGuidName* pRow = pTable; pRow && pRow->pszName; ++pRow) {
        if (memcmp(pRow->pGuid, pGuid, sizeof(GUID)) == 0)
            return pRow->pszName;
    }
    if (!pszBuffer || cbBuffer == 0)
        return "";
    const BYTE* pData4 = pGuid->Data4;
    snprintf(pszBuffer, cbBuffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             static_cast<unsigned>(pGuid->Data1), pGuid->Data2, pGuid->Data3, pData4[0], pData4[1], pData4[2],
             pData4[3], pData4[4], pData4[5], pData4[6], pData4[7]);
    return pszBuffer;
}

const char* ClassGuidToName(const GUID* pGuid)
{
    return GuidToName(pGuid, t_szClassGuidText, sizeof(t_szClassGuidText), kClassGuidNames);
}
