// Requests to a scripted device, answered by the script's rules.
#include "TestPlugin.h"

#include <cstring>

namespace testplugin {
namespace {

const tRule* FindRule(const tPluginScript& script, QD_FUNCTION Function)
{
    const uint32_t ulCount = script.ulRuleCount < kMaxRules ? script.ulRuleCount : kMaxRules;
    for (uint32_t i = 0; i < ulCount; ++i) {
        if (script.Rules[i].Function == Function)
            return &script.Rules[i];
    }
    return nullptr;
}

QD_STATUS Stall(tSlotState& slot, QD_STATUS Status)
{
    tPluginScript& script = *slot.pScript;
    InterlockedIncrement(&script.lStalled);
    if (slot.hReleaseEvent != nullptr)
        WaitForSingleObject(slot.hReleaseEvent, kStallLimitMs);
    InterlockedDecrement(&script.lStalled);
    return Status;
}

QD_STATUS Echo(void* pParam, uint32_t ulSize)
{
    auto* pb = static_cast<uint8_t*>(pParam);
    for (uint32_t i = sizeof(uint32_t); i < ulSize; ++i)
        pb[i] ^= kEchoMask;
    return QD_SUCCESS;
}

// The bytes of the parameter that the plug-in may read. Every record the
// scripts use begins with its own size word, but other blocks do not (the
// dump block begins with a pointer): the size the main process gives on
// entry bounds it, and without one nothing is read.
uint32_t PayloadSize(const void* pParam, const uint32_t* pulSize)
{
    if (pParam == nullptr || pulSize == nullptr || *pulSize < sizeof(uint32_t))
        return 0;
    uint32_t ulWord = 0;
    memcpy(&ulWord, pParam, sizeof ulWord);
    return ulWord < *pulSize ? ulWord : *pulSize;
}

// The request exactly as the library handed it over, flattened blocks whole.
void RecordBlock(tPluginScript& script, const void* pParam, const uint32_t* pulSize)
{
    const uint32_t ulSize = pParam != nullptr && pulSize != nullptr ? *pulSize : 0;
    script.ulLastBlockSize = ulSize;
    memset(script.abLastBlock, 0, sizeof script.abLastBlock);
    if (ulSize != 0)
        memcpy(script.abLastBlock, pParam, ulSize < kMaxBlockBytes ? ulSize : kMaxBlockBytes);
}

// A register read: the first buffer of the block comes back changed.
void AnswerRegisterRead(uint8_t* pBlock, uint32_t ulSize, uint32_t* pulSize)
{
    QD_REGISTER_PARAM header;
    memcpy(&header, pBlock, sizeof header);
    const uint64_t ullEnd = sizeof header + uint64_t{header.ulDataSize};
    if (ullEnd > ulSize)
        return;
    for (uint32_t i = 0; i < header.ulDataSize; ++i)
        pBlock[sizeof header + i] ^= kEchoMask;
    *pulSize = static_cast<uint32_t>(ullEnd);
    if (header.aulAddress[1] != kForgeReply)
        return;
    header.ulDataSize = 0xFFFFFFF0u;
    header.pBuffer = reinterpret_cast<void*>(uintptr_t{0x10});
    header.pBuffer2 = reinterpret_cast<const void*>(uintptr_t{0x18});
    header.pCRP = reinterpret_cast<void*>(uintptr_t{0x20});
    memcpy(pBlock, &header, sizeof header);
}

// A local-message read: the display's text into the block's data.
void AnswerMessageRead(uint8_t* pBlock, uint32_t ulSize, uint32_t* pulSize)
{
    QD_LOCAL_MESSAGE header;
    memcpy(&header, pBlock, sizeof header);
    const uint64_t ullEnd = sizeof header + uint64_t{header.ulLength};
    const size_t cchRoom = header.ulLength / sizeof(wchar_t);
    if (ullEnd > ulSize || cchRoom == 0)
        return;
    wchar_t szText[64];
    LocalMessageText(szText, sizeof szText / sizeof szText[0], header.ulMessage);
    const size_t cchText = wcslen(szText) + 1;
    memcpy(pBlock + sizeof header, szText, (cchText < cchRoom ? cchText : cchRoom) * sizeof(wchar_t));
    *pulSize = static_cast<uint32_t>(ullEnd);
    if (header.ulReserved != kForgeReply)
        return;
    header.ulLength = 0xFFFFFFF0u;
    header.pData = reinterpret_cast<void*>(uintptr_t{0x10});
    header.pReserved = reinterpret_cast<void*>(uintptr_t{0x20});
    memcpy(pBlock, &header, sizeof header);
}

// A blocking HOT write ends on the event that the record's word at offset 4
// names; the plug-in owns the main process's four handles and closes them.
void CompleteHotWrite(const uint8_t* pBlock, uint32_t ulSize)
{
    QD_HOT_WRITE_PARAM header;
    tIHD ihd;
    if (ulSize < sizeof header + sizeof ihd)
        return;
    memcpy(&header, pBlock, sizeof header);
    memcpy(&ihd, pBlock + sizeof header, sizeof ihd);
    if ((header.ulFlags & BLOCK_UNTIL_COMPLETE) == 0)
        return;
    const uint32_t ulEnding = header.ulReserved1;
    for (uint32_t i = 0; i < HotHandleCount; ++i) {
        const auto hEvent = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(ihd.hDupBlockUntilComplete[i]));
        if (hEvent == nullptr)
            continue;
        if (i == ulEnding)
            SetEvent(hEvent);
        CloseHandle(hEvent);
    }
}

void AnswerFlattened(QD_FUNCTION Function, void* pParam, uint32_t* pulSize)
{
    if (pParam == nullptr || pulSize == nullptr)
        return;
    const uint32_t ulSize = *pulSize;
    *pulSize = 0;
    auto* pBlock = static_cast<uint8_t*>(pParam);
    if (Function == QD_GET_REGISTER && ulSize >= sizeof(QD_REGISTER_PARAM))
        AnswerRegisterRead(pBlock, ulSize, pulSize);
    else if (Function == QD_GET_LOCAL_MESSAGES && ulSize >= sizeof(QD_LOCAL_MESSAGE))
        AnswerMessageRead(pBlock, ulSize, pulSize);
    else if (Function == QD_HOT_WRITE)
        CompleteHotWrite(pBlock, ulSize);
}

} // namespace

QD_STATUS ServeRequest(tSlotState& slot, tDevice* pDevice, QD_FUNCTION Function, void* pParam,
                       uint32_t* pulSize, UMD_PHASE Phase)
{
    const uint32_t ulSize = PayloadSize(pParam, pulSize);
    uint32_t aulWords[2] = {};
    for (uint32_t i = 0; i < 2 && ulSize >= (i + 2) * sizeof(uint32_t); ++i)
        memcpy(&aulWords[i], static_cast<const uint8_t*>(pParam) + (i + 1) * sizeof(uint32_t),
               sizeof(uint32_t));
    RecordCall(slot, ENTRY_DEVICE_CONTROL, Function, Phase, ulSize,
               pDevice != nullptr ? pDevice->DUID : QD_INVALID_DUID_VALUE, aulWords[0], aulWords[1]);
    tPluginScript& script = *slot.pScript;
    if (pParam != nullptr) {
        script.ulLastPayloadSize = ulSize;
        script.ulLastPayloadHash = HashBytes(pParam, ulSize);
    }
    RecordBlock(script, pParam, pulSize);
    if (Phase == UMD_PHASE_PREPARE || Phase == UMD_PHASE_UNDO)
        return QD_SUCCESS;

    const tRule* pRule = FindRule(script, Function);
    const tRuleAction Action = pRule != nullptr ? pRule->Action : RULE_ANSWER;
    const QD_STATUS Status = pRule != nullptr ? pRule->Status : QD_SUCCESS;
    if (Action == RULE_FLAT) {
        AnswerFlattened(Function, pParam, pulSize);
        return Status;
    }
    if (pulSize != nullptr)
        *pulSize = Action == RULE_ECHO ? ulSize : 0;
    switch (Action) {
    case RULE_STALL:
        return Stall(slot, Status);
    case RULE_ECHO:
        return pParam != nullptr ? Echo(pParam, ulSize) : QD_SUCCESS;
    case RULE_EXIT_PROCESS:
        EndHostProcess(slot);
    case RULE_ANSWER:
    case RULE_FLAT:
        break;
    }
    return Status;
}

} // namespace testplugin
