#define QD_TRACE_SOURCE ".\\HOTMgr"
#include <windows.h>

#include <cstring>

#include "DrvIntf.h"
#include "HOTMgr.h"
#include "HOTMgrBlock.h"
#include "Trace.h"

namespace {

// Bytes behind the header: the first buffer, and the second one when given.
uint64_t RegisterDataBytes(const QD_REGISTER_PARAM& record)
{
    return record.pBuffer2 ? 2ull * record.ulDataSize : record.ulDataSize;
}

// Probes the caller's record and its buffers before anything is written. The
// sizes are checked first, so that no probe runs over a size that cannot be
// sent. The checks and everything after them use *pCopy, taken once, so a
// caller that changes its record meanwhile gets no more than was probed.
QD_STATUS CheckRegisterRecord(QD_REGISTER_PARAM* pRecord, uint32_t ulSize, QD_REGISTER_PARAM* pCopy)
{
    if (QD_STATUS status = AssertParamIsValid(pRecord, sizeof(*pRecord), PARAM_READ | PARAM_WRITE);
        status != QD_SUCCESS)
        return status;
    pRecord->pCRP = nullptr;
    *pCopy = *pRecord;
    if (ulSize != sizeof(QD_REGISTER_PARAM) || !FlatBlockGrowSize(&ulSize, RegisterDataBytes(*pCopy)))
        return QD_INVALID_SIZE;
    if (QD_STATUS status = AssertParamIsValid(pCopy->pBuffer, pCopy->ulDataSize, PARAM_WRITE);
        status != QD_SUCCESS)
        return status;
    if (!pCopy->pBuffer2)
        return QD_SUCCESS;
    return AssertParamIsValid(const_cast<void*>(pCopy->pBuffer2), pCopy->ulDataSize, PARAM_READ);
}

// A size of 0 may come with a NULL buffer.
void CopyBytes(void* pTo, const void* pFrom, uint32_t cb)
{
    if (cb != 0)
        std::memcpy(pTo, pFrom, cb);
}

} // namespace

QD_STATUS RegisterAccessPreDeviceControl(tDevice* /*pDevice*/, void** ppBuffer, uint32_t* pSize)
{
    if (!ppBuffer || !pSize)
        return QD_INVALID_POINTER;
    auto* pRecord = static_cast<QD_REGISTER_PARAM*>(*ppBuffer);
    QD_REGISTER_PARAM record = {};
    if (QD_STATUS status = CheckRegisterRecord(pRecord, *pSize, &record); status != QD_SUCCESS)
        return status;
    const uint64_t cbData = RegisterDataBytes(record);
    uint32_t ulSize = *pSize;
    FlatBlockGrowSize(&ulSize, cbData);

    tFlatBlockInfo info;
    info.pCaller = pRecord;
    info.pAnswer = record.pBuffer;
    info.cbAnswer = record.ulDataSize;
    auto* pBlock = static_cast<BYTE*>(FlatBlockCreate(kRegisterBlockDataOffset + cbData, info));
    if (!pBlock)
        return QD_LOW_RESOURCES;

    auto* pHeader = reinterpret_cast<QD_REGISTER_PARAM*>(pBlock);
    *pHeader = record;
    BYTE* pData = pBlock + kRegisterBlockDataOffset;
    CopyBytes(pData, record.pBuffer, record.ulDataSize);
    pHeader->pBuffer = reinterpret_cast<void*>(static_cast<uintptr_t>(kRegisterBlockDataOffset));
    if (record.pBuffer2) {
        CopyBytes(pData + record.ulDataSize, record.pBuffer2, record.ulDataSize);
        pHeader->pBuffer2 = reinterpret_cast<const void*>(
            static_cast<uintptr_t>(kRegisterBlockDataOffset + record.ulDataSize));
    }
    pHeader->pCRP = pRecord;
    *ppBuffer = pBlock;
    *pSize = ulSize;
    return QD_MORE_PROCESSING_REQUIRED;
}

void RegisterAccessPostDeviceControl(void** ppBuffer)
{
    tFlatBlockInfo info;
    if (!ppBuffer || !FlatBlockFind(*ppBuffer, &info))
        return;
    // Only the first buffer comes back; the second one was input.
    CopyBytes(info.pAnswer, static_cast<BYTE*>(*ppBuffer) + kRegisterBlockDataOffset, info.cbAnswer);
    FlatBlockFree(*ppBuffer);
    *ppBuffer = info.pCaller;
}
