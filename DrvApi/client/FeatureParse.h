// FeatureParse: the layout of a feature-information file, apart from any I/O.
//
// A file is a 24-byte header that belongs to its writer, a little-endian u32
// record count at offset 24, and that many records back to back from offset
// 28. Each record begins with three u32 words - its whole size (head
// included), its feature id and its flags - followed by its data.
//
// A file is accepted only when every record it declares lies inside it with
// at least its head, so that nothing built from it can point past its end.
// Plain C++ without Windows headers: it builds natively too, for fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kFeatureHeaderBytes = 24;
inline constexpr size_t kFeatureCountOffset = kFeatureHeaderBytes;
inline constexpr size_t kFeatureFirstRecordOffset = kFeatureCountOffset + sizeof(uint32_t);
inline constexpr size_t kFeatureRecordHeadBytes = 3 * sizeof(uint32_t);
// A record for the device layer's own use, left out for clients.
inline constexpr uint32_t kFeatureFlagInternal = 0x200;

// The head of one record and where it lies in the file.
struct FeatureRecordHead
{
    size_t cbOffset = 0;
    uint32_t ulSize = 0;
    uint32_t ulFeatureId = 0;
    uint32_t ulFlags = 0;
};

// Walks the records of a file in order. Next() yields each declared record
// and false after the last one or at the first record that does not fit;
// Malformed() then tells which of the two ended the walk.
class FeatureRecordCursor
{
  public:
    FeatureRecordCursor(const uint8_t* pData, size_t cbData);

    bool Next(FeatureRecordHead* pHead);
    bool Malformed() const { return m_bMalformed; }
    // The record count the file declares (0 when it has no complete header).
    uint32_t DeclaredCount() const { return m_ulDeclared; }

  private:
    const uint8_t* m_pData;
    size_t m_cbData;
    size_t m_cbOffset = kFeatureFirstRecordOffset;
    uint32_t m_ulDeclared = 0;
    uint32_t m_ulSeen = 0;
    bool m_bMalformed = false;
};

// Checks a whole file: true, with its declared count in *pulDeclared, when
// the header is complete and every declared record fits.
bool FeatureCheckFile(const uint8_t* pData, size_t cbData, uint32_t* pulDeclared);

// Whether a record stays in a table: all do without the filter; with it, the
// internal ones are left out.
bool FeatureRecordIsKept(const FeatureRecordHead& head, bool bFilter);

// Overwrites the file's count word (the file holds at least its header).
void FeatureStoreCount(uint8_t* pData, uint32_t ulCount);

// A little-endian u32 at pData.
uint32_t FeatureReadWord(const uint8_t* pData);
