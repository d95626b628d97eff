// The feature-information file: the check of a whole file and the walk that
// builds a table of records pointing into it.
#include <vector>

#include "FeatureParse.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    FuzzBytes bytes(pData, cbData);
    const bool bFilter = bytes.Byte() & 1;
    const std::string_view file = bytes.Rest();
    // The file in a buffer of exactly its size, as the loader reads it.
    std::vector<uint8_t> buffer(file.begin(), file.end());
    uint8_t* pFile = buffer.data();
    const size_t cbFile = buffer.size();

    uint32_t ulDeclared = 0;
    const bool bAccepted = FeatureCheckFile(pFile, cbFile, &ulDeclared);

    // The loader's walk: records lie back to back from the first offset and
    // wholly inside the file, and a file is accepted exactly when the walk
    // yields every declared record.
    FeatureRecordCursor cursor(pFile, cbFile);
    std::vector<const uint8_t*> kept;
    uint32_t ulYielded = 0;
    size_t cbNext = kFeatureFirstRecordOffset;
    for (FeatureRecordHead head; cursor.Next(&head); ++ulYielded) {
        FUZZ_CHECK(head.cbOffset == cbNext);
        FUZZ_CHECK(head.ulSize >= kFeatureRecordHeadBytes && head.ulSize <= cbFile - head.cbOffset);
        FUZZ_CHECK(head.ulFeatureId == FeatureReadWord(pFile + head.cbOffset + 4));
        FuzzTouch(pFile + head.cbOffset, head.ulSize);
        cbNext = head.cbOffset + head.ulSize;
        if (FeatureRecordIsKept(head, bFilter)) {
            FUZZ_CHECK(!bFilter || (head.ulFlags & kFeatureFlagInternal) == 0);
            kept.push_back(pFile + head.cbOffset);
        }
    }
    FUZZ_CHECK(bAccepted == !cursor.Malformed());
    FUZZ_CHECK(!cursor.Next(nullptr));
    if (!bAccepted)
        return 0;
    FUZZ_CHECK(ulYielded == ulDeclared && cursor.DeclaredCount() == ulDeclared);
    FeatureStoreCount(pFile, static_cast<uint32_t>(kept.size()));
    FUZZ_CHECK(FeatureReadWord(pFile + kFeatureCountOffset) == kept.size());
    return 0;
}
