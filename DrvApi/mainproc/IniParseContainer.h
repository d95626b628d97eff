// Layout of an encrypted device INI file, apart from the cipher and any I/O:
//
//   offset 0      u32 L, little-endian: length of the plain text
//   offset 4      P bytes of ciphertext, P = L rounded up to a multiple of 8
//                 (the plain text padded with zero bytes)
//   offset 4 + P  u32 L', little-endian  } the check block: the last ciphertext
//   offset 8 + P  u32 R', little-endian  } block encrypted once more
//
// The file is exactly P + 12 bytes.
//
// Plain C++ (no platform header), so that it also builds natively and can be
// fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kIniContainerHeaderBytes = 4;
inline constexpr size_t kIniContainerTrailerBytes = 8;
inline constexpr size_t kIniContainerOverhead = kIniContainerHeaderBytes + kIniContainerTrailerBytes;
inline constexpr size_t kIniCipherBlockBytes = 8;

enum class IniContainer : uint8_t
{
    Ok,
    TooShort,       // fewer bytes than the length word and the check block
    LengthOverflow, // the length word claims more text than the file holds
    SizeMismatch,   // the file holds more bytes than the length word accounts for
};

// The parts of an encrypted file.
struct IniContainerView
{
    uint32_t ulTextLength = 0;        // L
    const uint8_t* pCipher = nullptr; // P bytes
    size_t cbCipher = 0;              // P
    uint32_t ulCheckL = 0;
    uint32_t ulCheckR = 0;
};

uint32_t IniLoadU32(const uint8_t* pBytes);
void IniStoreU32(uint8_t* pBytes, uint32_t value);

// Checks the layout of cbData bytes and views their parts.
IniContainer IniReadContainer(const uint8_t* pData, size_t cbData, IniContainerView* pView);

// Bytes of the ciphertext (P) and of the whole file (P + 12) for a plain text
// of cbText bytes. False when such a file cannot be laid out (a text longer
// than the length word can state).
bool IniContainerSizes(size_t cbText, size_t* pcbCipher, size_t* pcbFile);

// Writes the length word and the check block around ciphertext that is
// already at pFile + kIniContainerHeaderBytes (cbCipher bytes).
void IniWriteContainerFrame(uint8_t* pFile, uint32_t ulTextLength, size_t cbCipher, uint32_t ulCheckL,
                            uint32_t ulCheckR);

// A short name of a layout result, for traces.
const char* IniContainerName(IniContainer result);
