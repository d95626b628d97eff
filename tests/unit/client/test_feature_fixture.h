// Feature-information files as tests declare them: a header that belongs to
// the writer, a record count and the records, written to a temporary file
// that goes away with the object.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Feature.h"

namespace featuretest {

struct Record
{
    uint32_t ulFeatureId;
    uint32_t ulFlags;
    std::vector<uint8_t> data;
};

inline void PutWord(std::vector<uint8_t>* pBytes, uint32_t ulValue)
{
    for (int i = 0; i < 4; ++i)
        pBytes->push_back(static_cast<uint8_t>(ulValue >> (8 * i)));
}

// The bytes of a well-formed file; ulCount overrides the declared count.
inline std::vector<uint8_t> Image(const std::vector<Record>& records, int64_t llCount = -1)
{
    std::vector<uint8_t> bytes(24, 0xA5); // the writer's header, never read
    PutWord(&bytes, llCount >= 0 ? static_cast<uint32_t>(llCount) : static_cast<uint32_t>(records.size()));
    for (const Record& record : records) {
        PutWord(&bytes, static_cast<uint32_t>(12 + record.data.size()));
        PutWord(&bytes, record.ulFeatureId);
        PutWord(&bytes, record.ulFlags);
        bytes.insert(bytes.end(), record.data.begin(), record.data.end());
    }
    return bytes;
}

// Three records, the second for internal use only.
inline std::vector<Record> ThreeRecords()
{
    return {
        {0x101, 0x0, {1, 2, 3}}, {0x202, QD_FEATURE_FLAG_INTERNAL | 0x1, {4}}, {0x303, 0x4, {5, 6, 7, 8, 9}}};
}

class TempFile
{
  public:
    explicit TempFile(const std::vector<uint8_t>& bytes)
    {
        char szFolder[MAX_PATH] = {};
        char szName[MAX_PATH] = {};
        GetTempPathA(sizeof(szFolder), szFolder);
        GetTempFileNameA(szFolder, "ftr", 0, szName);
        m_path = szName;
        HANDLE hFile = CreateFileA(szName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD cbWritten = 0;
        if (!bytes.empty())
            WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr);
        CloseHandle(hFile);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { DeleteFileA(m_path.c_str()); }

    const char* Path() const { return m_path.c_str(); }

  private:
    std::string m_path;
};

// The ids of a table, in table order.
inline std::vector<uint32_t> Ids(const tFeatureTable* pTable)
{
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < pTable->ulCount; ++i) {
        uint32_t ulId = 0;
        std::memcpy(&ulId, reinterpret_cast<const uint8_t*>(pTable->apRecords[i]) + 4, sizeof(ulId));
        ids.push_back(ulId);
    }
    return ids;
}

} // namespace featuretest
