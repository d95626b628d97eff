// What the simulator offers: its devices and the settings each type keeps.
#include "SimPlugin.h"

#include <iterator>

namespace {

// Capability index of \RES: a bit per supported resolution (see kDotsPerInch).
constexpr uint32_t kCapResolutions = 33;

// The resolution of each bit of \RES.
constexpr uint32_t kDotsPerInch[] = {100,  200,  300,  400,  500,  600,  700,  800,  900,
                                     1000, 1100, 1200, 1300, 1400, 1500, 1600, 1800, 2000,
                                     2200, 2400, 2600, 2800, 3000, 3200, 3600, 4000, 5700};

bool IsSupportedResolution(tDevice* pDevice, uint32_t ulDotsPerInch)
{
    DevMgrApi* pApi = SimApi();
    if (pApi == nullptr || pApi->DeviceGetCapability == nullptr)
        return false;
    const uint32_t ulBits = pApi->DeviceGetCapability(pDevice, kCapResolutions, CAP_REC_NONE);
    if (ulBits == CAP_VALUE_UNKNOWN)
        return false;
    for (size_t bit = 0; bit < std::size(kDotsPerInch); ++bit) {
        if (kDotsPerInch[bit] == ulDotsPerInch)
            return (ulBits & (1u << bit)) != 0;
    }
    return false;
}

// Report intervals in milliseconds that the simulated sensor can run at.
bool IsSupportedReportInterval(tDevice*, uint32_t ulMilliseconds)
{
    return ulMilliseconds == 1 || ulMilliseconds == 2 || ulMilliseconds == 4 || ulMilliseconds == 8;
}

bool IsOnOff(tDevice*, uint32_t ulValue)
{
    return ulValue <= 1;
}

// Receiver modes 0 (normal) to 2 (pairing).
bool IsReceiverMode(tDevice*, uint32_t ulValue)
{
    return ulValue <= 2;
}

// Display modes 0 (clock) to 3 (text).
bool IsDisplayMode(tDevice*, uint32_t ulValue)
{
    return ulValue <= 3;
}

constexpr uint32_t kValueOffset = offsetof(QD_VALUE_PARAM, ulValue);

constexpr tSimSetting kSettings[] = {
    {QD_DEVICETYPE_MOUSE, QD_GET_MOUSE_RESOLUTION, QD_SET_MOUSE_RESOLUTION, sizeof(QD_MOUSE_RESOLUTION_PARAM),
     offsetof(QD_MOUSE_RESOLUTION_PARAM, ulResolution), 800, true, IsSupportedResolution},
    {QD_DEVICETYPE_MOUSE, QD_GET_MOUSE_REPORT_RATE, QD_SET_MOUSE_REPORT_RATE, sizeof(QD_VALUE_PARAM),
     kValueOffset, 8, false, IsSupportedReportInterval},
    {QD_DEVICETYPE_KEYBOARD, QD_GET_KBD_FLOCK_STATE, QD_SET_KBD_FLOCK_STATE, sizeof(QD_VALUE_PARAM),
     kValueOffset, 1, false, IsOnOff},
    {QD_DEVICETYPE_RECEIVER, QD_GET_RCV_MODE, QD_SET_RCV_MODE, sizeof(QD_VALUE_PARAM), kValueOffset, 0, false,
     IsReceiverMode},
    {QD_DEVICETYPE_RECEIVER, QD_GET_RCV_FLOCK_STATE, QD_SET_RCV_FLOCK_STATE, sizeof(QD_VALUE_PARAM),
     kValueOffset, 1, false, IsOnOff},
    {QD_DEVICETYPE_RECEIVER, 0, QD_SET_RCV_SESSION_ACTIVE, sizeof(QD_VALUE_PARAM), kValueOffset, 1, false,
     IsOnOff},
    {QD_DEVICETYPE_DISPLAY, QD_GET_DISPLAY_MODE, QD_SET_DISPLAY_MODE, sizeof(QD_DATA12_PARAM),
     offsetof(QD_DATA12_PARAM, aulData), 0, false, IsDisplayMode},
    // Bit 0: headphones plugged in; the simulated jack always has them.
    {QD_DEVICETYPE_AUDIO, QD_GET_EXT_AUDIO_DEVICES_STATE, 0, sizeof(QD_DATA12_PARAM),
     offsetof(QD_DATA12_PARAM, aulData), 0x1, false, nullptr},
};
static_assert(std::size(kSettings) <= kSimMaxSettings, "a device keeps at most kSimMaxSettings values");

constexpr QD_EVENT_TYPE kMouseEvents[] = {QD_EVENT_MOUSE_BUTTON, QD_EVENT_MOUSE_MOVE, QD_EVENT_MOUSE_WHEEL,
                                          QD_EVENT_LAST_EVENT};
constexpr QD_EVENT_TYPE kKeyboardEvents[] = {QD_EVENT_KEYBOARD_KEY, QD_EVENT_KEYBOARD_STATUS,
                                             QD_EVENT_LAST_EVENT};
constexpr QD_EVENT_TYPE kReceiverEvents[] = {QD_EVENT_RECEIVER_STATUS, QD_EVENT_LAST_EVENT};
constexpr QD_EVENT_TYPE kDisplayEvents[] = {QD_EVENT_DISPLAY_STATUS, QD_EVENT_DISPLAY_CLEAR,
                                            QD_EVENT_LAST_EVENT};
constexpr QD_EVENT_TYPE kNoEvents[] = {QD_EVENT_LAST_EVENT};

// Invented configuration-manager device instances of the simulated ports.
constexpr uint32_t kReceiverPort = 0x00005A10;
constexpr uint32_t kDisplayPort = 0x00005A20;
constexpr uint32_t kAudioPort = 0x00005A30;

// The receiver comes first: its mouse and keyboard name it as their parent
// and are created after it.
constexpr tSimDeviceSpec kCatalogue[] = {
    {"receiver", QD_DEVICETYPE_RECEIVER, 0x03000A01, QD_USB, kReceiverPort, 0, kSimNoParent, "SIM-RCV-0001",
     "0A01", kReceiverEvents},
    {"mouse", QD_DEVICETYPE_MOUSE, 0x01000A01, QD_USB, kReceiverPort, 1 | DEVICE_INDEX_FROM_RECEIVER, 0,
     "SIM-MSE-0001", "0A11", kMouseEvents},
    {"keyboard", QD_DEVICETYPE_KEYBOARD, 0x02000A01, QD_USB, kReceiverPort, 2 | DEVICE_INDEX_FROM_RECEIVER, 0,
     "SIM-KBD-0001", "0A21", kKeyboardEvents},
    {"display", QD_DEVICETYPE_DISPLAY, 0x04000A01, QD_USB, kDisplayPort, 0, kSimNoParent, "SIM-DSP-0001",
     "0A31", kDisplayEvents},
    {"audio", QD_DEVICETYPE_AUDIO, 0x05000A01, QD_USB, kAudioPort, 0, kSimNoParent, "SIM-AUD-0001", "0A41",
     kNoEvents},
};

} // namespace

const tSimSetting* SimSettings(size_t* pulCount)
{
    *pulCount = std::size(kSettings);
    return kSettings;
}

const tSimDeviceSpec* SimCatalogue(size_t* pulCount)
{
    *pulCount = std::size(kCatalogue);
    return kCatalogue;
}
