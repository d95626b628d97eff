// A process as the device exports see it, built by hand: the per-process
// block, a laid-out main shared memory with devices in its list, and a client
// block with real request and reply pipes - without the start-up, the
// handshake or a host. A client process passes its guards at once because
// its handshake is marked done, the main process is RUNNING and the client is
// attached; the main process's role is a switch.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "ClientMgr.h"
#include "DrvApi.h"
#include "DrvIntf.h"
#include "Guards.h"
#include "ListMgr.h"
#include "MainProc.h"

namespace drvintf_test {

// Two pages: the first readable and writable, the second with the given
// protection, so that a buffer can end exactly where access ends.
class TwoPages
{
  public:
    explicit TwoPages(DWORD dwSecondPage)
    {
        SYSTEM_INFO info = {};
        GetSystemInfo(&info);
        m_cbPage = info.dwPageSize;
        m_pBase =
            static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * m_cbPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD dwOld = 0;
        VirtualProtect(m_pBase + m_cbPage, m_cbPage, dwSecondPage, &dwOld);
    }
    TwoPages(const TwoPages&) = delete;
    TwoPages& operator=(const TwoPages&) = delete;
    ~TwoPages() { VirtualFree(m_pBase, 0, MEM_RELEASE); }

    // cb accessible bytes that end where the second page begins.
    BYTE* EndOfFirst(size_t cb) const { return m_pBase + m_cbPage - cb; }
    BYTE* Second() const { return m_pBase + m_cbPage; }
    // Sets the second page's protection and returns its start.
    BYTE* SecondAs(DWORD dwProtection) const
    {
        DWORD dwOld = 0;
        VirtualProtect(m_pBase + m_cbPage, m_cbPage, dwProtection, &dwOld);
        return Second();
    }

  private:
    BYTE* m_pBase = nullptr;
    DWORD m_cbPage = 0;
};

// A device as a test declares it.
struct DeviceSpec
{
    QD_DEVICETYPE DeviceType = QD_DEVICETYPE_MOUSE;
    bool bVisible = true;
    bool bStarted = true;
    const char* pszModelName = "Test Mouse";
    const char* pszPersistentName = "";
    const char* pszPid = "";
};

class DrvIntfProcess : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_hHeap = GetProcessHeap();
        m_gbl = HeapBlock::Allocate(sizeof(tGbl));
        g_pGbl = m_gbl.As<tGbl>();
        g_pGbl->ulProcessType = PROCESS_CLIENT;
        g_pGbl->bDelayedInitDone = TRUE;
        g_pGbl->hDeviceListMutex = CreateMutexA(nullptr, FALSE, nullptr);
        g_pGbl->hClientListMutex = CreateMutexA(nullptr, FALSE, nullptr);
        g_pGbl->hIoFctMainFifoMutex = CreateMutexA(nullptr, FALSE, nullptr);

        m_share = HeapBlock::Allocate(sizeof(tMainShare));
        g_pMainShare = m_share.As<tMainShare>();
        DllResetMainShare();
        g_pMainShare->lMainProcessState = QD_MAINPROC_RUNNING;
        g_pMainShare->dwMainProcessId = 0; // no main process: nobody is exempt from visibility

        m_client = HeapBlock::Allocate(sizeof(tClientShare));
        g_pClientShare = m_client.As<tClientShare>();
        tClientShare* pShare = g_pClientShare;
        pShare->ThisPos = ListCreate(g_pMainShare, &g_pMainShare->clientList);
        pShare->bClientInitialized = TRUE;
        pShare->hIoDataMutex = CreateMutexA(nullptr, FALSE, nullptr);
        pShare->hIoControlEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        for (int i = 0; i < CLIENT_PIPE_SLOTS; ++i) {
            ASSERT_TRUE(CreatePipe(&pShare->hReplyPipeRead[i], &pShare->hReplyPipeWrite[i], nullptr,
                                   kRequestPipeBytes));
            ASSERT_TRUE(CreatePipe(&pShare->hRequestPipeRead[i], &pShare->hRequestPipeWrite[i], nullptr,
                                   kRequestPipeBytes));
        }
        auto* pRecord =
            static_cast<tClient*>(ListGetAt(g_pMainShare, &g_pMainShare->clientList, pShare->ThisPos));
        pRecord->dwProcessId = GetCurrentProcessId();
        pRecord->ClientPos = pShare->ThisPos;
    }

    void TearDown() override
    {
        tClientShare* pShare = g_pClientShare;
        if (pShare) {
            for (int i = 0; i < CLIENT_PIPE_SLOTS; ++i) {
                CleanUpHandle(&pShare->hReplyPipeRead[i]);
                CleanUpHandle(&pShare->hReplyPipeWrite[i]);
                CleanUpHandle(&pShare->hRequestPipeRead[i]);
                CleanUpHandle(&pShare->hRequestPipeWrite[i]);
            }
            CleanUpHandle(&pShare->hIoDataMutex);
            CleanUpHandle(&pShare->hIoControlEvent);
        }
        for (tDevice* pDevice : m_devices)
            if (pDevice)
                CleanUpHandle(&pDevice->hFunctionAndEventListMutex);
        g_pMain = nullptr;
        g_pClientShare = nullptr;
        g_pMainShare = nullptr;
        CleanUpHandle(&g_pGbl->hDeviceListMutex);
        CleanUpHandle(&g_pGbl->hClientListMutex);
        CleanUpHandle(&g_pGbl->hIoFctMainFifoMutex);
        g_pGbl = nullptr;
    }

    // Makes this process the main process: the in-process road, and the
    // visibility exemption.
    void BecomeMainProcess()
    {
        g_pGbl->ulProcessType = PROCESS_MAIN;
        g_pMainShare->dwMainProcessId = GetCurrentProcessId();
    }

    tDevice* AddDevice(const DeviceSpec& desc)
    {
        const QD_POSITION position = ListCreate(g_pMainShare, &g_pMainShare->deviceList);
        auto* pDevice = static_cast<tDevice*>(ListGetAt(g_pMainShare, &g_pMainShare->deviceList, position));
        if (!pDevice)
            return nullptr;
        std::memset(pDevice, 0, sizeof(*pDevice));
        pDevice->DUID = position;
        pDevice->ThisPos = position;
        pDevice->DeviceType = desc.DeviceType;
        pDevice->Model = QD_GENERIC_MODEL(desc.DeviceType);
        pDevice->bVisible = desc.bVisible ? 1 : 0;
        pDevice->bStarted = desc.bStarted ? 1 : 0;
        pDevice->ParentDevice = QD_INVALID_DUID_VALUE;
        pDevice->MasterDevice = QD_INVALID_DUID_VALUE;
        pDevice->hFunctionAndEventListMutex = CreateMutexA(nullptr, FALSE, nullptr);
        CopyField(pDevice->sModelName, desc.pszModelName);
        CopyField(pDevice->sPersitentName, desc.pszPersistentName);
        CopyField(pDevice->sPidString, desc.pszPid);
        m_devices[m_ulDevices++ % MAX_DEVICES] = pDevice;
        return pDevice;
    }

    // The global device of the device manager.
    tDevice* AddGlobalDevice()
    {
        DeviceSpec desc;
        desc.DeviceType = QD_DEVICETYPE_GLOBAL;
        desc.bVisible = false;
        desc.pszModelName = "DeviceManager";
        tDevice* pDevice = AddDevice(desc);
        g_pMainShare->GlobalDUID = pDevice->DUID;
        return pDevice;
    }

    static void RemoveDevice(tDevice* pDevice)
    {
        ListRemoveAt(g_pMainShare, &g_pMainShare->deviceList, pDevice->DUID);
    }

  private:
    // A text cut to its field, terminated.
    template <size_t N>
    static void CopyField(char (&field)[N], const char* pszText)
    {
        const size_t cch = strnlen(pszText, N - 1);
        std::memcpy(field, pszText, cch);
        field[cch] = '\0';
    }

    HeapBlock m_gbl;
    HeapBlock m_share;
    HeapBlock m_client;
    tDevice* m_devices[MAX_DEVICES] = {};
    uint32_t m_ulDevices = 0;
};

} // namespace drvintf_test
