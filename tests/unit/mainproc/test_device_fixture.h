// The stage of the device tests: a main shared memory in a real page-file
// mapping with its device list, client list and request FIFO laid out as the
// library lays them out; a per-process block with the named locks; a
// main-process block with plug-in rows that record what they are asked; and
// a small model table. Test devices are declared in a line each.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Device.h"
#include "DeviceCaps.h"
#include "DrvApi.h"
#include "FifoMgr.h"
#include "ListMgr.h"
#include "MainProc.h"
#include "SynchMgr.h"

// One call of a fake plug-in's DeviceControl.
struct UmdCall
{
    uint32_t ulSlot;
    QD_FUNCTION Function;
    UMD_PHASE Phase;
};

// What the fake plug-in of a slot answers. The default answers QD_SUCCESS
// and writes nothing.
using UmdBehaviour = std::function<QD_STATUS(tDevice* pDevice, QD_FUNCTION Function, void* pParam,
                                             uint32_t* pulSize, UMD_PHASE)>;

// The recorder behind the fake plug-in rows; the request threads call in
// concurrently.
class FakeUmds
{
  public:
    static FakeUmds& Get()
    {
        static FakeUmds s_umds;
        return s_umds;
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
        for (auto& behaviour : m_behaviour)
            behaviour = nullptr;
        m_stops.clear();
        m_cleanups.clear();
    }
    void SetBehaviour(uint32_t ulSlot, UmdBehaviour behaviour)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_behaviour[ulSlot] = std::move(behaviour);
    }
    std::vector<UmdCall> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    std::vector<uint32_t> Stops()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stops;
    }
    std::vector<uint32_t> Cleanups()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cleanups;
    }

    template <uint32_t Slot>
    static QD_STATUS DeviceControl(tDevice* pDevice, QD_FUNCTION Function, void* pParam, uint32_t* pulSize,
                                   UMD_PHASE Phase, void*)
    {
        UmdBehaviour behaviour;
        {
            std::lock_guard<std::mutex> lock(Get().m_mutex);
            Get().m_calls.push_back({Slot, Function, Phase});
            behaviour = Get().m_behaviour[Slot];
        }
        return behaviour ? behaviour(pDevice, Function, pParam, pulSize, Phase) : QD_SUCCESS;
    }
    template <uint32_t Slot>
    static QD_STATUS DeviceStop(tDevice*, uint32_t, ULONG_PTR)
    {
        std::lock_guard<std::mutex> lock(Get().m_mutex);
        Get().m_stops.push_back(Slot);
        return QD_SUCCESS;
    }
    template <uint32_t Slot>
    static QD_STATUS DeviceCleanup(tDevice*, uint32_t, ULONG_PTR)
    {
        std::lock_guard<std::mutex> lock(Get().m_mutex);
        Get().m_cleanups.push_back(Slot);
        return QD_SUCCESS;
    }

  private:
    std::mutex m_mutex;
    std::vector<UmdCall> m_calls;
    UmdBehaviour m_behaviour[UMD_MAX_INDEX];
    std::vector<uint32_t> m_stops;
    std::vector<uint32_t> m_cleanups;
};

// Counts of the type handlers' calls.
struct TypeHandlerCounts
{
    LONG lInit = 0;
    LONG lStart = 0;
    LONG lStop = 0;
};
inline TypeHandlerCounts g_TypeCounts;

// One model of the test's model table.
struct TestModel
{
    QD_DEVICE_MODEL Model;
    const char* pszName;
    const char* pszCaps = nullptr;
    const char* pszMinterm = nullptr;
    const char* pszRemap = nullptr;
    const char* pszFeatureCache = nullptr;
};

class DeviceFixture : public ::testing::Test
{
  protected:
    static constexpr uint32_t kLockTest = 200;
    static constexpr uint32_t kInfoBytes = 32;

    void SetUp() override
    {
        m_hMapping =
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(tMainShare), nullptr);
        ASSERT_NE(m_hMapping, nullptr);
        m_pShare = static_cast<tMainShare*>(MapViewOfFile(m_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ASSERT_NE(m_pShare, nullptr);
        m_pShare->shareHeader.lSize = sizeof(tMainShare);
        ListInit(m_pShare, &m_pShare->deviceList, m_pShare->devicesStorage, sizeof(m_pShare->devicesStorage),
                 sizeof(tDevice), FALSE);
        ListInit(m_pShare, &m_pShare->clientList, m_pShare->clientsStorage, sizeof(m_pShare->clientsStorage),
                 sizeof(tClient), FALSE);
        FifoInit(m_pShare, &m_pShare->IoFctFifo, m_pShare->IoFctStorage, sizeof(m_pShare->IoFctStorage),
                 sizeof(tIoFct));
        m_pShare->DeviceMgrPos = QD_INVALID_POS;

        std::memset(&m_gbl, 0, sizeof(m_gbl));
        m_gbl.ulProcessType = PROCESS_MAIN;
        m_gbl.hDeviceListMutex = CreateMutexA(nullptr, FALSE, nullptr);
        m_gbl.hClientListMutex = CreateMutexA(nullptr, FALSE, nullptr);
        m_gbl.hIoFctMainFifoMutex = CreateMutexA(nullptr, FALSE, nullptr);
        DeviceTypeApi& mouse = m_gbl.DeviceTypeApi[QD_DEVICETYPE_MOUSE];
        mouse.Init = [](tDevice*) { InterlockedIncrement(&g_TypeCounts.lInit); };
        mouse.Start = [](tDevice*) { InterlockedIncrement(&g_TypeCounts.lStart); };
        mouse.Stop = [](tDevice*, uint32_t) { InterlockedIncrement(&g_TypeCounts.lStop); };
        g_TypeCounts = {};

        m_pMain =
            static_cast<tMainProcess*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(tMainProcess)));
        ASSERT_NE(m_pMain, nullptr);
        InstallUmd<1>();
        InstallUmd<2>();
        InstallUmd<3>();
        InstallUmd<4>();
        FakeUmds::Get().Reset();

        g_pMainShare = m_pShare;
        g_pGbl = &m_gbl;
        g_pMain = m_pMain;
        SynchSetDeviceListMutex(m_gbl.hDeviceListMutex);
        DeviceCapsSetDeviceLookup(DeviceGetAndLock);
    }

    void TearDown() override
    {
        DeviceCapsSetDeviceLookup(nullptr);
        SynchSetDeviceListMutex(nullptr);
        g_pMain = nullptr;
        g_pGbl = nullptr;
        g_pMainShare = nullptr;
        HeapFree(GetProcessHeap(), 0, m_pMain);
        CloseHandle(m_gbl.hDeviceListMutex);
        CloseHandle(m_gbl.hClientListMutex);
        CloseHandle(m_gbl.hIoFctMainFifoMutex);
        UnmapViewOfFile(m_pShare);
        CloseHandle(m_hMapping);
    }

    template <uint32_t Slot>
    void InstallUmd()
    {
        HwApi& row = m_pMain->HwApi[Slot];
        row.DeviceControl = &FakeUmds::DeviceControl<Slot>;
        row.DeviceStop = &FakeUmds::DeviceStop<Slot>;
        row.DeviceCleanup = &FakeUmds::DeviceCleanup<Slot>;
    }

    // The model table: records keep their address, as the library's do.
    void SetModels(std::vector<TestModel> entries)
    {
        m_models.assign(entries.size(), tModelInfo{});
        for (size_t i = 0; i < entries.size(); ++i) {
            tModelInfo& model = m_models[i];
            model.Model = entries[i].Model;
            model.sName = const_cast<char*>(entries[i].pszName);
            model.sCapabilities = const_cast<char*>(entries[i].pszCaps);
            model.sMinterm = const_cast<char*>(entries[i].pszMinterm);
            model.sRemap = const_cast<char*>(entries[i].pszRemap);
            model.sFeatureCachePath = const_cast<char*>(entries[i].pszFeatureCache);
        }
        m_pMain->ModelTable = m_models.data();
        m_pMain->ulModelCount = static_cast<uint32_t>(m_models.size());
    }
    tModelInfo* Model(QD_DEVICE_MODEL value)
    {
        for (tModelInfo& model : m_models) {
            if (model.Model == value)
                return &model;
        }
        return nullptr;
    }

    // A record created by a plug-in slot, released again; the DUID names it.
    QD_DUID Create(uint32_t DeviceType, uint32_t ulSlot, uint32_t Ancestor = 0, uint32_t Index = 0)
    {
        tDevice* pDevice = DeviceCreate(kLockTest, DeviceType, ulSlot, Ancestor, Index, QD_USB, kInfoBytes);
        if (pDevice == nullptr)
            return QD_INVALID_DUID_VALUE;
        ReleaseRemoveLock(ulSlot, kLockTest, pDevice);
        return pDevice->DUID;
    }
    // The record without a lock (the test thread is the only user).
    tDevice* At(QD_DUID DUID) { return DeviceGetAndLock(QD_DEVICE_LOCK, 0, DUID); }

    // Sets a model of the table on a record, as a plug-in does.
    void SetModel(QD_DUID DUID, uint32_t ulSlot, QD_DEVICE_MODEL value)
    {
        ASSERT_NE(Model(value), nullptr);
        DeviceSetModel(ulSlot, At(DUID), Model(value));
    }
    // A plug-in starts the record with these functions.
    void Start(QD_DUID DUID, uint32_t ulSlot, std::vector<QD_FUNCTION> functions = {}, uint32_t dwFlags = 0)
    {
        functions.push_back(QD_LAST_FUNCTION);
        DeviceStart(At(DUID), dwFlags, ulSlot, functions.data(), nullptr);
    }
    // A plug-in removes its part of the record; TRUE as DeviceRemove answers.
    BOOL Remove(QD_DUID DUID, uint32_t ulSlot, uint32_t dwFlags = 0)
    {
        tDevice* pDevice = DeviceGetAndLock(ulSlot, kLockTest, DUID);
        if (pDevice == nullptr)
            return FALSE;
        return DeviceRemove(kLockTest, ulSlot, pDevice, dwFlags);
    }
    bool Exists(QD_DUID DUID) { return At(DUID) != nullptr; }

    HANDLE m_hMapping = nullptr;
    tMainShare* m_pShare = nullptr;
    tGbl m_gbl{};
    tMainProcess* m_pMain = nullptr;
    std::vector<tModelInfo> m_models;
};
