// The product version as numbers, and the analytics version prefix.
#include <cstdio>

#include "MainProc.h"

namespace {

constexpr char kXcVersionPrefixFormat[] =
    "\"app\":\"Quel Xylocart\", \"major\":\"%u\", \"minor\":\"%u\", \"build\":\"%u\",";
constexpr size_t kXcVersionNumbers = 3;

// The decimal number at the start of a piece; 0 when it does not start with
// a digit. *ppsz moves behind the piece and its dot.
uint32_t TakePiece(const char** ppsz)
{
    const char* psz = *ppsz;
    uint32_t ulValue = 0;
    bool bNumber = true;
    for (; *psz && *psz != '.'; ++psz) {
        if (*psz < '0' || *psz > '9')
            bNumber = false;
        else if (bNumber)
            ulValue = ulValue * 10 + static_cast<uint32_t>(*psz - '0');
    }
    if (*psz == '.')
        ++psz;
    *ppsz = psz;
    return ulValue;
}

} // namespace

tXcVersion MainParseXcVersion(const char* pszVersion)
{
    uint32_t aulNumbers[kXcVersionNumbers] = {};
    const char* psz = pszVersion ? pszVersion : "";
    for (size_t i = 0; i < kXcVersionNumbers && *psz; ++i)
        aulNumbers[i] = TakePiece(&psz);
    return {aulNumbers[0], aulNumbers[1], aulNumbers[2]};
}

BOOL MainFormatXcVersionPrefix(const tXcVersion& version, char* pszText, size_t cchText)
{
    if (!pszText || cchText == 0)
        return FALSE;
    const int cch = std::snprintf(pszText, cchText, kXcVersionPrefixFormat, version.ulMajor, version.ulMinor,
                                  version.ulBuild);
    if (cch < 0 || static_cast<size_t>(cch) >= cchText) {
        pszText[0] = '\0';
        return FALSE;
    }
    return TRUE;
}
