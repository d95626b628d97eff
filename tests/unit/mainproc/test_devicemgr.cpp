// The device manager: its global device, the control codes it answers, the
// count of first enumerations, its requests and its type-0 handlers.
#include "test_device_fixture.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "ClientMgr.h"
#include "DeviceMgr.h"
#include "MainIo.h"

namespace {

constexpr uint32_t kKeyrow = UMD_KEYROW;
constexpr uint32_t kHidXp = UMD_HIDXP;

// Version strings of the fake plug-ins, by slot; NULL answers FALSE.
const char* g_apszVersion[UMD_MAX_INDEX] = {};

template <uint32_t Slot>
BOOL VersionControl(UMD_CONTROL Code, void* pArgument, ULONG_PTR, ULONG_PTR)
{
    if (Code != UMD_CONTROL_GET_VERSION_STRING || g_apszVersion[Slot] == nullptr)
        return FALSE;
    auto* pRequest = static_cast<UMD_VERSION_STRING*>(pArgument);
    const std::string text = g_apszVersion[Slot];
    if (text == "two")
        return 2; // only exactly TRUE counts
    if (text.size() > pRequest->ulCapacity)
        return FALSE;
    std::memcpy(pRequest->pszBuffer, text.c_str(), text.size() + 1);
    return TRUE;
}

class DeviceMgrTest : public DeviceFixture
{
  protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        m_pMain->HwApi[UMD_DEVICE_MGR].Control = DeviceMgrControl;
        m_pMain->HwApi[UMD_DEVICE_MGR].DeviceControl = DeviceMgrDeviceControl;
        m_pMain->HwApi[kKeyrow].Control = VersionControl<kKeyrow>;
        m_pMain->HwApi[kHidXp].Control = VersionControl<kHidXp>;
        m_pMain->HwApi[3].Control = VersionControl<3>;
        std::fill(std::begin(g_apszVersion), std::end(g_apszVersion), nullptr);
        ASSERT_TRUE(DeviceMgrMainInit(&m_pMain->DevMgrApi, 0, 0));
        m_pGlobal = At(m_pShare->GlobalDUID);
        ASSERT_NE(m_pGlobal, nullptr);
    }

    // A request on the global device as the main process runs it.
    QD_STATUS Request(QD_FUNCTION Function, std::vector<uint8_t>* pParam, uint32_t* pulOutSize)
    {
        std::vector<uint8_t> block(sizeof(IOFctData) + pParam->size());
        const IOFctData header{1, QD_INTERNAL_ERROR, static_cast<uint32_t>(pParam->size()), 0};
        std::memcpy(block.data(), &header, sizeof(header));
        std::memcpy(block.data() + sizeof(header), pParam->data(), pParam->size());
        tIoFct entry{};
        entry.DUID = m_pGlobal->DUID;
        entry.Function = Function;
        entry.lRequestId = 1;
        entry.ulTotalSize = static_cast<uint32_t>(block.size());
        entry.pIOFctData = reinterpret_cast<IOFctData*>(block.data());
        MainProcessIoRequest(m_pGlobal, &entry);
        std::memcpy(pParam->data(), block.data() + sizeof(header), pParam->size());
        *pulOutSize = entry.pIOFctData->OutSize;
        return entry.pIOFctData->Status;
    }
    static std::vector<uint8_t> VersionBlock(uint32_t ulSize)
    {
        std::vector<uint8_t> block(ulSize, 0xCC);
        std::memcpy(block.data(), &ulSize, sizeof(ulSize));
        return block;
    }
    static std::string VersionText(const std::vector<uint8_t>& block)
    {
        const char* psz = reinterpret_cast<const char*>(block.data()) + sizeof(uint32_t);
        return std::string(psz, strnlen(psz, block.size() - sizeof(uint32_t)));
    }
    static uint32_t SizeWord(const std::vector<uint8_t>& block)
    {
        uint32_t ulSize = 0;
        std::memcpy(&ulSize, block.data(), sizeof(ulSize));
        return ulSize;
    }

    tDevice* m_pGlobal = nullptr;
};

TEST_F(DeviceMgrTest, GlobalDeviceIsMadeOnceStartedAndHidden)
{
    EXPECT_EQ(m_pShare->DeviceMgrPos, m_pGlobal->DUID);
    EXPECT_EQ(m_pGlobal->DeviceType, static_cast<uint32_t>(QD_DEVICETYPE_GLOBAL));
    EXPECT_EQ(m_pGlobal->Model, kDeviceMgrModel);
    EXPECT_STREQ(m_pGlobal->sModelName, kDeviceMgrModelName);
    EXPECT_TRUE(m_pGlobal->bStarted);
    EXPECT_FALSE(m_pGlobal->bVisible);
    EXPECT_EQ(m_pGlobal->UMDstarted, UMD_BIT(UMD_DEVICE_MGR));
    EXPECT_EQ(m_pGlobal->RemoveLock[UMD_DEVICE_MGR].lLock, 0) << "the creation's lock is given back";
    EXPECT_EQ(m_pGlobal->devMgr.DeviceEventArrival, QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_pGlobal->devMgr.ExclusiveClient, QD_INVALID_POS);
    EXPECT_EQ(m_pGlobal->ulFctCount, 9u);
    EXPECT_EQ(m_pGlobal->ulEvtCount, 7u);

    EXPECT_TRUE(DeviceMgrMainInit(&m_pMain->DevMgrApi, 0, 0));
    EXPECT_EQ(ListGetCount(&m_pShare->deviceList), 1u) << "a second MainInit makes no second device";
}

TEST_F(DeviceMgrTest, ControlCodesAndTheCountOfFirstEnumerations)
{
    for (UMD_CONTROL code : {UMD_CONTROL_CONSOLE_DISCONNECT, UMD_CONTROL_CONSOLE_CONNECT})
        EXPECT_TRUE(DeviceMgrControl(code, nullptr, 0, 0));
    for (UMD_CONTROL code : {UMD_CONTROL_GET_VERSION, UMD_CONTROL_RESUME, UMD_CONTROL_SUSPEND,
                             UMD_CONTROL_INI_RELOAD, UMD_CONTROL_GET_VERSION_STRING})
        EXPECT_FALSE(DeviceMgrControl(code, nullptr, 0, 0)) << code;

    m_pMain->lPendingRefreshCount = 2;
    EXPECT_TRUE(DeviceMgrControl(UMD_CONTROL_REFRESH, nullptr, 0, 0));
    EXPECT_EQ(m_pMain->lPendingRefreshCount, 1);
    DevMgrSignalRefreshComplete();
    DevMgrSignalRefreshComplete();
    EXPECT_EQ(m_pMain->lPendingRefreshCount, -1);
}

TEST_F(DeviceMgrTest, DriverVersionCollectsTheStringsThatFit)
{
    g_apszVersion[kKeyrow] = "abc";
    g_apszVersion[kHidXp] = "def";
    g_apszVersion[3] = "two";
    struct Case
    {
        uint32_t ulBlock;
        QD_STATUS expected;
        const char* pszText;
        uint32_t ulTotal;
    };
    const Case cases[] = {
        {64, QD_SUCCESS, "abcdef", 8},
        {10, QD_INVALID_PARAMETER, "abc", 4}, // "def" and its terminator no longer fit
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block = VersionBlock(c.ulBlock);
        uint32_t ulOut = 0;
        EXPECT_EQ(Request(QD_GET_DRIVER_VERSION, &block, &ulOut), c.expected) << c.ulBlock;
        EXPECT_EQ(VersionText(block), c.pszText);
        EXPECT_EQ(SizeWord(block), c.ulTotal);
        EXPECT_EQ(ulOut, std::min(c.ulTotal + 8, c.ulBlock)) << "the answer never exceeds the block";
    }
}

TEST_F(DeviceMgrTest, FeaturePathLastUsedDeviceAndOtherRequests)
{
    SetModels({{0x01000042, "Cached", nullptr, "KYR", nullptr, "C:\\Cache\\m42.ftr"},
               {0x01000043, "Plain", nullptr, "KYR"}});
    auto path = [&](QD_DEVICE_MODEL model, std::string* pPath) {
        QD_FEATURE_PATH_PARAM param{sizeof(param), model, {}};
        std::vector<uint8_t> block(sizeof(param));
        std::memcpy(block.data(), &param, sizeof(param));
        uint32_t ulOut = 0;
        const QD_STATUS status = Request(kDeviceMgrFeatureInfoPath, &block, &ulOut);
        *pPath = reinterpret_cast<const char*>(block.data()) + offsetof(QD_FEATURE_PATH_PARAM, szPath);
        return status;
    };
    std::string text;
    EXPECT_EQ(path(0x01000042, &text), QD_SUCCESS);
    EXPECT_EQ(text, "C:\\Cache\\m42.ftr");
    EXPECT_EQ(path(0x01000043, &text), QD_DEVICE_NOT_CAPABLE);
    EXPECT_EQ(path(0x01000044, &text), QD_INVALID_PARAMETER);

    // The plug-ins tell when they saw each device last; the latest wins.
    const QD_DUID first = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    const QD_DUID second = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    for (QD_DUID duid : {first, second})
        At(duid)->UMDstarted |= UMD_BIT(kKeyrow);
    // Each is asked with a zeroed answer and the size word 8.
    FakeUmds::Get().SetBehaviour(
        kKeyrow, [&](tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t* pulSize, UMD_PHASE) {
            if (Function != QD_GET_TIME_STAMP)
                return QD_INVALID_FUNCTION;
            auto* pAnswer = static_cast<QD_TIME_STAMP_PARAM*>(pParam);
            if (*pulSize != 8 || pAnswer->ulSize != 0 || pAnswer->ullTimeStamp != 0)
                return QD_INVALID_PARAMETER;
            pAnswer->DUID = pDevice->DUID;
            pAnswer->ullTimeStamp = pDevice->DUID == second ? 900 : 100;
            return QD_SUCCESS;
        });
    std::vector<uint8_t> lastUsed(sizeof(QD_DUID));
    uint32_t ulOut = 0;
    EXPECT_EQ(Request(QD_GET_LAST_USED_DEVICE, &lastUsed, &ulOut), QD_SUCCESS);
    QD_DUID answer = 0;
    std::memcpy(&answer, lastUsed.data(), sizeof(answer));
    EXPECT_EQ(answer, second);
    EXPECT_EQ(ulOut, sizeof(QD_DUID));

    std::vector<uint8_t> input(sizeof(QD_SEND_INPUT_PARAM));
    EXPECT_EQ(DeviceMgrDeviceControl(m_pGlobal, QD_GET_BATTERY_STATUS, input.data(), &ulOut,
                                     UMD_PHASE_EXECUTE, nullptr),
              QD_NOT_IMPLEMENTED);
    EXPECT_EQ(ulOut, 0u);
}

TEST_F(DeviceMgrTest, HardwareEventHandlesAreKeptPerEventType)
{
    HWEvent event{};
    event.DevicePos = m_pGlobal->ThisPos;
    event.EventHandle = 0x20003;
    event.EventType = QD_EVENT_DEVICE_ARRIVAL;
    event.EventUMDFlag = UMD_BIT(UMD_DEVICE_MGR);
    QD_REG_INFO reg{};
    reg.EventType = QD_EVENT_DEVICE_ARRIVAL;
    EXPECT_TRUE(DeviceMgrEvaluateEventCompatibility(m_pGlobal, &reg, &event, 0));
    reg.EventType = QD_EVENT_DEVICE_REMOVAL;
    EXPECT_FALSE(DeviceMgrEvaluateEventCompatibility(m_pGlobal, &reg, &event, 0));

    EXPECT_EQ(DeviceMgrRegisterEvent(m_pGlobal, &event, 0), QD_SUCCESS);
    EXPECT_EQ(m_pGlobal->devMgr.DeviceEventArrival, 0x20003);
    EXPECT_EQ(m_pGlobal->devMgr.DeviceEventRemoval, QD_INVALID_HANDLE_VALUE);
    EXPECT_EQ(DeviceMgrUnregisterEvent(m_pGlobal, &event, 0), QD_SUCCESS);
    EXPECT_EQ(m_pGlobal->devMgr.DeviceEventArrival, QD_INVALID_HANDLE_VALUE);

    EXPECT_EQ(DeviceMgrRegisterEvent(m_pGlobal, nullptr, 0), QD_INTERNAL_ERROR);
    event.EventType = 0x00000002; // raised by plug-ins on ordinary devices, not kept here
    EXPECT_EQ(DeviceMgrUnregisterEvent(m_pGlobal, &event, 0), QD_INTERNAL_ERROR);
}

TEST_F(DeviceMgrTest, FakeArrivalCarriesTheCallersClientPosition)
{
    tClientShare share{};
    share.ThisPos = 0x300040;
    g_pClientShare = &share;
    void* pParam = nullptr;
    uint32_t ulSize = 0;
    EXPECT_EQ(DeviceMgrPreDeviceControl(m_pGlobal, QD_FAKE_DEVICE_ARRIVAL, &pParam, &ulSize),
              QD_MORE_PROCESSING_REQUIRED);
    ASSERT_NE(pParam, nullptr);
    EXPECT_EQ(ulSize, sizeof(QD_POSITION));
    EXPECT_EQ(*static_cast<QD_POSITION*>(pParam), share.ThisPos);
    QD_STATUS status = QD_SUCCESS;
    DeviceMgrPostDeviceControl(m_pGlobal, QD_FAKE_DEVICE_ARRIVAL, &pParam, &status);
    EXPECT_EQ(pParam, nullptr);
    g_pClientShare = nullptr;

    void* pOther = &share;
    EXPECT_EQ(DeviceMgrPreDeviceControl(m_pGlobal, QD_GET_DRIVER_VERSION, &pOther, &ulSize),
              QD_MORE_PROCESSING_REQUIRED);
    EXPECT_EQ(pOther, &share) << "other requests keep their parameter";
}

} // namespace
