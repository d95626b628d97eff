// The feature-information exports end to end in the main process: the path
// comes from the device manager's model table, the file is read anew on each
// call, and the caller's buffers are probed over exactly what is used.
#include <gtest/gtest.h>

#include "../mainproc/test_devicemgr_fixture.h"
#include "test_feature_fixture.h"

using namespace featuretest;

namespace {

constexpr QD_DEVICE_MODEL kWithFile = 0x01000042;
constexpr QD_DEVICE_MODEL kWithoutFile = 0x01000043;
constexpr QD_DEVICE_MODEL kMissingFile = 0x01000044;
constexpr QD_DEVICE_MODEL kUnknown = 0x01000045;

class FeatureExports : public devmgrtest::DeviceMgrFixture
{
  protected:
    void SetUp() override
    {
        DeviceMgrFixture::SetUp();
        SetModels({{kWithFile, "With file", nullptr, "KYR", nullptr, m_file.Path()},
                   {kWithoutFile, "Without file", nullptr, "KYR"},
                   {kMissingFile, "Missing file", nullptr, "KYR", nullptr, "C:\\no\\such\\model.ftr"}});
    }

    TempFile m_file{Image(ThreeRecords())};
};

// A u32 that ends where the accessible memory ends.
class LastWord
{
  public:
    explicit LastWord(DWORD dwProtection)
    {
        m_pBase =
            static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD dwOld = 0;
        VirtualProtect(m_pBase + kPage, kPage, PAGE_NOACCESS, &dwOld);
        VirtualProtect(m_pBase, kPage, dwProtection, &dwOld);
    }
    LastWord(const LastWord&) = delete;
    LastWord& operator=(const LastWord&) = delete;
    ~LastWord() { VirtualFree(m_pBase, 0, MEM_RELEASE); }
    uint32_t* Get() const { return reinterpret_cast<uint32_t*>(m_pBase + kPage - sizeof(uint32_t)); }

  private:
    static constexpr size_t kPage = 4096;
    BYTE* m_pBase = nullptr;
};

TEST_F(FeatureExports, ModelsWithoutAFileAnswerThePathRequestsStatus)
{
    const struct
    {
        QD_DEVICE_MODEL Model;
        QD_STATUS Expected;
    } cases[] = {{kWithoutFile, QD_DEVICE_NOT_CAPABLE},
                 {kUnknown, QD_INVALID_PARAMETER},
                 {kMissingFile, QD_FEATURE_FILE_ERROR}};
    for (const auto& c : cases) {
        uint32_t ulCount = 0;
        EXPECT_EQ(QD_GetFeatureList(c.Model, nullptr, &ulCount), c.Expected) << std::hex << c.Model;
        uint32_t ulSize = 0;
        EXPECT_EQ(QD_GetFeatureInfo(c.Model, 0x101, nullptr, &ulSize), c.Expected) << std::hex << c.Model;
    }
}

TEST_F(FeatureExports, ListLeavesInternalRecordsOutAndRespectsTheCapacity)
{
    uint32_t ulCount = 0;
    ASSERT_EQ(QD_GetFeatureList(kWithFile, nullptr, &ulCount), QD_SUCCESS);
    EXPECT_EQ(ulCount, 2u);

    uint32_t ids[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    uint32_t ulCapacity = 4;
    ASSERT_EQ(QD_GetFeatureList(kWithFile, ids, &ulCapacity), QD_SUCCESS);
    EXPECT_EQ(ulCapacity, 4u) << "the capacity is not written";
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + 4), (std::vector<uint32_t>{0x101, 0x303, 0xAA, 0xAA}));

    uint32_t small[1] = {0xAA};
    ulCapacity = 1;
    EXPECT_EQ(QD_GetFeatureList(kWithFile, small, &ulCapacity), QD_INVALID_SIZE);
    EXPECT_EQ(small[0], 0xAAu);
}

TEST_F(FeatureExports, InfoCopiesWholeRecordsThatFit)
{
    uint32_t ulSize = 0;
    ASSERT_EQ(QD_GetFeatureInfo(kWithFile, 0x303, nullptr, &ulSize), QD_SUCCESS);
    ASSERT_EQ(ulSize, 17u);

    uint8_t buffer[32] = {};
    std::memset(buffer, 0xCC, sizeof(buffer));
    EXPECT_EQ(QD_GetFeatureInfo(kWithFile, 0x303, reinterpret_cast<tFeatureInfo*>(buffer), &ulSize),
              QD_SUCCESS);
    const std::vector<uint8_t> record = Image(ThreeRecords());
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 17),
              std::vector<uint8_t>(record.end() - 17, record.end()));
    EXPECT_EQ(buffer[17], 0xCC);

    std::memset(buffer, 0xCC, sizeof(buffer));
    uint32_t ulShort = 16;
    EXPECT_EQ(QD_GetFeatureInfo(kWithFile, 0x303, reinterpret_cast<tFeatureInfo*>(buffer), &ulShort),
              QD_INVALID_SIZE);
    EXPECT_EQ(buffer[0], 0xCC);

    // An internal record is not there for a client.
    ulSize = 99;
    EXPECT_EQ(QD_GetFeatureInfo(kWithFile, 0x202, nullptr, &ulSize), QD_FEATURE_NOT_FOUND);
    EXPECT_EQ(ulSize, 0u);
    EXPECT_EQ(QD_GetFeatureInfo(kWithFile, 0x202, reinterpret_cast<tFeatureInfo*>(buffer), &ulShort),
              QD_FEATURE_NOT_FOUND);
}

TEST_F(FeatureExports, SizeWordsAreProbedOverTheirOwnFourBytes)
{
    LastWord writable(PAGE_READWRITE);
    ASSERT_EQ(QD_GetFeatureList(kWithFile, nullptr, writable.Get()), QD_SUCCESS);
    EXPECT_EQ(*writable.Get(), 2u);
    ASSERT_EQ(QD_GetFeatureInfo(kWithFile, 0x101, nullptr, writable.Get()), QD_SUCCESS);
    EXPECT_EQ(*writable.Get(), 15u);

    // Read-only words take the capacity and the buffer size.
    uint32_t ids[2] = {};
    LastWord capacity(PAGE_READWRITE);
    *capacity.Get() = 2;
    DWORD dwOld = 0;
    VirtualProtect(capacity.Get(), sizeof(uint32_t), PAGE_READONLY, &dwOld);
    EXPECT_EQ(QD_GetFeatureList(kWithFile, ids, capacity.Get()), QD_SUCCESS);
    EXPECT_EQ(ids[1], 0x303u);
    EXPECT_EQ(QD_GetFeatureList(kWithFile, nullptr, capacity.Get()), QD_INVALID_POINTER)
        << "count not writable";

    uint8_t record[15] = {};
    *writable.Get() = sizeof(record);
    EXPECT_EQ(QD_GetFeatureInfo(kWithFile, 0x101, reinterpret_cast<tFeatureInfo*>(record), writable.Get()),
              QD_SUCCESS);
    EXPECT_EQ(record[12], 1);

    EXPECT_EQ(QD_GetFeatureList(kWithFile, ids, nullptr), QD_INVALID_POINTER);
    EXPECT_EQ(QD_GetFeatureInfo(kWithFile, 0x101, nullptr, nullptr), QD_INVALID_POINTER);
    // The list itself is probed over the capacity it claims: one id fits
    // before the end of the accessible memory, two do not.
    LastWord list(PAGE_READWRITE);
    uint32_t ulTwo = 2;
    EXPECT_EQ(QD_GetFeatureList(kWithFile, list.Get(), &ulTwo), QD_INVALID_POINTER);
}

} // namespace
