// MainUmd: the driver plug-ins (UMDs) of the main process and the system
// libraries whose functions they receive.
//
// HwApi (13 rows in g_pMain) holds each plug-in slot's library and entry
// points; row 0 is the built-in device manager. DevMgrApi holds the services
// of the main process and the system functions that every plug-in's MainInit
// receives; a NULL slot means the function is not available.
//
// Loading, initialisation and freeing run on the window thread of QD_Main,
// before the request threads start and after they stopped. Control
// broadcasts come from several threads and run one at a time.
//
// Main process only. Nothing here throws.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "ZUDADAZUmd.h"

// The plug-in load table, in load order.
inline constexpr size_t kUmdLoadTableRows = 12;
extern const tUmdLoadEntry kUmdLoadTable[kUmdLoadTableRows];

// Loads one plug-in DLL from the library's folder into a slot, finds its
// entry points (prefix + field name) and asks its version. TRUE only when the
// row is complete and the plug-in reports exactly the required version;
// otherwise the row is cleared and a library that was loaded is freed.
BOOL MainLoadUMD(QD_UMD_TYPE ulUMDtype, const char* pszDllName, const char* pszPrefix, uint32_t ulMajor,
                 uint32_t ulMinor);

// Loads every row of the load table, then initialises the slots
// (MainInitUMDs).
void MainLoadUMDDlls();

// Runs MainInit of each complete slot, slot 0 first, with the address of
// DevMgrApi; a slot that is incomplete, or whose MainInit fails (it then gets
// its MainExit), is unloaded. lPendingRefreshCount becomes the number of
// slots that are ready.
void MainInitUMDs();

// TRUE when the row's seven mandatory entry points are all set.
BOOL MainTestUMD(QD_UMD_TYPE ulUMDtype);

// Zeroes the row (the library, if any, is not freed here).
void MainClearUMD(QD_UMD_TYPE ulUMDtype);

// Frees the row's library, if it has one, and zeroes the row: every slot
// holds its own reference, also when one DLL serves several slots.
void MainUnloadUMD(QD_UMD_TYPE ulUMDtype);

// Frees the library of every row that has one and clears the row. Row 0
// has none and is kept.
void MainFreeUMDDlls();

// Sends a control code to every slot that has a Control entry point, slot 0
// first, one broadcast at a time. Every Control call gets the code, NULL and
// zeros; pArgument and the reserved words are not passed on. With bContinue
// the walk goes on after a slot that answers FALSE.
void MainAPIBroadcastControl(UMD_CONTROL Code, void* pArgument, ULONG_PTR Reserved1, ULONG_PTR Reserved2,
                             BOOL bContinue);

// Fills row 0 of HwApi with the device manager's entry points.
void MainFillDeviceMgrRow();

// Fills the service part of DevMgrApi and its three block pointers with
// every service that exists; the others stay NULL. The system-function
// slots are filled by MainLoadSystemDll.
void MainFillDevMgrApi();

// Loads the system libraries of the main process, from the system folder
// only, and puts their functions into DevMgrApi and the terminal-services
// pointers below; the maker's Bluetooth library comes from the path that the
// registry names. A missing library or function leaves its slots NULL.
void MainLoadSystemDll();

// Frees what MainLoadSystemDll loaded and clears the handles.
void MainFreeSystemDll();

// The full path of the maker's Bluetooth library as the registry names it
// (HKLM "SOFTWARE\Quantrel\Bluetooth" "Path" plus the file name, else the
// Winlogon notification entry's "DllName"); only REG_SZ values count.
// FALSE when there is none or the path does not fit in cchPath characters.
BOOL MainFindBluetoothDll(char* pszPath, size_t cchPath);

// The terminal-services functions of the main window, NULL until
// MainLoadSystemDll found all three (never below OS code 8).
typedef BOOL(WINAPI* PFN_WTSRegisterSessionNotification)(HWND hWnd, DWORD dwFlags);
typedef BOOL(WINAPI* PFN_WTSUnRegisterSessionNotification)(HWND hWnd);
typedef DWORD(WINAPI* PFN_WTSGetActiveConsoleSessionId)(void);
extern PFN_WTSRegisterSessionNotification pfnWTSRegisterSessionNotification;
extern PFN_WTSUnRegisterSessionNotification pfnWTSUnRegisterSessionNotification;
extern PFN_WTSGetActiveConsoleSessionId pfnWTSGetActiveConsoleSessionId;
