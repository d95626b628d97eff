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
    if (Phase == UMD_PHASE_PREPARE || Phase == UMD_PHASE_UNDO)
        return QD_SUCCESS;

    const tRule* pRule = FindRule(script, Function);
    const tRuleAction Action = pRule != nullptr ? pRule->Action : RULE_ANSWER;
    const QD_STATUS Status = pRule != nullptr ? pRule->Status : QD_SUCCESS;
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
        break;
    }
    return Status;
}

} // namespace testplugin
