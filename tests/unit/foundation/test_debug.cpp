// Debug configuration (registry, shared debug words, checked heap calls) and
// the code-to-name tables.
#include "test_trace_support.h"

#include "Debug.h"
#include "DebugNames.h"
#include "Trace.h"
#include "TraceConfig.h"
#include "ZUDADAZUmd.h"

#include <memory>

namespace {

using tracetest::ScopedRegValue;

TEST(DebugNames, CodesPrintUnderTheirNamesOrAsNumbers)
{
    struct Case
    {
        const char* (*pfnLookUp)(DWORD);
        DWORD dwCode;
        const char* pszExpected;
    };
    const Case cases[] = {
        {FunctionCodeToName, 0x00000000, "QD_REGISTER_EVENT"},
        {FunctionCodeToName, 0x0100003E, " QD_SET_HXP20REPORTING"},
        {FunctionCodeToName, 0x01000041, "QD_SET_0x1B03CtrlIDReporting"},
        {FunctionCodeToName, 0x06000000, "QD_LAST_FUNCTION"},
        {FunctionCodeToName, 0x00000019, "25"},
        {FunctionCodeToName, 0x0100003B, "0x0100003B"},
        {EventTypeToName, 0x0100000B, "QD_EVENT_TOUCHMOUSE_6120"},
        {EventTypeToName, 0x06000001, "QD_EVENT_NO_EVENT"},
        {EventTypeToName, 0x00000006, "6"},
        {EventTypeToName, 0x01000007, "0x01000007"},
        {StatusToName, 0x00000000, "QD_SUCCESS"},
        {StatusToName, 0x80000011, "QD_UNSUCCESSFULL"},
        {StatusToName, 0x80000009, "0x80000009"},
        {StatusToName, 0x8000001F, "0x8000001F"},
        {StatusToName, 0x00000002, "2"},
        {UmdToName, 0, "UMD_DEVICE_MGR"},
        {UmdToName, 11, "UMD_HIDFILT_NONCC"},
        {UmdToName, 12, "12"},
        {UmdToName, 13, "UMD_MAX_INDEX"},
        {LockIdToName, 0, "LOCK_DoNotAcquireLock"},
        {LockIdToName, 71, "LOCK_HidMouseExtraButtonsCallback"},
        {LockIdToName, 102, "LOCK_Unknown144"},
        {LockIdToName, 11, "11"},
        {LockIdToName, 114, "114"},
        {DbtEventToName, 0x0007, "DBT_DEVNODES_CHANGED"},
        {DbtEventToName, 0x8006, "DBT_CUSTOMEVENT"},
        {DbtEventToName, 0xFFFF, "DBT_USERDEFINED"},
        {DbtEventToName, 100000, "100000"},
        {DbtEventToName, 100001, "0x000186A1"},
        {DeviceTypeToName, 0, "QD_DEVICETYPE_GLOBAL"},
        {DeviceTypeToName, 5, "QD_DEVICETYPE_AUDIO"},
        {DeviceTypeToName, 6, "6"},
        {BusTypeToName, 3, "QD_BLUETOOTH"},
        {BusTypeToName, 0xFFFFFFFF, "0xFFFFFFFF"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.pfnLookUp(c.dwCode), c.pszExpected) << std::hex << c.dwCode;
}

TEST(DebugNames, TextOfAnUnknownCodeLastsUntilTheNextOfItsTable)
{
    const char* pszUmd = UmdToName(12);
    EXPECT_STREQ(LockIdToName(114), "114");
    EXPECT_STREQ(UmdToName(1), "UMD_POINTLANE");
    EXPECT_STREQ(pszUmd, "12") << "other tables and named codes leave it alone";

    std::thread([] { EXPECT_STREQ(UmdToName(40), "40"); }).join();
    EXPECT_STREQ(pszUmd, "12") << "another thread has a buffer of its own";

    UmdToName(20);
    EXPECT_STREQ(pszUmd, "20");
}

TEST(DebugNames, GuidsPrintByNameOrInRegistryForm)
{
    const GUID* const known[] = {
        &GUID_CLASS_QUANTREL_USB_KBD,          &GUID_CLASS_QUANTREL_USB_KEYBOARD,
        &GUID_INTERFACE_RAWPDO_QHIDFILT_MOUSE, &GUID_INTERFACE_RAWPDO_QHIDFILT_KEYBOARD,
        &GUID_INTERFACE_RAWPDO_QHIDFILT_CC,    &GUID_INTERFACE_RAWPDO_QHIDFILT_POWER,
        &GUID_INTERFACE_RAWPDO_QHIDFILT_WHEEL, &GUID_INTERFACE_RAWPDO_QHIDFILT_OTHER,
        &GUID_INTERFACE_RAWPDO_QMOUFILT,       &GUID_INTERFACE_RAWPDO_QUSBFILT,
    };
    for (size_t i = 0; i < std::size(known); ++i) {
        for (size_t j = i + 1; j < std::size(known); ++j)
            EXPECT_NE(memcmp(known[i], known[j], sizeof(GUID)), 0) << i << " " << j;
    }
    EXPECT_STREQ(ClassGuidToName(&GUID_CLASS_QUANTREL_USB_KBD), "GUID_CLASS_QUANTREL_USB_KBD");
    EXPECT_STREQ(ClassGuidToName(&GUID_INTERFACE_RAWPDO_QUSBFILT), "GUID_INTERFACE_RAWPDO_QUSBFILT");

    GUID copy = GUID_INTERFACE_RAWPDO_QMOUFILT;
    EXPECT_STREQ(ClassGuidToName(&copy), "GUID_INTERFACE_RAWPDO_QMOUFILT") << "compared by value";
    const GUID unknown = {0x0123ABCD, 0x0A0B, 0xC0D0, {0xE1, 0xF2, 0x03, 0x14, 0x25, 0x36, 0x47, 0x5A}};
    EXPECT_STREQ(ClassGuidToName(&unknown), "{0123ABCD-0A0B-C0D0-E1F2-03142536475A}");
}

TEST(DebugNames, DeviceLogNameIsBoundedByItsField)
{
    EXPECT_STREQ(DeviceLogName(nullptr), "pDevice is NULL");

    auto pDevice = std::make_unique<tDevice>();
    strcpy(pDevice->sModelName, "Optical Mouse 300");
    EXPECT_STREQ(DeviceLogName(pDevice.get()), "Optical Mouse 300");

    memset(pDevice->sModelName, 'm', sizeof(pDevice->sModelName));
    EXPECT_EQ(std::string(DeviceLogName(pDevice.get())), std::string(sizeof(pDevice->sModelName), 'm'));
}

// Leaves the trace configuration as a process without registry values has it.
class DebugConfig : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        DebugDetachShareWords();
        DebugInit("QDDBG", kLibraryModuleMask);
    }
};

TEST_F(DebugConfig, InitReadsTheMachineConfiguration)
{
    {
        ScopedRegValue level =
            ScopedRegValue::Dword(HKEY_LOCAL_MACHINE, kDebugConfigKey, "DebugLevel", 0x0C000010);
        ScopedRegValue flags = ScopedRegValue::Dword(HKEY_LOCAL_MACHINE, kDebugConfigKey, "DebugFlags", 0x9);
        ScopedRegValue name =
            ScopedRegValue::String(HKEY_LOCAL_MACHINE, kDebugConfigKey, "DebugLogFile", "logs\\qd-trace.log");
        ASSERT_TRUE(level.IsSet() && flags.IsSet() && name.IsSet());

        DebugInit("QDDBG", 0x30000000);
        EXPECT_STREQ(TraceModuleName(), "QDDBG");
        EXPECT_EQ(g_dwDebugLevel, 0x0C000010u);
        EXPECT_EQ(g_dwDebugFlags, 0x9u);
        EXPECT_STREQ(TraceLogFileName(), "logs\\qd-trace.log");
        EXPECT_EQ(g_dwDebugMask, 0x30000000u);
    }
    {
        // Values of the wrong type, or a name too long for its buffer, keep the defaults.
        ScopedRegValue level = ScopedRegValue::String(HKEY_LOCAL_MACHINE, kDebugConfigKey, "DebugLevel", "1");
        ScopedRegValue name = ScopedRegValue::String(HKEY_LOCAL_MACHINE, kDebugConfigKey, "DebugLogFile",
                                                     std::string(300, 'n'));
        ASSERT_TRUE(level.IsSet() && name.IsSet());

        DebugInit("QDDBG", kLibraryModuleMask);
        EXPECT_EQ(g_dwDebugLevel, kDefaultDebugLevel);
        EXPECT_EQ(g_dwDebugFlags, kDefaultDebugFlags);
        EXPECT_STREQ(TraceLogFileName(), kDefaultLogFileName);
    }
}

TEST_F(DebugConfig, ShareWordsAreCopiedInAndBack)
{
    struct
    {
        uint32_t dwDebugLevel = 0xDEAD;
        uint32_t dwDebugMask = 0xBEEF;
    } share;
    DebugInit("QDDBG", kLibraryModuleMask);
    EXPECT_FALSE(DebugAttachShareWords(&share.dwDebugLevel, nullptr));
    EXPECT_EQ(share.dwDebugLevel, 0xDEADu);

    ASSERT_TRUE(DebugAttachShareWords(&share.dwDebugLevel, &share.dwDebugMask));
    EXPECT_EQ(share.dwDebugLevel, kDefaultDebugLevel);
    EXPECT_EQ(share.dwDebugMask, kLibraryModuleMask);

    share.dwDebugLevel = TRACE_LEVEL_ERROR;
    EXPECT_EQ(DebugCurrentLevelWord(), TRACE_LEVEL_ERROR) << "the log file header shows the shared word";
    EXPECT_EQ(g_dwDebugLevel, kDefaultDebugLevel) << "the filter keeps the process's own word";

    DebugInit("QDDBG", 0x7);
    EXPECT_EQ(share.dwDebugMask, 0x7u) << "while mapped the mask goes to the shared word";
    EXPECT_EQ(share.dwDebugLevel, kDefaultDebugLevel);
    EXPECT_EQ(g_dwDebugMask, kLibraryModuleMask);

    share.dwDebugLevel = TRACE_LEVEL_ERROR | TRACE_MAIN;
    DebugDetachShareWords();
    EXPECT_EQ(g_dwDebugLevel, TRACE_LEVEL_ERROR | TRACE_MAIN);
    EXPECT_EQ(g_dwDebugMask, 0x7u);
    share.dwDebugLevel = 0;
    EXPECT_EQ(DebugCurrentLevelWord(), TRACE_LEVEL_ERROR | TRACE_MAIN) << "detached: the own word again";
}

TEST(DebugHeap, BlocksAreAllocatedAndFreedBetweenValidations)
{
    HANDLE hHeap = HeapCreate(0, 0, 0);
    ASSERT_NE(hHeap, nullptr);
    auto* pBlock = static_cast<char*>(DebugHeapAlloc(100, hHeap));
    ASSERT_NE(pBlock, nullptr);
    memset(pBlock, 0x5A, 100);
    EXPECT_GE(HeapSize(hHeap, 0, pBlock), 100u);
    EXPECT_TRUE(DebugHeapFree(pBlock, hHeap));

    char notABlock[32] = {};
    EXPECT_FALSE(DebugHeapFree(notABlock, hHeap));
    EXPECT_FALSE(DebugHeapFree(nullptr, hHeap));
    EXPECT_EQ(DebugHeapAlloc(16, nullptr), nullptr);
    HeapDestroy(hHeap);
}

} // namespace
