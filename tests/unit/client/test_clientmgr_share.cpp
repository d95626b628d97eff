// The client block of the main process: its registration, its pipes, its
// notification reader and its exit. The main process is its own client, so
// all of it runs in this one process.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "ClientMgr.h"
#include "ClientMgrStream.h"
#include "DrvApi.h"
#include "DrvApiProcess.h"
#include "DrvApiShare.h"
#include "Guards.h"
#include "ListMgr.h"

namespace {

constexpr DWORD kDeadlineMs = 10000;

// Start-up of a main process as far as the link goes: the block, the named
// objects, the shared memory claimed by this process, then ClientInit.
class MainProcessLink : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_hHeap = GetProcessHeap();
        g_pGbl = &m_gbl;
        g_pGbl->ulProcessType = PROCESS_MAIN;
        ASSERT_TRUE(DllCreateNamedObjects());
        BOOL bSecondInstance = TRUE;
        ASSERT_TRUE(DllMapAndClaim(&bSecondInstance));
        ASSERT_FALSE(bSecondInstance);
        ASSERT_EQ(g_pMainShare->dwMainProcessId, GetCurrentProcessId());
        ASSERT_TRUE(ClientInit());
    }
    void TearDown() override
    {
        ClientExit(); // again after a test's own exit: it then finds no record
        if (g_pClientShare) {
            // What the main process's own shut-down does after ClientExit.
            StopNiceThread(g_pClientShare->hNotificationThread, g_pClientShare->hNotificationStopEvent);
            CleanUpHandle(&g_pClientShare->hNotificationThread);
            CleanUpHandle(&g_pClientShare->hNotificationStopEvent);
            HeapFree(g_hHeap, 0, g_pClientShare);
            g_pClientShare = nullptr;
        }
        DllReleaseMainProcess();
        DllCloseNamedObjects();
        DllUnmapMainShare();
        g_pGbl = nullptr;
        g_hHeap = INVALID_HANDLE_VALUE;
    }

    tClient* OwnRecord()
    {
        CriticalRegionGuard clientList(g_pGbl->hClientListMutex);
        return ClientGetOwnRecord();
    }

    static bool ThreadEnds(HANDLE hThread)
    {
        return WaitForSingleObject(hThread, kDeadlineMs) == WAIT_OBJECT_0;
    }

    // Writes bytes to the notification pipe as the event dispatch does: one
    // overlapped write on the main process's write end.
    static void WriteToPipe(HANDLE hPipe, const std::vector<uint8_t>& bytes)
    {
        UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        OVERLAPPED overlapped = {};
        overlapped.hEvent = event.Get();
        DWORD cbWritten = 0;
        if (!WriteFile(hPipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped)) {
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        }
        ASSERT_TRUE(GetOverlappedResult(hPipe, &overlapped, &cbWritten, TRUE));
        ASSERT_EQ(cbWritten, bytes.size());
    }

    static std::vector<uint8_t> Record(uint32_t cbExtra, uint32_t ulEventType)
    {
        std::vector<uint8_t> bytes(kNotifyHeaderBytes + cbExtra);
        tNotifyMessage header = {};
        header.ulSize = kNotifyHeaderBytes + cbExtra;
        header.ulExtraSize = cbExtra;
        header.Registration.EventType = ulEventType;
        std::memcpy(bytes.data(), &header, sizeof(header));
        return bytes;
    }

    tGbl m_gbl = {};
};

TEST_F(MainProcessLink, TheMainProcessIsItsOwnAttachedClient)
{
    tClientShare* pShare = g_pClientShare;
    ASSERT_NE(pShare, nullptr);
    EXPECT_EQ(pShare->shareHeader.lSize, 296);
    EXPECT_EQ(pShare->hClientShareMapping, nullptr) << "a heap block, not a mapping";
    EXPECT_TRUE(pShare->bClientInitialized);
    EXPECT_EQ(AssertMainProcessStarted(), QD_SUCCESS);
    EXPECT_EQ(AssertClientInitialized(), QD_SUCCESS);
    EXPECT_EQ(ClientGetMainProcessHandle(), nullptr);
    EXPECT_FALSE(ClientIsLinkBroken());

    tClient* pClient = OwnRecord();
    ASSERT_NE(pClient, nullptr);
    EXPECT_EQ(pClient->ClientPos, pShare->ThisPos);
    EXPECT_EQ(pClient->dwProcessId, GetCurrentProcessId());
    EXPECT_EQ(pClient->pData, pShare);
    EXPECT_FALSE(pClient->bNewClient);
    EXPECT_NE(pClient->hNotificationPipe, INVALID_HANDLE_VALUE)
        << "its own notification pipe, opened to write";
    EXPECT_EQ(ListGetCount(&g_pMainShare->clientList), 1u);
}

TEST_F(MainProcessLink, EachPipeSlotCarriesRequestsAndRepliesThroughTheMainProcessEnds)
{
    tClientShare* pShare = g_pClientShare;
    EXPECT_EQ(pShare->hIoDataMutexMain, pShare->hIoDataMutex);
    EXPECT_NE(pShare->hIoControlEvent, nullptr);
    for (int slot = 0; slot < CLIENT_PIPE_SLOTS; ++slot) {
        const char request[] = "request";
        char buffer[16] = {};
        DWORD cb = 0;
        ASSERT_TRUE(WriteFile(pShare->hRequestPipeWrite[slot], request, sizeof(request), &cb, nullptr));
        ASSERT_TRUE(ReadFile(pShare->hRequestPipeReadMain[slot], buffer, sizeof(buffer), &cb, nullptr));
        EXPECT_STREQ(buffer, request) << slot;
        const char reply[] = "reply";
        ASSERT_TRUE(WriteFile(pShare->hReplyPipeWriteMain[slot], reply, sizeof(reply), &cb, nullptr));
        ASSERT_TRUE(ReadFile(pShare->hReplyPipeRead[slot], buffer, sizeof(buffer), &cb, nullptr));
        EXPECT_STREQ(buffer, reply) << slot;
        EXPECT_FALSE(pShare->bPipeSlotBusy[slot]);
    }
}

TEST_F(MainProcessLink, TheReaderTakesWholeAndSplitRecordsAndStopsAtTheLastEvent)
{
    tClient* pClient = OwnRecord();
    ASSERT_NE(pClient, nullptr);
    const std::vector<uint8_t> small = Record(0, 0x01000001);
    const std::vector<uint8_t> large = Record(600 - kNotifyHeaderBytes, 0x02000003);
    std::vector<uint8_t> stream = small;
    stream.insert(stream.end(), large.begin(), large.end());
    // The large record arrives in two writes, the first cut inside its size word.
    const size_t cbFirst = small.size() + 2;
    WriteToPipe(pClient->hNotificationPipe, std::vector<uint8_t>(stream.begin(), stream.begin() + cbFirst));
    WriteToPipe(pClient->hNotificationPipe, std::vector<uint8_t>(stream.begin() + cbFirst, stream.end()));
    const std::vector<uint8_t> last = Record(0, QD_EVENT_LAST_EVENT);
    WriteToPipe(pClient->hNotificationPipe, last);

    ASSERT_TRUE(ThreadEnds(g_pClientShare->hNotificationThread)) << "a last-event record ends the reader";
    EXPECT_EQ(g_pClientShare->lInPipeBytes, -static_cast<LONG>(stream.size() + last.size()))
        << "every byte written was read";
}

TEST_F(MainProcessLink, TheReaderEndsOnItsStopEvent)
{
    ASSERT_TRUE(SetEvent(g_pClientShare->hNotificationStopEvent));
    EXPECT_TRUE(ThreadEnds(g_pClientShare->hNotificationThread));
}

TEST_F(MainProcessLink, ExitRemovesTheRecordAndTheReaderEndsWithThePipe)
{
    const QD_POSITION pos = g_pClientShare->ThisPos;
    ClientExit();
    EXPECT_EQ(g_pClientShare->ThisPos, QD_INVALID_POS);
    EXPECT_EQ(ListGetCount(&g_pMainShare->clientList), 0u);
    EXPECT_EQ(ListGetAt(g_pMainShare, &g_pMainShare->clientList, pos), nullptr);
    for (int slot = 0; slot < CLIENT_PIPE_SLOTS; ++slot) {
        EXPECT_EQ(g_pClientShare->hRequestPipeRead[slot], nullptr);
        EXPECT_EQ(g_pClientShare->hReplyPipeWrite[slot], nullptr);
    }
    EXPECT_EQ(g_pClientShare->hIoDataMutex, nullptr);
    // The main process closed its end of the notification pipe: the reader's
    // read fails and it ends for good.
    EXPECT_TRUE(ThreadEnds(g_pClientShare->hNotificationThread));
}

TEST_F(MainProcessLink, AMainProcessTakesOverABlockLeftByAnEndedOne)
{
    // A fresh start-up over the same block, whose registered id names no live host.
    BOOL bSecondInstance = FALSE;
    UniqueHandle mapping(g_pGbl->hMapFileObject);
    MappedView view(g_pMainShare);
    g_pGbl->hMapFileObject = nullptr;
    g_pMainShare = nullptr;
    const DWORD dwOwnId = GetCurrentProcessId();
    static_cast<tMainShare*>(view.Get())->dwMainProcessId = dwOwnId + 4;
    ASSERT_TRUE(DllMapAndClaim(&bSecondInstance));
    EXPECT_FALSE(bSecondInstance);
    EXPECT_EQ(g_pMainShare->dwMainProcessId, dwOwnId);
    EXPECT_EQ(g_pMainShare->lMainProcessState, QD_MAINPROC_STARTING);
    EXPECT_EQ(ListGetCount(&g_pMainShare->clientList), 0u) << "the stale block was laid out anew";
    // The fixture's record went with the reset.
    g_pClientShare->ThisPos = QD_INVALID_POS;
}

} // namespace
