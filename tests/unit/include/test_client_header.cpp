// The client header's code lists, from which both the constants that clients
// compile in and the library's name tables are made, and its encoding macros.
// Record layouts are held by the header's own static assertions; this checks
// what they cannot: that every code is listed once, in order, and only where
// the code map has a place for it.
#include "ZUDADAZ.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

struct CodeRow
{
    const char* pszName;
    uint32_t ulCode;
};

#define QD_X_CODE_ROW(name, code) CodeRow{#name, static_cast<uint32_t>(code)},
const std::vector<CodeRow> kStatuses = {QD_STATUS_LIST(QD_X_CODE_ROW)};
const std::vector<CodeRow> kFunctions = {QD_FUNCTION_LIST(QD_X_CODE_ROW)};
const std::vector<CodeRow> kEventTypes = {QD_EVENT_TYPE_LIST(QD_X_CODE_ROW)};
const std::vector<CodeRow> kDeviceTypes = {QD_DEVICETYPE_LIST(QD_X_CODE_ROW)};
const std::vector<CodeRow> kBusTypes = {QD_BUS_TYPE_LIST(QD_X_CODE_ROW)};
#undef QD_X_CODE_ROW

struct NamedList
{
    const char* pszList;
    const std::vector<CodeRow>* pRows;
};

const NamedList kCodeLists[] = {
    {"status", &kStatuses},
    {"function", &kFunctions},
    {"event type", &kEventTypes},
};

TEST(ClientHeaderCodeLists, HoldEveryCodeAndNameOnceInAscendingOrder)
{
    for (const NamedList& list : kCodeLists) {
        SCOPED_TRACE(list.pszList);
        std::set<std::string> names;
        for (size_t i = 0; i < list.pRows->size(); ++i) {
            const CodeRow& row = (*list.pRows)[i];
            EXPECT_TRUE(names.insert(row.pszName).second) << row.pszName << " is listed twice";
            if (i > 0) {
                EXPECT_LT((*list.pRows)[i - 1].ulCode, row.ulCode) << row.pszName << " is out of order";
            }
        }
    }
}

// One group of codes that share their top byte: the indices (low 24 bits)
// from ulFirst to ulLast are all listed except the gaps, which are codes
// without a name (they print as numbers, and any constant for them lives
// outside the lists).
struct CodeGroup
{
    const std::vector<CodeRow>* pRows;
    uint32_t ulTopByte;
    uint32_t ulFirst;
    uint32_t ulLast;
    std::vector<uint32_t> gaps;
};

const CodeGroup kCodeMap[] = {
    {&kStatuses, 0x00, 0x00, 0x1E, {0x02, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                    0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                    0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D}},
    {&kStatuses, 0x80, 0x01, 0x1E, {0x09}},
    {&kFunctions, 0x00, 0x00, 0x1F, {0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E}},
    {&kFunctions, 0x01, 0x00, 0x41, {0x3B, 0x3C}},
    {&kFunctions, 0x02, 0x00, 0x07, {}},
    {&kFunctions, 0x03, 0x00, 0x04, {}},
    {&kFunctions, 0x04, 0x00, 0x09, {}},
    {&kFunctions, 0x05, 0x00, 0x02, {}},
    {&kFunctions, 0x06, 0x00, 0x00, {}},
    {&kEventTypes, 0x00, 0x00, 0x08, {0x06}},
    {&kEventTypes, 0x01, 0x00, 0x0B, {0x07}},
    {&kEventTypes, 0x02, 0x00, 0x02, {}},
    {&kEventTypes, 0x03, 0x00, 0x00, {}},
    {&kEventTypes, 0x04, 0x00, 0x03, {}},
    {&kEventTypes, 0x06, 0x00, 0x01, {}},
};

TEST(ClientHeaderCodeLists, FillTheCodeMapExactly)
{
    for (const NamedList& list : kCodeLists) {
        SCOPED_TRACE(list.pszList);
        std::set<uint32_t> expected;
        for (const CodeGroup& group : kCodeMap) {
            if (group.pRows != list.pRows)
                continue;
            const std::set<uint32_t> gaps(group.gaps.begin(), group.gaps.end());
            for (uint32_t ulIndex = group.ulFirst; ulIndex <= group.ulLast; ++ulIndex) {
                if (!gaps.contains(ulIndex))
                    expected.insert(group.ulTopByte << 24 | ulIndex);
            }
        }
        std::set<uint32_t> listed;
        for (const CodeRow& row : *list.pRows)
            listed.insert(row.ulCode);
        EXPECT_EQ(expected, listed);
    }
}

TEST(ClientHeaderCodeLists, MarkFailuresByTheTopBitOnly)
{
    for (const CodeRow& row : kStatuses)
        EXPECT_EQ((row.ulCode & 0x80000000u) != 0, QD_FAILED(static_cast<QD_STATUS>(row.ulCode)))
            << row.pszName;
    // The two statuses kept out of the list follow the same rule.
    EXPECT_FALSE(QD_FAILED(QD_FEATURE_NOT_FOUND));
    EXPECT_TRUE(QD_FAILED(QD_FEATURE_FILE_ERROR));
    EXPECT_LT(QD_FEATURE_FILE_ERROR, 0);
}

// The device-type and bus-type texts are arrays indexed by the value.
TEST(ClientHeaderCodeLists, NumberDeviceAndBusTypesFromZero)
{
    for (const std::vector<CodeRow>* pRows : {&kDeviceTypes, &kBusTypes}) {
        for (size_t i = 0; i < pRows->size(); ++i)
            EXPECT_EQ(i, (*pRows)[i].ulCode) << (*pRows)[i].pszName;
    }
    EXPECT_EQ(static_cast<size_t>(QD_DEVICETYPE_AUDIO) + 1, kDeviceTypes.size());
}

struct WheelSettingCase
{
    uint32_t ulValue;
    int32_t lPriority;
    uint32_t ulSetting;
};

// The device manager reads the value from bits 0-15 and the priority as a
// signed number from bits 16-31: neither half may leak into the other.
const WheelSettingCase kWheelSettings[] = {
    {0x0078, 5, 0x00050078},
    {0x0078, -1, 0xFFFF0078},
    {0xFFFF, 0, 0x0000FFFF},
    {0x12345, 2, 0x00022345},
    {0x0001, QD_WHEEL_PRIORITY_RELEASE, 0x80000001},
};

TEST(ClientHeaderEncodings, WheelSettingKeepsValueAndPriorityApart)
{
    for (const WheelSettingCase& c : kWheelSettings) {
        const uint32_t ulSetting = QD_WHEEL_SETTING(c.ulValue, c.lPriority);
        EXPECT_EQ(c.ulSetting, ulSetting) << std::hex << c.ulValue << " " << c.lPriority;
        EXPECT_EQ(static_cast<int16_t>(c.lPriority), static_cast<int16_t>(ulSetting >> 16));
    }
}

TEST(ClientHeaderEncodings, GenericModelCarriesOnlyItsType)
{
    for (const CodeRow& type : kDeviceTypes) {
        const QD_DEVICE_MODEL generic = QD_GENERIC_MODEL(type.ulCode);
        EXPECT_EQ(type.ulCode, QD_MODEL_TYPE(generic)) << type.pszName;
        EXPECT_EQ(0u, generic & 0xFFFFFFu) << type.pszName;
    }
    EXPECT_EQ(static_cast<uint32_t>(QD_DEVICETYPE_RECEIVER), QD_MODEL_TYPE(0x03000005u));
}

} // namespace
