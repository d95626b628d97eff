// The function descriptor tables: for every function code of every device
// type, the size of its parameter and how the caller's record is probed.
//
// A row's flags say how much of the caller's record the request may touch:
// a record that the request or its handlers write into (an answer, or a
// field the library owns such as a back link) is probed for writing, one
// that is only read for reading. A record with a size word says so with
// EXACT (the word equals the size) or VAR (the word is the buffer's size and
// at least the row's).
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include "DrvIntf.h"

namespace {

constexpr uint32_t R = PARAM_READ;
constexpr uint32_t W = PARAM_WRITE;
constexpr uint32_t E = PARAM_EXACT_SIZE;
constexpr uint32_t V = PARAM_VAR_SIZE;

constexpr tFctDesc Row(QD_FUNCTION code, uint32_t ulSize, uint32_t ulFlags)
{
    return tFctDesc{code, ulSize, ulFlags, {}};
}

// Type 0: every device; the global device's own requests among them. Rows
// 32 to 37 hold mouse codes: they are reached only through the global codes
// 0x20 to 0x25, which take these rows' sizes and flags.
constexpr tFctDesc kGlobalRows[] = {
    Row(QD_REGISTER_EVENT, 96, W | E),
    Row(QD_UNREGISTER_EVENT, 8, R),
    Row(QD_DEVICE_READ, 4, W | E),
    Row(QD_DEVICE_WRITE, 8, R | V),
    Row(QD_GET_BATTERY_STATUS, 12, W | E),
    Row(QD_GET_CHANNEL_STATUS, 8, W | E),
    Row(QD_GET_DRIVER_VERSION, 8, W | V),
    Row(QD_SEND_INPUT, 32, R | E),
    Row(QD_GET_CAPABILITY, 24, W | E),
    Row(QD_GET_POWER_STATUS, 28, W | V),
    Row(QD_GET_LAST_USED_DEVICE, 8, W),
    Row(QD_FAKE_DEVICE_ARRIVAL, 0, 0),
    Row(QD_GET_DEVICE_DETAILS, 140, W | E),
    Row(QD_GET_MOUSE_DRIVER_TYPE, 12, W | E),
    Row(QD_SET_MOUSE_DRIVER_TYPE, 12, R | E),
    // The record's pCRP is cleared in the caller's record before the write.
    Row(QD_HOT_WRITE, 48, R | W),
    Row(QD_SET_POWER_STATUS, 28, R | E),
    Row(QD_GET_REGISTER, 48, W | E),
    // The record's pCRP is cleared in the caller's record before the request.
    Row(QD_SET_REGISTER, 48, R | W | E),
    Row(QD_GET_DEVICE_FEATURE, 16, W | E),
    Row(QD_SET_DEVICE_FEATURE, 16, R | E),
    Row(QD_GET_3GWHEEL_STATE, 20, W | E),
    Row(QD_SET_3GWHEEL_STATE, 20, R | E),
    // The answer (the device and its time stamp) is copied into the record.
    Row(QD_GET_TIME_STAMP, 24, R | W | E),
    Row(QD_GET_RADIO_SIGNAL, 20, W | E),
    Row(0x00000019, 32, W | E),
    Row(0x0000001A, 16, W | E),
    Row(0x0000001B, 16, R | E),
    Row(0x0000001C, 16, W | E),
    Row(0x0000001D, 268, W | E),
    Row(0x0000001E, 0, 0),
    Row(QD_SET_MOUSE_WHEEL_RESOLUTION_WITH_PRIORITY, 32, R | E),
    Row(QD_GET_LEFT_RIGHT_SWAP, 16, W | E),
    Row(QD_SET_LEFT_RIGHT_SWAP, 16, R | E),
    Row(0x0100003B, 16, R | E),
    Row(0x0100003C, 16, R | E),
    Row(QD_SET_HXP20REPORTING, 16, W | E),
    Row(QD_SET_0x1B03CtrlIDReporting, 16, W | E),
};

constexpr tFctDesc kMouseRows[] = {
    Row(QD_GET_MOUSE_SPEED, 12, W | E),
    Row(QD_SET_MOUSE_SPEED, 12, R | E),
    Row(QD_GET_MOUSE_ACCELERATION, 8, W | E),
    Row(QD_SET_MOUSE_ACCELERATION, 8, R | E),
    Row(QD_GET_MOUSE_BUTTON_MAPPING, 12, W | E),
    Row(QD_SET_MOUSE_BUTTON_MAPPING, 12, R | E),
    Row(QD_GET_MOUSE_CHORDING_DELAY, 8, W | E),
    Row(QD_SET_MOUSE_CHORDING_DELAY, 8, R | E),
    Row(QD_GET_MOUSE_ORIENTATION, 8, W | E),
    Row(QD_SET_MOUSE_ORIENTATION, 8, R | E),
    Row(QD_GET_MOUSE_SMART_SCROLL, 8, W | E),
    Row(QD_SET_MOUSE_SMART_SCROLL, 8, R | E),
    Row(QD_GET_MOUSE_BUTTON_SWAPPING, 16, W | E),
    Row(QD_SET_MOUSE_BUTTON_SWAPPING, 16, R | E),
    Row(QD_GET_MOUSE_RESOLUTION, 16, W | E),
    Row(QD_SET_MOUSE_RESOLUTION, 16, R | E),
    Row(QD_GET_MOUSE_GAMING_FLAGS, 12, W | E),
    Row(QD_SET_MOUSE_GAMING_FLAGS, 12, R | E),
    Row(QD_GET_MOUSE_RESOLUTION_XY, 20, W | E),
    Row(QD_SET_MOUSE_RESOLUTION_XY, 20, R | E),
    Row(QD_GET_MOUSE_REPORT_RATE, 8, W | E),
    Row(QD_SET_MOUSE_REPORT_RATE, 8, R | E),
    Row(QD_GET_MOUSE_SENSOR_RESOLUTION, 8, W | E),
    Row(QD_SET_MOUSE_SENSOR_RESOLUTION, 8, R | E),
    Row(QD_SET_MOUSE_REPORT_RATE_ACC, 8, R | E),
    Row(QD_GET_MOUSE_RES_CHANGE_BTN, 8, W | E),
    Row(QD_SET_MOUSE_RES_CHANGE_BTN, 8, R | E),
    Row(QD_GET_MOUSE_RESOLUTION_LIST, 140, W | E),
    Row(QD_SET_MOUSE_RESOLUTION_LIST, 140, R | E),
    Row(QD_GET_MOUSE_RESOLUTION_INDEX, 8, W | E),
    Row(QD_SET_MOUSE_RESOLUTION_INDEX, 8, R | E),
    Row(QD_GET_MOUSE_RESOLUTION_BUTTONS, 12, W | V),
    Row(QD_SET_MOUSE_RESOLUTION_BUTTONS, 12, R | V),
    Row(QD_GET_MOUSE_SLEEP_SETTINGS, 8, W | E),
    Row(QD_SET_MOUSE_SLEEP_SETTINGS, 8, R | E),
    Row(QD_GET_MOUSE_WHEEL_ACCELERATION, 24, W | E),
    Row(QD_SET_MOUSE_WHEEL_ACCELERATION, 24, R | E),
    Row(QD_GET_MOUSE_WHEEL_FILTER, 20, W | E),
    Row(QD_SET_MOUSE_WHEEL_FILTER, 20, R | E),
    Row(QD_GET_MOUSE_WHEEL_SPEED, 12, W | E),
    Row(QD_SET_MOUSE_WHEEL_SPEED, 12, R | E),
    Row(QD_GET_MOUSE_HSCROLL_ACCELERATION, 24, W | E),
    Row(QD_SET_MOUSE_HSCROLL_ACCELERATION, 24, R | E),
    Row(QD_GET_MOUSE_HSCROLL_SPEED, 12, W | E),
    Row(QD_SET_MOUSE_HSCROLL_SPEED, 12, R | E),
    Row(QD_GET_MOUSE_AIR_FEATURE, 32, W | E),
    Row(QD_SET_MOUSE_AIR_FEATURE, 32, R | E),
    Row(QD_GET_MOUSE_ACCELERATION_CURVE, 140, W | E),
    Row(QD_SET_MOUSE_ACCELERATION_CURVE, 140, R | E),
    Row(QD_SET_CHORDING_PARMS, 12, W | E),
    Row(QD_GET_MOUSE_WHEEL_RESOLUTION, 12, W | V),
    Row(QD_SET_MOUSE_WHEEL_RESOLUTION, 12, R | V),
    Row(QD_GET_MOUSE_SENSOR_TOGGLE, 20, W | E),
    Row(QD_SET_MOUSE_SENSOR_TOGGLE, 20, R | E),
    Row(QD_SET_MOUSE_IN_USE_EVENT, 16, W | E),
    Row(QD_GET_LEFT_RIGHT_SWAP, 8, W | V),
    Row(QD_SET_LEFT_RIGHT_SWAP, 8, R | V),
    Row(QD_SET_TOUCHPAD_MODELESS_SETTINGS, 56, R | V),
    Row(QD_SET_TOUCHPAD_RAW_XY_MODE, 8, R | E),
    Row(0x0100003B, 8, R | V),
    Row(0x0100003C, 8, R | V),
    Row(QD_SET_MOUSE_BUTTON_INJECTION, 8, R | E),
    Row(QD_SET_HXP20REPORTING, 4, R | V),
    Row(QD_GET_TOUCH_6120_MODE, 8, W | E),
    Row(QD_SET_TOUCH_6120_MODE, 8, R | E),
    Row(QD_SET_0x1B03CtrlIDReporting, 4, R | V),
};

constexpr tFctDesc kKeyboardRows[] = {
    Row(QD_GET_KBD_CRYPTO_KEY, 72, W | E),
    Row(QD_GET_KBD_SECURED_STATE, 12, W | E),
    Row(QD_SET_KBD_FLOCK_STATE, 8, R | E),
    Row(QD_GET_KBD_FLOCK_STATE, 8, W | E),
    Row(QD_SET_KBD_SWHEELACC_STATE, 8, R | E),
    Row(QD_GET_KBD_SWHEELACC_STATE, 8, W | E),
    Row(QD_GET_KBD_TOUCHPAD_CONFIG, 20, W | E),
    Row(QD_SET_KBD_TOUCHPAD_CONFIG, 20, R | E),
    Row(0x02000008, 8, W | E),
    Row(0x02000009, 12, W | E),
    Row(0x0200000A, 12, R | E),
    Row(0x0200000B, 8, R | E),
};

constexpr tFctDesc kReceiverRows[] = {
    Row(QD_SET_RCV_LOCK_STATE, 8, R | E),
    Row(QD_SET_RCV_MODE, 8, R | E),
    Row(QD_GET_RCV_MODE, 8, W | E),
    Row(QD_SET_RCV_FLOCK_STATE, 8, W | E),
    // The F-Lock state is the answer, copied into the record.
    Row(QD_GET_RCV_FLOCK_STATE, 8, R | W | E),
    Row(QD_SET_RCV_SESSION_ACTIVE, 8, R | E),
};

constexpr tFctDesc kDisplayRows[] = {
    Row(QD_SET_DISPLAY_MODE, 12, R | E),
    // The display handler writes the record's back link (and, for a clear,
    // its length and data pointer) in the caller's record.
    Row(QD_SET_DISPLAY_LINES, 32, R | W | E),
    Row(QD_SET_DISPLAY_CONTROL, 16, R | E),
    // The display handler writes the record's back link in the caller's record.
    Row(QD_SET_LOCAL_MESSAGES, 32, R | W | E),
    Row(QD_SET_DISPLAY_TIME, 32, R | E),
    Row(QD_SET_DISPLAY_TIME_FORMAT, 36, R | E),
    Row(QD_GET_LOCAL_MESSAGES, 32, W | E),
    Row(QD_GET_DISPLAY_MODE, 12, W | E),
    Row(QD_SET_DISPLAY_CALC_FORMAT, 12, R | E),
    Row(QD_SET_DISPLAY_TEMP_FORMAT, 20, R | E),
};

constexpr tFctDesc kAudioRows[] = {
    Row(QD_GET_EXT_AUDIO_DEVICES_STATE, 12, W | E),
};

template <size_t N>
constexpr tFctDescTableRow TableRow(const tFctDesc (&rows)[N])
{
    return tFctDescTableRow{rows, static_cast<uint32_t>(N), {}};
}

// Every row but the six mouse codes of the global table names its own index.
template <size_t N>
constexpr bool RowsMatchTheirIndex(const tFctDesc (&rows)[N], uint32_t ulFirstForeign,
                                   uint32_t ulForeignCount)
{
    for (uint32_t i = 0; i < N; ++i) {
        const bool bForeign = i >= ulFirstForeign && i < ulFirstForeign + ulForeignCount;
        if (!bForeign && (rows[i].ulFunction & 0xFFFFFFu) != i)
            return false;
    }
    return true;
}

constexpr uint32_t kGlobalMouseRowsFirst = 32;
constexpr uint32_t kGlobalMouseRowsCount = 6;
static_assert(RowsMatchTheirIndex(kGlobalRows, kGlobalMouseRowsFirst, kGlobalMouseRowsCount));
static_assert(RowsMatchTheirIndex(kMouseRows, 0, 0));
static_assert(RowsMatchTheirIndex(kKeyboardRows, 0, 0));
static_assert(RowsMatchTheirIndex(kReceiverRows, 0, 0));
static_assert(RowsMatchTheirIndex(kDisplayRows, 0, 0));
static_assert(RowsMatchTheirIndex(kAudioRows, 0, 0));

} // namespace

extern const tFctDescTableRow FctDescTable[DEVICE_TYPE_API_ROWS] = {
    TableRow(kGlobalRows),   TableRow(kMouseRows),   TableRow(kKeyboardRows),
    TableRow(kReceiverRows), TableRow(kDisplayRows), TableRow(kAudioRows),
};
