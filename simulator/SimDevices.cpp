// Creating and removing the simulated devices through the service table.
#include "SimPlugin.h"

#include "PlugKitDevices.h"

namespace {

using plugkit::ExclusiveLock;
using plugkit::HeldDevice;

// DUIDs of the catalogue devices that exist, by catalogue index; guarded by
// g_DevicesLock (a refresh, a reload and the plug-in's exit may overlap).
constexpr size_t kMaxDevices = 8;
QD_DUID g_aDUID[kMaxDevices] = {QD_INVALID_DUID_VALUE, QD_INVALID_DUID_VALUE, QD_INVALID_DUID_VALUE,
                                QD_INVALID_DUID_VALUE, QD_INVALID_DUID_VALUE, QD_INVALID_DUID_VALUE,
                                QD_INVALID_DUID_VALUE, QD_INVALID_DUID_VALUE};
SRWLOCK g_DevicesLock = SRWLOCK_INIT;

// The codes the device serves: those of every setting of its type, ending
// with QD_LAST_FUNCTION.
void BuildFunctionList(QD_DEVICETYPE DeviceType, QD_FUNCTION* pFunctions, size_t cMax)
{
    size_t ulCount = 0;
    const tSimSetting* pSettings = SimSettings(&ulCount);
    size_t n = 0;
    for (size_t i = 0; i < ulCount && n + 2 < cMax; ++i) {
        if (pSettings[i].DeviceType != DeviceType)
            continue;
        if (pSettings[i].GetCode != 0)
            pFunctions[n++] = pSettings[i].GetCode;
        if (pSettings[i].SetCode != 0)
            pFunctions[n++] = pSettings[i].SetCode;
    }
    pFunctions[n] = QD_LAST_FUNCTION;
    SimAppendDeviceDataFunctions(DeviceType, pFunctions, n, cMax);
}

void InitialiseState(tDevice* pDevice, size_t ulCatalogueIndex)
{
    auto* pState = static_cast<tSimDeviceState*>(pDevice->pUMDinfo[kSimSlot]);
    if (pState == nullptr)
        return;
    pState->ulCatalogueIndex = static_cast<uint32_t>(ulCatalogueIndex);
    size_t ulCount = 0;
    const tSimSetting* pSettings = SimSettings(&ulCount);
    for (size_t i = 0; i < ulCount; ++i)
        pState->aulValue[i] = pState->aulPrevious[i] = pSettings[i].ulDefault;
}

// The parent of a catalogue device, under this plug-in's lock; an empty hold
// for a device without one. FALSE when the parent should exist and does not.
bool HoldParent(DevMgrApi* pApi, const tSimDeviceSpec& desc, tDevice** ppParent)
{
    *ppParent = nullptr;
    if (desc.iParent == kSimNoParent)
        return true;
    const QD_DUID ParentDUID = g_aDUID[desc.iParent];
    if (ParentDUID == QD_INVALID_DUID_VALUE)
        return false;
    *ppParent = pApi->DeviceGetAndLock(kSimSlot, kSimLockParent, ParentDUID);
    return *ppParent != nullptr;
}

// Gives the new record its identity, model and parent, then starts it. FALSE
// when the INI file has no such model: the device cannot be completed.
bool CompleteDevice(DevMgrApi* pApi, const tSimDeviceSpec& desc, tDevice* pDevice, tDevice* pParent)
{
    plugkit::CopyName(pDevice->sPersitentName, sizeof pDevice->sPersitentName, desc.pszPersistentName);
    plugkit::CopyName(pDevice->sPidString, sizeof pDevice->sPidString, desc.pszPidString);

    if (!plugkit::SetDeviceModel(pApi, kSimSlot, pDevice, pParent, desc.Model)) {
        SimTrace("no model 0x%08X for the %s; is the INI file next to the plug-in?", desc.Model,
                 desc.pszRole);
        return false;
    }
    if (pParent != nullptr
        && !pApi->DeviceSetRelationship(kSimSlot, pDevice, pParent->DUID, RELATIONSHIP_PARENT))
        SimTrace("the %s did not get its parent", desc.pszRole);

    QD_FUNCTION aFunctions[2 * kSimMaxSettings + 1];
    BuildFunctionList(desc.DeviceType, aFunctions, sizeof aFunctions / sizeof aFunctions[0]);
    SimSetDeviceData(pDevice);
    pApi->DeviceStart(pDevice, 0, kSimSlot, aFunctions, desc.pEvents);
    return true;
}

void CreateDevice(DevMgrApi* pApi, size_t ulIndex, const tSimDeviceSpec& desc)
{
    tDevice* pParentRecord = nullptr;
    if (!HoldParent(pApi, desc, &pParentRecord)) {
        SimTrace("the %s has no parent yet", desc.pszRole);
        return;
    }
    HeldDevice parent(kSimSlot, pParentRecord);

    const plugkit::tNewDevice place{desc.DeviceType, desc.BusType, desc.AncestorInstance, desc.DeviceIndex,
                                    sizeof(tSimDeviceState)};
    HeldDevice device = plugkit::CreateDevice(pApi, kSimSlot, kSimLockCreate, place);
    if (device.Get() == nullptr) {
        SimTrace("the device list refused the %s", desc.pszRole);
        return;
    }
    InitialiseState(device.Get(), ulIndex);
    if (!CompleteDevice(pApi, desc, device.Get(), parent.Get())) {
        device.Remove(pApi, kSimLockCreate);
        return;
    }
    g_aDUID[ulIndex] = device.Get()->DUID;
    SimTrace("%s 0x%08X started", desc.pszRole, static_cast<unsigned>(g_aDUID[ulIndex]));
}

} // namespace

void SimEnumerate()
{
    DevMgrApi* pApi = SimApi();
    if (!plugkit::HasDeviceServices(pApi)) {
        SimTrace("the device services are not available");
        return;
    }
    ExclusiveLock lock(&g_DevicesLock);
    size_t ulCount = 0;
    const tSimDeviceSpec* pCatalogue = SimCatalogue(&ulCount);
    for (size_t i = 0; i < ulCount && i < kMaxDevices; ++i) {
        if (g_aDUID[i] == QD_INVALID_DUID_VALUE)
            CreateDevice(pApi, i, pCatalogue[i]);
    }
}

void SimRemoveAll()
{
    DevMgrApi* pApi = SimApi();
    ExclusiveLock lock(&g_DevicesLock);
    plugkit::RemoveSlotDevices(pApi, kSimSlot);
    for (QD_DUID& DUID : g_aDUID)
        DUID = QD_INVALID_DUID_VALUE;
}
