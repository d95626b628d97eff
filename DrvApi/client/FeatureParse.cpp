// The walk over the records of a feature-information file.
#include "FeatureParse.h"

uint32_t FeatureReadWord(const uint8_t* pData)
{
    return static_cast<uint32_t>(pData[0]) | static_cast<uint32_t>(pData[1]) << 8
           | static_cast<uint32_t>(pData[2]) << 16 | static_cast<uint32_t>(pData[3]) << 24;
}

void FeatureStoreCount(uint8_t* pData, uint32_t ulCount)
{
    for (size_t i = 0; i < sizeof(ulCount); ++i)
        pData[kFeatureCountOffset + i] = static_cast<uint8_t>(ulCount >> (8 * i));
}

FeatureRecordCursor::FeatureRecordCursor(const uint8_t* pData, size_t cbData)
    : m_pData(pData), m_cbData(cbData)
{
    if (pData == nullptr || cbData < kFeatureFirstRecordOffset) {
        m_bMalformed = true;
        return;
    }
    m_ulDeclared = FeatureReadWord(pData + kFeatureCountOffset);
}

bool FeatureRecordCursor::Next(FeatureRecordHead* pHead)
{
    if (m_bMalformed || m_ulSeen >= m_ulDeclared)
        return false;
    // Both checks are written as remaining lengths, so that no sum can wrap.
    const size_t cbLeft = m_cbData - m_cbOffset;
    if (cbLeft < kFeatureRecordHeadBytes) {
        m_bMalformed = true;
        return false;
    }
    const uint8_t* pRecord = m_pData + m_cbOffset;
    const uint32_t ulSize = FeatureReadWord(pRecord);
    if (ulSize < kFeatureRecordHeadBytes || ulSize > cbLeft) {
        m_bMalformed = true;
        return false;
    }
    pHead->cbOffset = m_cbOffset;
    pHead->ulSize = ulSize;
    pHead->ulFeatureId = FeatureReadWord(pRecord + 4);
    pHead->ulFlags = FeatureReadWord(pRecord + 8);
    m_cbOffset += ulSize;
    ++m_ulSeen;
    return true;
}

bool FeatureCheckFile(const uint8_t* pData, size_t cbData, uint32_t* pulDeclared)
{
    FeatureRecordCursor cursor(pData, cbData);
    FeatureRecordHead head;
    while (cursor.Next(&head)) {
    }
    if (cursor.Malformed())
        return false;
    *pulDeclared = cursor.DeclaredCount();
    return true;
}

bool FeatureRecordIsKept(const FeatureRecordHead& head, bool bFilter)
{
    return !bFilter || (head.ulFlags & kFeatureFlagInternal) == 0;
}
