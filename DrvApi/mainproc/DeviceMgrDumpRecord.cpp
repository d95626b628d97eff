// The byte layout of one dump record.
#include "DeviceMgrDumpRecord.h"

#include <cstring>

namespace {

size_t BoundedLength(const char* psz, size_t cchMax)
{
    return psz != nullptr ? strnlen(psz, cchMax) : 0;
}

// Appends a text behind its one-byte length.
uint8_t* PutText(uint8_t* pOut, const char* pszFirst, size_t cchFirst, const char* pszSecond,
                 size_t cchSecond)
{
    *pOut++ = static_cast<uint8_t>(cchFirst + cchSecond);
    if (cchFirst != 0)
        std::memcpy(pOut, pszFirst, cchFirst);
    if (cchSecond != 0)
        std::memcpy(pOut + cchFirst, pszSecond, cchSecond);
    return pOut + cchFirst + cchSecond;
}

} // namespace

size_t DumpBuildRecord(const char* sSection, const char* sName, const char* sType, uint8_t bCode,
                       const void* pData, uint16_t wSize, uint8_t* pOut, size_t cbOut)
{
    if (pOut == nullptr || (pData == nullptr && wSize != 0))
        return 0;
    const size_t cchSection = BoundedLength(sSection, kDumpTextBytes);
    const size_t cchName = BoundedLength(sName, kDumpTextBytes - cchSection);
    const size_t cchType = BoundedLength(sType, kDumpTextBytes);
    const size_t cbRecord = 3 + cchSection + cchName + cchType + wSize;
    if (cbRecord > cbOut)
        return 0;
    uint8_t* pNext = PutText(pOut, sSection, cchSection, sName, cchName);
    pNext = PutText(pNext, sType, cchType, nullptr, 0);
    *pNext++ = bCode;
    if (wSize != 0)
        std::memcpy(pNext, pData, wSize);
    return cbRecord;
}
