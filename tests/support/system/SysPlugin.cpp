// The test's side of the scriptable plug-in's channel.
#include "SysHarness.h"

#include <cstring>

namespace sys {
namespace {

constexpr DWORD kCommandDeadlineMs = 30000;

HANDLE MakeEvent(const char* pszPrefix, const char* pszSuffix, BOOL bManualReset)
{
    char szName[MAX_PATH];
    testplugin::FormatObjectName(szName, sizeof szName, pszPrefix, pszSuffix);
    return CreateEventA(nullptr, bManualReset, FALSE, szName);
}

} // namespace

ScriptedSlot::ScriptedSlot(const char* pszPrefix)
{
    char szName[MAX_PATH];
    testplugin::FormatObjectName(szName, sizeof szName, pszPrefix, "");
    m_Mapping.Reset(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(testplugin::tPluginScript), szName));
    if (!m_Mapping)
        return;
    m_View.Reset(
        MapViewOfFile(m_Mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(testplugin::tPluginScript)));
    m_Command.Reset(MakeEvent(pszPrefix, ".Command", FALSE));
    m_Done.Reset(MakeEvent(pszPrefix, ".Done", FALSE));
    m_Release.Reset(MakeEvent(pszPrefix, ".Release", TRUE));
    if (!m_View || !m_Command || !m_Done || !m_Release)
        return;
    m_pScript = static_cast<testplugin::tPluginScript*>(m_View.Get());
    memset(m_pScript, 0, sizeof *m_pScript);
    m_pScript->ulMagic = testplugin::kScriptMagic;
    m_pScript->ulLayout = testplugin::kScriptLayout;
    m_pScript->Version = UMD_VERSION{0, 1};
    m_pScript->ulVersionAnswer = 1;
}

uint32_t ScriptedSlot::Declare(const testplugin::tDeviceSpec& desc, bool bAtRefresh)
{
    for (uint32_t i = 0; i < testplugin::kMaxDevices; ++i) {
        testplugin::tDeviceSlot& device = m_pScript->Devices[i];
        if (device.Desc.DeviceType != 0 || device.Desc.Model != 0)
            continue;
        device.Desc = desc;
        device.bAtRefresh = bAtRefresh;
        device.DUID = QD_INVALID_DUID_VALUE;
        return i;
    }
    return testplugin::kMaxDevices;
}

void ScriptedSlot::AddRule(QD_FUNCTION Function, testplugin::tRuleAction Action, QD_STATUS Status)
{
    if (m_pScript->ulRuleCount < testplugin::kMaxRules)
        m_pScript->Rules[m_pScript->ulRuleCount++] = testplugin::tRule{Function, Action, Status};
}

QD_STATUS ScriptedSlot::Run(testplugin::tCommand Command, uint32_t ulDevice, QD_EVENT_TYPE EventType,
                            uint64_t Param)
{
    m_pScript->ulDevice = ulDevice;
    m_pScript->EventType = EventType;
    m_pScript->EventParam = Param;
    m_pScript->Command = Command;
    MemoryBarrier();
    SetEvent(m_Command.Get());
    if (WaitForSingleObject(m_Done.Get(), kCommandDeadlineMs) != WAIT_OBJECT_0)
        return QD_TIMEOUT;
    MemoryBarrier();
    return m_pScript->CommandStatus;
}

void ScriptedSlot::ReleaseStalled()
{
    SetEvent(m_Release.Get());
}

void ScriptedSlot::HoldStalled()
{
    ResetEvent(m_Release.Get());
}

bool ScriptedSlot::WaitStalled(LONG lCount, DWORD dwDeadlineMs) const
{
    return WaitUntil(
        [this, lCount] { return InterlockedCompareExchange(&m_pScript->lStalled, 0, 0) >= lCount; },
        dwDeadlineMs);
}

LONG ScriptedSlot::Calls(testplugin::tEntry Entry) const
{
    return InterlockedCompareExchange(&m_pScript->alEntryCalls[Entry], 0, 0);
}

std::optional<LONG> ScriptedSlot::Registrations(QD_DUID DUID, QD_EVENT_TYPE EventType) const
{
    const LONG lCount = InterlockedCompareExchange(&m_pScript->lRegistrations, 0, 0);
    MemoryBarrier();
    if (m_pScript->RegistrationsDUID != DUID || m_pScript->RegistrationsType != EventType)
        return std::nullopt;
    return lCount;
}

std::vector<testplugin::tCall> ScriptedSlot::RecordedCalls() const
{
    std::vector<testplugin::tCall> calls;
    const LONG lCount = InterlockedCompareExchange(&m_pScript->lCallCount, 0, 0);
    const LONG lMax = static_cast<LONG>(testplugin::kMaxCalls);
    for (LONG i = lCount > lMax ? lCount - lMax : 0; i < lCount; ++i) {
        const testplugin::tCall& entry = m_pScript->Calls[static_cast<size_t>(i) % testplugin::kMaxCalls];
        if (InterlockedCompareExchange(const_cast<LONG*>(&entry.lWritten), 0, 0) != i + 1)
            continue;
        testplugin::tCall call = entry;
        MemoryBarrier();
        if (InterlockedCompareExchange(const_cast<LONG*>(&entry.lWritten), 0, 0) == i + 1)
            calls.push_back(call);
    }
    return calls;
}

std::vector<testplugin::tCall> ScriptedSlot::Requests(QD_FUNCTION Function) const
{
    std::vector<testplugin::tCall> requests;
    for (const testplugin::tCall& call : RecordedCalls()) {
        if (call.Entry == testplugin::ENTRY_DEVICE_CONTROL && call.Function == Function)
            requests.push_back(call);
    }
    return requests;
}

testplugin::tDeviceSpec ScriptedMouse(uint32_t AncestorInstance, const char* pszName,
                                      std::initializer_list<QD_FUNCTION> functions)
{
    testplugin::tDeviceSpec desc{};
    desc.DeviceType = QD_DEVICETYPE_MOUSE;
    desc.Model = kScriptedMouseModel;
    desc.BusType = QD_USB;
    desc.AncestorInstance = AncestorInstance;
    desc.lParent = -1;
    snprintf(desc.szPersistentName, sizeof desc.szPersistentName, "%s", pszName);
    size_t n = 0;
    for (QD_FUNCTION Function : functions) {
        if (n < testplugin::kMaxFunctions)
            desc.Functions[n++] = Function;
    }
    desc.Functions[n] = QD_LAST_FUNCTION;
    desc.Events[0] = QD_EVENT_MOUSE_BUTTON;
    desc.Events[1] = QD_EVENT_READ_COMPLETE;
    desc.Events[2] = QD_EVENT_LAST_EVENT;
    return desc;
}

} // namespace sys
