// Turns a display request that points at caller memory into one block and takes it apart
// afterwards. The Pre steps copy the record with TakeRecord, check it against the device and end
// in Flatten, directly or through FlattenClear; *ppBuffer and *pSize change only once the block is
// complete. The Post steps look the block up with FlatBlockFind and rely on the tFlatBlockInfo
// stored at creation, not on the header inside the block. After a refused Pre step *ppBuffer is
// still the caller's record, so the Post step leaves it alone.
#define QD_TRACE_SOURCE ".\\Display"
#include <windows.h>

#include <cstring>

#include "Display.h"
#include "DrvIntf.h"
#include "HOTMgrBlock.h"
#include "Trace.h"

namespace {

// Flatten writes the data at a fixed offset, so a record of another size would overlap its data or
// leave a gap.
static_assert(sizeof(QD_DISPLAY_LINES) == kDisplayBlockDataOffset, "a line block's data follows the record");
static_assert(sizeof(QD_LOCAL_MESSAGE) == kDisplayBlockDataOffset,
              "a message block's data follows the record");

constexpr uint32_t kLastLocalMessage = 32;
constexpr uint32_t kLastTextMode = 4;

// What a flattened record needs: its data pointer, its length and its back
// link, at the same offsets in both display records.
template <class Record>
QD_STATUS TakeRecord(void* pBuffer, Record* pCopy)
{
    auto* pRecord = static_cast<Record*>(pBuffer);
    // Write access is needed too, because pReserved is cleared in the caller's own record below.
    if (QD_STATUS status = AssertParamIsValid(pRecord, sizeof(Record), PARAM_READ | PARAM_WRITE);
        status != QD_SUCCESS)
        return status;
    pRecord->pReserved = nullptr;
    *pCopy = *pRecord;
    return QD_SUCCESS;
}

// Copies the record and cbData bytes of pData (NULL when 0) into a new
// block, which becomes the request buffer; *pSize grows by cbData.
template <class Record>
QD_STATUS Flatten(void** ppBuffer, uint32_t* pSize, const Record& record, uint32_t cbData, void* pAnswer)
{
    // The size grows in a local copy, so a refusal leaves *pSize as it came: a 32-byte record with
    // 20 bytes of data gives 52.
    uint32_t ulSize = *pSize;
    if (ulSize != sizeof(Record) || !FlatBlockGrowSize(&ulSize, cbData))
        return QD_INVALID_SIZE;
    tFlatBlockInfo info;
    info.pCaller = *ppBuffer;
    info.pAnswer = pAnswer;
    info.cbAnswer = cbData;
    auto* pBlock =
        static_cast<BYTE*>(FlatBlockCreate(kDisplayBlockDataOffset + static_cast<size_t>(cbData), info));
    if (!pBlock)
        return QD_LOW_RESOURCES;
    auto* pHeader = reinterpret_cast<Record*>(pBlock);
    *pHeader = record;
    // An offset from the start of the block, not an address, so it holds wherever the block is
    // copied.
    pHeader->pData =
        cbData ? reinterpret_cast<decltype(record.pData)>(uintptr_t{kDisplayBlockDataOffset}) : nullptr;
    pHeader->pReserved = *ppBuffer;
    if (cbData != 0)
        std::memcpy(pBlock + kDisplayBlockDataOffset, record.pData, cbData);
    *ppBuffer = pBlock;
    *pSize = ulSize;
    return QD_MORE_PROCESSING_REQUIRED;
}

// A clear of one line or of all of them: no data travels.
QD_STATUS FlattenClear(void** ppBuffer, uint32_t* pSize, QD_DISPLAY_LINES record)
{
    // The record came by value, so these changes stay out of the caller's record; the block is
    // then the bare 32 bytes.
    record.ulMode = QD_DISPLAY_LINE_CLEAR;
    record.ulLength = 0;
    record.pData = nullptr;
    return Flatten(ppBuffer, pSize, record, 0, nullptr);
}

BOOL DisplayHasTextLines(const tDevice* pDevice)
{
    return pDevice->dsp.ulVisibleTextLines != 0 && pDevice->dsp.ulVisibleTextColumns != 0
           && pDevice->dsp.ulBufferPerLine != 0;
}

} // namespace

QD_STATUS DisplayPreSetLines(tDevice* pDevice, void** ppBuffer, uint32_t* pSize)
{
    QD_DISPLAY_LINES record = {};
    if (QD_STATUS status = TakeRecord(*ppBuffer, &record); status != QD_SUCCESS)
        return status;
    if (QD_STATUS status = AssertParamIsValid(const_cast<void*>(record.pData), record.ulLength, PARAM_READ);
        status != QD_SUCCESS)
        return status;
    if (!DisplayHasTextLines(pDevice))
        return QD_DEVICE_NOT_CAPABLE;
    // Lines count from 0: a display with 4 visible lines takes 0 to 3. QD_DISPLAY_ALL_LINES is
    // accepted for a clear only.
    const bool bLineExists = record.ulLine < pDevice->dsp.ulVisibleTextLines;
    if (record.ulMode == QD_DISPLAY_LINE_CLEAR) {
        if (!bLineExists && record.ulLine != QD_DISPLAY_ALL_LINES)
            return QD_INVALID_PARAMETER;
        return FlattenClear(ppBuffer, pSize, record);
    }
    if (record.ulMode < QD_DISPLAY_LINE_CLEAR || record.ulMode > kLastTextMode || !bLineExists)
        return QD_INVALID_PARAMETER;
    // Text mode without text becomes a clear of that line. The mode and line were checked first,
    // so a bad line is still refused.
    if (record.ulLength == 0 || record.pData == nullptr) {
        QD_TRACE(TRACE_DEVICE, "DisplayPreSetLines - OPTIMIZATION.\n");
        return FlattenClear(ppBuffer, pSize, record);
    }
    return Flatten(ppBuffer, pSize, record, record.ulLength, nullptr);
}

QD_STATUS DisplayPreLocalMessages(tDevice* pDevice, void** ppBuffer, uint32_t* pSize, BOOL bGet)
{
    QD_LOCAL_MESSAGE record = {};
    if (QD_STATUS status = TakeRecord(*ppBuffer, &record); status != QD_SUCCESS)
        return status;
    // A read writes the answer into the caller's buffer.
    const uint32_t dwAccess = bGet ? (PARAM_READ | PARAM_WRITE) : PARAM_READ;
    if (QD_STATUS status = AssertParamIsValid(record.pData, record.ulLength, dwAccess); status != QD_SUCCESS)
        return status;
    if (record.ulMessage == 0 || record.ulMessage > kLastLocalMessage)
        return QD_INVALID_PARAMETER;
    // Message n is bit n - 1, so message 32 tests bit 31. The range check must come first, since 0
    // would give an invalid shift.
    if ((pDevice->dsp.dwMessages & (1u << (record.ulMessage - 1))) == 0)
        return QD_DEVICE_NOT_CAPABLE;
    const uint32_t cbData = record.pData ? record.ulLength : 0;
    // Only a read records an answer buffer; for a write the Post step has nothing to copy back.
    return Flatten(ppBuffer, pSize, record, cbData, bGet ? record.pData : nullptr);
}

void DisplayPostSetLines(void** ppBuffer)
{
    tFlatBlockInfo info;
    if (!ppBuffer || !FlatBlockFind(*ppBuffer, &info))
        return;
    FlatBlockFree(*ppBuffer);
    *ppBuffer = info.pCaller;
}

void DisplayPostSetLocalMessages(void** ppBuffer)
{
    DisplayPostSetLines(ppBuffer);
}

void DisplayPostGetLocalMessages(void** ppBuffer)
{
    tFlatBlockInfo info;
    if (!ppBuffer || !FlatBlockFind(*ppBuffer, &info))
        return;
    // At most cbAnswer / 2 characters, the terminating NUL included, however
    // the driver left the block's text.
    const size_t cchMax = info.cbAnswer / sizeof(WCHAR);
    // With a 10-byte buffer cchMax is 5: up to 4 characters and the NUL are written. A buffer of 0
    // or 1 byte gives 0 and stays untouched.
    if (cchMax != 0 && info.pAnswer) {
        const auto* pszText =
            reinterpret_cast<const WCHAR*>(static_cast<BYTE*>(*ppBuffer) + kDisplayBlockDataOffset);
        auto* pszOut = static_cast<WCHAR*>(info.pAnswer);
        size_t cch = 0;
        while (cch + 1 < cchMax && pszText[cch] != L'\0')
            ++cch;
        std::memmove(pszOut, pszText, cch * sizeof(WCHAR));
        pszOut[cch] = L'\0';
    }
    // The text must be copied out before this call; the caller's pointer survives it because info
    // is a local copy.
    FlatBlockFree(*ppBuffer);
    *ppBuffer = info.pCaller;
}
