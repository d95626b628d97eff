// Models of device records: the search of the model table with the parent's
// remapping, setting a model, unknown devices, and what the capabilities
// that a model brings decide (status values, features, the cached channel).
#include "test_device_fixture.h"

#include "DeviceRemapParse.h"
#include "WndDevices.h"

namespace {

constexpr uint32_t kKeyrow = UMD_KEYROW;
constexpr uint32_t kHidXp = UMD_HIDXP;

constexpr QD_DEVICE_MODEL kHub = 0x03000001;
constexpr QD_DEVICE_MODEL kBadHub = 0x03000002;
constexpr QD_DEVICE_MODEL kMouseA = 0x01000005;
constexpr QD_DEVICE_MODEL kMouseB = 0x01000006;
constexpr QD_DEVICE_MODEL kMouseC = 0x01000007;
constexpr QD_DEVICE_MODEL kBoard = 0x02000003;

class DeviceModelTest : public DeviceFixture
{
  protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        SetModels({
            {kHub, "Hub", "\\CH\\TPSW#0x8", "KYR", "0x01000005 0x01000006, 0X01000005 0x01000007"},
            {kBadHub, "Bad hub", nullptr, "KYR", "0x01000005 0x01000006 0x01000005 0x010000FF"},
            {kMouseA, "Mouse A", "\\BAT#0x07000001\\TPSW#0x8", "KYR"},
            {kMouseB, "Mouse B", nullptr, "KYR"},
            {kMouseC,
             "Mouse C with a name that runs on well beyond the sixty-three characters a record keeps",
             "\\SECL\\BKLT", "KYR"},
            {kBoard, "Board", "\\TGW#0x100", "KYR"},
        });
    }
    tModelInfo* Find(tDevice* pParent, QD_DEVICE_MODEL model)
    {
        return DeviceFindModelInfo(pParent, WndCompareDeviceModel, model, nullptr);
    }
};

TEST_F(DeviceModelTest, ParentsRemapTextMapsAChildsModelLastMatchingPairWins)
{
    const QD_DUID hub = Create(QD_DEVICETYPE_RECEIVER, kKeyrow);
    const QD_DUID badHub = Create(QD_DEVICETYPE_RECEIVER, kKeyrow);
    SetModel(hub, kKeyrow, kHub);
    SetModel(badHub, kKeyrow, kBadHub);

    EXPECT_EQ(Find(nullptr, kMouseA), Model(kMouseA));
    EXPECT_EQ(Find(At(hub), kMouseA), Model(kMouseC));
    EXPECT_EQ(Find(At(hub), kMouseB), Model(kMouseB)) << "no pair names it";
    EXPECT_EQ(Find(At(badHub), kMouseA), Model(kMouseA)) << "a destination without a model undoes the remap";
    EXPECT_EQ(Find(At(hub), 0x010000AA), nullptr);
}

TEST(RemapScanTest, PairsAndWhereTheScanEnds)
{
    struct Case
    {
        const char* pszText;
        size_t ulPairs;
        RemapScanEnd end;
    };
    const Case cases[] = {
        {"", 0, RemapScanEnd::Done},
        {"0x1 0x2 ; 0XaB 0x0c ", 2, RemapScanEnd::Done},
        {"0x1 0x2 junk", 1, RemapScanEnd::NoSource},
        {"0xG 0x2", 0, RemapScanEnd::BadSource},
        {"0x123456789 0x2", 0, RemapScanEnd::BadSource},
        {"0x1", 0, RemapScanEnd::NoDestination},
        {"0x1 0x", 0, RemapScanEnd::BadDestination},
    };
    for (const Case& c : cases) {
        size_t ulPairs = 0;
        EXPECT_EQ(RemapScan(c.pszText, [&](const RemapPair&) { return ++ulPairs, true; }), c.end)
            << c.pszText;
        EXPECT_EQ(ulPairs, c.ulPairs) << c.pszText;
    }
}

TEST_F(DeviceModelTest, SettingAModelBringsTypeNameCapabilitiesAndMinterms)
{
    const QD_DUID duid = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    tDevice* pDevice = At(duid);
    EXPECT_TRUE(DeviceSetModel(kKeyrow, pDevice, Model(kBoard)));
    EXPECT_EQ(pDevice->DeviceType, static_cast<uint32_t>(QD_DEVICETYPE_KEYBOARD));
    EXPECT_EQ(pDevice->Model, kBoard);
    EXPECT_EQ(pDevice->ModelSetByUMD, kKeyrow);
    EXPECT_EQ(pDevice->pModelInfo, Model(kBoard));
    EXPECT_STREQ(pDevice->sModelName, "Board");
    EXPECT_TRUE(pDevice->bCapsLoaded);
    EXPECT_EQ(pDevice->CapsList[CAP_TGW], 0x100u);
    EXPECT_TRUE(pDevice->MintermListLoaded);
    EXPECT_EQ(pDevice->MintermListCount, 1u);
    EXPECT_FALSE(DeviceSetModel(kHidXp, pDevice, Model(kBoard))) << "the same model again changes nothing";

    EXPECT_TRUE(DeviceSetModel(kKeyrow, pDevice, Model(kMouseC)));
    EXPECT_EQ(std::string(pDevice->sModelName), std::string(Model(kMouseC)->sName, 63));

    tModelInfo generic{};
    generic.Model = 0x01000000;
    tModelInfo foreign{};
    foreign.Model = 0x07000001;
    EXPECT_FALSE(DeviceSetModel(kKeyrow, pDevice, &generic));
    EXPECT_FALSE(DeviceSetModel(kKeyrow, pDevice, &foreign)) << "no such device type";
    EXPECT_FALSE(DeviceSetModel(kKeyrow, pDevice, nullptr));
    EXPECT_EQ(pDevice->Model, kMouseC);

    m_gbl.ulProcessType = PROCESS_CLIENT;
    EXPECT_FALSE(DeviceSetModel(kKeyrow, pDevice, Model(kBoard)));
    EXPECT_EQ(Find(nullptr, kBoard), nullptr);
}

TEST_F(DeviceModelTest, UnknownDevicesAreReportedOnceUnlessUnsupported)
{
    uint32_t aUnsupported[] = {UNKNOWN_ID_PID << 24 | 0x0022, UNKNOWN_ID_QID << 24 | 0x0100};
    m_pMain->pUnsupportedList = aUnsupported;
    m_pMain->ulUnsupportedCount = 2;

    EXPECT_TRUE(DeviceReportUnknown(UNKNOWN_ID_PID, 0x10011, 0));
    EXPECT_FALSE(DeviceReportUnknown(UNKNOWN_ID_PID, 0x20011, 0)) << "the key keeps the low 16 bits";
    EXPECT_TRUE(DeviceReportUnknown(UNKNOWN_ID_QID, 0x0100, 0));
    EXPECT_TRUE(DeviceReportUnknown(UNKNOWN_ID_QID, 0x0100, 0)) << "unsupported: never remembered";
    ASSERT_EQ(m_pMain->ulUnknownDeviceCount, 1u);
    EXPECT_EQ(m_pMain->UnknownDeviceList[0], UNKNOWN_ID_PID << 24 | 0x0011u);
    m_pMain->pUnsupportedList = nullptr;
    m_pMain->ulUnsupportedCount = 0;
}

TEST_F(DeviceModelTest, StatusValuesFollowTheCapabilities)
{
    const QD_DUID plain = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    const QD_DUID battery = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    const QD_DUID secure = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    SetModel(plain, kKeyrow, kMouseB);
    SetModel(battery, kKeyrow, kMouseA);
    SetModel(secure, kKeyrow, kMouseC);
    struct Case
    {
        QD_DUID device;
        uint32_t ulStatus;
        QD_STATUS expected;
    };
    const Case cases[] = {
        {plain, 3, QD_DEVICE_INVALID_STATUS},
        {plain, 0, QD_DEVICE_NOT_CAPABLE},
        {plain, 1, QD_DEVICE_NOT_CAPABLE},
        {battery, 0, QD_SUCCESS},
        {battery, 1, QD_SUCCESS},
        {battery, 5, QD_SUCCESS},
        {battery, 4, QD_DEVICE_NOT_CAPABLE},
        {secure, 4, QD_SUCCESS},
        {secure, 7, QD_SUCCESS},
        {secure, 0x201, QD_DEVICE_NOT_CAPABLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsStatusValid(At(c.device), c.ulStatus), c.expected) << "status " << c.ulStatus;
}

TEST_F(DeviceModelTest, FeatureRequestsCheckIdAndCapabilityAndReadTheChildsHandles)
{
    const QD_DUID hub = Create(QD_DEVICETYPE_RECEIVER, kKeyrow);
    const QD_DUID mouse = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    SetModel(hub, kKeyrow, kHub);
    SetModel(mouse, kKeyrow, kMouseA);
    ASSERT_TRUE(DeviceSetRelationship(kKeyrow, At(mouse), hub, RELATIONSHIP_PARENT));
    tDevice* pMouse = At(mouse);
    for (QD_HANDLE& h : pMouse->mse.hFeatureDisable)
        h = QD_INVALID_HANDLE_VALUE;

    auto feature = [&](QD_DUID device, uint32_t ulId, BOOL bGet, uint32_t ulState = 0) {
        QD_DEVICE_FEATURE_PARAM param{sizeof(param), ulId, ulState, 0};
        uint32_t ulSize = sizeof(param);
        const QD_STATUS status = DeviceGetSetFeature(At(device), &param, &ulSize, bGet);
        return std::make_pair(static_cast<QD_STATUS>(status), param.ulState);
    };
    EXPECT_EQ(feature(hub, 0, TRUE).first, QD_INVALID_PARAMETER);
    EXPECT_EQ(feature(hub, 24, TRUE).first, QD_INVALID_PARAMETER);
    EXPECT_EQ(feature(hub, 1, TRUE).first, QD_DEVICE_NOT_CAPABLE);
    EXPECT_EQ(feature(hub, 14, TRUE).first, QD_DEVICE_NOT_CAPABLE) << "no \\TPSW bit 0x10 in the chain";
    EXPECT_EQ(feature(hub, 13, TRUE), std::make_pair(QD_STATUS{QD_SUCCESS}, 0u))
        << "the mouse child's two buttons";

    pMouse->mse.hFeatureDisable[4] = 0x10005;
    EXPECT_EQ(feature(hub, 13, TRUE), std::make_pair(QD_STATUS{QD_SUCCESS}, 1u))
        << "the state of the last registration";
    pMouse->mse.hFeatureDisable[3] = 0x10004;
    EXPECT_EQ(feature(mouse, 13, FALSE, 1).first, QD_SUCCESS) << "already off: nothing to change";
    EXPECT_EQ(pMouse->RemoveLock[QD_DEVICE_LOCK].lLock, 0) << "the child's lock is released";
}

TEST_F(DeviceModelTest, CachedChannelIsAnsweredOnlyWhenValid)
{
    const QD_DUID hub = Create(QD_DEVICETYPE_RECEIVER, kKeyrow);
    const QD_DUID mouse = Create(QD_DEVICETYPE_MOUSE, kKeyrow);
    SetModel(hub, kKeyrow, kHub);
    SetModel(mouse, kKeyrow, kMouseB);
    QD_VALUE_PARAM param{sizeof(param), 0};
    uint32_t ulSize = sizeof(param);
    EXPECT_EQ(DeviceGetCachedChannel(At(mouse), &param, &ulSize), QD_INVALID_FUNCTION);
    EXPECT_EQ(DeviceGetCachedChannel(At(hub), &param, &ulSize), QD_MORE_PROCESSING_REQUIRED);
    At(hub)->ulChannel = 9;
    At(hub)->dwDataValidFlags = DEVICE_DATA_CHANNEL_VALID;
    EXPECT_EQ(DeviceGetCachedChannel(At(hub), &param, &ulSize), QD_SUCCESS);
    EXPECT_EQ(param.ulValue, 9u);
}

} // namespace
