// Text of a device INI file, apart from any I/O: the plain-text marker,
// comments, sections, the key lookup of a model section and its numbers.
//
// Plain C++ (no platform header), so that it also builds natively and can be
// fuzzed. Every function works on a bounded view and never reads past it;
// nothing here allocates or throws.
//
// What the parsers find wrong is reported through an IniParseSink as an
// IniNote with the offending text; the caller decides how to trace it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// First bytes of a plain device INI file (compared case-sensitively). A file
// that does not begin with them is taken as encrypted.
inline constexpr std::string_view kIniPlainMarker = ";ZARN";

// Buffer sizes of the key lookup, terminator included: a value as long as
// its buffer or longer is passed over.
inline constexpr size_t kIniNumericBuffer = 260; // numeric keys and REG
inline constexpr size_t kIniTextBuffer = 257;    // text keys and KEY
// Text keys and KEY further take only values shorter than this.
inline constexpr size_t kIniMaxTextValue = 256;

// Everything a parser of this module reports.
enum class IniNote : uint8_t
{
    // Section headers.
    WrongSectionHeader, // a section that is not "[0x...": skipped
    MissingBracket,     // "[0x" without its ']'
    NotHexaHeader,      // the model value of a header is not hexadecimal
    BadSubModel,        // the sub-model after '-' is not hexadecimal
                        // Numbers of a model section (detail: the value).
    InvalidPnid,
    InvalidNumeric, // HXPCOL
    InvalidPid,
    InvalidVid,
    InvalidBcdDevice,
    InvalidDevid,
    InvalidSubid,
    InvalidQid,
    // KEY lines.
    KeyStringTooLong,     // a KEY value of 256 characters
    BadKeyUsageCode,      // key id or usage item without a hexadecimal number
    BadEvtUsageCode,      // EVT#, JMP#, SET# or PAS+SET# without a number
    FlagsAfterUsage,      // a flag item behind a usage item of its step
    RepeatedFlag,         // the same flag twice in one step
    ShiftedCharacter,     // a quoted character that needs Shift: skipped
    UnterminatedQuote,    // a quoted string without its closing quote
    BadKeyFormat,         // text behind the steps (detail: that text)
    SequenceTooLong,      // more than the element area holds
                          // The unsupported section.
    UnsupportedBadValue,  // a character that neither starts nor separates numbers: ends the line
    UnsupportedOutOfRange // more keys than the list was sized for
};

// Receives the notes of a parse. pfnNote may be NULL: the notes are dropped.
struct IniParseSink
{
    void* pContext = nullptr;
    void (*pfnNote)(void* pContext, IniNote note, std::string_view detail) = nullptr;

    void Note(IniNote note, std::string_view detail = {}) const
    {
        if (pfnNote)
            pfnNote(pContext, note, detail);
    }
};

// ---- Characters -----------------------------------------------------------------------------
// ASCII classes that do not depend on the locale or on the sign of char.

constexpr bool IniIsDigit(char c)
{
    return c >= '0' && c <= '9';
}
constexpr bool IniIsAlnum(char c)
{
    return IniIsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool IniIsBlank(char c)
{
    return c == ' ' || c == '\t';
}
constexpr char IniToUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// The value of a hexadecimal digit of either case, or -1.
constexpr int IniHexDigit(char c)
{
    if (IniIsDigit(c))
        return c - '0';
    const char upper = IniToUpper(c);
    return (upper >= 'A' && upper <= 'F') ? upper - 'A' + 10 : -1;
}

// ---- Whole text ------------------------------------------------------------------------------

// The text held by a file buffer: its bytes up to the first zero byte.
std::string_view IniTextView(const char* pData, size_t cbData);

// True when the text begins with the plain-text marker.
bool IniIsPlainText(std::string_view text);

// Removes every comment in place: a ';', the rest of its line and the whole
// run of CR and LF characters behind it. A comment therefore joins the text
// before it to the next non-empty line (files rely on that). Returns the new
// length.
size_t IniStripComments(char* pText, size_t cchText);

// The next section at or behind *pCursor: from a '[' to the character before
// the next '[' (which is not part of it), or to the end of the text. Moves
// the cursor to the next '['. False when no '[' is left.
bool IniNextSection(std::string_view text, size_t* pCursor, std::string_view* pSection);

// value rounded up to a multiple of `multiple` (not 0).
uint64_t IniRoundUp(uint64_t value, uint64_t multiple);

// First occurrence of a character or of a text, or npos.
size_t StrFindChar(std::string_view text, char c);
size_t IniStrStr(std::string_view text, std::string_view pattern);

// ---- Key lookup --------------------------------------------------------------------------------

// Finds the next value of `key` at or behind *pCursor in a section body:
// the name (case-sensitive, not preceded by a letter or digit), optional
// blanks, '=', optional blanks, then the value up to CR, LF or the end,
// trailing blanks included. A value of cchBuffer characters or more is passed
// over. On success *pValue views the value and the cursor moves behind it.
bool IniGetKeyValue(std::string_view text, std::string_view key, size_t cchBuffer, size_t* pCursor,
                    std::string_view* pValue);

// ---- Numbers -------------------------------------------------------------------------------------

enum class IniNumber : uint8_t
{
    Ok,
    NoPrefix,   // a hexadecimal value that does not begin with 0x / 0X
    Unreadable, // no digit where the number must be, or too large
};

// A signed decimal number after optional blanks; trailing text is ignored.
// A number outside the 32-bit range is unreadable.
IniNumber IniParseDecimal(std::string_view value, int32_t* pValue);

// A hexadecimal value "0x..." (either case of x), longer than 2 characters,
// read from its third character on; trailing text is ignored. A number of
// more than 32 bits is unreadable. *pcchUsed (when given) receives the
// characters read, prefix included.
IniNumber IniParseHexValue(std::string_view value, uint32_t* pValue, size_t* pcchUsed = nullptr);

// ---- Section headers ----------------------------------------------------------------------------

// Model value and sub-model of a model section header "[0x<model>]" or
// "[0x<model>-<sub>]" (hexadecimal; lower-case x after the 0). On success
// *pBody views the text behind ']'. The header problems are noted.
bool IniParseSectionHeader(std::string_view section, uint32_t* pModel, uint32_t* pSub,
                           std::string_view* pBody, const IniParseSink& sink);
