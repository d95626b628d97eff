// MainInit: the main-process block and the threads that run from process
// attach on.
#define QD_TRACE_SOURCE ".\\MainProc"

#include "DrvApi.h"
#include "FLock.h"
#include "MainClients.h"
#include "MainProc.h"
#include "MainUmd.h"
#include "SynchUtil.h"
#include "Trace.h"
#include "WndWorkItems.h"

namespace {

// Everyone may use the session mutex, the global events and the battery logs
// of the main process, whatever session or account it runs in.
constexpr char kGlobalObjectsSddl[] = "D:(A;OICI;GA;;;WD)";
constexpr DWORD kSddlRevision = 1;

constexpr char kBeepEnabledEventName[] = "Global\\QuantrelXylocartBeepEnabled";
constexpr char kMouseCplOpenedEventName[] = "Global\\QuantrelXylocartMouseCPLOpened";
constexpr char kMouseCplClosedEventName[] = "Global\\QuantrelXylocartMouseCPLClosed";
constexpr char kMouseInUseEventName[] = "Global\\QuantrelXylocartQuelMouseInUse";

using PFN_ConvertSddl = BOOL(WINAPI*)(LPCSTR pszSddl, DWORD dwRevision, PSECURITY_DESCRIPTOR* ppDescriptor,
                                      PULONG pcbDescriptor);

tMainProcess* AllocateMainBlock()
{
    auto* pMain = static_cast<tMainProcess*>(HeapAlloc(g_hHeap, HEAP_ZERO_MEMORY, sizeof(tMainProcess)));
    if (!pMain) {
        QD_TRACE_ERROR("Allocation of the main process data failed\n");
        return nullptr;
    }
    pMain->shareHeader.lSize = sizeof(tMainProcess);
    pMain->shareHeader.lCounter = 0;
    return pMain;
}

// The security attributes of the global objects. Without the converter, or
// when it fails, they carry no descriptor: the objects get default security.
void BuildGlobalSecurity()
{
    SECURITY_ATTRIBUTES& attributes = g_pMain->SecurityAttributes;
    attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
    attributes.lpSecurityDescriptor = nullptr;
    attributes.bInheritHandle = FALSE;
    auto pfnConvert = reinterpret_cast<PFN_ConvertSddl>(
        g_pMain->DevMgrApi.pConvertStringSecurityDescriptorToSecurityDescriptorA);
    if (!pfnConvert)
        return;
    PSECURITY_DESCRIPTOR pDescriptor = nullptr;
    if (QD_ASSERT(pfnConvert(kGlobalObjectsSddl, kSddlRevision, &pDescriptor, nullptr)))
        attributes.lpSecurityDescriptor = pDescriptor;
}

void CreateGlobalEvents()
{
    SECURITY_ATTRIBUTES* pAttributes = &g_pMain->SecurityAttributes;
    g_pMain->hMainExitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    QD_ASSERT(g_pMain->hMainExitEvent);
    g_pMain->hSupressBeepEvent = CreateEventA(pAttributes, TRUE, TRUE, kBeepEnabledEventName);
    QD_ASSERT(g_pMain->hSupressBeepEvent);
    g_pMain->hMouseCPLOpened = CreateEventA(pAttributes, TRUE, FALSE, kMouseCplOpenedEventName);
    QD_ASSERT(g_pMain->hMouseCPLOpened);
    g_pMain->hMouseCPLClosed = CreateEventA(pAttributes, TRUE, FALSE, kMouseCplClosedEventName);
    QD_ASSERT(g_pMain->hMouseCPLClosed);
    g_pMain->hQuantrelMouseInUseEvent = CreateEventA(pAttributes, TRUE, FALSE, kMouseInUseEventName);
    QD_ASSERT(g_pMain->hQuantrelMouseInUseEvent);
}

void OpenWorkItemLists()
{
    g_pMain->dwSessionState = 0;
    QD_ASSERT(WndInitWorkItemList(g_pMain, &g_pMain->WorkItemList));
    QD_ASSERT(WndInitWorkItemList(g_pMain, &g_pMain->DelayedWorkItemList));
}

void PrepareEventRegistry()
{
    g_pMain->hHWListMutex = CreateMutexA(nullptr, FALSE, nullptr);
    QD_ASSERT(g_pMain->hHWListMutex);
    g_pMain->ulHandleGeneration = 1;
}

void FillPluginTables()
{
    for (QD_UMD_TYPE slot = 0; slot < UMD_MAX_INDEX; ++slot)
        MainClearUMD(slot);
    MainFillDeviceMgrRow();
    MainFillDevMgrApi();
}

void CreateLocks()
{
    g_pMain->hBroadcastMutex = CreateMutexA(nullptr, FALSE, nullptr);
    QD_ASSERT(g_pMain->hBroadcastMutex);
    g_pMain->hEnumMutex = CreateMutexA(nullptr, FALSE, nullptr);
    QD_ASSERT(g_pMain->hEnumMutex);
    g_pMain->hHiResSettingListMutex = CreateMutexA(nullptr, FALSE, nullptr);
    QD_ASSERT(g_pMain->hHiResSettingListMutex);
}

} // namespace

BOOL MainInit()
{
    if (!QD_ASSERT(g_pGbl != NULL))
        return FALSE;
    QD_ASSERT(g_pGbl->ulProcessType != PROCESS_CLIENT);
    QD_ASSERT(g_pMain == NULL);
    g_pMain = AllocateMainBlock();
    if (!g_pMain)
        return FALSE;

    MainLoadSystemDll();
    BuildGlobalSecurity();
    CreateGlobalEvents();
    OpenWorkItemLists();
    PrepareEventRegistry();
    FillPluginTables();

    g_pMain->hStopMainProcessThreadEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!g_pMain->hStopMainProcessThreadEvent) {
        QD_TRACE_ERROR("MainInit - Failed to create Thread Stop EVENT. %lu.\n", GetLastError());
        return FALSE;
    }
    CreateLocks();

    g_pMain->hClientManagerThread = CreateThread(nullptr, 0, MainClientManagerThread, nullptr, 0, nullptr);
    if (!g_pMain->hClientManagerThread) {
        QD_TRACE_ERROR("MainInit - Failed to create the Client Manager THREAD. %lu.\n", GetLastError());
        return FALSE;
    }
    // Without this thread F-Lock changes are stored but not sent on; the
    // process still serves everything else.
    g_pMain->hFLockThread = CreateThread(nullptr, 0, KeyboardFLockThread, nullptr, 0, nullptr);
    QD_TRACE(TRACE_MAIN, "MainInit - Exit.\n");
    return TRUE;
}
