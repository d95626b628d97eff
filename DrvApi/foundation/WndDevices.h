// Device-identity services of the WndMgr module: the model-search callbacks
// handed to the model-table walk, device-change notifications, the walk up
// the device tree, setup-class and interface enumeration, the wait for
// pending installations, and the conversion between HID usages and the
// drivers' input code words.
#pragma once

#include <windows.h>

#include <dbt.h>
#include <setupapi.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "ZUDADAZUmd.h"

// ---- Model-search callbacks ------------------------------------------------
//
// Each is called with one model record and the context given to the walk,
// and answers whether the record matches. A NULL record is an invariant
// breach (traced) and never matches.

// Model equals ulContext and Sub equals the low 32 bits of pContext (the
// library passes the model value and 0: the model's main section).
BOOL WndCompareDeviceModel(tModelInfo* pIdent, uint32_t ulContext, void* pContext);
// PID equals ulContext.
BOOL WndCompareModelPID(tModelInfo* pIdent, uint32_t ulContext, void* pContext);
// PnId equals ulContext.
BOOL WndCompareModelPNID(tModelInfo* pIdent, uint32_t ulContext, void* pContext);
// SubId equals ulContext.
BOOL WndCompareModelSubID(tModelInfo* pIdent, uint32_t ulContext, void* pContext);
// DevId equals ulContext.
BOOL WndCompareModelID(tModelInfo* pIdent, uint32_t ulContext, void* pContext);
// QID equals ulContext; when pContext is a non-empty text (read up to
// kWndMaxModelPath characters) and the record has a feature-cache path, that
// path must equal it too (case-sensitive).
BOOL WndCompareQuadID(tModelInfo* pIdent, uint32_t ulContext, void* pContext);
// A receiver whose non-zero DevId equals the low 16 bits of ulContext, or a
// keyboard whose DevId equals the low 16 bits and whose SubId equals the
// high 16 bits plus 256.
BOOL WndCompareModelPS2(tModelInfo* pIdent, uint32_t ulContext, void* pContext);
// ulContext is sizeof(tWndHidAttributes) and pContext one: vendor and
// product ids equal VID and PID, and when BcdDevice is not 0 the release
// masked with BcdDeviceMask equals BcdDevice masked likewise.
BOOL WndCompareModelVidPid(tModelInfo* pIdent, uint32_t ulContext, void* pContext);
// ulContext is sizeof(tWndHidAttributesPath) and pContext one: the test of
// WndCompareModelVidPid, then a match when the context's path is empty, the
// record has no or an empty feature-cache path, or the two paths are equal
// over at most kWndMaxModelPath characters (case-sensitive).
BOOL WndCompareModelVidPidPath(tModelInfo* pIdent, uint32_t ulContext, void* pContext);
// Never matches. pContext points at a QD_DEVICE_MODEL v: a record of v's
// device type whose index (low 24 bits) is at least v's moves v to that index
// plus 1. After a whole walk v is one above the highest index of its type at
// or above where it started, or unchanged when there is none.
BOOL WndGetNextModelValue(tModelInfo* pIdent, uint32_t ulContext, void* pContext);

// Paths compared by the callbacks are read up to this many characters.
inline constexpr size_t kWndMaxModelPath = 260;

// The system's HID attributes record, as a callback context (12 bytes).
struct tWndHidAttributes
{
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber; // device release
    USHORT wAlignment;
};
static_assert(sizeof(tWndHidAttributes) == 12);

// The attributes followed by a device path (272 bytes). The path need not be
// terminated within its 260 characters.
struct tWndHidAttributesPath
{
    tWndHidAttributes Attributes;
    char szPath[kWndMaxModelPath];
};
static_assert(sizeof(tWndHidAttributesPath) == 272);
static_assert(offsetof(tWndHidAttributesPath, szPath) == 12);

// ---- Device-change notifications ---------------------------------------------

// Registers the window for arrivals and removals of the device interfaces of
// one class. NULL on failure.
HDEVNOTIFY WndRegisterClassChangeNotifications(HWND hWnd, const GUID* pClassGuid);
// Registers the window for the events of one open device handle. NULL on
// failure.
HDEVNOTIFY WndRegisterHandleChangeNotifications(HWND hWnd, HANDLE hDevice);
// Ends a registration; NULL is ignored.
void WndUnregisterDeviceChangeNotifications(HDEVNOTIFY hNotify);

// ---- Device tree and installations ---------------------------------------------

// The most nodes WndBuildDeviceTree stores: the node and three ancestors.
inline constexpr ULONG kWndMaxTreeNodes = 4;
// What the system's wait for installations answers when its wait ran out.
inline constexpr DWORD kWndInstallWaitTimedOut = WAIT_TIMEOUT;

// Waits, in rounds of ulPollRate ms, until no device installation is pending,
// ulTimeout ms have passed or hCancelEvent (when given) is set. TRUE when no
// installation is pending any more. FALSE when the system lacks the wait or
// ulPollRate is 0.
BOOL WndWaitForPendingInstall(const DevMgrApi* pDevMgrApi, HANDLE hCancelEvent, ULONG ulTimeout,
                              ULONG ulPollRate);

// Stores dnDevInst and then its ancestors, nearest first, while the parent
// query succeeds: at most kWndMaxTreeNodes nodes and at most ulTreeSize.
// Returns the number stored; 0 when the configuration-manager functions are
// not all available or pDeviceNodes is NULL.
ULONG WndBuildDeviceTree(const DevMgrApi* pDevMgrApi, DWORD dnDevInst, DWORD* pDeviceNodes, ULONG ulTreeSize);

// ---- Setup enumeration -----------------------------------------------------------

// Called for each present device of a class; FALSE ends the walk.
typedef BOOL (*tWndDeviceCallback)(HDEVINFO hDevInfo, SP_DEVINFO_DATA* pDevInfoData, PVOID pContext);
// Called for each present interface of a class, with its device and its
// detail record (which holds the device path); FALSE ends the walk.
typedef BOOL (*tWndInterfaceCallback)(HDEVINFO hDevInfo, SP_DEVINFO_DATA* pDevInfoData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* pDetail, PVOID pContext);

void WndEnumerateDevices(const GUID* pClassGuid, tWndDeviceCallback CallBackProcessFunction, PVOID pContext);
void WndEnumerateInterfaces(const GUID* pInterfaceGuid, tWndInterfaceCallback CallBackProcessFunction,
                            PVOID pContext);

// ---- Paths -------------------------------------------------------------------------

// Appends a '\' to a path that does not end with one. The buffer must hold
// one more character. NULL and the empty text are reported and left alone.
void WndNormalizePathString(char* sPath);

// ---- Input codes ---------------------------------------------------------------------

// Bits of a table mask: which code tables a conversion may search.
enum : DWORD
{
    WND_CODES_CONSUMER = 0x1,       // consumer keys, both directions
    WND_CODES_BUTTONS = 0x2,        // buttons 16-22, both directions
    WND_CODES_ALL_BUTTONS = 0x4,    // buttons 1-76, scan code to key code
    WND_CODES_HIGH_BUTTONS = 0x8,   // buttons 108-122, both directions
    WND_CODES_MORE_CONSUMER = 0x10, // more consumer keys, scan code to key code
    WND_CODES_KEYBOARD = 0x20,      // keyboard keys, one table per direction
};

// One row: a HID usage (usage page << 16 | usage) and the driver's code word.
struct tWndCodeRow
{
    ULONG ulKeyCode;
    ULONG ulScanCode;
};
static_assert(sizeof(tWndCodeRow) == 8);

struct tWndCodeTable
{
    DWORD dwBit;
    std::span<const tWndCodeRow> rows;
};

// The tables in the order each conversion searches them.
std::span<const tWndCodeTable> WndKeyToScanTables();
std::span<const tWndCodeTable> WndScanToKeyTables();

// The scan code of a key code (its low 24 bits), from the first table of the
// mask that has one; 0 when none does.
ULONG WndKeyCodeToScanCode(const tDevice* pDevice, ULONG ulKeyCode, DWORD dwTables);
// The key code of a scan code, likewise; the device only names itself in
// the trace line.
ULONG WndScanCodeToKeyCode(const tDevice* pDevice, ULONG ulScanCode, DWORD dwTables);
// One-table look-ups: the other column of the first row that matches, or 0.
// cbTable is the table's size in bytes, 8 per row; NULL finds nothing.
ULONG WndFindKeyCode(ULONG ulKeyCode, const tWndCodeRow* pTable, ULONG cbTable);
ULONG WndFindScanCode(ULONG ulScanCode, const tWndCodeRow* pTable, ULONG cbTable);
