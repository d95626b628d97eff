// What start-up decides from its surroundings: the process type, the flags,
// the OS code and the priority boost.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "DrvApi.h"
#include "DrvApiConfig.h"
#include "DrvApiProcess.h"

namespace {

struct CommandLineCase
{
    std::string commandLine;
    ULONG ulExpected;
};

std::string LongPrefix(size_t cch)
{
    return std::string(cch, 'x');
}

TEST(DrvApiProcessType, IsDecidedByTheHostOrServiceNameInAnyCase)
{
    const CommandLineCase cases[] = {
        {"c:\\program files\\quantrel\\varezezi.exe /API", PROCESS_MAIN},
        {"\"C:\\Apps\\VaRezEzI.ExE\"", PROCESS_MAIN},
        {"C:\\Windows\\System32\\ZEDAZEZ.EXE", PROCESS_SERVICE},
        {"zedazez.exe varezezi.exe", PROCESS_MAIN},
        {"notepad.exe readme.txt", PROCESS_CLIENT},
        {"VAREZEZI", PROCESS_CLIENT},
        {"", PROCESS_CLIENT},
        // Only the first 259 characters count.
        {LongPrefix(247) + "VAREZEZI.EXE", PROCESS_MAIN},
        {LongPrefix(248) + "VAREZEZI.EXE", PROCESS_CLIENT},
        {LongPrefix(300) + "ZEDAZEZ.EXE", PROCESS_CLIENT},
    };
    for (const CommandLineCase& c : cases)
        EXPECT_EQ(DllProcessTypeFromCommandLine(c.commandLine.c_str()), c.ulExpected) << c.commandLine;
    EXPECT_EQ(DllProcessTypeFromCommandLine(nullptr), static_cast<ULONG>(PROCESS_CLIENT));
}

TEST(DrvApiFlags, FallBackToTheDefaultAndAddTheEncryptSwitchInItsExactCase)
{
    EXPECT_EQ(DllFlagsFrom(true, REG_DWORD, 0x101, "client.exe"), 0x101u);
    EXPECT_EQ(DllFlagsFrom(true, REG_SZ, 0x101, "client.exe"), FLAG_DEFAULT);
    EXPECT_EQ(DllFlagsFrom(false, REG_NONE, 0, "client.exe"), FLAG_DEFAULT);
    EXPECT_EQ(DllFlagsFrom(true, REG_DWORD, 0x1, "VAREZEZI.EXE /ECRPT"), 0x1u | FLAG_ENCRYPT_INI);
    EXPECT_EQ(DllFlagsFrom(false, REG_NONE, 0, "VAREZEZI.EXE /ecrpt"), FLAG_DEFAULT);
}

TEST(DrvApiOsCode, FollowsTheVersionTable)
{
    struct Case
    {
        DWORD dwMajor, dwMinor, dwPlatform;
        const char* pszPack;
        WORD wPackMajor;
        DWORD dwExpected;
    };
    const Case cases[] = {
        {3, 51, VER_PLATFORM_WIN32_NT, "", 0, 5},
        {3, 10, VER_PLATFORM_WIN32_NT, "", 0, 12},
        {4, 0, VER_PLATFORM_WIN32_WINDOWS, " C", 0, 1},
        {4, 0, VER_PLATFORM_WIN32_WINDOWS, " B", 0, 0},
        {4, 0, VER_PLATFORM_WIN32_NT, " C", 0, 6},
        {4, 10, VER_PLATFORM_WIN32_WINDOWS, " A", 0, 1},
        {4, 10, VER_PLATFORM_WIN32_WINDOWS, "", 0, 2},
        {4, 90, VER_PLATFORM_WIN32_WINDOWS, "", 0, 4},
        {4, 3, VER_PLATFORM_WIN32_WINDOWS, "", 0, 0},
        {5, 0, VER_PLATFORM_WIN32_NT, "", 4, 7},
        {5, 1, VER_PLATFORM_WIN32_NT, "Service Pack 1", 1, 8},
        {5, 1, VER_PLATFORM_WIN32_NT, "Service Pack 2", 2, 9},
        {5, 2, VER_PLATFORM_WIN32_NT, "Service Pack 3", 3, 9},
        {6, 0, VER_PLATFORM_WIN32_NT, "", 0, 10},
        {6, 1, VER_PLATFORM_WIN32_NT, "", 0, 11},
        {6, 2, VER_PLATFORM_WIN32_NT, "", 0, 12},
        {6, 3, VER_PLATFORM_WIN32_NT, "", 0, 12},
        {10, 0, VER_PLATFORM_WIN32_NT, "", 0, 12},
        {2, 0, VER_PLATFORM_WIN32_NT, "", 0, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DllOsCodeFromVersion(c.dwMajor, c.dwMinor, c.dwPlatform, c.pszPack, c.wPackMajor),
                  c.dwExpected)
            << c.dwMajor << "." << c.dwMinor << " '" << c.pszPack << "'";
}

// A per-process block of its own for the functions that fill g_pGbl.
class DrvApiWithBlock : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(g_pGbl, nullptr);
        g_pGbl = &m_gbl;
    }
    void TearDown() override
    {
        g_pGbl = nullptr;
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quantrel");
        SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    }

    static void WriteFlags(DWORD dwType, const void* pData, DWORD cbData)
    {
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quantrel\\ZARN", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(hKey, "Flags", 0, dwType, static_cast<const BYTE*>(pData), cbData),
                  ERROR_SUCCESS);
        RegCloseKey(hKey);
    }

    tGbl m_gbl = {};
};

TEST_F(DrvApiWithBlock, FlagsAreReadFromTheMachineKeyOnlyAsADword)
{
    DllGetRegistryConfig();
    EXPECT_EQ(g_pGbl->dwFlags, FLAG_DEFAULT) << "no key";

    const DWORD dwFlags = 0x201;
    WriteFlags(REG_DWORD, &dwFlags, sizeof(dwFlags));
    DllGetRegistryConfig();
    EXPECT_EQ(g_pGbl->dwFlags, 0x201u);

    WriteFlags(REG_SZ, "513", 4);
    DllGetRegistryConfig();
    EXPECT_EQ(g_pGbl->dwFlags, FLAG_DEFAULT) << "a text value";
}

TEST_F(DrvApiWithBlock, OsCodeOfThisSystemIsKnown)
{
    EXPECT_TRUE(GetPreciseOsVersion());
    EXPECT_NE(g_pGbl->dwOsVersion, 0u);
}

TEST_F(DrvApiWithBlock, BoostRaisesALowerClassAndTheClientGetsItBack)
{
    ASSERT_TRUE(SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS));
    g_pGbl->dwFlags = 0x100;
    DllApplyPriorityBoost();
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(ABOVE_NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(g_pGbl->dwDefaultPriorityClass, static_cast<uint32_t>(NORMAL_PRIORITY_CLASS));
    DllRestorePriorityClass();
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
}

TEST_F(DrvApiWithBlock, BoostLeavesAnEqualOrHigherClassAndAnInvalidRequestAlone)
{
    ASSERT_TRUE(SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS));
    for (DWORD dwFlags : {0x100u, 0x200u, 0x300u}) {
        g_pGbl->dwFlags = dwFlags;
        DllApplyPriorityBoost();
        EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(HIGH_PRIORITY_CLASS)) << dwFlags;
        EXPECT_EQ(g_pGbl->dwDefaultPriorityClass, 0u) << "nothing to restore for " << dwFlags;
    }
}

// The DACL of a kernel object as SDDL text; empty when it cannot be read.
std::string DaclOf(HANDLE hObject)
{
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (GetSecurityInfo(hObject, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                        nullptr, &pDescriptor)
        != ERROR_SUCCESS)
        return "";
    char* pszText = nullptr;
    std::string text;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(pDescriptor, SDDL_REVISION_1,
                                                             DACL_SECURITY_INFORMATION, &pszText, nullptr)) {
        text = pszText;
        LocalFree(pszText);
    }
    LocalFree(pDescriptor);
    return text;
}

TEST_F(DrvApiWithBlock, TheServiceGivesItsNamedObjectsTheServiceDescriptor)
{
    g_pGbl->ulProcessType = PROCESS_SERVICE;
    ASSERT_TRUE(DllBuildServiceSecurity());
    ASSERT_NE(g_pGbl->pSecurityAttributes, nullptr);
    ASSERT_TRUE(DllCreateNamedObjects());
    for (HANDLE hObject : {g_pGbl->hFLockChangeEvent, g_pGbl->hKeyboardConfigChangeEvent,
                           g_pGbl->hDeviceListMutex, g_pGbl->hClientListMutex, g_pGbl->hIoFctMainFifoMutex}) {
        const std::string dacl = DaclOf(hObject);
        EXPECT_NE(dacl.find("(D;OICI;GA;;;BG)"), std::string::npos) << dacl;
        EXPECT_NE(dacl.find("(A;OICI;GA;;;BA)"), std::string::npos) << dacl;
    }
    DllCloseNamedObjects();
    DllFreeServiceSecurity();
    EXPECT_EQ(g_pGbl->pSecurityAttributes, nullptr);
}

} // namespace
