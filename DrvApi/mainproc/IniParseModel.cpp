// One model section read into plain values. No platform header: this file
// also builds natively.
#include "IniParseModel.h"

namespace {

// The first good value of a key, looked up with its buffer size.
std::optional<std::string_view> FirstValue(std::string_view body, std::string_view key, size_t cchBuffer)
{
    size_t cursor = 0;
    std::string_view value;
    if (!IniGetKeyValue(body, key, cchBuffer, &cursor, &value))
        return std::nullopt;
    return value;
}

// A decimal key; true when found with a good value.
bool ReadDecimalKey(std::string_view body, std::string_view key, IniNote badValue, uint32_t* pField,
                    const IniParseSink& sink)
{
    const std::optional<std::string_view> value = FirstValue(body, key, kIniNumericBuffer);
    if (!value)
        return false;
    int32_t number = 0;
    if (IniParseDecimal(*value, &number) != IniNumber::Ok) {
        sink.Note(badValue, *value);
        return false;
    }
    *pField = static_cast<uint32_t>(number);
    return true;
}

// A hexadecimal key. A value without the 0x prefix is a bad value unless
// bNoPrefixIgnored; true when found with a good value.
bool ReadHexKey(std::string_view body, std::string_view key, IniNote badValue, bool bNoPrefixIgnored,
                uint32_t* pField, const IniParseSink& sink, std::string_view* pValue = nullptr)
{
    const std::optional<std::string_view> value = FirstValue(body, key, kIniNumericBuffer);
    if (!value)
        return false;
    uint32_t number = 0;
    const IniNumber result = IniLoadNumeric(*value, &number);
    if (result == IniNumber::NoPrefix && bNoPrefixIgnored)
        return false;
    if (result != IniNumber::Ok) {
        sink.Note(badValue, *value);
        return false;
    }
    *pField = number;
    if (pValue)
        *pValue = *value;
    return true;
}

uint16_t Low16(uint32_t value)
{
    return static_cast<uint16_t>(value & 0xFFFF);
}

// VID and BCDDEVICE, which are read only beside a PID.
void ReadUsbKeys(std::string_view body, uint16_t ulDefaultVid, IniModelValues* pValues,
                 const IniParseSink& sink)
{
    pValues->usVid = ulDefaultVid;
    uint32_t number = 0;
    if (ReadHexKey(body, "VID", IniNote::InvalidVid, true, &number, sink))
        pValues->usVid = Low16(number);

    std::string_view bcd;
    if (!ReadHexKey(body, "BCDDEVICE", IniNote::InvalidBcdDevice, true, &number, sink, &bcd))
        return;
    pValues->usBcdDevice = Low16(number);
    pValues->usBcdDeviceMask = 0xFFFF;
    // An optional mask follows the first ','.
    const size_t comma = bcd.find(',');
    if (comma == std::string_view::npos)
        return;
    std::string_view mask = bcd.substr(comma + 1);
    while (!mask.empty() && IniIsBlank(mask.front()))
        mask.remove_prefix(1);
    if (IniLoadNumeric(mask, &number) == IniNumber::Ok)
        pValues->usBcdDeviceMask = Low16(number);
}

// The text keys, kept as they stand; true when any is there.
bool ReadTextKeys(std::string_view body, IniModelValues* pValues)
{
    struct TextKey
    {
        std::string_view name;
        std::optional<std::string_view> IniModelValues::*field;
    };
    static constexpr TextKey kTextKeys[] = {
        {"CAP", &IniModelValues::sCapabilities}, {"DEPTH", &IniModelValues::sDepth},
        {"MINTERM", &IniModelValues::sMinterm},  {"NAME", &IniModelValues::sName},
        {"REMAP", &IniModelValues::sRemap},      {"CACHE", &IniModelValues::sCache},
    };
    bool bAny = false;
    for (const TextKey& key : kTextKeys) {
        pValues->*key.field = IniLoadString(body, key.name);
        bAny |= (pValues->*key.field).has_value();
    }
    return bAny;
}

// The first REG value, kept in its normalised form; true when there is one.
bool ReadRegMap(std::string_view body, IniModelValues* pValues)
{
    const std::optional<std::string_view> reg = FirstValue(body, "REG", kIniNumericBuffer);
    if (!reg)
        return false;
    IniRegMapText map;
    const std::string_view normalised = RegStringToMap(*reg, &map);
    normalised.copy(pValues->szRegMap, sizeof(pValues->szRegMap) - 1);
    pValues->cchRegMap = normalised.size();
    pValues->bHasRegMap = true;
    return true;
}

} // namespace

std::optional<std::string_view> IniLoadString(std::string_view body, std::string_view key)
{
    std::optional<std::string_view> value = FirstValue(body, key, kIniTextBuffer);
    if (value && value->size() >= kIniMaxTextValue)
        return std::nullopt;
    return value;
}

IniNumber IniLoadNumeric(std::string_view value, uint32_t* pValue)
{
    return IniParseHexValue(value, pValue);
}

size_t IniLoadKeyList(std::string_view body, std::string_view key, const IniKeySink& keySink,
                      const IniParseSink& sink)
{
    size_t kept = 0;
    size_t cursor = 0;
    std::string_view value;
    while (IniGetKeyValue(body, key, kIniTextBuffer, &cursor, &value)) {
        if (value.size() >= kIniMaxTextValue) {
            sink.Note(IniNote::KeyStringTooLong, value);
            continue;
        }
        IniKeySequence sequence;
        if (!ParseKeySequence(value, &sequence, sink))
            continue;
        if (keySink.pfnKey && keySink.pfnKey(keySink.pContext, sequence))
            ++kept;
    }
    return kept;
}

bool IniParseModelSection(std::string_view section, uint16_t ulDefaultVid, IniModelValues* pValues,
                          const IniKeySink& keySink, const IniParseSink& sink)
{
    *pValues = IniModelValues{};
    std::string_view body;
    if (!IniParseSectionHeader(section, &pValues->ulModel, &pValues->ulSub, &body, sink))
        return false;

    bool bCounts = false;
    bCounts |= ReadDecimalKey(body, "PNID", IniNote::InvalidPnid, &pValues->ulPnId, sink);
    ReadHexKey(body, "HXPCOL", IniNote::InvalidNumeric, false, &pValues->ulHxpCol, sink);

    uint32_t number = 0;
    if (ReadHexKey(body, "PID", IniNote::InvalidPid, false, &number, sink)) {
        pValues->usPid = Low16(number);
        pValues->bHasPid = true;
        bCounts = true;
        ReadUsbKeys(body, ulDefaultVid, pValues, sink);
    }
    bCounts |= ReadDecimalKey(body, "DEVID", IniNote::InvalidDevid, &pValues->ulDevId, sink);
    bCounts |= ReadDecimalKey(body, "SUBID", IniNote::InvalidSubid, &pValues->ulSubId, sink);

    bCounts |= ReadTextKeys(body, pValues);

    pValues->ulKeyCount = IniLoadKeyList(body, "KEY", keySink, sink);
    bCounts |= pValues->ulKeyCount > 0;

    bCounts |= ReadRegMap(body, pValues);
    if (ReadHexKey(body, "QID", IniNote::InvalidQid, false, &number, sink)) {
        pValues->usQid = Low16(number);
        bCounts = true;
    }
    return bCounts;
}

bool IniSplitCachePath(std::string_view value, std::string_view* pBefore, std::string_view* pAfter)
{
    const size_t mark = IniStrStr(value, kIniCachePathMark);
    if (mark == std::string_view::npos)
        return false;
    *pBefore = value.substr(0, mark);
    *pAfter = value.substr(mark + kIniCachePathMark.size());
    return true;
}
