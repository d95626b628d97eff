// The device exports that read the shared device list: enumeration, device
// records, details and names; and the version texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "DrvIntf.h"
#include "SynchMgr.h"
#include "test_drvintf_fixture.h"

namespace {

using drvintf_test::DeviceSpec;
using drvintf_test::DrvIntfProcess;
using drvintf_test::TwoPages;

// Longer than the 63 characters a name field holds.
constexpr char kLongName[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-*/";

DeviceSpec Visible(QD_DEVICETYPE type = QD_DEVICETYPE_MOUSE)
{
    DeviceSpec desc;
    desc.DeviceType = type;
    return desc;
}

DeviceSpec Hidden(QD_DEVICETYPE type = QD_DEVICETYPE_MOUSE)
{
    DeviceSpec desc = Visible(type);
    desc.bVisible = false;
    return desc;
}

// ---- Enumeration -------------------------------------------------------------------------

using Enumeration = DrvIntfProcess;

TEST_F(Enumeration, EmptyListHasNoDevice)
{
    uint32_t ulCount = 99;
    QD_POSITION position = 0;
    EXPECT_EQ(QD_GetDeviceCount(&ulCount), QD_SUCCESS);
    EXPECT_EQ(ulCount, 0u);
    EXPECT_EQ(QD_GetFirstDevicePosition(&position), QD_SUCCESS);
    EXPECT_EQ(position, QD_INVALID_POS);
}

TEST_F(Enumeration, WalksTheVisibleDevicesOnly)
{
    AddDevice(Hidden());
    tDevice* pFirst = AddDevice(Visible());
    AddDevice(Hidden());
    tDevice* pSecond = AddDevice(Visible(QD_DEVICETYPE_KEYBOARD));
    AddDevice(Hidden());

    uint32_t ulCount = 0;
    ASSERT_EQ(QD_GetDeviceCount(&ulCount), QD_SUCCESS);
    EXPECT_EQ(ulCount, 2u);
    QD_POSITION position = 0;
    ASSERT_EQ(QD_GetFirstDevicePosition(&position), QD_SUCCESS);
    EXPECT_EQ(position, pFirst->DUID);
    ASSERT_EQ(QD_GetNextDevicePosition(&position), QD_SUCCESS);
    EXPECT_EQ(position, pSecond->DUID);
    ASSERT_EQ(QD_GetNextDevicePosition(&position), QD_SUCCESS);
    EXPECT_EQ(position, QD_INVALID_POS);
    ASSERT_EQ(QD_GetNextDevicePosition(&position), QD_SUCCESS);
    EXPECT_EQ(position, QD_INVALID_POS);
}

TEST_F(Enumeration, VeltoCountNeedsFamilyAndFlag)
{
    tDevice* pVelto = AddDevice(Visible());
    pVelto->ulDeviceFamily = 4;
    pVelto->dwDeviceFamilyFlags = 0x3;
    tDevice* pNoFlag = AddDevice(Visible());
    pNoFlag->ulDeviceFamily = 4;
    tDevice* pHiddenVelto = AddDevice(Hidden());
    pHiddenVelto->ulDeviceFamily = 4;
    pHiddenVelto->dwDeviceFamilyFlags = 0x1;
    uint32_t ulCount = 0;
    ASSERT_EQ(QD_GetVeltoDeviceCount(&ulCount), QD_SUCCESS);
    EXPECT_EQ(ulCount, 1u);
}

TEST_F(Enumeration, GoesOnPastADeviceRemovedMeanwhile)
{
    tDevice* pFirst = AddDevice(Visible());
    tDevice* pSecond = AddDevice(Visible());
    QD_POSITION position = 0;
    ASSERT_EQ(QD_GetFirstDevicePosition(&position), QD_SUCCESS);
    ASSERT_EQ(position, pFirst->DUID);
    const QD_DUID second = pSecond->DUID;
    RemoveDevice(pFirst);
    ASSERT_EQ(QD_GetNextDevicePosition(&position), QD_SUCCESS);
    EXPECT_EQ(position, second);
}

TEST_F(Enumeration, RefusesPositionsThatNoEnumerationGives)
{
    tDevice* pDevice = AddDevice(Visible());
    const QD_POSITION madeUp[] = {
        0,
        0x12345,
        pDevice->DUID + 8,                         // inside a record
        pDevice->DUID | (1ull << 40),              // bits no position has
        offsetof(tMainShare, devicesStorage) - 24, // before the device storage
        offsetof(tMainShare, clientsStorage),      // a slot of another list
    };
    for (QD_POSITION position : madeUp) {
        QD_POSITION inOut = position;
        EXPECT_EQ(QD_GetNextDevicePosition(&inOut), QD_INVALID_PARAMETER) << std::hex << position;
        EXPECT_EQ(inOut, position);
    }
}

TEST_F(Enumeration, RefusesUnwritableResults)
{
    TwoPages pages(PAGE_READONLY);
    EXPECT_EQ(QD_GetDeviceCount(nullptr), QD_INVALID_POINTER);
    EXPECT_EQ(QD_GetVeltoDeviceCount(reinterpret_cast<uint32_t*>(pages.Second())), QD_INVALID_POINTER);
    EXPECT_EQ(QD_GetFirstDevicePosition(reinterpret_cast<QD_POSITION*>(pages.EndOfFirst(4))),
              QD_INVALID_POINTER);
    EXPECT_EQ(QD_GetNextDevicePosition(nullptr), QD_INVALID_POINTER);
}

TEST_F(Enumeration, AnEndingSessionStopsEveryDeviceExport)
{
    g_pMainShare->lMainProcessState = QD_MAINPROC_SESSION_ENDING;
    uint32_t ulCount = 0;
    QD_POSITION position = 0;
    char szName[64];
    EXPECT_EQ(QD_GetDeviceCount(&ulCount), QD_INTERNAL_ERROR);
    EXPECT_EQ(QD_GetFirstDevicePosition(&position), QD_INTERNAL_ERROR);
    EXPECT_EQ(QD_GetDeviceName(1, szName, sizeof(szName)), QD_INTERNAL_ERROR);
    EXPECT_EQ(QD_DeviceControl(QD_GLOBAL_DUID, QD_FAKE_DEVICE_ARRIVAL, nullptr), QD_INTERNAL_ERROR);
}

// ---- Device records ----------------------------------------------------------------------

class DeviceRecords : public DrvIntfProcess
{
  protected:
    void SetUp() override
    {
        DrvIntfProcess::SetUp();
        DeviceSpec desc = Visible(QD_DEVICETYPE_KEYBOARD);
        desc.pszPersistentName = kLongName;
        desc.pszPid = "PID-0042";
        m_pDevice = AddDevice(desc);
        m_pDevice->BusType = QD_USB;
        m_pDevice->ParentDevice = 0x1234;
        m_pDevice->bCapsLoaded = TRUE;
        m_pDevice->CapsList[69] = 0x20;
        m_pDevice->CapsList[70] = 0x7;
    }
    tDevice* m_pDevice = nullptr;
};

struct InfoCase
{
    uint32_t cbSize;
    size_t cchName; // characters of the name filled; 0: main fields not filled
    bool bPid;
    bool bCaps;
};

constexpr uint32_t kUntouched = 0xA5A5A5A5;

template <class Record>
void ExpectFilled(const Record& info, const tDevice* pDevice, const InfoCase& c)
{
    if (c.cchName == 0) {
        EXPECT_EQ(info.Model, kUntouched) << c.cbSize;
        return;
    }
    EXPECT_EQ(info.DUID, pDevice->DUID);
    EXPECT_EQ(info.ParentDevice, 0x1234u);
    EXPECT_EQ(info.Model, pDevice->Model);
    EXPECT_EQ(info.BusType, static_cast<QD_BUS_TYPE>(QD_USB));
    EXPECT_EQ(info.DeviceType, static_cast<QD_DEVICETYPE>(QD_DEVICETYPE_KEYBOARD));
    EXPECT_EQ(std::string(info.szName), std::string(kLongName, c.cchName)) << c.cbSize;
    if (c.bPid) {
        EXPECT_STREQ(info.szPID, "PID-0042") << c.cbSize;
    } else {
        EXPECT_EQ(static_cast<uint8_t>(info.szPID[0]), 0xA5u) << c.cbSize;
    }
}

TEST_F(DeviceRecords, InfoFillsWhatItsSizeCovers)
{
    const InfoCase cases[] = {
        {103, 0, false, false},
        {104, 48, false, false},
        {119, 63, false, false},
        {120, 63, true, false},
    };
    for (const InfoCase& c : cases) {
        QD_DEVICE_INFO info;
        std::memset(&info, 0xA5, sizeof(info));
        info.cbSize = c.cbSize;
        ASSERT_EQ(QD_GetDeviceInfo(m_pDevice->DUID, &info), QD_SUCCESS) << c.cbSize;
        ExpectFilled(info, m_pDevice, c);
    }
}

TEST_F(DeviceRecords, Info2FillsWhatItsSizeCovers)
{
    const InfoCase cases[] = {
        {111, 0, false, false},
        {112, 48, false, false},
        {124, 60, false, true},
        {128, 63, true, true},
    };
    for (const InfoCase& c : cases) {
        QD_DEVICE_INFO2 info;
        std::memset(&info, 0xA5, sizeof(info));
        info.cbSize = c.cbSize;
        ASSERT_EQ(QD_GetDeviceInfo2(m_pDevice->DUID, &info), QD_SUCCESS) << c.cbSize;
        ExpectFilled(info, m_pDevice, c);
        EXPECT_EQ(info.ulHXPVersion, c.bCaps ? 0x20u : kUntouched) << c.cbSize;
        EXPECT_EQ(info.ulTargetSW, c.bCaps ? 0x7u : kUntouched) << c.cbSize;
    }
}

TEST_F(DeviceRecords, InfoNamesTheDeviceByItsDuidWhenNoPositionIsGiven)
{
    QD_DEVICE_INFO info = {};
    info.cbSize = sizeof(info);
    info.DUID = m_pDevice->DUID;
    ASSERT_EQ(QD_GetDeviceInfo(QD_INVALID_POS, &info), QD_SUCCESS);
    EXPECT_EQ(info.DeviceType, static_cast<QD_DEVICETYPE>(QD_DEVICETYPE_KEYBOARD));
    info.DUID = m_pDevice->DUID + 8;
    EXPECT_EQ(QD_GetDeviceInfo(QD_INVALID_POS, &info), QD_INVALID_DUID);
    // A record too short to hold the DUID cannot name a device.
    info.cbSize = 8;
    info.DUID = m_pDevice->DUID;
    EXPECT_EQ(QD_GetDeviceInfo(QD_INVALID_POS, &info), QD_INVALID_SIZE);
}

TEST_F(DeviceRecords, InfoProbesTheRecordBeforeAnyLookUp)
{
    TwoPages pages(PAGE_NOACCESS);
    auto* pShort = reinterpret_cast<QD_DEVICE_INFO*>(pages.EndOfFirst(64));
    pShort->cbSize = sizeof(QD_DEVICE_INFO);
    const QD_POSITION madeUp = 0x12345;
    EXPECT_EQ(QD_GetDeviceInfo(madeUp, pShort), QD_INVALID_POINTER);
    EXPECT_EQ(QD_GetDeviceInfo(madeUp, reinterpret_cast<QD_DEVICE_INFO*>(pages.Second())),
              QD_INVALID_POINTER);
    EXPECT_EQ(QD_GetDeviceInfo2(madeUp, nullptr), QD_INVALID_POINTER);
}

TEST_F(DeviceRecords, InfoRefusesHiddenRemovedAndUnknownDevices)
{
    tDevice* pHidden = AddDevice(Hidden());
    tDevice* pGoing = AddDevice(Visible());
    const QD_DUID gone = AddDevice(Visible())->DUID;
    RemoveDevice(static_cast<tDevice*>(ListGetAt(g_pMainShare, &g_pMainShare->deviceList, gone)));
    ASSERT_TRUE(RequestRemoval(QD_DEVICE_LOCK, pGoing, FALSE, 0));
    BecomeMainProcess(); // hidden devices are refused to the main process too

    QD_DEVICE_INFO info = {};
    info.cbSize = sizeof(info);
    EXPECT_EQ(QD_GetDeviceInfo(pHidden->DUID, &info), QD_INVALID_DUID);
    EXPECT_EQ(QD_GetDeviceInfo(pGoing->DUID, &info), QD_DEVICE_REMOVAL);
    EXPECT_EQ(QD_GetDeviceInfo(gone, &info), QD_INVALID_DUID);
    EXPECT_EQ(QD_GetDeviceInfo(0x12345, &info), QD_INVALID_DUID);
}

struct DetailsCase
{
    QD_DEVICETYPE DeviceType;
    uint32_t ulSizeWord;
    QD_STATUS expected;
    bool bDetailsZeroed;
};

TEST_F(DeviceRecords, DetailsCheckTheSizeOfEachType)
{
    const DetailsCase cases[] = {
        {QD_DEVICETYPE_MOUSE, 16, QD_SUCCESS, true},     {QD_DEVICETYPE_MOUSE, 12, QD_INVALID_SIZE, false},
        {QD_DEVICETYPE_KEYBOARD, 8, QD_SUCCESS, false},  {QD_DEVICETYPE_KEYBOARD, 16, QD_INVALID_SIZE, false},
        {QD_DEVICETYPE_RECEIVER, 12, QD_SUCCESS, false}, {QD_DEVICETYPE_DISPLAY, 3, QD_SUCCESS, false},
        {QD_DEVICETYPE_AUDIO, 0, QD_SUCCESS, false},
    };
    for (const DetailsCase& c : cases) {
        const tDevice* pDevice = AddDevice(Visible(c.DeviceType));
        uint32_t aulDetails[4] = {c.ulSizeWord, kUntouched, kUntouched, kUntouched};
        EXPECT_EQ(QD_GetDeviceDetails(pDevice->DUID, aulDetails), c.expected) << c.DeviceType;
        EXPECT_EQ(aulDetails[0], c.ulSizeWord);
        EXPECT_EQ(aulDetails[1], kUntouched);
        EXPECT_EQ(aulDetails[3], c.bDetailsZeroed ? 0u : kUntouched) << c.DeviceType;
    }
}

TEST_F(DeviceRecords, DetailsOfTheGlobalDeviceAndOfHiddenDevices)
{
    const tDevice* pGlobal = AddGlobalDevice();
    const tDevice* pHidden = AddDevice(Hidden());
    QD_MOUSE_DETAILS details = {sizeof(details), {}, 7};
    EXPECT_EQ(QD_GetDeviceDetails(pGlobal->DUID, &details), QD_INTERNAL_ERROR);
    EXPECT_EQ(QD_GetDeviceDetails(pHidden->DUID, &details), QD_INVALID_DUID);
    EXPECT_EQ(QD_GetDeviceDetails(0x12345, &details), QD_INVALID_DUID);
    EXPECT_EQ(details.ulDetails, 7u);
    BecomeMainProcess();
    EXPECT_EQ(QD_GetDeviceDetails(pHidden->DUID, &details), QD_SUCCESS);
    EXPECT_EQ(details.ulDetails, 0u);
}

// ---- Names and versions ------------------------------------------------------------------

TEST_F(DeviceRecords, NameIsCopiedWholeOrNotAtAll)
{
    const char* pszModel = m_pDevice->sModelName;
    const uint32_t cchFit = static_cast<uint32_t>(std::strlen(pszModel) + 1);
    char szName[80];

    std::memset(szName, '#', sizeof(szName));
    ASSERT_EQ(QD_GetDeviceName(m_pDevice->DUID, szName, cchFit), QD_SUCCESS);
    EXPECT_STREQ(szName, pszModel);

    std::memset(szName, '#', sizeof(szName));
    EXPECT_EQ(QD_GetDeviceName(m_pDevice->DUID, szName, cchFit - 1), QD_INVALID_SIZE);
    EXPECT_EQ(QD_GetDeviceName(m_pDevice->DUID, szName, 0), QD_INVALID_SIZE);
    EXPECT_EQ(szName[0], '#');

    EXPECT_EQ(QD_GetDeviceName(m_pDevice->DUID, nullptr, sizeof(szName)), QD_INVALID_POINTER);
    EXPECT_EQ(QD_GetDeviceName(0x12345, szName, sizeof(szName)), QD_INVALID_DUID);
    EXPECT_EQ(QD_GetDeviceName(AddDevice(Hidden())->DUID, szName, sizeof(szName)), QD_INVALID_DUID);
}

TEST_F(DeviceRecords, NameOfAFullLengthModelStaysBounded)
{
    std::memset(m_pDevice->sModelName, 'M', sizeof(m_pDevice->sModelName)); // no terminator in the record
    char szName[80];
    ASSERT_EQ(QD_GetDeviceName(m_pDevice->DUID, szName, sizeof(szName)), QD_SUCCESS);
    EXPECT_EQ(std::string(szName), std::string(63, 'M'));
}

TEST(DriverVersion, IsCopiedWholeOrNotAtAll)
{
    char szVersion[16];
    std::memset(szVersion, '#', sizeof(szVersion));
    ASSERT_EQ(QD_GetDriverVersionString(szVersion, 9), QD_SUCCESS);
    EXPECT_STREQ(szVersion, "6.00.115");
    std::memset(szVersion, '#', sizeof(szVersion));
    EXPECT_EQ(QD_GetDriverVersionString(szVersion, 8), QD_INVALID_SIZE);
    EXPECT_EQ(szVersion[0], '#');
    EXPECT_EQ(QD_GetDriverVersionString(nullptr, 16), QD_INVALID_POINTER);
    EXPECT_EQ(QD_GetDriverVersionString(nullptr, 0), QD_INVALID_POINTER);
    TwoPages pages(PAGE_READONLY);
    EXPECT_EQ(QD_GetDriverVersionString(reinterpret_cast<char*>(pages.EndOfFirst(4)), 16),
              QD_INVALID_POINTER);
}

// The product's version value, written for one test and removed after it.
class ProductVersion : public ::testing::Test
{
  protected:
    void TearDown() override { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kProductVersionKey); }

    static void Store(const char* pszValue, DWORD cbValue)
    {
        RegistryKey key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductVersionKey, 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, key.Put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key.Get(), kProductVersionValue, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(pszValue), cbValue),
                  ERROR_SUCCESS);
    }
};

TEST_F(ProductVersion, NotInstalled)
{
    char szVersion[32];
    uint32_t cbSize = sizeof(szVersion);
    EXPECT_EQ(QD_GetXCVerStringA(szVersion, &cbSize), QD_SYSTEM_ERROR);
    EXPECT_EQ(QD_GetXCVerStringA(nullptr, nullptr), QD_INVALID_PARAMETER);
    EXPECT_EQ(QD_GetXCVerStringW(nullptr, nullptr), QD_NOT_IMPLEMENTED);
}

TEST_F(ProductVersion, FitsOrGivesTheSizeItNeeds)
{
    Store("12.3.4567", sizeof("12.3.4567"));
    char szVersion[32];
    std::memset(szVersion, '#', sizeof(szVersion));
    uint32_t cbSize = 4;
    ASSERT_EQ(QD_GetXCVerStringA(szVersion, &cbSize), QD_INVALID_SIZE);
    EXPECT_EQ(cbSize, sizeof("12.3.4567"));
    EXPECT_EQ(szVersion[0], '#');
    ASSERT_EQ(QD_GetXCVerStringA(szVersion, &cbSize), QD_SUCCESS);
    EXPECT_STREQ(szVersion, "12.3.4567");
    EXPECT_EQ(cbSize, sizeof("12.3.4567"));

    EXPECT_EQ(QD_GetXCVerStringA(szVersion, nullptr), QD_INVALID_POINTER);
    EXPECT_EQ(QD_GetXCVerStringA(nullptr, &cbSize), QD_INVALID_POINTER);
    TwoPages pages(PAGE_READONLY);
    EXPECT_EQ(QD_GetXCVerStringA(reinterpret_cast<char*>(pages.EndOfFirst(4)), &cbSize), QD_INVALID_POINTER);
}

TEST_F(ProductVersion, AValueWithoutTerminatorIsTerminated)
{
    Store("7.1", 3);
    char szVersion[8];
    std::memset(szVersion, '#', sizeof(szVersion));
    uint32_t cbSize = 3;
    ASSERT_EQ(QD_GetXCVerStringA(szVersion, &cbSize), QD_INVALID_SIZE);
    EXPECT_EQ(cbSize, 4u);
    ASSERT_EQ(QD_GetXCVerStringA(szVersion, &cbSize), QD_SUCCESS);
    EXPECT_STREQ(szVersion, "7.1");
}

} // namespace
