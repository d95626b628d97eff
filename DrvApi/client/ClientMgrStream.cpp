#include "ClientMgrStream.h"

#include <cstring>

namespace {

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// A size word that no record written by the main process can carry.
bool IsDamagedSize(uint32_t ulSize)
{
    return ulSize < kNotifyHeaderBytes || ulSize > kNotifyMaxRecordBytes;
}

} // namespace

NotifySplitResult NotifySplitRecords(uint8_t* pBuffer, size_t cbHeld, NotifyRecordHandler pfnHandler,
                                     void* pContext)
{
    NotifySplitResult result;
    while (cbHeld - result.cbConsumed >= sizeof(uint32_t)) {
        uint8_t* pRecord = pBuffer + result.cbConsumed;
        const uint32_t ulSize = ReadU32(pRecord);
        if (IsDamagedSize(ulSize)) {
            result.bCorrupt = true;
            return result;
        }
        if (cbHeld - result.cbConsumed < ulSize) {
            result.ulPendingSize = ulSize;
            return result;
        }
        if (ReadU32(pRecord + kNotifyExtraSizeOffset) > ulSize - kNotifyHeaderBytes) {
            result.bCorrupt = true;
            return result;
        }
        result.cbConsumed += ulSize;
        if (ReadU32(pRecord + kNotifyEventTypeOffset) == kNotifyLastEventType) {
            result.bLastEvent = true;
            return result;
        }
        ++result.ulRecords;
        if (pfnHandler)
            pfnHandler(pRecord, ulSize, pContext);
    }
    return result;
}
