#include "DebugNames.h"

#include "ZUDADAZ.h"
#include "ZUDADAZUmd.h"

#include <dbt.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// The one function text that differs from its constant's name: it is stored
// with a leading blank, and log readers search for it that way.
constexpr const char* kHxp20ReportingText = " QD_SET_HXP20REPORTING";

constexpr const char* FunctionText(const char* pszName)
{
    return std::string_view(pszName) == kHxp20ReportingText + 1 ? kHxp20ReportingText : pszName;
}

#define QD_X_FUNCTION_ROW(name, code) {static_cast<DWORD>(code), FunctionText(#name)},
#define QD_X_CODE_ROW(name, code)     {static_cast<DWORD>(code), #name},
#define QD_X_CONSTANT_ROW(name)       {static_cast<DWORD>(name), #name},

constexpr tCodeName kFunctionNames[] = {QD_FUNCTION_LIST(QD_X_FUNCTION_ROW){0, nullptr}};
constexpr tCodeName kEventTypeNames[] = {QD_EVENT_TYPE_LIST(QD_X_CODE_ROW){0, nullptr}};
constexpr tCodeName kStatusNames[] = {QD_STATUS_LIST(QD_X_CODE_ROW){0, nullptr}};

// The WM_DEVICECHANGE events, under their Windows names.
#define QD_DBT_EVENT_LIST(X)                                                                                 \
    X(DBT_DEVNODES_CHANGED)                                                                                  \
    X(DBT_QUERYCHANGECONFIG)                                                                                 \
    X(DBT_CONFIGCHANGED)                                                                                     \
    X(DBT_CONFIGCHANGECANCELED)                                                                              \
    X(DBT_DEVICEARRIVAL)                                                                                     \
    X(DBT_DEVICEQUERYREMOVE)                                                                                 \
    X(DBT_DEVICEQUERYREMOVEFAILED)                                                                           \
    X(DBT_DEVICEREMOVEPENDING)                                                                               \
    X(DBT_DEVICEREMOVECOMPLETE)                                                                              \
    X(DBT_DEVICETYPESPECIFIC)                                                                                \
    X(DBT_CUSTOMEVENT)                                                                                       \
    X(DBT_USERDEFINED)

constexpr tCodeName kDbtEventNames[] = {QD_DBT_EVENT_LIST(QD_X_CONSTANT_ROW){0, nullptr}};

// Plug-in slots (slot 12 has no name) and the call sites that take or
// release a device's remove lock.
constexpr tCodeName kUmdNames[] = {QD_UMD_SLOT_LIST(QD_X_CODE_ROW){0, nullptr}};
constexpr tCodeName kLockIdNames[] = {QD_LOCK_ID_LIST(QD_X_CODE_ROW){0, nullptr}};

#undef QD_X_FUNCTION_ROW
#undef QD_X_CODE_ROW
#undef QD_X_CONSTANT_ROW

// One buffer per table and thread for codes without a row.
const char* LookUp(DWORD dwCode, const tCodeName* pTable, char (&szBuffer)[kCodeNameBufferBytes])
{
    return CodeToName(dwCode, szBuffer, sizeof(szBuffer), pTable);
}

thread_local char t_szFunctionText[kCodeNameBufferBytes];
thread_local char t_szEventTypeText[kCodeNameBufferBytes];
thread_local char t_szStatusText[kCodeNameBufferBytes];
thread_local char t_szUmdText[kCodeNameBufferBytes];
thread_local char t_szLockIdText[kCodeNameBufferBytes];
thread_local char t_szDbtEventText[kCodeNameBufferBytes];
thread_local char t_szDeviceTypeText[kCodeNameBufferBytes];
thread_local char t_szBusTypeText[kCodeNameBufferBytes];
// A copy of a device's model name, terminated within its field.
thread_local char t_szDeviceName[QD_MAX_MODEL_NAME + 1];

const char* IndexedName(DWORD dwIndex, const char* const* ppszNames, size_t cNames,
                        char (&szBuffer)[kCodeNameBufferBytes])
{
    if (dwIndex < cNames)
        return ppszNames[dwIndex];
    const tCodeName noRows[] = {{0, nullptr}};
    return CodeToName(dwIndex, szBuffer, sizeof(szBuffer), noRows);
}

} // namespace

#define QD_X_NAME_TEXT(name, value) #name,
#define QD_X_VALUE(name, value)     static_cast<DWORD>(value),

const char* const DeviceTypeNames[kDeviceTypeNameCount] = {QD_DEVICETYPE_LIST(QD_X_NAME_TEXT)};
const char* const BusTypeNames[kBusTypeNameCount] = {QD_BUS_TYPE_LIST(QD_X_NAME_TEXT)};

namespace {

// The texts are indexed by value: the lists must run 0, 1, 2, ... without gaps.
template <size_t N>
constexpr bool IsIndexOrder(const DWORD (&adwValues)[N])
{
    for (size_t i = 0; i < N; ++i) {
        if (adwValues[i] != i)
            return false;
    }
    return true;
}
constexpr DWORD kDeviceTypeValues[] = {QD_DEVICETYPE_LIST(QD_X_VALUE)};
constexpr DWORD kBusTypeValues[] = {QD_BUS_TYPE_LIST(QD_X_VALUE)};
static_assert(std::size(kDeviceTypeValues) == kDeviceTypeNameCount && IsIndexOrder(kDeviceTypeValues));
static_assert(std::size(kBusTypeValues) == kBusTypeNameCount && IsIndexOrder(kBusTypeValues));

} // namespace

#undef QD_X_NAME_TEXT
#undef QD_X_VALUE

const char* CodeToName(DWORD dwCode, char* pszBuffer, size_t cbBuffer, const tCodeName* pTable)
{
    for (const tCodeName* pRow = pTable; pRow && pRow->pszName; ++pRow) {
        if (pRow->dwCode == dwCode)
            return pRow->pszName;
    }
    if (!pszBuffer || cbBuffer == 0)
        return "";
    if (dwCode <= kCodeNameDecimalLimit)
        snprintf(pszBuffer, cbBuffer, "%u", static_cast<unsigned>(dwCode));
    else
        snprintf(pszBuffer, cbBuffer, "0x%08X", static_cast<unsigned>(dwCode));
    return pszBuffer;
}

const char* FunctionCodeToName(DWORD dwFunction)
{
    return LookUp(dwFunction, kFunctionNames, t_szFunctionText);
}

const char* EventTypeToName(DWORD dwEventType)
{
    return LookUp(dwEventType, kEventTypeNames, t_szEventTypeText);
}

const char* StatusToName(DWORD dwStatus)
{
    return LookUp(dwStatus, kStatusNames, t_szStatusText);
}

const char* UmdToName(DWORD dwUmdSlot)
{
    return LookUp(dwUmdSlot, kUmdNames, t_szUmdText);
}

const char* LockIdToName(DWORD dwLockId)
{
    return LookUp(dwLockId, kLockIdNames, t_szLockIdText);
}

const char* DbtEventToName(DWORD dwDbtEvent)
{
    return LookUp(dwDbtEvent, kDbtEventNames, t_szDbtEventText);
}

const char* DeviceTypeToName(DWORD dwDeviceType)
{
    return IndexedName(dwDeviceType, DeviceTypeNames, kDeviceTypeNameCount, t_szDeviceTypeText);
}

const char* BusTypeToName(DWORD dwBusType)
{
    return IndexedName(dwBusType, BusTypeNames, kBusTypeNameCount, t_szBusTypeText);
}

const char* DeviceLogName(const tDevice* pDevice)
{
    if (!pDevice)
        return "pDevice is NULL";
    // The record lies in shared memory: its text is bounded by its field.
    const size_t cchName = strnlen(pDevice->sModelName, sizeof(pDevice->sModelName));
    memcpy(t_szDeviceName, pDevice->sModelName, cchName);
    t_szDeviceName[cchName] = '\0';
    return t_szDeviceName;
}
