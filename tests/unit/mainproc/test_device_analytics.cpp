// What the analytics program is told about a device: its product id, bus,
// and a description with the MD5 digest of its persistent name.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "DeviceAnalytics.h"
#include "DrvApi.h"

namespace {

// md5sum of the name's bytes, computed apart from the product.
constexpr char kName[] = "ANALYTICS-7A3C-0001";
constexpr char kNameMd5[] = "796e849fadb503cdc706866f2987ad20";

std::unique_ptr<tDevice> Mouse(const char* pszName, uint32_t DeviceIndex = 0)
{
    auto pDevice = std::make_unique<tDevice>();
    pDevice->DeviceType = QD_DEVICETYPE_MOUSE;
    pDevice->BusType = QD_USB;
    pDevice->MasterDevice = QD_INVALID_DUID_VALUE;
    pDevice->DeviceIndex = DeviceIndex;
    strncpy(pDevice->sPersitentName, pszName, sizeof(pDevice->sPersitentName) - 1);
    return pDevice;
}

std::string Info(const tDevice* pDevice, size_t cchInfo = kDeviceAnalyticsInfoChars,
                 int32_t* pStatus = nullptr)
{
    std::string text(cchInfo, '\0');
    const int32_t status = DeviceBuildAnalyticsInfo(pDevice, nullptr, text.data(), cchInfo);
    if (pStatus)
        *pStatus = status;
    text.resize(strnlen(text.c_str(), cchInfo));
    return status == 0 ? text : "failed";
}

TEST(DeviceAnalytics, TheDescriptionCarriesIndexTypeAndTheDigestOfTheName)
{
    EXPECT_EQ(Info(Mouse(kName).get()),
              std::string("{\"ext_id\":\"0\",\"device_type\":\"mouse\",\"serial\":\"") + kNameMd5 + "\"}");
    // A name that fills its whole field, without a terminator, is hashed
    // over the field only.
    auto pFull = Mouse("");
    memset(pFull->sPersitentName, 'a', sizeof(pFull->sPersitentName));
    EXPECT_EQ(Info(pFull.get()),
              "{\"ext_id\":\"0\",\"device_type\":\"mouse\",\"serial\":\"014842d480b571495a4a0363793f7367\"}");
    auto pKeyboard = Mouse("", 0x101);
    pKeyboard->DeviceType = QD_DEVICETYPE_KEYBOARD;
    EXPECT_EQ(Info(pKeyboard.get()), "{\"ext_id\":\"257\",\"device_type\":\"keyboard\"}")
        << "no name, no serial";

    int32_t status = 0;
    EXPECT_EQ(Info(Mouse(kName).get(), 40, &status), "failed");
    EXPECT_LT(status, 0) << "a description that does not fit";
    EXPECT_EQ(DeviceBuildAnalyticsInfo(nullptr, nullptr, nullptr, 0), kDeviceAnalyticsInvalidArgument);
}

TEST(DeviceAnalytics, TheProductIdIsTheDevicesOwnTextOrElseItsModelsPid)
{
    g_hHeap = GetProcessHeap();
    tModelInfo model{};
    model.PID = 0x7A3C;
    auto pDevice = Mouse(kName);
    char* pszPid = nullptr;
    EXPECT_EQ(CreateDevicePidString(pDevice.get(), &pszPid), QD_UNSUCCESSFULL) << "neither text nor model";
    EXPECT_EQ(pszPid, nullptr);

    pDevice->pModelInfo = &model;
    ASSERT_EQ(CreateDevicePidString(pDevice.get(), &pszPid), QD_SUCCESS);
    EXPECT_STREQ(pszPid, "7A3C");
    EXPECT_EQ(FreeDevicePidString(pszPid), QD_SUCCESS);

    strcpy(pDevice->sPidString, "pid\"1");
    ASSERT_EQ(CreateDevicePidString(pDevice.get(), &pszPid), QD_SUCCESS);
    EXPECT_STREQ(pszPid, "pid\"1");
    EXPECT_EQ(FreeDevicePidString(pszPid), QD_SUCCESS);

    // A text that fills its whole field leaves no room for the terminator.
    memset(pDevice->sPidString, '9', sizeof(pDevice->sPidString));
    EXPECT_EQ(CreateDevicePidString(pDevice.get(), &pszPid), QD_UNSUCCESSFULL);
    EXPECT_EQ(CreateDevicePidString(nullptr, &pszPid), QD_INVALID_POINTER);
    EXPECT_EQ(FreeDevicePidString(nullptr), QD_SUCCESS);
}

TEST(DeviceAnalytics, HexTextNeedsRoomForEveryDigitAndTheTerminator)
{
    const uint8_t bytes[16] = {0x00, 0x01, 0xAB, 0xFF, 0x10};
    char szText[40];
    EXPECT_EQ(BytesToHexString(bytes, szText, sizeof(bytes), 33), QD_INVALID_PARAMETER);
    ASSERT_EQ(BytesToHexString(bytes, szText, sizeof(bytes), 34), QD_SUCCESS);
    EXPECT_STREQ(szText, "0001abff100000000000000000000000");
    EXPECT_EQ(BytesToHexString(nullptr, szText, 1, sizeof(szText)), QD_INVALID_POINTER);
}

TEST(DeviceAnalytics, TypesAndBusesHaveTheirNames)
{
    const char* types[] = {"global", "mouse", "keyboard", "receiver", "display", "audio", ""};
    for (uint32_t type = 0; type < 7; ++type)
        EXPECT_STREQ(ConvertDtToStr(type), types[type]) << type;
    const char* buses[] = {"unknownbus", "ps2", "usb", "bluetooth", "unknownbus"};
    for (uint32_t bus = 0; bus < 5; ++bus)
        EXPECT_STREQ(ConvertBusToStr(bus), buses[bus]) << bus;
}

} // namespace
