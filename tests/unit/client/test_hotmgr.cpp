// Register access and HOT write marshalling: the block that travels, what
// comes back to the caller whatever the reply holds, and the completion wait
// of a blocking write. This process plays the main process, so the
// duplicated completion events are its own handles.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "DrvApi.h"
#include "HOTMgr.h"
#include "test_drvintf_fixture.h"

namespace {

using drvintf_test::TwoPages;

// A main shared memory whose registered main process is this one.
class HotMgrTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_pShare = std::make_unique<tMainShare>();
        m_pShare->dwMainProcessId = GetCurrentProcessId();
        m_pSaved = g_pMainShare;
        g_pMainShare = m_pShare.get();
    }
    void TearDown() override { g_pMainShare = m_pSaved; }

    std::unique_ptr<tMainShare> m_pShare;
    tMainShare* m_pSaved = nullptr;
};

template <class T>
T* BlockHeader(void* pBlock)
{
    return static_cast<T*>(pBlock);
}

uint64_t Offset(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

TEST_F(HotMgrTest, RegisterBlockCarriesBuffersAndOnlyTheFirstComesBack)
{
    for (bool bSecond : {false, true}) {
        SCOPED_TRACE(bSecond ? "with a second buffer" : "one buffer");
        std::vector<uint8_t> buffer{1, 2, 3, 4, 5}, second{9, 8, 7, 6, 5};
        QD_REGISTER_PARAM record = {};
        record.cbSize = sizeof(record);
        record.ulDataSize = 5;
        record.pBuffer = buffer.data();
        record.pBuffer2 = bSecond ? second.data() : nullptr;
        record.pCRP = &record; // stale: the step clears it
        const QD_REGISTER_PARAM before = {record.cbSize, {}, 5, 0, record.pBuffer, record.pBuffer2, nullptr};

        void* pParam = &record;
        uint32_t ulSize = sizeof(record);
        ASSERT_EQ(RegisterAccessPreDeviceControl(nullptr, &pParam, &ulSize), QD_MORE_PROCESSING_REQUIRED);
        ASSERT_NE(pParam, &record);
        EXPECT_EQ(ulSize, bSecond ? 58u : 53u);
        auto* pHeader = BlockHeader<QD_REGISTER_PARAM>(pParam);
        auto* pData = static_cast<uint8_t*>(pParam) + 48;
        EXPECT_EQ(Offset(pHeader->pBuffer), 48u);
        EXPECT_EQ(Offset(pHeader->pBuffer2), bSecond ? 53u : 0u);
        EXPECT_EQ(pHeader->pCRP, &record);
        EXPECT_EQ(std::memcmp(pData, buffer.data(), 5), 0);
        if (bSecond) {
            EXPECT_EQ(std::memcmp(pData + 5, second.data(), 5), 0);
        }

        // The reply brings the answer and garbage in every field the step
        // could misuse: size, buffer address, back link.
        for (int i = 0; i < 5; ++i)
            pData[i] = static_cast<uint8_t>(0xA0 + i);
        if (bSecond)
            std::memset(pData + 5, 0xEE, 5);
        pHeader->ulDataSize = 0x7FFFFFFF;
        pHeader->pBuffer = reinterpret_cast<void*>(0x10);
        pHeader->pCRP = reinterpret_cast<void*>(0x20);

        RegisterAccessPostDeviceControl(&pParam);
        EXPECT_EQ(pParam, &record);
        EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
        EXPECT_EQ(buffer, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4}));
        EXPECT_EQ(second, (std::vector<uint8_t>{9, 8, 7, 6, 5}));
    }
}

TEST_F(HotMgrTest, RegisterRefusesBadMemoryAndSizesAndLeavesTheCallersRecord)
{
    TwoPages readOnly(PAGE_READONLY);
    TwoPages noAccess(PAGE_NOACCESS);
    std::vector<uint8_t> buffer(16);
    struct Case
    {
        const char* pszName;
        void* pBuffer;
        const void* pBuffer2;
        uint32_t ulDataSize;
        uint32_t ulSize;
        QD_STATUS expected;
    } cases[] = {
        {"buffer not writable", readOnly.Second(), nullptr, 16, 48, QD_INVALID_POINTER},
        {"second buffer not readable", buffer.data(), noAccess.Second(), 16, 48, QD_INVALID_POINTER},
        {"buffer runs past its memory", noAccess.EndOfFirst(8), nullptr, 16, 48, QD_INVALID_POINTER},
        {"two buffers overflow 32 bits", buffer.data(), buffer.data(), 0x80000000u, 48, QD_INVALID_SIZE},
        {"request size not the record's", buffer.data(), nullptr, 16, 52, QD_INVALID_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        QD_REGISTER_PARAM record = {};
        record.cbSize = sizeof(record);
        record.ulDataSize = c.ulDataSize;
        record.pBuffer = c.pBuffer;
        record.pBuffer2 = c.pBuffer2;
        void* pParam = &record;
        uint32_t ulSize = c.ulSize;
        EXPECT_EQ(RegisterAccessPreDeviceControl(nullptr, &pParam, &ulSize), c.expected);
        EXPECT_EQ(pParam, &record);
        EXPECT_EQ(ulSize, c.ulSize);
        RegisterAccessPostDeviceControl(&pParam);
        EXPECT_EQ(pParam, &record);
    }
}

TEST_F(HotMgrTest, RecordsThatCannotBeWrittenAreRefusedWithoutACrash)
{
    TwoPages readOnly(PAGE_READONLY);
    auto* pRegister = reinterpret_cast<QD_REGISTER_PARAM*>(readOnly.Second());
    void* pParam = pRegister;
    uint32_t ulSize = 48;
    EXPECT_EQ(RegisterAccessPreDeviceControl(nullptr, &pParam, &ulSize), QD_INVALID_POINTER);
    RegisterAccessPostDeviceControl(&pParam);
    EXPECT_EQ(pParam, pRegister);

    QD_STATUS status = QD_SUCCESS;
    EXPECT_EQ(HOTMgrWritePreDeviceControl(nullptr, &pParam, &ulSize), QD_INVALID_POINTER);
    HOTMgrWritePostDeviceControl(&pParam, &status);
    EXPECT_EQ(pParam, pRegister);
    EXPECT_EQ(status, QD_SUCCESS);
}

// A HOT write of four bytes with the given flags and time-out.
struct HotWrite
{
    uint8_t abData[4] = {0x11, 0x22, 0x33, 0x44};
    QD_HOT_WRITE_PARAM record = {};
    void* pParam = &record;
    uint32_t ulSize = sizeof(QD_HOT_WRITE_PARAM);

    HotWrite(uint32_t ulFlags, uint32_t ulTimeOut)
    {
        record.cbSize = sizeof(record);
        record.ulFlags = ulFlags;
        record.ullDataSize = sizeof(abData);
        record.pBuffer = abData;
        record.ulTimeOut = ulTimeOut;
    }
    QD_STATUS Pre() { return HOTMgrWritePreDeviceControl(nullptr, &pParam, &ulSize); }
    tIHD* Ihd() const { return reinterpret_cast<tIHD*>(static_cast<uint8_t*>(pParam) + 48); }
    QD_STATUS Post(QD_STATUS status)
    {
        HOTMgrWritePostDeviceControl(&pParam, &status);
        return status;
    }
};

TEST_F(HotMgrTest, NonBlockingWriteSendsTheDataAndKeepsTheRequestStatus)
{
    HotWrite write(0, 0);
    ASSERT_EQ(write.Pre(), QD_MORE_PROCESSING_REQUIRED);
    EXPECT_EQ(write.ulSize, 48u + 80u + 4u);
    auto* pHeader = BlockHeader<QD_HOT_WRITE_PARAM>(write.pParam);
    EXPECT_EQ(Offset(pHeader->pBuffer), 128u);
    EXPECT_EQ(pHeader->pCRP, &write.record);
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(write.pParam) + 128, write.abData, 4), 0);
    for (uint32_t i = 0; i < HotHandleCount; ++i) {
        EXPECT_EQ(write.Ihd()->hBlockUntilComplete[i], 0u);
        EXPECT_EQ(write.Ihd()->hDupBlockUntilComplete[i], 0u);
    }
    pHeader->ulFlags = BLOCK_UNTIL_COMPLETE; // a reply cannot make the caller wait
    EXPECT_EQ(write.Post(QD_HARDWARE_ERROR), QD_HARDWARE_ERROR);
    EXPECT_EQ(write.pParam, &write.record);
    EXPECT_EQ(write.record.pCRP, nullptr);
}

TEST_F(HotMgrTest, BlockingWriteEndsAsTheSignalledEventSays)
{
    const struct
    {
        uint32_t index;
        QD_STATUS expected;
    } cases[] = {
        {HotHandleFailure, QD_UNSUCCESSFULL},
        {HotHandleSuccess, QD_HARDWARE_ERROR}, // the request's own status
        {HotHandleDisconnect, QD_DEVICE_REMOVAL},
        {HotHandleSequenceError, QD_SEQUENCE_ERROR},
    };
    uint64_t ullLastSerial = 0;
    for (size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].index);
        HotWrite write(BLOCK_UNTIL_COMPLETE, 10000);
        ASSERT_EQ(write.Pre(), QD_MORE_PROCESSING_REQUIRED);
        tIHD* pIHD = write.Ihd();
        if (n > 0) {
            EXPECT_EQ(pIHD->ullSerialNumber, ullLastSerial + 1);
        }
        ullLastSerial = pIHD->ullSerialNumber;
        // The driver signals the main process's handle of the event.
        auto hDriverSide = reinterpret_cast<HANDLE>(pIHD->hDupBlockUntilComplete[cases[n].index]);
        ASSERT_TRUE(SetEvent(hDriverSide));
        CloseHandle(hDriverSide);
        EXPECT_EQ(write.Post(QD_HARDWARE_ERROR), cases[n].expected);
        EXPECT_EQ(write.pParam, &write.record);
    }
}

TEST_F(HotMgrTest, BlockingWriteTimesOutOrIsReleasedByUnload)
{
    {
        HotWrite write(BLOCK_UNTIL_COMPLETE, 50);
        ASSERT_EQ(write.Pre(), QD_MORE_PROCESSING_REQUIRED);
        // Handles the reply made up are never closed or waited on.
        std::memset(write.Ihd(), 0, sizeof(tIHD));
        EXPECT_EQ(write.Post(QD_SUCCESS), QD_TIMEOUT);
    }
    {
        HotWrite write(BLOCK_UNTIL_COMPLETE, 10000);
        ASSERT_EQ(write.Pre(), QD_MORE_PROCESSING_REQUIRED);
        char szName[32];
        std::snprintf(szName, sizeof(szName), "QD_ZARN_UNLOAD%08X",
                      static_cast<unsigned>(GetCurrentProcessId()));
        HANDLE hUnload = CreateEventA(nullptr, FALSE, FALSE, szName);
        ASSERT_NE(hUnload, nullptr);
        SetEvent(hUnload);
        EXPECT_EQ(write.Post(QD_SUCCESS), QD_CLIENT_UNLOADED);
        CloseHandle(hUnload);
    }
}

// A request that failed, or never left this process, has no write behind it:
// nothing will signal, so the caller gets the request's own status and does
// not sit out its time-out (which would end as QD_TIMEOUT).
TEST_F(HotMgrTest, BlockingWriteThatFailedEndsWithItsOwnStatus)
{
    for (QD_STATUS request : {QD_INTERNAL_ERROR, QD_INVALID_DUID, QD_MORE_PROCESSING_REQUIRED}) {
        SCOPED_TRACE(static_cast<unsigned>(request));
        HotWrite write(BLOCK_UNTIL_COMPLETE, 20000);
        ASSERT_EQ(write.Pre(), QD_MORE_PROCESSING_REQUIRED);
        EXPECT_EQ(write.Post(request), request);
        EXPECT_EQ(write.pParam, &write.record);
    }
}

// A blocking write that never reached the main process takes back the
// copies of its events there (nobody else would close them); the Post step
// then closes its own and keeps the request's status.
TEST_F(HotMgrTest, UndeliveredBlockingWriteTakesBackTheMainProcessCopies)
{
    HotWrite write(BLOCK_UNTIL_COMPLETE, 20000);
    ASSERT_EQ(write.Pre(), QD_MORE_PROCESSING_REQUIRED);
    const tIHD ihd = *write.Ihd();
    HOTMgrWriteReleaseUndelivered(write.pParam);
    for (uint32_t i = 0; i < HotHandleCount; ++i) {
        const auto hLocal = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(ihd.hBlockUntilComplete[i]));
        const auto hCopy = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(ihd.hDupBlockUntilComplete[i]));
        // A copy still open would be of the same event (a closed value may
        // have been handed out again meanwhile).
        ASSERT_TRUE(SetEvent(hLocal));
        DWORD dwFlags = 0;
        EXPECT_FALSE(GetHandleInformation(hCopy, &dwFlags) && WaitForSingleObject(hCopy, 0) == WAIT_OBJECT_0)
            << "copy " << i;
        ResetEvent(hLocal);
    }
    EXPECT_EQ(write.Post(QD_LOW_RESOURCES), QD_LOW_RESOURCES);
    EXPECT_EQ(write.pParam, &write.record);
}

TEST_F(HotMgrTest, WithoutAStatusTheBlockIsStillGivenBack)
{
    HotWrite write(BLOCK_UNTIL_COMPLETE, 10000);
    ASSERT_EQ(write.Pre(), QD_MORE_PROCESSING_REQUIRED);
    void* pBlock = write.pParam;
    HOTMgrWritePostDeviceControl(&write.pParam, nullptr);
    EXPECT_EQ(write.pParam, &write.record);
    EXPECT_EQ(write.record.pCRP, nullptr);
    // The block is no longer live: a second Post on it leaves the buffer alone.
    QD_STATUS status = QD_SUCCESS;
    void* pStale = pBlock;
    HOTMgrWritePostDeviceControl(&pStale, &status);
    EXPECT_EQ(pStale, pBlock);
    EXPECT_EQ(status, QD_SUCCESS);
}

TEST_F(HotMgrTest, BlockingWriteWithoutMainProcessFailsAndSendsNothing)
{
    m_pShare->dwMainProcessId = 0;
    HotWrite write(BLOCK_UNTIL_COMPLETE, 10000);
    EXPECT_EQ(write.Pre(), QD_INTERNAL_ERROR);
    EXPECT_EQ(write.pParam, &write.record);
    EXPECT_EQ(write.ulSize, 48u);
    EXPECT_EQ(write.Post(QD_INTERNAL_ERROR), QD_INTERNAL_ERROR);
}

TEST_F(HotMgrTest, HotWriteRefusesUnreadableDataAndOversizedWrites)
{
    TwoPages noAccess(PAGE_NOACCESS);
    const struct
    {
        const char* pszName;
        const void* pBuffer;
        uint64_t ullDataSize;
        QD_STATUS expected;
    } cases[] = {
        {"data not readable", noAccess.Second(), 4, QD_INVALID_POINTER},
        {"data beyond 32 bits", noAccess.Second(), 0x100000000ull, QD_INVALID_SIZE},
        {"request beyond 32 bits", noAccess.Second(), 0xFFFFFFF0ull, QD_INVALID_SIZE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        HotWrite write(0, 0);
        write.record.pBuffer = c.pBuffer;
        write.record.ullDataSize = c.ullDataSize;
        EXPECT_EQ(write.Pre(), c.expected);
        EXPECT_EQ(write.pParam, &write.record);
        EXPECT_EQ(write.ulSize, 48u);
        EXPECT_EQ(write.Post(QD_SUCCESS), QD_SUCCESS);
    }
}

} // namespace
