// The main shared memory: its layout when created, the check of a block
// that exists already, and the reset.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "DrvApi.h"
#include "DrvApiShare.h"
#include "FifoMgr.h"
#include "Guards.h"
#include "ListMgr.h"
#include "Trace.h"

namespace {

constexpr char kZarnKey[] = "SOFTWARE\\Quantrel\\ZARN";

void WriteUserDword(const char* pszValue, DWORD dwValue)
{
    HKEY hKey = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, kZarnKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(hKey, pszValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                             sizeof(dwValue)),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
}

// A process block with the client-list mutex, as start-up makes it before
// it maps the shared memory. Every test leaves no mapping behind, so that the
// next one creates the block anew.
class MainShare : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_pGbl = &m_gbl;
        g_pGbl->hClientListMutex = CreateMutexA(nullptr, FALSE, nullptr);
        ASSERT_NE(g_pGbl->hClientListMutex, nullptr);
    }
    void TearDown() override
    {
        DllUnmapMainShare();
        CloseHandle(g_pGbl->hClientListMutex);
        g_pGbl = nullptr;
        RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE\\Quantrel");
    }

    // A block made by "another process": a mapping of this name and size
    // whose first word is lSize.
    static UniqueHandle MakeForeignBlock(DWORD cbSize, LONG lSize)
    {
        UniqueHandle mapping(
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, cbSize, kMainShareName));
        MappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (view)
            *static_cast<LONG*>(view.Get()) = lSize;
        return mapping;
    }

    tGbl m_gbl = {};
};

TEST_F(MainShare, ANewBlockIsLaidOutForAClient)
{
    WriteUserDword("FMode", 0);
    WriteUserDword("DriverType", 2);
    BOOL bCreated = FALSE;
    ASSERT_TRUE(DllMapMainShare(&bCreated));
    EXPECT_TRUE(bCreated);
    tMainShare* pShare = g_pMainShare;
    ASSERT_NE(pShare, nullptr);
    EXPECT_EQ(pShare->shareHeader.lSize, 167392);
    EXPECT_EQ(pShare->lMainProcessState, QD_MAINPROC_STOPPED);
    EXPECT_EQ(pShare->dwMainProcessId, 0u);
    EXPECT_EQ(pShare->DeviceMgrPos, QD_INVALID_POS);
    EXPECT_EQ(pShare->FLockSourceDUID, QD_INVALID_DUID_VALUE);
    EXPECT_EQ(pShare->hMainProcessWindow, reinterpret_cast<HWND>(INVALID_HANDLE_VALUE));
    EXPECT_EQ(pShare->GlobalDUID, 0u);
    EXPECT_EQ(pShare->dwFLockState, 0u);
    EXPECT_EQ(pShare->dwDriverType, 2u);
    EXPECT_EQ(pShare->dwDebugLevel, g_dwDebugLevel);
    EXPECT_EQ(ListGetCount(&pShare->deviceList), 0u);
    EXPECT_EQ(ListGetCount(&pShare->clientList), 0u);
    EXPECT_EQ(FifoCount(&pShare->IoFctFifo), 0);
}

TEST_F(MainShare, TheListsAndTheFifoHoldTheirCapacitiesAndNoMore)
{
    BOOL bCreated = FALSE;
    ASSERT_TRUE(DllMapMainShare(&bCreated));
    tMainShare* pShare = g_pMainShare;
    for (int i = 0; i < MAX_DEVICES; ++i)
        ASSERT_NE(ListCreate(pShare, &pShare->deviceList), QD_INVALID_POS) << i;
    EXPECT_EQ(ListCreate(pShare, &pShare->deviceList), QD_INVALID_POS);
    for (int i = 0; i < MAX_CLIENTS; ++i)
        ASSERT_NE(ListCreate(pShare, &pShare->clientList), QD_INVALID_POS) << i;
    EXPECT_EQ(ListCreate(pShare, &pShare->clientList), QD_INVALID_POS);
    UniqueHandle fifoMutex(CreateMutexA(nullptr, FALSE, nullptr));
    const tIoFct entry = {};
    for (int i = 0; i < IOFCT_FIFO_SLOTS - 1; ++i)
        ASSERT_GT(FifoAdd(pShare, &pShare->IoFctFifo, &entry, fifoMutex.Get()), 0) << i;
    EXPECT_EQ(FifoAdd(pShare, &pShare->IoFctFifo, &entry, fifoMutex.Get()), -1);
}

TEST_F(MainShare, AMainProcessLaysItOutAsStarting)
{
    g_pGbl->ulProcessType = PROCESS_SERVICE;
    BOOL bCreated = FALSE;
    ASSERT_TRUE(DllMapMainShare(&bCreated));
    EXPECT_EQ(g_pMainShare->lMainProcessState, QD_MAINPROC_STARTING);
}

TEST_F(MainShare, AnExistingBlockIsOpenedAsItIs)
{
    BOOL bCreated = FALSE;
    ASSERT_TRUE(DllMapMainShare(&bCreated));
    g_pMainShare->dwMainProcessId = 4321;
    g_pMainShare->lMainProcessState = QD_MAINPROC_RUNNING;
    // A second mapping of the same block, as a second process makes it.
    UniqueHandle firstMapping(g_pGbl->hMapFileObject);
    MappedView firstView(g_pMainShare);
    g_pGbl->hMapFileObject = nullptr;
    g_pMainShare = nullptr;

    ASSERT_TRUE(DllMapMainShare(&bCreated));
    EXPECT_FALSE(bCreated);
    EXPECT_NE(static_cast<void*>(g_pMainShare), firstView.Get());
    EXPECT_EQ(g_pMainShare->dwMainProcessId, 4321u);
    EXPECT_EQ(g_pMainShare->lMainProcessState, QD_MAINPROC_RUNNING);
}

TEST_F(MainShare, ABlockOfAnotherLayoutIsRefusedAndLeftAlone)
{
    struct Case
    {
        DWORD cbMapping;
        LONG lSize;
    };
    for (const Case& c :
         {Case{sizeof(tMainShare), 4096}, Case{sizeof(tMainShare), 0}, Case{4096, sizeof(tMainShare)}}) {
        UniqueHandle foreign = MakeForeignBlock(c.cbMapping, c.lSize);
        ASSERT_TRUE(foreign.IsValid());
        BOOL bCreated = TRUE;
        EXPECT_FALSE(DllMapMainShare(&bCreated)) << c.cbMapping << "/" << c.lSize;
        EXPECT_FALSE(bCreated);
        EXPECT_EQ(g_pMainShare, nullptr);
        MappedView view(MapViewOfFile(foreign.Get(), FILE_MAP_READ, 0, 0, 0));
        ASSERT_TRUE(view.IsValid());
        EXPECT_EQ(*static_cast<const LONG*>(view.Get()), c.lSize) << "the foreign block is untouched";
        DllUnmapMainShare();
    }
}

TEST_F(MainShare, AResetEmptiesAUsedBlockAndForgetsItsMainProcess)
{
    BOOL bCreated = FALSE;
    ASSERT_TRUE(DllMapMainShare(&bCreated));
    tMainShare* pShare = g_pMainShare;
    for (int i = 0; i < 3; ++i)
        ListCreate(pShare, &pShare->clientList);
    pShare->dwMainProcessId = 77;
    pShare->lMainProcessState = QD_MAINPROC_RUNNING;
    pShare->lRequestCounter = 9;
    pShare->GlobalDUID = 0x123;
    pShare->DeviceMgrPos = 0x456;
    std::memset(pShare->IoFctStorage, 0xA5, sizeof(pShare->IoFctStorage));

    DllResetMainShare();
    EXPECT_EQ(pShare->shareHeader.lSize, 167392);
    EXPECT_EQ(pShare->dwMainProcessId, 0u);
    EXPECT_EQ(pShare->lMainProcessState, QD_MAINPROC_STOPPED);
    EXPECT_EQ(pShare->lRequestCounter, 0);
    EXPECT_EQ(pShare->GlobalDUID, 0u);
    EXPECT_EQ(pShare->DeviceMgrPos, QD_INVALID_POS);
    EXPECT_EQ(ListGetCount(&pShare->clientList), 0u);
    EXPECT_EQ(pShare->IoFctStorage[5].Client, 0u);
    EXPECT_NE(ListCreate(pShare, &pShare->clientList), QD_INVALID_POS);
}

} // namespace
