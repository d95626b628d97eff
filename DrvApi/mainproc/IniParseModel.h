// One model section of a device INI file, read into plain values, apart from
// any I/O: the caller turns the values into a model record.
//
// Plain C++ (no platform header), so that it also builds natively and can be
// fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "IniGrammar.h"
#include "IniParse.h"

// Marks the place in a CACHE value that stands for the library's own folder
// (which ends with its separator, as does the mark).
inline constexpr std::string_view kIniCachePathMark = "%SYSCACHEPATH%\\";

// The values of one model section. Texts view the section text; absent keys
// leave their optional empty and their number 0.
struct IniModelValues
{
    uint32_t ulModel = 0;
    uint32_t ulSub = 0;

    uint32_t ulPnId = 0;
    uint32_t ulHxpCol = 0;
    uint32_t ulDevId = 0;
    uint32_t ulSubId = 0;
    uint16_t usVid = 0;
    uint16_t usPid = 0;
    uint16_t usBcdDeviceMask = 0;
    uint16_t usBcdDevice = 0;
    uint16_t usQid = 0;
    bool bHasPid = false;

    std::optional<std::string_view> sName;
    std::optional<std::string_view> sCapabilities;
    std::optional<std::string_view> sDepth;
    std::optional<std::string_view> sMinterm;
    std::optional<std::string_view> sRemap;
    std::optional<std::string_view> sCache; // as written; see IniSplitCachePath
    // REG, normalised into a map text (a copy, so the record may be copied).
    bool bHasRegMap = false;
    size_t cchRegMap = 0;
    char szRegMap[kIniNumericBuffer] = {};

    std::optional<std::string_view> RegMap() const
    {
        return bHasRegMap ? std::optional<std::string_view>(std::string_view(szRegMap, cchRegMap))
                          : std::nullopt;
    }

    size_t ulKeyCount = 0; // KEY lines that the key sink kept
};

// Receives each parsed KEY line of a section in file order; answers true
// when it kept the sequence (it then counts for the section).
struct IniKeySink
{
    void* pContext = nullptr;
    bool (*pfnKey)(void* pContext, const IniKeySequence& sequence) = nullptr;
};

// A text key of a section body: its first value shorter than 256
// characters; empty when the key is absent or its value too long.
std::optional<std::string_view> IniLoadString(std::string_view body, std::string_view key);

// A hexadecimal key's value: "0x" (either case) and the number behind it.
IniNumber IniLoadNumeric(std::string_view value, uint32_t* pValue);

// Every KEY line of a section body, in file order: a value shorter than 256
// characters is parsed and handed to the key sink, a longer one or one that
// is refused is noted. Returns the sequences the sink kept.
size_t IniLoadKeyList(std::string_view body, std::string_view key, const IniKeySink& keySink,
                      const IniParseSink& sink);

// Reads a model section: the header "[0x<model>[-<sub>]]" and then the keys
// behind it. ulDefaultVid is the vendor id that a section with a PID gets
// unless it names one. True when the section is a model: its header is good
// and at least one counting key (PNID, PID, DEVID, SUBID, a text key, a kept
// KEY line, REG or QID) was found with a good value. A bad value skips only
// its key; everything found wrong is noted.
bool IniParseModelSection(std::string_view section, uint16_t ulDefaultVid, IniModelValues* pValues,
                          const IniKeySink& keySink, const IniParseSink& sink);

// The two parts of a CACHE value around the first kIniCachePathMark, which
// stands for the library's folder. False when the value has no mark.
bool IniSplitCachePath(std::string_view value, std::string_view* pBefore, std::string_view* pAfter);
