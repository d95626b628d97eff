// The probe of caller buffers, the function descriptor tables and the
// validation of a request's parameter.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "DebugNames.h"
#include "DrvIntf.h"
#include "test_drvintf_fixture.h"

namespace {

using drvintf_test::TwoPages;

uint32_t CodeOfTable(uint32_t ulType, uint32_t ulIndex)
{
    return FctDescTable[ulType].pFctDesc[ulIndex].ulFunction;
}

// ---- AssertParamIsValid ------------------------------------------------------------------

enum class Buffer
{
    Null,
    ReadWrite,   // 16 bytes with the size word 16
    ReadOnly,    // 16 bytes with the size word 16
    NoAccess,    // nothing accessible
    ShortOfSize, // 8 writable bytes, then no access
};

struct ProbeCase
{
    const char* pszName;
    Buffer buffer;
    uint32_t ulSize;
    uint32_t ulFlags;
    QD_STATUS expected;
};

class ProbeTest : public ::testing::TestWithParam<ProbeCase>
{
  protected:
    void* BufferOf(Buffer buffer)
    {
        switch (buffer) {
        case Buffer::Null:
            return nullptr;
        case Buffer::ReadWrite:
            return Sized(m_readWrite.EndOfFirst(16));
        case Buffer::ReadOnly: {
            Sized(m_readOnly.Second());
            return m_readOnly.SecondAs(PAGE_READONLY);
        }
        case Buffer::NoAccess:
            return m_noAccess.Second();
        case Buffer::ShortOfSize:
            return Sized(m_noAccess.EndOfFirst(8));
        }
        return nullptr;
    }

  private:
    static void* Sized(BYTE* p)
    {
        const uint32_t ulSize = 16;
        std::memcpy(p, &ulSize, sizeof(ulSize));
        return p;
    }

    TwoPages m_readWrite{PAGE_READWRITE};
    TwoPages m_readOnly{PAGE_READWRITE};
    TwoPages m_noAccess{PAGE_NOACCESS};
};

TEST_P(ProbeTest, AnswersByFlagsInOrder)
{
    const ProbeCase& c = GetParam();
    EXPECT_EQ(AssertParamIsValid(BufferOf(c.buffer), c.ulSize, c.ulFlags), c.expected) << c.pszName;
}

constexpr uint32_t R = PARAM_READ;
constexpr uint32_t W = PARAM_WRITE;
constexpr uint32_t E = PARAM_EXACT_SIZE;
constexpr uint32_t V = PARAM_VAR_SIZE;

const ProbeCase kProbeCases[] = {
    {"NullWrite", Buffer::Null, 4, W, QD_INVALID_POINTER},
    {"NullRead", Buffer::Null, 4, R, QD_INVALID_POINTER},
    {"SizeZeroPassesAnyPointer", Buffer::Null, 0, W | R | E | V, QD_SUCCESS},
    {"ReadOnlyForWriting", Buffer::ReadOnly, 16, W | E, QD_INVALID_POINTER},
    {"ReadOnlyForReading", Buffer::ReadOnly, 16, R | E, QD_SUCCESS},
    {"NoAccessForReading", Buffer::NoAccess, 4, R, QD_INVALID_POINTER},
    {"WritableShortOfTheSize", Buffer::ShortOfSize, 16, W, QD_INVALID_POINTER},
    // The size word is probed before it is read, also without R or W.
    {"SizeWordUnreadable", Buffer::NoAccess, 8, E, QD_INVALID_POINTER},
    {"ExactMatches", Buffer::ReadWrite, 16, W | E, QD_SUCCESS},
    {"ExactDiffers", Buffer::ReadWrite, 12, W | E, QD_INVALID_SIZE},
    {"VariableAtLeast", Buffer::ReadWrite, 12, R | V, QD_SUCCESS},
    {"VariableBelow", Buffer::ReadWrite, 20, V, QD_INVALID_SIZE},
    {"CodeNull", Buffer::Null, 0, PARAM_CODE, QD_INVALID_CALLBACK},
    {"CodeInNoAccessPage", Buffer::NoAccess, 0, PARAM_CODE, QD_INVALID_CALLBACK},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProbeTest, ::testing::ValuesIn(kProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.pszName; });

TEST(ProbeCode, AcceptsAFunction)
{
    EXPECT_EQ(AssertParamIsValid(reinterpret_cast<void*>(&CodeOfTable), 0, PARAM_CODE), QD_SUCCESS);
}

// ---- Descriptor tables -------------------------------------------------------------------

// Parameter sizes of every code, by device type and index.
const std::vector<uint32_t> kSizes[DEVICE_TYPE_API_ROWS] = {
    {96, 8,  4,  8,  12, 8,  8,  32, 24, 28, 8,   0, 140, 12, 12, 48, 28, 48, 48,
     16, 16, 20, 20, 24, 20, 32, 16, 16, 16, 268, 0, 32,  16, 16, 16, 16, 16, 16},
    {12, 12, 8,  8,   12,  12,  8,   8,  8,  8,  8,  8, 16, 16, 16, 16, 12, 12, 20, 20, 8,  8,
     8,  8,  8,  8,   8,   140, 140, 8,  8,  12, 12, 8, 8,  24, 24, 20, 20, 12, 12, 24, 24, 12,
     12, 32, 32, 140, 140, 12,  12,  12, 20, 20, 16, 8, 8,  56, 8,  8,  8,  8,  4,  8,  8,  4},
    {72, 12, 8, 8, 8, 8, 20, 20, 8, 12, 12, 8},
    {8, 8, 8, 8, 8, 8},
    {12, 32, 16, 32, 32, 36, 32, 12, 12, 20},
    {12},
};
// Indices of the rows whose record is sized by its own size word.
const std::vector<uint32_t> kVariableRows[DEVICE_TYPE_API_ROWS] = {
    {3, 6, 9}, {31, 32, 50, 51, 55, 56, 57, 59, 60, 62, 65}, {}, {}, {}, {},
};

TEST(FunctionTables, HoldEveryCodeWithItsSize)
{
    for (uint32_t ulType = 0; ulType < DEVICE_TYPE_API_ROWS; ++ulType) {
        const tFctDescTableRow& table = FctDescTable[ulType];
        ASSERT_EQ(table.ulCount, kSizes[ulType].size()) << "type " << ulType;
        for (uint32_t i = 0; i < table.ulCount; ++i) {
            const tFctDesc& row = table.pFctDesc[i];
            EXPECT_EQ(row.ulSize, kSizes[ulType][i]) << "type " << ulType << " index " << i;
            const bool bVariable = (row.ulFlags & PARAM_VAR_SIZE) != 0;
            const bool bListed = std::find(kVariableRows[ulType].begin(), kVariableRows[ulType].end(), i)
                                 != kVariableRows[ulType].end();
            EXPECT_EQ(bVariable, bListed) << "type " << ulType << " index " << i;
        }
    }
}

// A record that a request writes into must be probed for writing: every
// answer of a GET code, and the fields that the handlers own in the records
// of register access, HOT writes and display texts.
TEST(FunctionTables, ProbeForWritingEveryRecordThatIsWritten)
{
    for (uint32_t ulType = 0; ulType < DEVICE_TYPE_API_ROWS; ++ulType) {
        const tFctDescTableRow& table = FctDescTable[ulType];
        for (uint32_t i = 0; i < table.ulCount; ++i) {
            const std::string name = FunctionCodeToName(table.pFctDesc[i].ulFunction);
            if (name.find("_GET_") != std::string::npos) {
                EXPECT_TRUE(table.pFctDesc[i].ulFlags & PARAM_WRITE) << name;
            }
        }
    }
    for (QD_FUNCTION code : {QD_HOT_WRITE, QD_SET_REGISTER, QD_SET_DISPLAY_LINES, QD_SET_LOCAL_MESSAGES}) {
        const tFctDesc* pDesc = nullptr;
        ASSERT_EQ(DrvIntfFindFctDesc(code, code >> 24, &pDesc), QD_SUCCESS);
        EXPECT_TRUE(pDesc->ulFlags & PARAM_WRITE) << FunctionCodeToName(code);
    }
}

struct LookupCase
{
    QD_FUNCTION Function;
    QD_DEVICETYPE DeviceType;
    QD_STATUS expected;
};

TEST(FunctionTables, LookUpByTypeAndIndex)
{
    const LookupCase cases[] = {
        {QD_GET_MOUSE_SPEED, QD_DEVICETYPE_MOUSE, QD_SUCCESS},
        {QD_GET_MOUSE_SPEED, QD_DEVICETYPE_KEYBOARD, QD_INVALID_FUNCTION},
        {QD_GET_CAPABILITY, QD_DEVICETYPE_KEYBOARD, QD_SUCCESS},
        {0x01000042, QD_DEVICETYPE_MOUSE, QD_INVALID_FUNCTION},
        {QD_GET_AUDIO_FEATURE, QD_DEVICETYPE_AUDIO, QD_INVALID_FUNCTION},
        {0x00000026, QD_DEVICETYPE_MOUSE, QD_INVALID_FUNCTION},
        {0x07000000, 7, QD_INVALID_FUNCTION},
    };
    for (const LookupCase& c : cases) {
        const tFctDesc* pDesc = nullptr;
        EXPECT_EQ(DrvIntfFindFctDesc(c.Function, c.DeviceType, &pDesc), c.expected) << std::hex << c.Function;
        if (c.expected == QD_SUCCESS) {
            EXPECT_EQ(pDesc->ulFunction, c.Function);
        }
    }
}

// ---- Parameter validation ----------------------------------------------------------------

const tFctDesc* DescOf(QD_FUNCTION Function)
{
    const tFctDesc* pDesc = nullptr;
    EXPECT_EQ(DrvIntfFindFctDesc(Function, Function >> 24, &pDesc), QD_SUCCESS);
    return pDesc;
}

// A record of cbBuffer bytes that ends where access ends, with a size word.
BYTE* RecordAtEnd(const TwoPages& pages, uint32_t cbBuffer, uint32_t ulSizeWord)
{
    BYTE* p = pages.EndOfFirst(cbBuffer);
    std::memcpy(p, &ulSizeWord, sizeof(ulSizeWord));
    return p;
}

struct VariableCase
{
    QD_FUNCTION Function;
    uint32_t cbBuffer;
    uint32_t ulSizeWord;
    QD_STATUS expected;
};

TEST(ValidateParam, VariableRecordsUseTheirSizeWordAboveTheMinimum)
{
    const VariableCase cases[] = {
        {QD_DEVICE_WRITE, 300, 300, QD_SUCCESS},
        {QD_DEVICE_WRITE, 16, 4, QD_INVALID_SIZE},
        {QD_DEVICE_WRITE, 16, 0, QD_INVALID_SIZE},
        {QD_DEVICE_WRITE, 16, 300, QD_INVALID_POINTER}, // probed over the declared size
        {QD_GET_MOUSE_WHEEL_RESOLUTION, 12, 0, QD_INVALID_SIZE},
        {QD_GET_POWER_STATUS, 28, 28, QD_SUCCESS},
        {QD_GET_POWER_STATUS, 24, 24, QD_SUCCESS},
        {QD_GET_POWER_STATUS, 32, 23, QD_INVALID_PARAMETER},
        {QD_GET_POWER_STATUS, 32, 0, QD_INVALID_PARAMETER},
    };
    TwoPages pages(PAGE_NOACCESS);
    for (const VariableCase& c : cases) {
        uint32_t ulSize = 0xDEAD;
        const QD_STATUS status = DrvIntfValidateParam(DescOf(c.Function), c.Function,
                                                      RecordAtEnd(pages, c.cbBuffer, c.ulSizeWord), &ulSize);
        EXPECT_EQ(status, c.expected) << std::hex << c.Function << std::dec << " word " << c.ulSizeWord;
        if (c.expected == QD_SUCCESS) {
            EXPECT_EQ(ulSize, c.ulSizeWord);
        }
    }
}

TEST(ValidateParam, SizeWordOfAVariableRecordIsProbedBeforeItIsRead)
{
    TwoPages pages(PAGE_NOACCESS);
    uint32_t ulSize = 0;
    EXPECT_EQ(DrvIntfValidateParam(DescOf(QD_DEVICE_WRITE), QD_DEVICE_WRITE, pages.Second(), &ulSize),
              QD_INVALID_POINTER);
    EXPECT_EQ(DrvIntfValidateParam(DescOf(QD_DEVICE_WRITE), QD_DEVICE_WRITE, nullptr, &ulSize),
              QD_INVALID_POINTER);
}

TEST(ValidateParam, ACodeWithoutParameterTakesNone)
{
    uint32_t ulSize = 0xDEAD;
    EXPECT_EQ(DrvIntfValidateParam(DescOf(QD_FAKE_DEVICE_ARRIVAL), QD_FAKE_DEVICE_ARRIVAL, nullptr, &ulSize),
              QD_SUCCESS);
    EXPECT_EQ(ulSize, 0u);
}

TEST(ValidateParam, TheCapabilityNameMustBeReadable)
{
    TwoPages pages(PAGE_NOACCESS);
    char* pszAtEnd = reinterpret_cast<char*>(pages.EndOfFirst(4));
    std::memset(pszAtEnd, 'B', 4); // an unterminated name that runs into the page without access
    const struct
    {
        const char* pszName;
        QD_STATUS expected;
    } cases[] = {
        {"BATTERY", QD_SUCCESS},
        {nullptr, QD_INVALID_POINTER},
        {reinterpret_cast<const char*>(pages.Second()), QD_INVALID_POINTER},
        {pszAtEnd, QD_INVALID_POINTER},
    };
    for (const auto& c : cases) {
        QD_CAPABILITY_QUERY query = {};
        query.ulSize = sizeof(query);
        query.pszName = c.pszName;
        uint32_t ulSize = 0;
        EXPECT_EQ(DrvIntfValidateParam(DescOf(QD_GET_CAPABILITY), QD_GET_CAPABILITY, &query, &ulSize),
                  c.expected);
    }
}

} // namespace
