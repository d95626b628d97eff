#define QD_TRACE_SOURCE ".\\HOTMgr"
#include <windows.h>

#include <cstring>

#include "ClientMgr.h"
#include "DrvApi.h"
#include "DrvIntf.h"
#include "Guards.h"
#include "HOTMgr.h"
#include "HOTMgrBlock.h"
#include "Trace.h"

namespace {

// Serial numbers of this process's blocking writes.
volatile LONG64 g_llHotSerial = 0;

constexpr DWORD kMainProcessAccess = PROCESS_DUP_HANDLE | SYNCHRONIZE;

// Takes back the copies of completion events made in the main process.
void CloseMainCopies(HANDLE hMain, const HANDLE (&ahMain)[HotHandleCount])
{
    for (HANDLE hCopy : ahMain)
        if (hCopy && hMain)
            DuplicateHandle(hMain, hCopy, nullptr, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE);
}

// The four completion events of one blocking write: made here, duplicated
// into the main process. Until Release, the destructor closes the events and
// takes the duplicates back, so a failed set-up leaves nothing behind.
class CompletionEvents
{
  public:
    CompletionEvents() = default;
    CompletionEvents(const CompletionEvents&) = delete;
    CompletionEvents& operator=(const CompletionEvents&) = delete;
    ~CompletionEvents()
    {
        CloseMainCopies(m_hMain.Get(), m_ahDup);
        for (HANDLE hLocal : m_ahLocal)
            if (hLocal)
                CloseHandle(hLocal);
    }

    BOOL Create(DWORD dwMainProcessId)
    {
        m_hMain.Reset(OpenProcess(kMainProcessAccess, TRUE, dwMainProcessId));
        if (!m_hMain) {
            QD_TRACE_ERROR("HOTMgrWritePreDeviceControl - OpenProcess Failed!!! Error: 0x%08x\n",
                           static_cast<unsigned>(GetLastError()));
            return FALSE;
        }
        for (uint32_t i = 0; i < HotHandleCount; ++i)
            if (!CreateOne(i))
                return FALSE;
        return TRUE;
    }

    HANDLE Local(uint32_t i) const { return m_ahLocal[i]; }
    HANDLE Main(uint32_t i) const { return m_ahDup[i]; }

    // Hands the handles over to the block; its Post step closes them.
    void Release(tIHD* pIHD)
    {
        for (uint32_t i = 0; i < HotHandleCount; ++i) {
            pIHD->hBlockUntilComplete[i] = reinterpret_cast<uintptr_t>(m_ahLocal[i]);
            pIHD->hDupBlockUntilComplete[i] = reinterpret_cast<uintptr_t>(m_ahDup[i]);
            m_ahLocal[i] = nullptr;
            m_ahDup[i] = nullptr;
        }
    }

  private:
    BOOL CreateOne(uint32_t i)
    {
        m_ahLocal[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (!m_ahLocal[i]) {
            QD_TRACE_ERROR("HOTMgrWritePreDeviceControl - CreateEvent Failed!!!\n");
            return FALSE;
        }
        if (DuplicateHandle(GetCurrentProcess(), m_ahLocal[i], m_hMain.Get(), &m_ahDup[i], 0, FALSE,
                            DUPLICATE_SAME_ACCESS))
            return TRUE;
        m_ahDup[i] = nullptr;
        QD_TRACE_ERROR("HOTMgrWritePreDeviceControl - DuplicateHandle Failed!!! Error: "
                       "0x%08x\n\thDupBlockUntilComplete[%d]: 0x%x "
                       "hBlockUntilComplete[%d]: 0x%x\n\n",
                       static_cast<unsigned>(GetLastError()), static_cast<int>(i), 0u, static_cast<int>(i),
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_ahLocal[i])));
        return FALSE;
    }

    UniqueHandle m_hMain;
    HANDLE m_ahLocal[HotHandleCount] = {};
    HANDLE m_ahDup[HotHandleCount] = {};
};

// Probes the caller's record and its data; the sizes first, so that no probe
// runs over a size that cannot be sent. The checks and everything after them
// use *pCopy, taken once.
QD_STATUS CheckHotRecord(QD_HOT_WRITE_PARAM* pRecord, uint32_t ulSize, QD_HOT_WRITE_PARAM* pCopy)
{
    if (QD_STATUS status = AssertParamIsValid(pRecord, sizeof(*pRecord), PARAM_READ | PARAM_WRITE);
        status != QD_SUCCESS)
        return status;
    pRecord->pCRP = nullptr;
    *pCopy = *pRecord;
    const uint64_t cbData = pCopy->ullDataSize;
    uint32_t ulGrown = ulSize;
    if (ulSize != sizeof(QD_HOT_WRITE_PARAM) || cbData > UINT32_MAX
        || !FlatBlockGrowSize(&ulGrown, cbData + sizeof(tIHD)))
        return QD_INVALID_SIZE;
    return AssertParamIsValid(const_cast<void*>(pCopy->pBuffer), static_cast<uint32_t>(cbData), PARAM_READ);
}

} // namespace

QD_STATUS HOTMgrWritePreDeviceControl(tDevice* /*pDevice*/, void** ppBuffer, uint32_t* pSize)
{
    if (!ppBuffer || !pSize)
        return QD_INVALID_POINTER;
    auto* pRecord = static_cast<QD_HOT_WRITE_PARAM*>(*ppBuffer);
    QD_HOT_WRITE_PARAM record = {};
    if (QD_STATUS status = CheckHotRecord(pRecord, *pSize, &record); status != QD_SUCCESS) {
        QD_TRACE_ERROR("Param not valid!!!\n");
        return status;
    }
    const uint32_t cbData = static_cast<uint32_t>(record.ullDataSize);

    CompletionEvents events;
    tFlatBlockInfo info;
    info.pCaller = pRecord;
    info.dwFlags = record.ulFlags;
    info.ulTimeOut = record.ulTimeOut;
    const bool bBlocking = (record.ulFlags & BLOCK_UNTIL_COMPLETE) != 0;
    if (bBlocking) {
        info.ullSerial = static_cast<uint64_t>(InterlockedIncrement64(&g_llHotSerial) - 1);
        const DWORD dwMainId =
            g_pMainShare ? __atomic_load_n(&g_pMainShare->dwMainProcessId, __ATOMIC_ACQUIRE) : 0;
        if (!events.Create(dwMainId))
            return QD_INTERNAL_ERROR;
        info.dwMainProcessId = dwMainId;
        for (uint32_t i = 0; i < HotHandleCount; ++i) {
            info.ahEvents[i] = events.Local(i);
            info.ahMainEvents[i] = events.Main(i);
        }
    }

    auto* pBlock =
        static_cast<BYTE*>(FlatBlockCreate(kHotBlockDataOffset + static_cast<size_t>(cbData), info));
    if (!pBlock) {
        QD_TRACE_ERROR("status = QD_LOW_RESOURCES!!!\n");
        return QD_LOW_RESOURCES;
    }
    auto* pHeader = reinterpret_cast<QD_HOT_WRITE_PARAM*>(pBlock);
    auto* pIHD = reinterpret_cast<tIHD*>(pBlock + kHotBlockIhdOffset);
    *pHeader = record;
    pHeader->pBuffer = reinterpret_cast<const void*>(static_cast<uintptr_t>(kHotBlockDataOffset));
    pHeader->pCRP = pRecord;
    pIHD->ClientPos = g_pClientShare ? g_pClientShare->ThisPos : QD_INVALID_POS;
    if (bBlocking) {
        pIHD->ullSerialNumber = info.ullSerial;
        events.Release(pIHD);
    }
    if (cbData != 0)
        std::memcpy(pBlock + kHotBlockDataOffset, record.pBuffer, cbData);
    *ppBuffer = pBlock;
    FlatBlockGrowSize(pSize, static_cast<uint64_t>(cbData) + sizeof(tIHD));
    return QD_MORE_PROCESSING_REQUIRED;
}

void HOTMgrWriteReleaseUndelivered(void* pBuffer)
{
    tFlatBlockInfo info;
    if (!FlatBlockFind(pBuffer, &info) || (info.dwFlags & BLOCK_UNTIL_COMPLETE) == 0)
        return;
    UniqueHandle hMain(OpenProcess(PROCESS_DUP_HANDLE, FALSE, info.dwMainProcessId));
    CloseMainCopies(hMain.Get(), info.ahMainEvents);
    QD_TRACE(TRACE_HOT, "HOTMgrWriteReleaseUndelivered - the write never reached the main process.\n");
}
