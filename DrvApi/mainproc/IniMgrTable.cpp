// The model table and the unsupported list: appends that publish, look-ups,
// the folders of a start-up load, and the final free.
#define QD_TRACE_SOURCE ".\\IniMgr"

#include <cstring>

#include "IniGrammar.h"
#include "IniMgrInternal.h"
#include "Trace.h"
#include "WndAppData.h"
#include "WndRegistryKey.h"

namespace {

constexpr char kDeviceTableValue[] = "DeviceTable";
// Longest "DeviceTable" value that is read: a list of folders.
constexpr DWORD kMaxDeviceTableBytes = 64 * 1024;

template <class T>
T LoadAcquire(T* pValue)
{
    return __atomic_load_n(pValue, __ATOMIC_ACQUIRE);
}
template <class T>
void StoreRelease(T* pValue, T value)
{
    __atomic_store_n(pValue, value, __ATOMIC_RELEASE);
}

// The table, allocated once at its full capacity so that records never move.
tModelInfo* TableOf(const tIniModelStore& store)
{
    tModelInfo* pTable = LoadAcquire(store.ppModelTable);
    if (pTable)
        return pTable;
    HeapBlock table = HeapBlock::Allocate(sizeof(tModelInfo) * MODEL_TABLE_CAPACITY);
    if (!table) {
        QD_TRACE_ERROR("Failed to allocated %d bytes. Reason:%d.",
                       static_cast<int>(sizeof(tModelInfo) * MODEL_TABLE_CAPACITY),
                       static_cast<int>(GetLastError()));
        return nullptr;
    }
    pTable = table.As<tModelInfo>();
    StoreRelease(store.ppModelTable, static_cast<tModelInfo*>(table.Release()));
    return pTable;
}

// The folders of "DeviceTable" as a list of strings ended by an empty one,
// in a zero-filled block two bytes longer than the value; empty when there
// is no usable value.
HeapBlock ReadDeviceTable()
{
    RegistryKey key;
    if (!WndOpenRegKey(HKEY_LOCAL_MACHINE, kWndZarnKeyPath, KEY_QUERY_VALUE, &key))
        return {};
    DWORD dwType = REG_NONE;
    DWORD cbValue = 0;
    if (RegQueryValueExA(key.Get(), kDeviceTableValue, nullptr, &dwType, nullptr, &cbValue) != ERROR_SUCCESS
        || (dwType != REG_SZ && dwType != REG_MULTI_SZ) || cbValue == 0 || cbValue > kMaxDeviceTableBytes)
        return {};
    HeapBlock value = HeapBlock::Allocate(cbValue + 2);
    if (!value)
        return {};
    DWORD cbRead = cbValue;
    if (RegQueryValueExA(key.Get(), kDeviceTableValue, nullptr, &dwType, value.As<BYTE>(), &cbRead)
            != ERROR_SUCCESS
        || (dwType != REG_SZ && dwType != REG_MULTI_SZ) || cbRead > cbValue)
        return {};
    // A REG_SZ value is one folder; both end with two zero bytes in the block.
    return value;
}

} // namespace

const tModelInfo* IniFindModel(const tIniModelStore& store, QD_DEVICE_MODEL Model, uint32_t Sub)
{
    const uint32_t ulCount = IniPublishedModelCount(store.pulModelCount);
    const tModelInfo* pTable = LoadAcquire(store.ppModelTable);
    for (uint32_t i = 0; pTable && i < ulCount; ++i)
        if (pTable[i].Model == Model && pTable[i].Sub == Sub)
            return &pTable[i];
    return nullptr;
}

bool IniAppendModel(const tIniModelStore& store, const tModelInfo& model)
{
    const uint32_t ulCount = IniPublishedModelCount(store.pulModelCount);
    if (ulCount >= MODEL_TABLE_CAPACITY) {
        QD_TRACE_ERROR("Model table full (%d models): model %08X-%X dropped.\n", MODEL_TABLE_CAPACITY,
                       model.Model, model.Sub);
        return false;
    }
    tModelInfo* pTable = TableOf(store);
    if (!pTable)
        return false;
    // The record is complete before the count that makes it visible.
    pTable[ulCount] = model;
    StoreRelease(store.pulModelCount, ulCount + 1);
    return true;
}

BOOL IniLoadUnsupportedSection(uint32_t** ppList, uint32_t* pulCount, std::string_view section)
{
    if (!pulCount || !ppList) {
        QD_TRACE(TRACE_INI,
                 "IniLoadUnsupportedSection - Exit - Must provide non-null pointer to ulUnsupportedCount.\n");
        return FALSE;
    }
    if (!IniIsUnsupportedSection(section))
        return FALSE;
    if (LoadAcquire(ppList)) {
        QD_TRACE(TRACE_INI, "IniLoadUnsupportedSection - Exit - Duplicate Unsupported Section.\n");
        return FALSE;
    }
    const IniParseSink sink = IniTraceSink();
    const size_t ulFound = ParseUnsupportedListKeys(section, nullptr, 0, sink);
    if (ulFound > UINT32_MAX / sizeof(uint32_t)) {
        QD_TRACE(TRACE_INI, "IniLoadUnsupportedSection - Exit - Could not allocate memory.\n");
        return FALSE;
    }
    // At least one slot: an empty list still exists and stops later sections.
    HeapBlock list = HeapBlock::Allocate((ulFound > 0 ? ulFound : 1) * sizeof(uint32_t));
    if (!list) {
        QD_TRACE(TRACE_INI, "IniLoadUnsupportedSection - Exit - Could not allocate memory.\n");
        return FALSE;
    }
    uint32_t* pKeys = list.As<uint32_t>();
    const size_t ulStored = ParseUnsupportedListKeys(section, pKeys, ulFound, sink);
    const size_t ulCount = ulStored < ulFound ? ulStored : ulFound;
    for (size_t i = 0; i < ulCount; ++i)
        QD_TRACE(TRACE_INI, "\nParseUnsupportedListKey - Found Unsupported %s: 0x%x Index : 0x%x.\n",
                 IniUnsupportedKindName(pKeys[i] >> kUnknownIdKindShift), pKeys[i] & kUnknownIdNumberMask,
                 static_cast<unsigned>(i));
    IniSortUnsupported(pKeys, ulCount);
    for (size_t i = 0; i < ulCount; ++i)
        QD_TRACE(TRACE_INI, "\nParseUnsupportedListKey - Added Unsupported %s: 0x%x Unknown: 0x%x.\n",
                 IniUnsupportedKindName(pKeys[i] >> kUnknownIdKindShift), pKeys[i] & kUnknownIdNumberMask,
                 pKeys[i]);
    // Pointer first, count second: a reader that takes the count first sees a complete list.
    StoreRelease(ppList, static_cast<uint32_t*>(list.Release()));
    StoreRelease(pulCount, static_cast<uint32_t>(ulCount));
    return TRUE;
}

void IniFreeModelStore(const tIniModelStore& store)
{
    if (store.pulUnsupportedCount)
        StoreRelease(store.pulUnsupportedCount, 0u);
    if (store.ppUnsupportedList) {
        HeapBlock list(*store.ppUnsupportedList);
        *store.ppUnsupportedList = nullptr;
    }
    const uint32_t ulCount = IniPublishedModelCount(store.pulModelCount);
    StoreRelease(store.pulModelCount, 0u);
    HeapBlock table(*store.ppModelTable);
    *store.ppModelTable = nullptr;
    for (uint32_t i = 0; table && i < ulCount; ++i)
        IniFreeModelInfo(&table.As<tModelInfo>()[i]);
}

uint32_t IniLoadModelRepository(const tIniModelStore& store, DWORD dwFlags, const char* pszDefaultFolder)
{
    uint32_t ulAdded = 0;
    const auto Load = [&](const char* pszFolder, BOOL bWarnOverwrite) {
        ulAdded += IniLoadFilesFromPath(store.ppModelTable, store.pulModelCount, store.ppUnsupportedList,
                                        store.pulUnsupportedCount, pszFolder, dwFlags, bWarnOverwrite);
    };
    const HeapBlock folders = ReadDeviceTable();
    if (folders) {
        for (const char* pszFolder = folders.As<char>(); *pszFolder; pszFolder += std::strlen(pszFolder) + 1)
            Load(pszFolder, TRUE);
    } else if (pszDefaultFolder) {
        QD_TRACE(TRACE_INI, "DeviceLoadModel - Use Default INI PATH : '%s'.\n", pszDefaultFolder);
        Load(pszDefaultFolder, TRUE);
    }
    char szDevices[MAX_PATH] = {};
    if (WndGetDevicesFolder(szDevices, sizeof(szDevices), FALSE, nullptr))
        Load(szDevices, FALSE);
    return ulAdded;
}
