// Capability and minterm strings and the values they stand for.
//
// A model's capability string (its CAP text) names what a device can do as a
// run of keys, each a backslash and a name, optionally followed by '#' and a
// number: "\BAT#0x000000FF\CH". Its minterm string (its MINTERM text) names
// the sets of driver plug-ins that make the device complete: "HXP*USB HIDM".
//
// Nothing here depends on the platform: the same code builds into the library
// and natively, so that it can be fuzzed. Every text is taken as a bounded
// view; nothing reads past the view's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// ---- Capability indices ---------------------------------------------------

// X(constant, index, key): every capability that has a key. Index 29 has none.
#define QD_CAPABILITY_KEY_LIST(X)                                                                            \
    X(CAP_BAT, 0, "\\BAT")                                                                                   \
    X(CAP_CH, 1, "\\CH")                                                                                     \
    X(CAP_CHLD, 2, "\\CHLD")                                                                                 \
    X(CAP_CHLD1, 3, "\\CHLD1")                                                                               \
    X(CAP_CHLD2, 4, "\\CHLD2")                                                                               \
    X(CAP_CHLD3, 5, "\\CHLD3")                                                                               \
    X(CAP_BT, 6, "\\BT")                                                                                     \
    X(CAP_QUAD, 7, "\\QUAD")                                                                                 \
    X(CAP_HIDE, 8, "\\HIDE")                                                                                 \
    X(CAP_SND, 9, "\\SND")                                                                                   \
    X(CAP_TCHPD, 10, "\\TCHPD")                                                                              \
    X(CAP_TGW, 11, "\\TGW")                                                                                  \
    X(CAP_COL, 12, "\\COL")                                                                                  \
    X(CAP_INTVL, 13, "\\INTVL")                                                                              \
    X(CAP_CWTM, 14, "\\CWTM")                                                                                \
    X(CAP_MRTY, 15, "\\MRTY")                                                                                \
    X(CAP_CRTM, 16, "\\CRTM")                                                                                \
    X(CAP_HATM, 17, "\\HATM")                                                                                \
    X(CAP_MBRY, 18, "\\MBRY")                                                                                \
    X(CAP_BDLY, 19, "\\BDLY")                                                                                \
    X(CAP_HOT, 20, "\\HOT")                                                                                  \
    X(CAP_MHDI, 21, "\\MHDI")                                                                                \
    X(CAP_DEVIDX, 22, "\\DEVIDX")                                                                            \
    X(CAP_PWRTM, 23, "\\PWRTM")                                                                              \
    X(CAP_DFU, 24, "\\DFU")                                                                                  \
    X(CAP_TPFW, 25, "\\TPFW")                                                                                \
    X(CAP_EVSCROLL, 26, "\\EVSCROLL")                                                                        \
    X(CAP_TPWIN8FW, 27, "\\TPWIN8FW")                                                                        \
    X(CAP_TPSW, 28, "\\TPSW")                                                                                \
    X(CAP_BUT, 30, "\\BUT")                                                                                  \
    X(CAP_MROL, 31, "\\MROL")                                                                                \
    X(CAP_SMS, 32, "\\SMS")                                                                                  \
    X(CAP_RES, 33, "\\RES")                                                                                  \
    X(CAP_ACE, 34, "\\ACE")                                                                                  \
    X(CAP_RATE, 35, "\\RATE")                                                                                \
    X(CAP_SLP, 36, "\\SLP")                                                                                  \
    X(CAP_RCB, 37, "\\RCB")                                                                                  \
    X(CAP_CHRD, 38, "\\CHRD")                                                                                \
    X(CAP_RFEAT, 39, "\\RFEAT")                                                                              \
    X(CAP_RVC, 40, "\\RVC")                                                                                  \
    X(CAP_TPML, 41, "\\TPML")                                                                                \
    X(CAP_T6120, 42, "\\T6120")                                                                              \
    X(CAP_INAV, 43, "\\INAV")                                                                                \
    X(CAP_SECL, 44, "\\SECL")                                                                                \
    X(CAP_FKEY, 45, "\\FKEY")                                                                                \
    X(CAP_TTBL, 46, "\\TTBL")                                                                                \
    X(CAP_2DSCRL, 47, "\\2DSCRL")                                                                            \
    X(CAP_RX, 48, "\\RX")                                                                                    \
    X(CAP_TX, 49, "\\TX")                                                                                    \
    X(CAP_USBCFG, 50, "\\USBCFG")                                                                            \
    X(CAP_LN, 51, "\\LN")                                                                                    \
    X(CAP_CL, 52, "\\CL")                                                                                    \
    X(CAP_BUF, 53, "\\BUF")                                                                                  \
    X(CAP_MLTH, 54, "\\MLTH")                                                                                \
    X(CAP_LMSG, 55, "\\LMSG")                                                                                \
    X(CAP_CALC, 56, "\\CALC")                                                                                \
    X(CAP_CLK, 57, "\\CLK")                                                                                  \
    X(CAP_CLR, 58, "\\CLR")                                                                                  \
    X(CAP_LEDS, 59, "\\LEDS")                                                                                \
    X(CAP_ICON, 60, "\\ICON")                                                                                \
    X(CAP_LEDT, 61, "\\LEDT")                                                                                \
    X(CAP_LEDI, 62, "\\LEDI")                                                                                \
    X(CAP_LEDC, 63, "\\LEDC")                                                                                \
    X(CAP_ICONT, 64, "\\ICONT")                                                                              \
    X(CAP_TEMP, 65, "\\TEMP")                                                                                \
    X(CAP_MENU, 66, "\\MENU")                                                                                \
    X(CAP_BKLT, 67, "\\BKLT")                                                                                \
    X(CAP_PSDET, 68, "\\PSDET")                                                                              \
    X(CAP_HXPVER, 69, "\\HXPVER")                                                                            \
    X(CAP_TARGETSW, 70, "\\TARGETSW")

#define QD_X_CAPABILITY_INDEX(constant, index, key) constant = (index),
enum CAP_INDEX : uint32_t
{
    QD_CAPABILITY_KEY_LIST(QD_X_CAPABILITY_INDEX)
    // Kept free: no key is written or read at this index.
    CAP_UNNAMED = 29,
    // Number of capability values of a device record.
    CAP_COUNT = 71,
};
#undef QD_X_CAPABILITY_INDEX

// Bit of the \HIDE value: the device is a probe, which may be joined and
// started beyond its minterms.
inline constexpr uint32_t QD_HIDECAP_PROBE = 0x2;

// One key of the key table.
struct CapKeyRow
{
    uint32_t ulIndex;
    const char* pszKey; // backslash and name
};

// The keys in index order (70 rows, index 29 left out).
std::span<const CapKeyRow> CapsKeyTable();
// The key of one index; nullptr for index 29 and for any index out of range.
const char* CapsKeyName(uint32_t ulIndex);

// ---- One value of a capability string ----------------------------------------

enum class CapValueKind : uint8_t
{
    Absent, // the key does not occur: value 0
    Flag,   // the key stands alone: value 1
    Number, // the key is followed by '#' and a number
};

struct CapValue
{
    CapValueKind kind = CapValueKind::Absent;
    uint32_t ulValue = 0;
};

// The value of one key in a capability string. The key is searched
// case-sensitively and counts only where it is followed by '#', '\', a blank,
// a tab or the end of the text, so that "\CH" is not found inside "\CHLD".
// The number after '#' is decimal, or hexadecimal after "0x" (lower-case x);
// the letters A-F and a-f count as the digits 10 to 15 in both bases, the
// first other character ends it, and it wraps at 32 bits.
CapValue CapsParseValue(std::string_view caps, std::string_view key);

// ---- Capability string from values ---------------------------------------------

enum class CapBuildResult : uint8_t
{
    Written, // the whole text is in the buffer
    TooLong, // the text would not fit: the buffer holds an empty text
};

// Writes the capability string of 71 values: each non-zero value in index
// order, 1 as the bare key, any other value as key "#0x%08X". A non-zero value
// at index 29 has no key and is left out. The buffer always ends up
// terminated when cchText is at least 1.
CapBuildResult CapsBuildString(std::span<const uint32_t, CAP_COUNT> values, char* pszText, size_t cchText);

// ---- Combining a value with the parent's ---------------------------------------

// How DeviceGetCapability combines a device's own value v with the value p
// that its parent gives for the same index and mode. The plug-in contract
// names the same modes CAP_REC_NONE to CAP_REC_PARENT.
enum class CapRec : uint32_t
{
    None = 0,   // v
    And = 1,    // v & p
    Or = 2,     // v | p
    Xor = 3,    // v ^ p
    Both = 4,   // 1 when v and p are both non-zero, else 0
    Either = 5, // 1 when v or p is non-zero, else 0
    Max = 6,    // the larger, unsigned
    Min = 7,    // the smaller, unsigned
    Sum = 8,    // v + p, wrapping at 32 bits
    Parent = 9, // p
};
inline constexpr uint32_t kCapRecCount = 10;

// False (and *pulResult untouched) for a mode of kCapRecCount or above.
bool CapsCombine(uint32_t ulMode, uint32_t ulOwn, uint32_t ulParent, uint32_t* pulResult);

// ---- Capabilities by name ------------------------------------------------------

// What is done to a value found by name before it is answered.
enum class CapPost : uint8_t
{
    None,
    Mask,              // value & argument
    HighestResolution, // dots per inch of the highest resolution bit
};

struct CapNamedRow
{
    const char* pszName;
    uint32_t ulIndex;
    CapRec recursion;
    CapPost post;
    uint32_t ulArgument;
};

// The longest capability name a query may carry, terminator excluded. Names
// are read up to this bound only.
inline constexpr size_t CAP_MAX_NAME_LENGTH = 63;

// The 39 named capabilities, in search order.
std::span<const CapNamedRow> CapsNamedTable();
// The first row whose name equals the text, compared case-insensitively
// (ASCII); nullptr when none does.
const CapNamedRow* CapsFindNamed(std::string_view name);

// Dots per inch of the highest bit set among bits 0..26 of a resolution
// value; 0 when none is.
uint32_t CapsResolutionDpi(uint32_t ulValue);

// ---- Minterms --------------------------------------------------------------------

// A device record holds at most this many minterms.
inline constexpr size_t MINTERM_MAX = 5;
// Size of the text buffer a minterm string is built in.
inline constexpr size_t MINTERM_TEXT_SIZE = 64;
// Size of the buffer of the trace form of a mask.
inline constexpr size_t MINTERM_TRACE_SIZE = 40;

// The flavor bits that the slot-1 plug-in reports when it starts a device.
enum : uint32_t
{
    MINTERM_FLAVOR_PNR = 0x80000000,
    MINTERM_FLAVOR_PNH = 0x40000000,
};

struct MintermNameRow
{
    const char* pszName;
    uint32_t ulBits; // plug-in bits: 1 << slot, and the flavor bits
};

// The minterm names in table order; the order decides which name a text or a
// mask is read as.
std::span<const MintermNameRow> MintermNameTable();

struct MintermParseResult
{
    bool bParsed = true; // false: a parse error at ulErrorOffset
    size_t ulErrorOffset = 0;
    uint32_t ulDropped = 0; // minterms beyond MINTERM_MAX, left out
};

// Parses a minterm string: minterms separated by blanks or tabs, each a run of
// names joined by '*' (after a '*' the next name follows at once). The
// minterms found are stored in list and counted in *pulCount (set to 0
// first); on a parse error those stored before it stay. A minterm left open
// by a '*' at the end of the text is not stored.
MintermParseResult MintermParse(std::string_view text, std::span<uint32_t, MINTERM_MAX> list,
                                uint32_t* pulCount);

// Appends to a text the names that make up a mask, joined by '*': each time the
// first row whose bits all lie in what is left of the mask. Bits that no row
// covers are left out. False when the names did not all fit; the text stays
// terminated and holds only whole names.
bool MintermBuildString(uint32_t ulMask, char* pszText, size_t cchText);

// The short form of a mask for trace lines: the names of the rows that share a
// bit with it, "+" once the text reaches 32 characters, "NONE" for none. Fits
// in MINTERM_TRACE_SIZE characters.
void MintermFormat(uint32_t ulMask, char* pszText, size_t cchText);
