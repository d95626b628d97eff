// The wheel resolution of each mouse as its clients ask for it: every client
// holds at most one setting per mouse with a priority, and the mouse gets
// the setting of the highest priority, the newest among equals (main
// process).
#define QD_TRACE_SOURCE ".\\DeviceMgr"

#include "DeviceMgr.h"

#include "DeviceMgrInternal.h"
#include "DrvApi.h"
#include "MainProc.h"
#include "Trace.h"

namespace {

constexpr uint32_t kWheelValueMask = 0xFFFF;

int16_t PriorityOf(uint32_t ulSetting)
{
    return static_cast<int16_t>(ulSetting >> 16);
}

tHiResSettingList& Settings()
{
    return g_pMain->HiResSettingList;
}

tHiResSettingNode* Find(QD_POSITION Client, QD_DUID DUID)
{
    for (tHiResSettingNode* pNode = Settings().pHead; pNode != nullptr; pNode = pNode->pNext) {
        if (pNode->Client == Client && pNode->DUID == DUID)
            return pNode;
    }
    return nullptr;
}

// Removes every node that the predicate picks; the number removed. The
// caller holds the list's mutex.
template <class Pick>
uint32_t RemoveWhere(Pick pick)
{
    uint32_t ulRemoved = 0;
    for (tHiResSettingNode* pNode = Settings().pHead; pNode != nullptr;) {
        tHiResSettingNode* pNext = pNode->pNext;
        if (pick(*pNode) && HiResListRemove(&Settings(), pNode))
            ++ulRemoved;
        pNode = pNext;
    }
    return ulRemoved;
}

// Changes the list for one request; TRUE when it changed. The caller holds
// the list's mutex.
bool Change(const QD_WHEEL_PRIORITY_PARAM& request)
{
    tHiResSettingNode* pNode = Find(request.Client, request.DUID);
    if (pNode == nullptr) {
        // A client without a setting that gives one up holds the lowest
        // priority from now on.
        QD_TRACE(TRACE_DEVICE, "Adding new client Hi-Res setting to the list");
        const tHiResSettingNode item{request.Client, request.DUID, request.ulSetting, FALSE, nullptr};
        return HiResListAdd(&Settings(), &item, TRUE) != nullptr;
    }
    if (PriorityOf(request.ulSetting) == QD_WHEEL_PRIORITY_RELEASE) {
        QD_TRACE(TRACE_DEVICE, "Client is releasing control.");
        return HiResListRemove(&Settings(), pNode) != FALSE;
    }
    if (pNode->ulSetting == request.ulSetting)
        return false;
    QD_TRACE(TRACE_DEVICE, "Client is changing its setting or priority.");
    pNode->ulSetting = request.ulSetting;
    return true;
}

// The winning setting of the node's mouse; marks every node of that mouse.
uint32_t Winner(tHiResSettingNode* pFirst)
{
    uint32_t ulCandidate = pFirst->ulSetting;
    pFirst->bDone = TRUE;
    for (tHiResSettingNode* pNode = pFirst->pNext; pNode != nullptr; pNode = pNode->pNext) {
        if (pNode->DUID != pFirst->DUID)
            continue;
        pNode->bDone = TRUE;
        if (PriorityOf(pNode->ulSetting) > PriorityOf(ulCandidate))
            ulCandidate = pNode->ulSetting;
    }
    return ulCandidate;
}

void SendWheelResolution(QD_DUID DUID, uint32_t ulSetting)
{
    QD_MOUSE_WHEEL_RESOLUTION_PARAM param{sizeof(param), ulSetting & kWheelValueMask, 0};
    const QD_STATUS status = QD_DeviceControl(DUID, QD_SET_MOUSE_WHEEL_RESOLUTION, &param);
    QD_TRACE(TRACE_DEVICE, "DeviceMgrApplyHiResSettings - DUID:0x%08X - %u: 0x%08X.\n", DevMgrLow32(DUID),
             ulSetting & kWheelValueMask, static_cast<unsigned>(status));
}

} // namespace

tHiResSettingNode* HiResListAdd(tHiResSettingList* pList, const tHiResSettingNode* pItem, BOOL bHead)
{
    if (pList == nullptr || pItem == nullptr)
        return nullptr;
    HeapBlock block = HeapBlock::Allocate(sizeof(tHiResSettingNode));
    auto* pNode = block.As<tHiResSettingNode>();
    if (pNode == nullptr)
        return nullptr;
    *pNode = *pItem;
    pNode->pNext = nullptr;
    if (bHead || pList->pHead == nullptr) {
        pNode->pNext = pList->pHead;
        pList->pHead = pNode;
    } else {
        tHiResSettingNode* pLast = pList->pHead;
        while (pLast->pNext != nullptr)
            pLast = pLast->pNext;
        pLast->pNext = pNode;
    }
    ++pList->ulCount;
    return static_cast<tHiResSettingNode*>(block.Release());
}

BOOL HiResListRemove(tHiResSettingList* pList, tHiResSettingNode* pNode)
{
    if (pList == nullptr || pNode == nullptr)
        return FALSE;
    for (tHiResSettingNode** ppLink = &pList->pHead; *ppLink != nullptr; ppLink = &(*ppLink)->pNext) {
        if (*ppLink != pNode)
            continue;
        *ppLink = pNode->pNext;
        --pList->ulCount;
        HeapBlock node(pNode);
        return TRUE;
    }
    return FALSE;
}

QD_STATUS MouseSetWheelResolutionWithPriority(const QD_WHEEL_PRIORITY_PARAM* pParam)
{
    if (!QD_ASSERT(pParam != NULL) || !QD_ASSERT(g_pMain != NULL))
        return QD_INVALID_PARAMETER;
    QD_TRACE(TRACE_DEVICE, "entry - Client:0x%X, Device:0x%X, Setting:0x%X", DevMgrLow32(pParam->Client),
             DevMgrLow32(pParam->DUID), pParam->ulSetting);
    bool bChanged = false;
    {
        CriticalRegionGuard region(g_pMain->hHiResSettingListMutex);
        if (!region) {
            QD_TRACE_ERROR("MouseSetWheelResolutionWithPriority - the settings are locked (%lu).\n",
                           GetLastError());
            return QD_MUTEX_ERROR;
        }
        bChanged = Change(*pParam);
    }
    if (bChanged)
        DeviceMgrApplyHiResSettings();
    return QD_SUCCESS;
}

void DeviceMgrApplyHiResSettings()
{
    if (!QD_ASSERT(g_pMain != NULL))
        return;
    // The mice's requests of one pass are sent under the list's mutex, so no
    // change of the list falls between them.
    CriticalRegionGuard region(g_pMain->hHiResSettingListMutex);
    if (!region) {
        QD_TRACE_ERROR("DeviceMgrApplyHiResSettings - the settings are locked (%lu).\n", GetLastError());
        return;
    }
    for (tHiResSettingNode* pNode = Settings().pHead; pNode != nullptr; pNode = pNode->pNext)
        pNode->bDone = FALSE;
    for (tHiResSettingNode* pNode = Settings().pHead; pNode != nullptr; pNode = pNode->pNext) {
        if (!pNode->bDone)
            SendWheelResolution(pNode->DUID, Winner(pNode));
    }
}

void DeviceMgrRemoveClientHiResSettings(QD_POSITION Client)
{
    if (g_pMain == nullptr)
        return;
    uint32_t ulRemoved = 0;
    {
        CriticalRegionGuard region(g_pMain->hHiResSettingListMutex);
        if (!region) {
            QD_TRACE_ERROR("DeviceMgrRemoveClientHiResSettings - the settings are locked (%lu).\n",
                           GetLastError());
            return;
        }
        ulRemoved = RemoveWhere([Client](const tHiResSettingNode& node) { return node.Client == Client; });
    }
    if (ulRemoved != 0)
        DeviceMgrApplyHiResSettings();
}

void DeviceMgrRemoveDeviceHiResSettings(QD_DUID DUID)
{
    // The global device goes at exit, after the settings and their mutex.
    if (g_pMain == nullptr || g_pMain->hHiResSettingListMutex == nullptr)
        return;
    CriticalRegionGuard region(g_pMain->hHiResSettingListMutex);
    if (!region) {
        QD_TRACE_ERROR("DeviceMgrRemoveDeviceHiResSettings - the settings are locked (%lu).\n",
                       GetLastError());
        return;
    }
    RemoveWhere([DUID](const tHiResSettingNode& node) { return node.DUID == DUID; });
}

void DevMgrFreeHiResSettings()
{
    if (g_pMain == nullptr)
        return;
    // At exit nothing else uses the list; it goes also when its mutex is gone.
    CriticalRegionGuard region(g_pMain->hHiResSettingListMutex);
    RemoveWhere([](const tHiResSettingNode&) { return true; });
}
