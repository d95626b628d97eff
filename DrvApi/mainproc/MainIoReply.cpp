// The reply of a request on the client's reply pipe.
#define QD_TRACE_SOURCE ".\\MainIo"

#include <algorithm>

#include "MainIo.h"
#include "MainIoBlock.h"
#include "MainIoPipe.h"
#include "Trace.h"

void MainCompleteIoRequest(tIoFct* pIoFct, IOFctData* pIOFctData, tClient* pClient, ULONG_PTR)
{
    if (!QD_ASSERT(pIoFct != NULL) || !QD_ASSERT(pIOFctData != NULL) || !QD_ASSERT(pClient != NULL)
        || !QD_ASSERT(pClient->pData != NULL) || !QD_ASSERT(pIoFct->ulPipeSlot < CLIENT_PIPE_SLOTS))
        return;
    QD_ASSERT(pIoFct->lRequestId == pIOFctData->lRequestId);

    // Never more output than the block carries.
    pIOFctData->OutSize = std::min(pIOFctData->OutSize, IoParameterBytes(pIoFct, pIOFctData));
    const uint64_t cbReply = sizeof(IOFctData) + static_cast<uint64_t>(pIOFctData->OutSize);
    HANDLE hPipe = pClient->pData->hReplyPipeWriteMain[pIoFct->ulPipeSlot];

    QD_TRACE(TRACE_DEVICE, "MainCompleteIoRequest - Writing back %d bytes to Pipe 0x%X. Status is %08X.\n",
             static_cast<int>(cbReply), static_cast<unsigned>(reinterpret_cast<uintptr_t>(hPipe)),
             static_cast<unsigned>(pIOFctData->Status));
    const BOOL bStatus = PipeWriteAll(hPipe, pIOFctData, cbReply);
    const DWORD dwError = bStatus ? ERROR_SUCCESS : GetLastError();
    QD_ASSERT(bStatus);
    QD_TRACE(TRACE_DEVICE, "MainCompleteIoRequest - WriteFile( ) - bStatus:%d - LastError:%d.\n", bStatus,
             static_cast<int>(dwError));
}
