// Creating and removing the simulated devices through the service table.
#include "SimPlugin.h"

#include <cstring>

namespace {

// DUIDs of the catalogue devices that exist, by catalogue index; guarded by
// g_DevicesLock (a refresh, a reload and the plug-in's exit may overlap).
constexpr size_t kMaxDevices = 8;
QD_DUID g_aDUID[kMaxDevices] = {QD_INVALID_DUID_VALUE, QD_INVALID_DUID_VALUE, QD_INVALID_DUID_VALUE,
                                QD_INVALID_DUID_VALUE, QD_INVALID_DUID_VALUE, QD_INVALID_DUID_VALUE,
                                QD_INVALID_DUID_VALUE, QD_INVALID_DUID_VALUE};
SRWLOCK g_DevicesLock = SRWLOCK_INIT;

class ExclusiveLock
{
  public:
    explicit ExclusiveLock(SRWLOCK* pLock) : m_pLock(pLock) { AcquireSRWLockExclusive(m_pLock); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(m_pLock); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

  private:
    SRWLOCK* m_pLock;
};

// A device record held under this plug-in's remove lock, as DeviceCreate and
// DeviceGetAndLock hand it out.
class HeldDevice
{
  public:
    explicit HeldDevice(tDevice* pDevice) : m_pDevice(pDevice) {}
    ~HeldDevice()
    {
        if (m_pDevice != nullptr)
            UmdReleaseDeviceRemoveLock(kSimSlot, m_pDevice);
    }
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;

    tDevice* Get() const { return m_pDevice; }
    // For DeviceRemove, which releases the lock itself.
    tDevice* Release()
    {
        tDevice* pDevice = m_pDevice;
        m_pDevice = nullptr;
        return pDevice;
    }

  private:
    tDevice* m_pDevice;
};

bool HasServices(const DevMgrApi* pApi)
{
    return pApi != nullptr && pApi->DeviceCreate != nullptr && pApi->DeviceGetAndLock != nullptr
           && pApi->DeviceSetModel != nullptr && pApi->DeviceSetRelationship != nullptr
           && pApi->DeviceStart != nullptr && pApi->DeviceRemove != nullptr
           && pApi->DeviceFindModelInfo != nullptr;
}

// The model search callback: the model value without a sub-model.
BOOL MatchesModel(tModelInfo* pModelInfo, uint32_t ulModel, void*)
{
    return pModelInfo != nullptr && pModelInfo->Model == ulModel && pModelInfo->Sub == 0;
}

void CopyText(char* pszTarget, size_t cchTarget, const char* pszSource)
{
    const size_t cch = strnlen(pszSource, cchTarget - 1);
    memcpy(pszTarget, pszSource, cch);
    pszTarget[cch] = '\0';
}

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
    CopyText(pDevice->sPersitentName, sizeof pDevice->sPersitentName, desc.pszPersistentName);
    CopyText(pDevice->sPidString, sizeof pDevice->sPidString, desc.pszPidString);

    tModelInfo* pModelInfo = pApi->DeviceFindModelInfo(pParent, MatchesModel, desc.Model, nullptr);
    if (pModelInfo == nullptr) {
        SimTrace("no model 0x%08X for the %s; is the INI file next to the plug-in?", desc.Model,
                 desc.pszRole);
        return false;
    }
    pApi->DeviceSetModel(kSimSlot, pDevice, pModelInfo);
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
    HeldDevice parent(pParentRecord);

    HeldDevice device(pApi->DeviceCreate(kSimLockCreate, desc.DeviceType, kSimSlot, desc.AncestorInstance,
                                         desc.DeviceIndex, desc.BusType, sizeof(tSimDeviceState)));
    if (device.Get() == nullptr) {
        SimTrace("the device list refused the %s", desc.pszRole);
        return;
    }
    InitialiseState(device.Get(), ulIndex);
    if (!CompleteDevice(pApi, desc, device.Get(), parent.Get())) {
        pApi->DeviceRemove(kSimLockCreate, kSimSlot, device.Release(), 0);
        return;
    }
    g_aDUID[ulIndex] = device.Get()->DUID;
    SimTrace("%s 0x%08X started", desc.pszRole, static_cast<unsigned>(g_aDUID[ulIndex]));
}

} // namespace

void SimEnumerate()
{
    DevMgrApi* pApi = SimApi();
    if (!HasServices(pApi)) {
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
    if (pApi != nullptr && pApi->DeviceParseListRemoveUmd != nullptr)
        pApi->DeviceParseListRemoveUmd(nullptr, 0, nullptr, kSimSlot, 0);
    for (QD_DUID& DUID : g_aDUID)
        DUID = QD_INVALID_DUID_VALUE;
}
