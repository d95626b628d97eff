// FeatureLoadFile and FeatureFreeInfoTable: reading a feature-information
// file into a table whose records point into the file's buffer.
#define QD_TRACE_SOURCE ".\\Feature"

#include <cstdlib>
#include <memory>

#include "Feature.h"
#include "FeatureParse.h"
#include "Guards.h"
#include "Trace.h"

static_assert(kFeatureFlagInternal == QD_FEATURE_FLAG_INTERNAL, "the parser's flag is the header's");
static_assert(kFeatureRecordHeadBytes == sizeof(tFeatureInfo), "the parser's record head is tFeatureInfo");

namespace {

struct CrtFree
{
    void operator()(void* p) const { std::free(p); }
};
using CrtBuffer = std::unique_ptr<uint8_t, CrtFree>;

// The largest file that one read takes in.
constexpr LONGLONG kLargestFeatureFile = 0x7FFFFFFF;

// The whole file in a new buffer of its size. QD_FEATURE_FILE_ERROR when it
// cannot be opened or held, QD_SYSTEM_ERROR when the read fails.
QD_STATUS ReadWholeFile(const char* pszPath, CrtBuffer* pBuffer, size_t* pcbData)
{
    UniqueHandle file(CreateFileA(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        QD_TRACE(TRACE_API, "FeatureLoadFile - cannot open the file: %lu.\n", GetLastError());
        return QD_FEATURE_FILE_ERROR;
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > kLargestFeatureFile)
        return QD_FEATURE_FILE_ERROR;
    const DWORD cbFile = static_cast<DWORD>(size.QuadPart);
    // One byte more than the file, so that an empty file still has a buffer.
    CrtBuffer buffer(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(cbFile) + 1)));
    if (!buffer)
        return QD_FEATURE_FILE_ERROR;
    DWORD cbRead = 0;
    if (!ReadFile(file.Get(), buffer.get(), cbFile, &cbRead, nullptr) || cbRead != cbFile) {
        QD_TRACE_ERROR("FeatureLoadFile - read %lu of %lu bytes: %lu.\n", cbRead, cbFile, GetLastError());
        return QD_SYSTEM_ERROR;
    }
    *pBuffer = std::move(buffer);
    *pcbData = cbFile;
    return QD_SUCCESS;
}

// A zero-filled table with room for ulCapacity record pointers.
tFeatureTable* AllocateTable(uint32_t ulCapacity)
{
    const size_t cbTable = FEATURE_TABLE_SIZE(ulCapacity);
    return static_cast<tFeatureTable*>(
        std::calloc(1, cbTable > sizeof(tFeatureTable) ? cbTable : sizeof(tFeatureTable)));
}

QD_STATUS LoadFile(const char* pszPath, tFeatureTable** ppTable, BOOL bFilter)
{
    if (pszPath == nullptr || ppTable == nullptr)
        return QD_INVALID_POINTER;
    *ppTable = nullptr;
    CrtBuffer buffer;
    size_t cbData = 0;
    if (QD_STATUS status = ReadWholeFile(pszPath, &buffer, &cbData); status != QD_SUCCESS)
        return status;
    uint32_t ulDeclared = 0;
    if (!FeatureCheckFile(buffer.get(), cbData, &ulDeclared)) {
        QD_TRACE_WARNING("FeatureLoadFile - the file's records do not fit in its %lu bytes.\n",
                         static_cast<unsigned long>(cbData));
        return QD_FEATURE_FILE_ERROR;
    }
    FeatureTablePtr table(AllocateTable(ulDeclared));
    if (!table)
        return QD_LOW_RESOURCES;

    uint32_t ulKept = 0;
    FeatureRecordCursor cursor(buffer.get(), cbData);
    for (FeatureRecordHead head; cursor.Next(&head);) {
        if (FeatureRecordIsKept(head, bFilter != FALSE))
            table->apRecords[ulKept++] = reinterpret_cast<tFeatureInfo*>(buffer.get() + head.cbOffset);
    }
    FeatureStoreCount(buffer.get(), ulKept);
    table->ulCount = ulKept;
    table->pFileBuffer = buffer.release();
    *ppTable = table.release();
    return QD_SUCCESS;
}

} // namespace

QD_STATUS FeatureLoadFile(const char* pszPath, tFeatureTable** ppTable, BOOL bFilter)
{
    try {
        return LoadFile(pszPath, ppTable, bFilter);
    } catch (...) {
        QD_TRACE_ERROR("FeatureLoadFile - unexpected exception.\n");
        return QD_INTERNAL_ERROR;
    }
}

void FeatureFreeInfoTable(uint32_t, tFeatureTable* pTable)
{
    if (pTable == nullptr)
        return;
    std::free(pTable->pFileBuffer);
    std::free(pTable);
}
