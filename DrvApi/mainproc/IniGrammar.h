// The value grammars of a device INI file, apart from any I/O: KEY lines
// (key sequences), the REG register map and the "[Unsupported]" section.
//
// Plain C++ (no platform header), so that it also builds natively and can be
// fuzzed. Nothing here allocates or throws; results go to caller storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "IniParse.h"

// ---- KEY: key sequences ------------------------------------------------------------------------
//
// A KEY value is a key id and steps: "0x<id>" then any number of ",<step>".
// A step is items joined by '+' (usages "0x<n>", flags "EVT#0x<n>",
// "JMP#0x<n>", "SET#0x<n>", "PAS+SET#0x<n>", flags first) or one quoted
// string; an empty step is a moment with no key down. Each step becomes one
// element: a head word, the flag words, then the usage words.

// The element area of one sequence.
inline constexpr size_t kIniKeyAreaBytes = 800;
inline constexpr size_t kIniKeyAreaWords = kIniKeyAreaBytes / sizeof(uint32_t);

// Head word of an element.
inline constexpr uint32_t kKeyHeadFirst = 0x1;         // first element of the sequence
inline constexpr uint32_t kKeyHeadLast = 0x2;          // last element of the sequence
inline constexpr unsigned kKeyHeadEvtShift = 7;        // 3 bits: index of the EVT word, 0 = none
inline constexpr unsigned kKeyHeadJmpShift = 10;       // 3 bits: index of the JMP word
inline constexpr unsigned kKeyHeadSetShift = 13;       // 3 bits: index of the SET word
inline constexpr unsigned kKeyHeadPrefixShift = 16;    // 8 bits: head and flag words
inline constexpr unsigned kKeyHeadWordCountShift = 24; // 8 bits: words of the element, head included

// SET flag word.
inline constexpr uint32_t kKeySetMarker = 1u << 2; // bits 2..6 = 1
inline constexpr uint32_t kKeySetPass = 1u << 12;  // the "PAS+" prefix was given
inline constexpr unsigned kKeySetHighShift = 20;   // bits 20..23: bits 8..11 of the number
inline constexpr unsigned kKeySetLowShift = 24;    // bits 24..31: bits 0..7 of the number

// Usage page given to a usage number below 0x10000 (keyboard).
inline constexpr uint32_t kKeyDefaultUsagePage = 7;

// One parsed KEY line.
struct IniKeySequence
{
    uint32_t ulKeyId = 0;
    uint32_t ulWordCount = 0; // words used in aWords
    uint32_t aWords[kIniKeyAreaWords] = {};
};

// The keyboard-page usage of the key that types c on the US English layout,
// or 0 when c needs Shift or has no key (below 0x20, above 0x7F).
uint32_t IniUsKeyboardUsage(char c);

// "0x" (lower-case x) and 1 to 8 hexadecimal digits from *pPos; a ninth
// digit is left for the caller. Moves *pPos behind the digits.
bool IniParseHex32(std::string_view text, size_t* pPos, uint32_t* pValue);

// Parses one KEY value. False, with the reason noted, when the line is
// refused; a shifted character in a quoted string is noted and skipped.
bool ParseKeySequence(std::string_view value, IniKeySequence* pSequence, const IniParseSink& sink);

// ---- REG: the register map ---------------------------------------------------------------------

// The map text: "0x%08X-%08X-%08X-%08X-%08X-%08X-%08X-%08X", bits 0-31 first.
inline constexpr size_t kIniRegMapChars = 73;
struct IniRegMapText
{
    char sz[kIniRegMapChars + 1] = {};
};

// Normalises a REG value. A value whose first ten characters are all
// hexadecimal digits or 'x' is a map already and is given back as it is.
// Otherwise it is a list of register numbers (decimal, or hexadecimal after
// "0x"; the letters A-F count as digits 10-15 in both bases, as files rely on)
// with '-' ranges, any other character ending a number and an empty number
// counting as 0; registers 0-255 set their bit. The result then views the
// map text in *pMap.
std::string_view RegStringToMap(std::string_view value, IniRegMapText* pMap);

// ---- The unsupported section -------------------------------------------------------------------

// Kinds of an unsupported-device key (kind << 24 | (number & 0xFFFF)).
enum : uint32_t
{
    kUnknownIdPnid = 1,
    kUnknownIdFwid = 2,
    kUnknownIdPid = 3,
    kUnknownIdSubid = 4,
    kUnknownIdQid = 5,
};
inline constexpr unsigned kUnknownIdKindShift = 24;
inline constexpr uint32_t kUnknownIdNumberMask = 0xFFFF;

// The name of a key kind ("PNID", ...), or "?".
const char* IniUnsupportedKindName(uint32_t ulKind);

// True when the section is the "[Unsupported]" section (header compared
// case-insensitively).
bool IniIsUnsupportedSection(std::string_view section);

// Reads the keys of an "[Unsupported]" section: lines "<NAME>[digits]=<numbers>"
// with NAME one of PNID, FWID, PID, SUBID, QID. Stores at most ulCapacity keys
// in pKeys (which may be NULL to count) in file order and returns the number
// of keys found; keys beyond the capacity are noted and dropped.
size_t ParseUnsupportedListKeys(std::string_view section, uint32_t* pKeys, size_t ulCapacity,
                                const IniParseSink& sink);

// qsort order of the list: -1, 0 or 1 as the unsigned keys compare.
int IniCompareUnsupported(const void* pKeyA, const void* pKeyB);

// Sorts a list of keys in ascending unsigned order.
void IniSortUnsupported(uint32_t* pKeys, size_t ulCount);
