// Loading feature-information files: what a table holds, and that a file
// whose records do not fit is refused before anything points outside it.
#include <gtest/gtest.h>

#include "FeatureParse.h"
#include "test_feature_fixture.h"

using namespace featuretest;

namespace {

FeatureTablePtr Load(const std::vector<uint8_t>& bytes, BOOL bFilter, QD_STATUS* pStatus)
{
    TempFile file(bytes);
    tFeatureTable* pTable = reinterpret_cast<tFeatureTable*>(1); // must be cleared on failure
    *pStatus = FeatureLoadFile(file.Path(), &pTable, bFilter);
    return FeatureTablePtr(pTable);
}

TEST(FeatureFile, KeepsRecordsInFileOrderAndFiltersInternalOnes)
{
    for (BOOL bFilter : {FALSE, TRUE}) {
        QD_STATUS status = QD_INTERNAL_ERROR;
        FeatureTablePtr table = Load(Image(ThreeRecords()), bFilter, &status);
        ASSERT_EQ(status, QD_SUCCESS);
        const std::vector<uint32_t> expected =
            bFilter ? std::vector<uint32_t>{0x101, 0x303} : std::vector<uint32_t>{0x101, 0x202, 0x303};
        EXPECT_EQ(Ids(table.get()), expected);
        // The buffer's count word says how many were kept.
        const auto* pBuffer = static_cast<const uint8_t*>(table->pFileBuffer);
        EXPECT_EQ(FeatureReadWord(pBuffer + 24), expected.size());
        // Records point into the buffer and carry their data unchanged.
        const tFeatureInfo* pLast = table->apRecords[table->ulCount - 1];
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(pLast), pBuffer + 28 + 15 + 13);
        EXPECT_EQ(pLast->ulSize, 17u);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(pLast)[16], 9);
        EXPECT_EQ(GetFeatureInfoData(table.get(), 0x303), pLast);
        EXPECT_EQ(GetFeatureInfoData(table.get(), 0x202) != nullptr, !bFilter);
    }
}

TEST(FeatureFile, EmptyFileAndBytesAfterTheLastRecordAreAccepted)
{
    QD_STATUS status = QD_INTERNAL_ERROR;
    FeatureTablePtr empty = Load(Image({}), TRUE, &status);
    ASSERT_EQ(status, QD_SUCCESS);
    EXPECT_EQ(empty->ulCount, 0u);
    EXPECT_EQ(GetFeatureInfoData(empty.get(), 0), nullptr);

    std::vector<uint8_t> bytes = Image({{7, 0, {}}});
    bytes.insert(bytes.end(), 5, 0xEE);
    FeatureTablePtr tail = Load(bytes, TRUE, &status);
    ASSERT_EQ(status, QD_SUCCESS);
    EXPECT_EQ(Ids(tail.get()), std::vector<uint32_t>{7});
}

TEST(FeatureFile, RefusesFilesWhoseRecordsDoNotFit)
{
    auto withWord = [](std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, sizeof(value)); // the files are little-endian, as is x64
        return bytes;
    };
    const std::vector<uint8_t> good = Image(ThreeRecords());
    const size_t second = 28 + 15; // offset of the second record
    struct Case
    {
        const char* pszWhat;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty file", {}},
        {"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 27)},
        {"record head cut short", std::vector<uint8_t>(good.begin(), good.begin() + second + 11)},
        {"record size below its head", withWord(good, second, 11)},
        {"record size zero", withWord(good, second, 0)},
        {"record runs past the end", withWord(good, second, static_cast<uint32_t>(good.size() - second + 1))},
        {"record size near 4 GB", withWord(good, second, 0xFFFFFFF0u)},
        {"count beyond the records", Image(ThreeRecords(), 4)},
        {"huge count", Image(ThreeRecords(), 0xFFFFFFFF)},
    };
    for (const Case& c : cases) {
        for (BOOL bFilter : {FALSE, TRUE}) {
            QD_STATUS status = QD_SUCCESS;
            FeatureTablePtr table = Load(c.bytes, bFilter, &status);
            EXPECT_EQ(status, QD_FEATURE_FILE_ERROR) << c.pszWhat;
            EXPECT_EQ(table.get(), nullptr) << c.pszWhat;
        }
    }
}

TEST(FeatureFile, MissingFileAndMissingArguments)
{
    tFeatureTable* pTable = reinterpret_cast<tFeatureTable*>(1);
    EXPECT_EQ(FeatureLoadFile("C:\\no\\such\\folder\\model.ftr", &pTable, TRUE), QD_FEATURE_FILE_ERROR);
    EXPECT_EQ(pTable, nullptr);
    EXPECT_EQ(FeatureLoadFile(nullptr, &pTable, TRUE), QD_INVALID_POINTER);
    TempFile file(Image({}));
    EXPECT_EQ(FeatureLoadFile(file.Path(), nullptr, TRUE), QD_INVALID_POINTER);
    FeatureFreeInfoTable(0, nullptr); // nothing to free
}

} // namespace
