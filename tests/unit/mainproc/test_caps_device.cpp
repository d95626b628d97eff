// Capabilities and minterms of device records: loading them from a model,
// reading them by index over a parent chain and by name, and the text
// services of the plug-ins' service table.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DeviceCaps.h"
#include "DeviceCapsLoad.h"
#include "SynchMgr.h"

namespace {

// A few device records, each made from a capability string, that a test
// links into a parent chain. DeviceGetCapability finds parents through
// Lookup, which hands them out under the owner's remove lock as the device
// list does.
class CapsDevices : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        s_pCurrent = this;
        DeviceCapsSetDeviceLookup(&Lookup);
    }

    void TearDown() override
    {
        DeviceCapsSetDeviceLookup(nullptr);
        s_pCurrent = nullptr;
        // Every parent taken during a read was released again.
        for (const auto& pDevice : m_devices) {
            for (const tRemoveLock& lock : pDevice->RemoveLock)
                EXPECT_EQ(lock.lLock, 0) << "device 0x" << std::hex << pDevice->DUID;
        }
    }

    // A device whose capabilities come from pszCaps (NULL: none loaded).
    tDevice* Add(const char* pszCaps, const tDevice* pParent = nullptr)
    {
        auto pDevice = std::make_unique<tDevice>();
        pDevice->DUID = pDevice->ThisPos = 0x00100100 + 0x1000 * m_devices.size();
        pDevice->ParentDevice = pParent ? pParent->DUID : QD_INVALID_DUID_VALUE;
        std::snprintf(pDevice->sModelName, sizeof(pDevice->sModelName), "Test device %zu", m_devices.size());
        if (pszCaps != nullptr) {
            tModelInfo model{};
            model.sCapabilities = const_cast<char*>(pszCaps);
            pDevice->bCapsLoaded = DeviceLoadCapabilities(pDevice.get(), &model);
        }
        m_devices.push_back(std::move(pDevice));
        return m_devices.back().get();
    }

    // A chain of three devices, top first, each with its own value of \BUT.
    tDevice* Chain(uint32_t ulChild, uint32_t ulMiddle, uint32_t ulTop)
    {
        tDevice* pTop = Add(ButtonCaps(ulTop).c_str());
        tDevice* pMiddle = Add(ButtonCaps(ulMiddle).c_str(), pTop);
        return Add(ButtonCaps(ulChild).c_str(), pMiddle);
    }

    static std::string ButtonCaps(uint32_t ulValue) { return "\\BUT#" + std::to_string(ulValue); }

    static tDevice* Lookup(uint32_t DeviceUMD, uint32_t ulLockId, QD_DUID DUID)
    {
        for (const auto& pDevice : s_pCurrent->m_devices) {
            if (pDevice->DUID != DUID)
                continue;
            return AcquireRemoveLock(DeviceUMD, ulLockId, pDevice.get()) ? pDevice.get() : nullptr;
        }
        return nullptr;
    }

    static inline CapsDevices* s_pCurrent = nullptr;
    std::vector<std::unique_ptr<tDevice>> m_devices;
};

TEST_F(CapsDevices, LoadsTheModelCapabilities)
{
    tDevice* pDevice = Add("\\CH\\CHLD#3 \\RES#0x90\t\\BAT#0X1F");
    ASSERT_TRUE(pDevice->bCapsLoaded);
    EXPECT_EQ(pDevice->CapsList[CAP_CH], 1u);
    EXPECT_EQ(pDevice->CapsList[CAP_CHLD], 3u);
    EXPECT_EQ(pDevice->CapsList[CAP_RES], 0x90u);
    EXPECT_EQ(pDevice->CapsList[CAP_BAT], 0u);
    EXPECT_EQ(pDevice->CapsList[CAP_CHLD1], 0u);

    // A reload sets every key again: a key the new string lacks becomes 0;
    // index 29 is never written and a model without a string changes nothing.
    pDevice->CapsList[CAP_UNNAMED] = 0x29;
    tModelInfo model{};
    model.sCapabilities = const_cast<char*>("\\BAT#7");
    EXPECT_TRUE(DeviceLoadCapabilities(pDevice, &model));
    EXPECT_EQ(pDevice->CapsList[CAP_BAT], 7u);
    EXPECT_EQ(pDevice->CapsList[CAP_CH], 0u);
    EXPECT_EQ(pDevice->CapsList[CAP_UNNAMED], 0x29u);
    model.sCapabilities = nullptr;
    EXPECT_TRUE(DeviceLoadCapabilities(pDevice, &model));
    EXPECT_EQ(pDevice->CapsList[CAP_BAT], 7u);

    EXPECT_FALSE(DeviceLoadCapabilities(nullptr, &model));
    EXPECT_FALSE(DeviceLoadCapabilities(pDevice, nullptr));
}

TEST_F(CapsDevices, ReadsAModelTextOnlyUpToItsBound)
{
    // The number begins 251 characters in: only its first four digits lie
    // within the 255 characters that are read.
    std::string caps(246, ' ');
    caps += "\\BAT#123456";
    tDevice* pDevice = Add(caps.c_str());
    EXPECT_EQ(pDevice->CapsList[CAP_BAT], 1234u);
    EXPECT_EQ(IniParseIntValue(nullptr, "\\BAT"), 0u);
    EXPECT_EQ(IniParseIntValue("\\BAT#3", nullptr), 0u);
}

TEST_F(CapsDevices, RefusesWhatItCannotAnswer)
{
    tDevice* pDevice = Add("\\BAT#5\\TARGETSW#9");
    tDevice* pNotLoaded = Add(nullptr);
    EXPECT_EQ(DeviceGetCapability(pDevice, CAP_BAT, CAP_REC_NONE), 5u);
    EXPECT_EQ(DeviceGetCapability(pDevice, CAP_TARGETSW, CAP_REC_NONE), 9u);
    EXPECT_EQ(DeviceGetCapability(nullptr, CAP_BAT, CAP_REC_NONE), CAP_VALUE_UNKNOWN);
    EXPECT_EQ(DeviceGetCapability(pNotLoaded, CAP_BAT, CAP_REC_NONE), CAP_VALUE_UNKNOWN);
    // An index beyond the record is refused, never read.
    for (uint32_t ulIndex : {uint32_t{DEVICE_CAPS_COUNT}, 0x1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(ulIndex);
        EXPECT_EQ(DeviceGetCapability(pDevice, ulIndex, CAP_REC_NONE), CAP_VALUE_UNKNOWN);
        EXPECT_EQ(DeviceGetCapability(pDevice, ulIndex, CAP_REC_OR), CAP_VALUE_UNKNOWN);
    }
    // Nor is an index written by the loader's step.
    pDevice->CapsList[CAP_TARGETSW] = 9;
    DeviceParseCapability(pDevice, DEVICE_CAPS_COUNT, "\\BAT#1", "\\BAT");
    DeviceParseCapability(pDevice, 0xFFFFFFFF, "\\BAT#1", "\\BAT");
    EXPECT_EQ(pDevice->CapsList[CAP_TARGETSW], 9u);
    EXPECT_EQ(pDevice->bCapsLoaded, TRUE);
}

struct ChainCase
{
    uint32_t ulMode;
    uint32_t ulChild, ulMiddle, ulTop;
    uint32_t ulExpected;
};

TEST_F(CapsDevices, CombinesOverTheParentChain)
{
    const ChainCase cases[] = {
        {CAP_REC_NONE, 1, 2, 4, 1},   {CAP_REC_AND, 7, 6, 4, 4},    {CAP_REC_OR, 1, 2, 4, 7},
        {CAP_REC_XOR, 3, 2, 4, 5},    {CAP_REC_BOTH, 1, 2, 4, 1},   {CAP_REC_BOTH, 1, 0, 4, 0},
        {CAP_REC_EITHER, 0, 0, 4, 1}, {CAP_REC_EITHER, 0, 0, 0, 0}, {CAP_REC_MAX, 1, 9, 4, 9},
        {CAP_REC_MIN, 5, 2, 4, 2},    {CAP_REC_SUM, 1, 2, 4, 7},    {CAP_REC_PARENT, 1, 2, 4, 4},
        {CAP_REC_PARENT, 1, 2, 0, 0},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.ulMode << ": " << c.ulChild << ", " << c.ulMiddle << ", " << c.ulTop);
        tDevice* pChild = Chain(c.ulChild, c.ulMiddle, c.ulTop);
        EXPECT_EQ(DeviceGetCapability(pChild, CAP_BUT, c.ulMode), c.ulExpected);
    }
}

TEST_F(CapsDevices, ParentThatCannotGiveItsValue)
{
    // A parent whose capabilities are not loaded gives CAP_VALUE_UNKNOWN.
    tDevice* pNotLoaded = Add(nullptr);
    tDevice* pChild = Add("\\BUT#3", pNotLoaded);
    EXPECT_EQ(DeviceGetCapability(pChild, CAP_BUT, CAP_REC_OR), CAP_VALUE_UNKNOWN);
    EXPECT_EQ(DeviceGetCapability(pChild, CAP_BUT, CAP_REC_AND), 3u);

    // A parent that is gone, or one that cannot be taken while its removal is
    // pending, leaves the device's own value.
    tDevice* pOrphan = Add("\\BUT#3");
    pOrphan->ParentDevice = 0x0FF00000;
    EXPECT_EQ(DeviceGetCapability(pOrphan, CAP_BUT, CAP_REC_SUM), 3u);
    tDevice* pLeaving = Add("\\BUT#4");
    tDevice* pUnderLeaving = Add("\\BUT#3", pLeaving);
    pLeaving->RemoveLock[kCapsParentOwner].lRemovePending = 1;
    EXPECT_EQ(DeviceGetCapability(pUnderLeaving, CAP_BUT, CAP_REC_SUM), 3u);
    pLeaving->RemoveLock[kCapsParentOwner].lRemovePending = 0;
    EXPECT_EQ(DeviceGetCapability(pUnderLeaving, CAP_BUT, CAP_REC_SUM), 7u);

    // Without a device look-up no parent is consulted; a mode beyond the
    // last one is refused and leaves the own value too.
    EXPECT_EQ(DeviceGetCapability(pUnderLeaving, CAP_BUT, CAP_REC_PARENT + 1), 3u);
    DeviceCapsSetDeviceLookup(nullptr);
    EXPECT_EQ(DeviceGetCapability(pUnderLeaving, CAP_BUT, CAP_REC_SUM), 3u);
}

TEST_F(CapsDevices, ParentLoopEnds)
{
    // Two devices that name each other as parent: the walk stops at the depth
    // the device list can hold and releases every parent it took.
    tDevice* pFirst = Add("\\BUT#1");
    tDevice* pSecond = Add("\\BUT#1", pFirst);
    pFirst->ParentDevice = pSecond->DUID;
    EXPECT_EQ(DeviceGetCapability(pFirst, CAP_BUT, CAP_REC_SUM), static_cast<uint32_t>(MAX_DEVICES));
    tDevice* pSelf = Add("\\BUT#2");
    pSelf->ParentDevice = pSelf->DUID;
    EXPECT_EQ(DeviceGetCapability(pSelf, CAP_BUT, CAP_REC_PARENT), 2u);
}

// Asks for a capability by name; the value is 0xDEAD when none was written.
struct NamedAnswer
{
    QD_STATUS status;
    uint32_t ulValue;
    uint32_t ulAnswerSize;
};

NamedAnswer AskByName(tDevice* pDevice, const char* pszName)
{
    QD_CAPABILITY_QUERY query{};
    query.ulSize = sizeof(query);
    query.pszName = pszName;
    query.ulValue = 0xDEAD;
    uint32_t ulAnswerSize = 99;
    QD_STATUS status = DeviceGetCapabilityByName(pDevice, &query, &ulAnswerSize);
    return {status, query.ulValue, ulAnswerSize};
}

TEST_F(CapsDevices, AnswersByName)
{
    tDevice* pParent = Add("\\QUAD#0x5\\SECL#0x1");
    tDevice* pDevice = Add("\\RES#0x90\\BAT#0x80031234\\SECL#0x3\\TGW#0x00120601", pParent);
    tDevice* pAlone = Add("\\QUAD#0x1FF");
    struct Case
    {
        tDevice* pDevice;
        const char* pszName;
        uint32_t ulValue;
    };
    const Case cases[] = {
        {pDevice, "RESOLUTION", 800},
        {pDevice, "battery", 0x34},
        {pDevice, "Rechargeable", 0x1200},
        {pDevice, "PGM_POWER_LEVEL", 0x30000},
        {pDevice, "BATTERY_MILEAGE", 0x80000000},
        {pDevice, "SECURE", 0x1}, // combined with the parent's by AND
        {pDevice, "3G_WHEEL", 0x01},
        {pDevice, "HIGH_RES_WHEEL", 0x120000},
        {pDevice, "FREEWHEEL_BUTTON", 0x200},
        {pDevice, "HSCROLL_HAS_HI_RES", 0x400},
        {pDevice, "QUAD", 0x5}, // the parent's value
        {pAlone, "QUAD", 0xFF}, // no parent: the own value, masked
        {pDevice, "CLOCK", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        NamedAnswer answer = AskByName(c.pDevice, c.pszName);
        EXPECT_EQ(answer.status, QD_SUCCESS);
        EXPECT_EQ(answer.ulValue, c.ulValue);
        EXPECT_EQ(answer.ulAnswerSize, sizeof(QD_CAPABILITY_QUERY));
    }
}

TEST_F(CapsDevices, RefusesUnknownAndUnboundedNames)
{
    tDevice* pDevice = Add("\\BAT#0x12");
    for (const char* pszName : {"BATTERYX", "", " BATTERY", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(pszName ? pszName : "(null)");
        NamedAnswer answer = AskByName(pDevice, pszName);
        EXPECT_EQ(answer.status, QD_INVALID_PARAMETER);
        EXPECT_EQ(answer.ulValue, 0xDEADu);
        EXPECT_EQ(answer.ulAnswerSize, 0u);
    }
    uint32_t ulAnswerSize = 99;
    EXPECT_EQ(DeviceGetCapabilityByName(pDevice, nullptr, &ulAnswerSize), QD_INVALID_PARAMETER);
    EXPECT_EQ(ulAnswerSize, 0u);

    // A name that runs up to inaccessible memory without a terminator: the
    // query reads no further than the longest name it accepts.
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t cbPage = info.dwPageSize;
    auto* pPages =
        static_cast<char*>(VirtualAlloc(nullptr, 2 * cbPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(pPages, nullptr);
    DWORD dwOld = 0;
    ASSERT_TRUE(VirtualProtect(pPages + cbPage, cbPage, PAGE_NOACCESS, &dwOld));
    char* pszUnterminated = pPages + cbPage - (CAP_MAX_NAME_LENGTH + 1);
    std::memset(pszUnterminated, 'A', CAP_MAX_NAME_LENGTH + 1);
    EXPECT_EQ(AskByName(pDevice, pszUnterminated).status, QD_INVALID_PARAMETER);
    char* pszAtEnd = pPages + cbPage - sizeof("battery");
    std::memcpy(pszAtEnd, "battery", sizeof("battery"));
    EXPECT_EQ(AskByName(pDevice, pszAtEnd).ulValue, 0x12u);
    VirtualFree(pPages, 0, MEM_RELEASE);
}

TEST_F(CapsDevices, LoadsTheModelMinterms)
{
    tDevice* pDevice = Add("");
    tModelInfo model{};
    struct Case
    {
        const char* pszMinterms;
        BOOL bLoaded;
        std::vector<uint32_t> terms;
    };
    const Case cases[] = {
        {"PNR*HXP PNH", TRUE, {0x80000012, 0x40000002}},
        {"HXP*", TRUE, {}},
        {"HXP USB HIDM KYR MOU HIDO", TRUE, {0x10, 0x20, 0x40, 0x4, 0x200}},
        {"KYR HXP,USB", FALSE, {0x4, 0x10}},
        {nullptr, TRUE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszMinterms ? c.pszMinterms : "(none)");
        pDevice->MintermListCount = 3; // left from an earlier model
        model.sMinterm = const_cast<char*>(c.pszMinterms);
        EXPECT_EQ(DeviceLoadMintermList(pDevice, &model), c.bLoaded);
        ASSERT_EQ(pDevice->MintermListCount, c.terms.size());
        for (size_t i = 0; i < c.terms.size(); ++i)
            EXPECT_EQ(pDevice->MintermList[i], c.terms[i]) << "minterm " << i;
    }
    EXPECT_FALSE(DeviceLoadMintermList(nullptr, &model));
    EXPECT_FALSE(DeviceLoadMintermList(pDevice, nullptr));
}

TEST(CapsText, BuildsTheCapabilityString)
{
    uint32_t aulCaps[DEVICE_CAPS_COUNT] = {};
    aulCaps[CAP_BAT] = 0xFF;
    aulCaps[CAP_CH] = 1;
    char szText[DEVICE_CAPS_TEXT_SIZE];
    EXPECT_EQ(DeviceBuildCapabilityString(aulCaps, szText), 0u);
    EXPECT_STREQ(szText, "\\BAT#0x000000FF\\CH");

    // The whole set of values does not fit in the service's buffer.
    for (uint32_t& ulValue : aulCaps)
        ulValue = 0x12345678;
    std::memset(szText, 'x', sizeof(szText));
    EXPECT_NE(DeviceBuildCapabilityString(aulCaps, szText), 0u);
    EXPECT_STREQ(szText, "");
    EXPECT_NE(DeviceBuildCapabilityString(nullptr, szText), 0u);
    EXPECT_NE(DeviceBuildCapabilityString(aulCaps, nullptr), 0u);
}

TEST(CapsText, MintermStrings)
{
    char szText[MINTERM_TEXT_SIZE] = "";
    DeviceBuildMintermString(0x80000012, szText);
    EXPECT_STREQ(szText, "PNR*HXP");
    szText[0] = '\0';
    DeviceBuildMintermString(0x2, szText);
    EXPECT_STREQ(szText, "");

    // Two results in one trace line stay apart.
    const char* pszFirst = MintermToString(0x10);
    const char* pszSecond = MintermToString(0x20);
    EXPECT_STREQ(pszFirst, "HXP");
    EXPECT_STREQ(pszSecond, "USB");
    EXPECT_STREQ(MintermToString(0), "NONE");
}

} // namespace
