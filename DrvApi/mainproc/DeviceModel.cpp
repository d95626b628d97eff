// Models of devices: the search of the model table, the remapping of a
// child's model by its parent's REMAP text, and setting a model on a record
// (main process).
#define QD_TRACE_SOURCE ".\\Device"

#include <cstring>
#include <string_view>
#include <type_traits>

#include "DebugNames.h"
#include "Device.h"
#include "DeviceCapsLoad.h"
#include "DeviceInternal.h"
#include "DeviceRemapParse.h"
#include "IniMgr.h"
#include "Trace.h"
#include "WndDevices.h"

static_assert(std::is_same_v<decltype(&DeviceFindModelInfo), PFN_DeviceFindModelInfo>);
static_assert(std::is_same_v<decltype(&DeviceSetModel), PFN_DeviceSetModel>);

namespace {

constexpr int kTextChars = 63;

bool IsMainProcess()
{
    return g_pGbl != nullptr && g_pGbl->ulProcessType != PROCESS_CLIENT && g_pMain != nullptr;
}

std::string_view BoundedText(const char* pszText, size_t cchMax)
{
    return pszText ? std::string_view(pszText, strnlen(pszText, cchMax)) : std::string_view();
}

// Several records may match one search only when they differ by their
// feature file or are probes; any other second match is a doubtful table.
bool MayMatchTwice(const tModelInfo* pModel)
{
    const uint32_t ulHide = IniParseIntValue(pModel->sCapabilities, "\\HIDE");
    return pModel->sFeatureCachePath != nullptr || ulHide == 0x2 || ulHide == 0x3;
}

// Expected of a remap and only traced: the same device type, and one minterm
// text within the other.
void CheckRemapTarget(const tModelInfo* pFrom, const tModelInfo* pTo)
{
    QD_ASSERT((pFrom->Model >> 24) == (pTo->Model >> 24));
    if (pFrom->sMinterm == nullptr || pTo->sMinterm == nullptr)
        return;
    const std::string_view from = BoundedText(pFrom->sMinterm, kModelTextMaxLength);
    const std::string_view to = BoundedText(pTo->sMinterm, kModelTextMaxLength);
    QD_ASSERT(from.find(to) != std::string_view::npos || to.find(from) != std::string_view::npos);
}

void TraceRemapEnd(RemapScanEnd end, std::string_view text)
{
    const int cch = static_cast<int>(text.size());
    switch (end) {
    case RemapScanEnd::Done:
        return;
    case RemapScanEnd::NoSource:
        QD_TRACE_ERROR("Could not Source '0X' in the remapping string");
        QD_ASSERT(FALSE);
        return;
    case RemapScanEnd::BadSource:
        QD_TRACE_ERROR("Source Format error %.*s", cch, text.data());
        return;
    case RemapScanEnd::NoDestination:
        QD_TRACE_ERROR("Could not Destination '0X' in the remapping string");
        return;
    case RemapScanEnd::BadDestination:
        QD_TRACE_ERROR("Destination Format error %.*s", cch, text.data());
        return;
    }
}

// One pair of a REMAP text: a pair whose source is the model maps it to the
// destination. False ends the scan: a destination without a model leaves
// the model as it was, whatever earlier pairs did.
bool ApplyRemapPair(const RemapPair& pair, tModelInfo* pModel, tModelInfo** ppResult)
{
    QD_TRACE_INFO("Source [0x%08X] Destination [0x%08X]", pair.ulSource, pair.ulDestination);
    if (pair.ulSource != pModel->Model)
        return true;
    tModelInfo* pTarget = DeviceFindModelInfo(nullptr, WndCompareDeviceModel, pair.ulDestination, nullptr);
    if (pTarget == nullptr) {
        QD_TRACE_ERROR("Destination model [0x%08X] does not exist.", pair.ulDestination);
        QD_ASSERT(FALSE);
        *ppResult = pModel;
        return false;
    }
    QD_TRACE_INFO("Model Remap from [0x%08X] '%.*s' to [0x%08X] '%.*s'", pModel->Model, kTextChars,
                  pModel->sName ? pModel->sName : "", pTarget->Model, kTextChars,
                  pTarget->sName ? pTarget->sName : "");
    CheckRemapTarget(pModel, pTarget);
    *ppResult = pTarget;
    return true;
}

// The steps of DeviceSetModel write their lines as its own.
constexpr char kSetModel[] = "DeviceSetModel";

// A plug-in may set a specific model of a known device type on a record,
// from the main process only.
bool MaySetModel(uint32_t DeviceUMD, const tDevice* pDevice, const tModelInfo* pModelInfo)
{
    if (!IsMainProcess()) {
        QD_TRACE_ERROR_FOR(kSetModel, "Invalid call from client context.");
        return false;
    }
    if (pDevice == nullptr || pModelInfo == nullptr) {
        QD_TRACE_ERROR_FOR(kSetModel, "pDevice and/or pIdent is NULL.");
        return false;
    }
    if (IsGenericModel(pModelInfo->Model)) {
        QD_TRACE_ERROR_FOR(kSetModel, "UMD %s is trying to set generic device model on device 0x%08X.\n",
                           UmdToName(DeviceUMD), DuidLow(pDevice->DUID));
        return false;
    }
    if (QD_MODEL_TYPE(pModelInfo->Model) >= DEVICE_TYPE_API_ROWS) {
        QD_TRACE_ERROR_FOR(kSetModel, "Model 0x%08X names no device type.", pModelInfo->Model);
        return false;
    }
    return true;
}

// The name lives in shared memory: it is cut to the record's field and
// terminated.
void CopyModelName(tDevice* pDevice, const char* pszName)
{
    const std::string_view name = BoundedText(pszName, sizeof(pDevice->sModelName) - 1);
    std::memcpy(pDevice->sModelName, name.data(), name.size());
    pDevice->sModelName[name.size()] = '\0';
    QD_TRACE_FOR(kSetModel, TRACE_DEVICE, "DeviceSetModel - DUID 0x%08X is model name '%.*s'.\n",
                 DuidLow(pDevice->DUID), kModelNameChars, pDevice->sModelName);
}

} // namespace

tModelInfo* DeviceFindModelInfo(tDevice* pParent, PFN_ModelCompareCallback CompareFunction,
                                uint32_t ulContext, void* pContext)
{
    if (g_pGbl == nullptr || !QD_ASSERT(g_pGbl->ulProcessType != PROCESS_CLIENT) || !IsMainProcess())
        return nullptr;
    if (!QD_ASSERT(NULL != CompareFunction))
        return nullptr;
    const uint32_t ulCount = IniPublishedModelCount(&g_pMain->ulModelCount);
    tModelInfo* pTable = g_pMain->ModelTable;
    tModelInfo* pResult = nullptr;
    for (uint32_t i = 0; i < ulCount && pTable != nullptr; ++i) {
        tModelInfo* pModel = &pTable[i];
        if (!CompareFunction(pModel, ulContext, pContext))
            continue;
        QD_TRACE(TRACE_DEVICE, "DeviceFindModelInfo - Found Model:%X '%d'.\n", pModel->Model,
                 static_cast<int>(pModel->Sub));
        if (pResult != nullptr)
            QD_ASSERT(MayMatchTwice(pModel));
        pResult = DeviceRemapModel(pParent, pModel);
    }
    return pResult;
}

tModelInfo* DeviceRemapModel(tDevice* pParent, tModelInfo* pModel)
{
    if (pParent == nullptr || pModel == nullptr || pParent->pModelInfo == nullptr
        || pParent->pModelInfo->sRemap == nullptr)
        return pModel;
    const std::string_view text = BoundedText(pParent->pModelInfo->sRemap, kRemapTextMax);
    QD_TRACE_INFO("Remapping information found for parent '%.*s' (DUID:0x%X)", kModelNameChars,
                  pParent->sModelName, DuidLow(pParent->DUID));
    QD_TRACE_INFO("Mapping String : '%.*s'", static_cast<int>(text.size()), text.data());

    tModelInfo* pResult = pModel;
    const RemapScanEnd end =
        RemapScan(text, [&](const RemapPair& pair) { return ApplyRemapPair(pair, pModel, &pResult); });
    TraceRemapEnd(end, text);
    return pResult;
}

BOOL DeviceSetModel(uint32_t DeviceUMD, tDevice* pDevice, tModelInfo* pModelInfo)
{
    if (!MaySetModel(DeviceUMD, pDevice, pModelInfo))
        return FALSE;
    CriticalRegionGuard state(pDevice->hDeviceUMDStateMutex);
    if (!state) {
        QD_TRACE_ERROR("Can aquire hDeviceUMDStateMutex.");
        return FALSE;
    }
    if (!IsGenericModel(pDevice->Model) && pDevice->Model != pModelInfo->Model)
        QD_TRACE_ERROR(
            "Device '%.*s' (%08X) model was already set by %s. %s is trying to change it to '%.*s' (%08X).",
            kModelNameChars, pDevice->sModelName, pDevice->Model, UmdToName(pDevice->ModelSetByUMD),
            UmdToName(DeviceUMD), kTextChars, pModelInfo->sName ? pModelInfo->sName : "", pModelInfo->Model);
    const uint32_t ulNewType = QD_MODEL_TYPE(pModelInfo->Model);
    if (ulNewType != pDevice->DeviceType) {
        QD_TRACE(TRACE_DEVICE, "Changing Device Type from %d to %d.", static_cast<int>(pDevice->DeviceType),
                 static_cast<int>(ulNewType));
        pDevice->DeviceType = ulNewType;
    }
    const BOOL bModelChanged = pDevice->Model != pModelInfo->Model;
    pDevice->Model = pModelInfo->Model;
    pDevice->ModelSetByUMD = DeviceUMD;
    pDevice->pModelInfo = pModelInfo;
    if (pModelInfo->sName != nullptr)
        CopyModelName(pDevice, pModelInfo->sName);
    pDevice->bCapsLoaded = DeviceLoadCapabilities(pDevice, pModelInfo);
    pDevice->MintermListLoaded = DeviceLoadMintermList(pDevice, pModelInfo);
    QD_TRACE(TRACE_DEVICE, "Exit - bModelChanged:%d.", bModelChanged);
    return bModelChanged;
}
