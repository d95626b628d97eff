// Layout of an encrypted device INI file. No platform header: this file also
// builds natively.
#include "IniParseContainer.h"

uint32_t IniLoadU32(const uint8_t* pBytes)
{
    return static_cast<uint32_t>(pBytes[0]) | (static_cast<uint32_t>(pBytes[1]) << 8)
           | (static_cast<uint32_t>(pBytes[2]) << 16) | (static_cast<uint32_t>(pBytes[3]) << 24);
}

void IniStoreU32(uint8_t* pBytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i, value >>= 8)
        pBytes[i] = static_cast<uint8_t>(value & 0xFF);
}

IniContainer IniReadContainer(const uint8_t* pData, size_t cbData, IniContainerView* pView)
{
    if (!pData || cbData < kIniContainerOverhead)
        return IniContainer::TooShort;
    const uint32_t ulLength = IniLoadU32(pData);
    // In 64 bits, so that a length word near 4 GiB cannot wrap.
    const uint64_t cbCipher = (static_cast<uint64_t>(ulLength) + kIniCipherBlockBytes - 1)
                              / kIniCipherBlockBytes * kIniCipherBlockBytes;
    const uint64_t cbHeld = cbData - kIniContainerOverhead;
    if (cbCipher > cbHeld)
        return IniContainer::LengthOverflow;
    if (cbCipher < cbHeld)
        return IniContainer::SizeMismatch;
    const uint8_t* pTrailer = pData + kIniContainerHeaderBytes + cbCipher;
    pView->ulTextLength = ulLength;
    pView->pCipher = pData + kIniContainerHeaderBytes;
    pView->cbCipher = static_cast<size_t>(cbCipher);
    pView->ulCheckL = IniLoadU32(pTrailer);
    pView->ulCheckR = IniLoadU32(pTrailer + 4);
    return IniContainer::Ok;
}

bool IniContainerSizes(size_t cbText, size_t* pcbCipher, size_t* pcbFile)
{
    if (cbText > UINT32_MAX)
        return false;
    const size_t cbCipher = (cbText + kIniCipherBlockBytes - 1) / kIniCipherBlockBytes * kIniCipherBlockBytes;
    *pcbCipher = cbCipher;
    *pcbFile = cbCipher + kIniContainerOverhead;
    return true;
}

void IniWriteContainerFrame(uint8_t* pFile, uint32_t ulTextLength, size_t cbCipher, uint32_t ulCheckL,
                            uint32_t ulCheckR)
{
    IniStoreU32(pFile, ulTextLength);
    uint8_t* pTrailer = pFile + kIniContainerHeaderBytes + cbCipher;
    IniStoreU32(pTrailer, ulCheckL);
    IniStoreU32(pTrailer + 4, ulCheckR);
}

const char* IniContainerName(IniContainer result)
{
    switch (result) {
    case IniContainer::Ok:
        return "good";
    case IniContainer::TooShort:
        return "too short";
    case IniContainer::LengthOverflow:
        return "length word beyond the file";
    case IniContainer::SizeMismatch:
        return "size does not match the length word";
    }
    return "unknown";
}
