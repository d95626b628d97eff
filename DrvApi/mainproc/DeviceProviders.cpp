// The function and event provider lists of a device: which plug-in serves
// which function code and event type (main process, under the device's
// hFunctionAndEventListMutex).
#define QD_TRACE_SOURCE ".\\Device"

#include <cstring>

#include "Device.h"
#include "DeviceInternal.h"
#include "Trace.h"

namespace {

// Both code lists end with the same value.
static_assert(static_cast<uint32_t>(QD_LAST_FUNCTION) == static_cast<uint32_t>(QD_EVENT_LAST_EVENT));
constexpr uint32_t kListEnd = QD_LAST_FUNCTION;
// A code array longer than this has lost its end marker.
constexpr uint32_t kMaxCodesPerList = 0x10000;

// One provider list of a record: the array and its count.
struct ProviderList
{
    tProviderEntry** ppEntries;
    uint32_t* pulCount;
    bool bFunctions; // the function list, else the event list
};

ProviderList FunctionList(tDevice* pDevice)
{
    return {&pDevice->pFctList, &pDevice->ulFctCount, true};
}

ProviderList EventList(tDevice* pDevice)
{
    return {&pDevice->pEvtList, &pDevice->ulEvtCount, false};
}

// General codes (type byte 0) and those of the device's own type belong to it.
bool BelongsToDevice(const tDevice* pDevice, uint32_t ulCode)
{
    const uint32_t ulType = ulCode >> 24;
    return ulType == 0 || ulType == pDevice->DeviceType;
}

tProviderEntry* AllocateEntries(uint32_t ulCount)
{
    return static_cast<tProviderEntry*>(
        HeapBlock::Allocate(static_cast<size_t>(ulCount) * sizeof(tProviderEntry)).Release());
}

void FreeEntries(tProviderEntry* pEntries)
{
    HeapBlock old(pEntries);
}

// Replaces the list by pNew of ulCount entries (pNew NULL with 0).
void ReplaceEntries(const ProviderList& list, tProviderEntry* pNew, uint32_t ulCount)
{
    tProviderEntry* pOld = *list.ppEntries;
    *list.ppEntries = pNew;
    *list.pulCount = ulCount;
    FreeEntries(pOld);
}

void AddCodes(tDevice* pDevice, const ProviderList& list, const uint32_t* pCodes, uint32_t DeviceUMD)
{
    if (pDevice == nullptr || pCodes == nullptr)
        return;
    uint32_t ulAdded = 0;
    uint32_t ulLength = 0;
    for (; ulLength < kMaxCodesPerList && pCodes[ulLength] != kListEnd; ++ulLength) {
        if (BelongsToDevice(pDevice, pCodes[ulLength]))
            ++ulAdded;
    }
    if (ulAdded == 0)
        return;

    const uint32_t ulOld = *list.pulCount;
    tProviderEntry* pNew = AllocateEntries(ulOld + ulAdded);
    if (pNew == nullptr) {
        if (list.bFunctions) {
            const tProviderEntry* pFctDesc = pNew;
            QD_ASSERT(pFctDesc);
        } else {
            const tProviderEntry* pEvtDesc = pNew;
            QD_ASSERT(pEvtDesc);
        }
        QD_ASSERT(FALSE);
        return;
    }
    if (ulOld != 0)
        std::memcpy(pNew, *list.ppEntries, ulOld * sizeof(tProviderEntry));
    uint32_t ulNext = ulOld;
    for (uint32_t i = 0; i < ulLength; ++i) {
        if (BelongsToDevice(pDevice, pCodes[i]))
            pNew[ulNext++] = {pCodes[i], DeviceUMD};
    }
    ReplaceEntries(list, pNew, ulNext);
}

// Removes the run of entries of DeviceUMD; false when it has none.
bool RemoveRun(const ProviderList& list, uint32_t DeviceUMD)
{
    const uint32_t ulCount = *list.pulCount;
    const tProviderEntry* pOld = *list.ppEntries;
    uint32_t ulFirst = 0;
    while (ulFirst < ulCount && pOld[ulFirst].ulUMD != DeviceUMD)
        ++ulFirst;
    if (ulFirst == ulCount)
        return false;
    uint32_t ulEnd = ulFirst;
    while (ulEnd < ulCount && pOld[ulEnd].ulUMD == DeviceUMD)
        ++ulEnd;

    const uint32_t ulKept = ulCount - (ulEnd - ulFirst);
    if (ulKept == 0) {
        ReplaceEntries(list, nullptr, 0);
        return true;
    }
    tProviderEntry* pNew = AllocateEntries(ulKept);
    if (pNew == nullptr) {
        QD_ASSERT(FALSE);
        return true;
    }
    std::memcpy(pNew, pOld, ulFirst * sizeof(tProviderEntry));
    std::memcpy(pNew + ulFirst, pOld + ulEnd, (ulCount - ulEnd) * sizeof(tProviderEntry));
    ReplaceEntries(list, pNew, ulKept);
    return true;
}

} // namespace

void DeviceAddFunctionList(tDevice* pDevice, const QD_FUNCTION* pFunctions, uint32_t DeviceUMD)
{
    if (pDevice != nullptr)
        AddCodes(pDevice, FunctionList(pDevice), pFunctions, DeviceUMD);
}

void DeviceAddEventList(tDevice* pDevice, const QD_EVENT_TYPE* pEvents, uint32_t DeviceUMD)
{
    if (pDevice != nullptr)
        AddCodes(pDevice, EventList(pDevice), pEvents, DeviceUMD);
}

uint32_t DeviceRemoveFunctionList(tDevice* pDevice, uint32_t DeviceUMD)
{
    if (pDevice != nullptr && !RemoveRun(FunctionList(pDevice), DeviceUMD))
        QD_TRACE_INFO(
            "DeviceRemoveFunctionList - no functions to be removed found in device's function list.\n");
    return 0;
}

uint32_t DeviceRemoveEventList(tDevice* pDevice, uint32_t DeviceUMD)
{
    if (pDevice != nullptr && !RemoveRun(EventList(pDevice), DeviceUMD))
        QD_TRACE_INFO("DeviceRemoveEventList - no events to be removed found in device's list.\n");
    return 0;
}
