// The completion events of a blocking HOT write that no plug-in took.
#define QD_TRACE_SOURCE ".\\MainIo"

#include <cstring>

#include "MainIo.h"
#include "Trace.h"

namespace {

// The flattened block: the record, then the completion descriptor.
constexpr uint32_t kDescriptorOffset = sizeof(QD_HOT_WRITE_PARAM);
constexpr uint32_t kDescriptorEnd = kDescriptorOffset + sizeof(tIHD);

} // namespace

void MainIoCloseUnservedHotEvents(const tIoFct* pIoFct, IOFctData* pBlock)
{
    if (pIoFct == nullptr || pBlock == nullptr || pIoFct->Function != QD_HOT_WRITE
        || pBlock->InSize < kDescriptorEnd)
        return;
    uint8_t* pBytes = IOFCT_DATA_BYTES(pBlock);
    QD_HOT_WRITE_PARAM record;
    std::memcpy(&record, pBytes, sizeof(record));
    if ((record.ulFlags & BLOCK_UNTIL_COMPLETE) == 0)
        return;
    tIHD descriptor;
    std::memcpy(&descriptor, pBytes + kDescriptorOffset, sizeof(descriptor));
    for (uint64_t& ullHandle : descriptor.hDupBlockUntilComplete) {
        const auto hEvent = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(ullHandle));
        ullHandle = 0;
        // The values come from the client: a value that names some other
        // kind of handle of this process (a mutex, a pipe, a thread) is left
        // alone; only an event is reset and closed.
        if (hEvent != nullptr && ResetEvent(hEvent))
            CloseHandle(hEvent);
    }
    std::memcpy(pBytes + kDescriptorOffset, &descriptor, sizeof(descriptor));
    QD_TRACE_FOR(kRequestThreadName, TRACE_HOT,
                 "MainDeviceIoControlThread - HOT write 0x%X reached no plug-in; its events are closed.\n",
                 pIoFct->lRequestId);
}
