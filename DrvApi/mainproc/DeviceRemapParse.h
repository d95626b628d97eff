// The REMAP text of a model: pairs of hexadecimal model values, each written
// "0x...", a source followed by its destination. A parent's REMAP text maps
// the model of a child from a source to a destination model.
//
// Nothing here depends on the platform: the scanner takes a bounded view and
// reads nothing past its end.
#pragma once

#include <cstdint>
#include <string_view>

// Characters of a REMAP text that are read at most.
inline constexpr size_t kRemapTextMax = 259;

enum class RemapScanEnd
{
    Done,          // the text was read to its end
    NoSource,      // text remains but holds no further "0X"
    BadSource,     // no hexadecimal digit after the source's "0X", or more than eight
    NoDestination, // a source without a destination's "0X"
    BadDestination,
};

struct RemapPair
{
    uint32_t ulSource;
    uint32_t ulDestination;
};

// Calls onPair(pair) for each pair in text order (compared without regard to
// case); onPair answers false to stop the scan, which then ends Done. The
// result tells where the scan ended.
template <class OnPair>
RemapScanEnd RemapScan(std::string_view text, OnPair onPair);

// ---- implementation ----------------------------------------------------------------------------

namespace remap_detail {

// The position of the next "0X" (either case) at or after pos, or npos.
size_t FindPrefix(std::string_view text, size_t pos);
// Reads the hexadecimal digits at pos (one to eight) into *pulValue and
// advances pos past them. False when there is none or more than eight.
bool ReadHex(std::string_view text, size_t* pPos, uint32_t* pulValue);
// True when nothing but blanks and separators is left from pos on.
bool OnlyFillerFrom(std::string_view text, size_t pos);

} // namespace remap_detail

template <class OnPair>
RemapScanEnd RemapScan(std::string_view text, OnPair onPair)
{
    using namespace remap_detail;
    if (text.size() > kRemapTextMax)
        text = text.substr(0, kRemapTextMax);
    size_t pos = 0;
    while (!OnlyFillerFrom(text, pos)) {
        RemapPair pair{};
        size_t at = FindPrefix(text, pos);
        if (at == std::string_view::npos)
            return RemapScanEnd::NoSource;
        pos = at + 2;
        if (!ReadHex(text, &pos, &pair.ulSource))
            return RemapScanEnd::BadSource;
        at = FindPrefix(text, pos);
        if (at == std::string_view::npos)
            return RemapScanEnd::NoDestination;
        pos = at + 2;
        if (!ReadHex(text, &pos, &pair.ulDestination))
            return RemapScanEnd::BadDestination;
        if (!onPair(pair))
            return RemapScanEnd::Done;
    }
    return RemapScanEnd::Done;
}
