// Device INI files of the main process: the model table and the unsupported
// list read from them, the encrypt mode, the writer of one model, and the
// watcher that loads files added to the devices folder while the main process
// runs.
//
// The model table only grows. It is one heap array of MODEL_TABLE_CAPACITY
// records, allocated by the first load and never moved, reallocated or
// shrunk until DeviceFreeModelTable: a load appends a record behind the
// published count and then raises the count, so a reader that takes the
// count first (IniPublishedModelCount) sees only complete records and needs
// no lock. A model already present (same Model and Sub) is never replaced;
// models beyond the capacity are dropped with an error trace. Loads run one
// at a time (a lock of this module), readers never wait for them.
//
// The unsupported list is taken from the first "[Unsupported]" section ever
// seen; it is published pointer first, count second, and never changes
// afterwards. Readers take the count first (IniPublishedUnsupportedCount).
//
// Main process only. Nothing here throws.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZUmd.h"

// Where a load puts what it reads (the fields of tMainProcess, or a test's own).
struct tIniModelStore
{
    tModelInfo** ppModelTable;
    uint32_t* pulModelCount;
    uint32_t** ppUnsupportedList;
    uint32_t* pulUnsupportedCount;
};

// ---- Readers -----------------------------------------------------------------------------------

// The number of complete records of a model table, for readers on any thread;
// read it before the table pointer and look at no record at or behind it.
inline uint32_t IniPublishedModelCount(const uint32_t* pulModelCount)
{
    return __atomic_load_n(pulModelCount, __ATOMIC_ACQUIRE);
}
// The number of keys of the unsupported list, read before the list pointer.
inline uint32_t IniPublishedUnsupportedCount(const uint32_t* pulUnsupportedCount)
{
    return __atomic_load_n(pulUnsupportedCount, __ATOMIC_ACQUIRE);
}

// ---- Loading -----------------------------------------------------------------------------------

// Start-up load into g_pMain: the folders of the machine-wide registry value
// "DeviceTable" (REG_SZ: one folder; REG_MULTI_SZ: a list), or the library's
// own folder when there is none, then the devices folder. Returns the number
// of models in the table.
uint32_t DeviceLoadModelTable();

// The same into any store: pszDefaultFolder is the folder used when
// "DeviceTable" names none. A model defined in a "DeviceTable" folder and
// again later is traced as overwritten; the devices folder comes last and
// silently. Returns the number of models added.
uint32_t IniLoadModelRepository(const tIniModelStore& store, DWORD dwFlags, const char* pszDefaultFolder);

// Frees the unsupported list and the model table of g_pMain, after the main
// process's last reader has ended.
void DeviceFreeModelTable();
// The same for any store: every record's texts and key list, the table and
// the list; the counts become 0 first and the pointers NULL.
void IniFreeModelStore(const tIniModelStore& store);

// Loads every "*.INI" file of a folder (in the order the listing gives) and
// returns the number of models added. dwFlags: only FLAG_ENCRYPT_INI is read.
// bWarnOverwrite: trace a model that is already in the table.
uint32_t IniLoadFilesFromPath(tModelInfo** ppModelTable, uint32_t* pulModelCount,
                              uint32_t** ppUnsupportedList, uint32_t* pulUnsupportedCount,
                              const char* pszFolder, DWORD dwFlags, BOOL bWarnOverwrite);

// Loads one file, plain (beginning with ";ZARN") or encrypted, and returns
// the number of models added from it. A file that cannot be opened or read,
// or an encrypted file that is too short, whose length word does not match
// its size or whose check words differ, adds nothing (traced).
// With FLAG_ENCRYPT_INI a plain file is rewritten encrypted: the encrypted
// copy is written to a new file that then replaces the plain one, so that a
// failure leaves the plain file as it was. Its models are loaded either way.
uint32_t IniLoadFile(tModelInfo** ppModelTable, uint32_t* pulModelCount, uint32_t** ppUnsupportedList,
                     uint32_t* pulUnsupportedCount, const char* pszFile, DWORD dwFlags, BOOL bWarnOverwrite);

// Frees the texts and the key list of one record (not the record itself) and
// clears the pointers.
void IniFreeModelInfo(tModelInfo* pModel);

// ---- Writer --------------------------------------------------------------------------------------

// One model to append to "HXP20Device.ini" of the devices folder. Texts may
// be NULL or empty (the key is then left out), as may numbers that are 0.
struct tIniModelDescription
{
    QD_DEVICE_MODEL Model; // must not be 0
    const char* pszName;
    uint32_t QID;
    uint32_t PID;
    uint32_t BcdDevice;
    uint32_t HxpCol;
    const char* pszCapabilities;
    const char* pszFeatureCachePath;
    const char* pszDepth;
    const char* pszMinterm;
    const char* const* ppszKeys; // ulKeyCount KEY values
    uint32_t ulKeyCount;
};

// The file that the writer appends to.
inline constexpr char kIniWriterFileName[] = "HXP20Device.ini";

// Appends the model's section to "HXP20Device.ini" of the devices folder
// (created with the given security attributes when missing). TRUE only when
// the whole section was written.
BOOL WriteModelToIniFile(const tIniModelDescription* pDescription,
                         LPSECURITY_ATTRIBUTES lpSecurityAttributes);

// The same into a given folder. A new or empty file first gets the marker
// line; an existing file that does not begin with the marker (an encrypted
// one) is left alone and the result is FALSE. So is a model whose texts hold
// a line break, ';' or '[' (they would not read back as written), or a line
// longer than 260 characters: nothing is written then.
BOOL IniWriteModelToFolder(const char* pszFolder, const tIniModelDescription* pDescription);

// ---- Repository watcher ------------------------------------------------------------------------

// Sends one control code to every plug-in, going on after a failing one.
typedef void (*tIniBroadcastFn)(void* pContext, UMD_CONTROL Code);

// What the watcher and an on-demand reload need.
struct tIniWatcherConfig
{
    const char* pszFolder;                // the folder to watch and load (copied at start)
    HANDLE hStopEvent;                    // manual-reset; set once to stop the watcher
    tIniModelStore store;                 // where new models go
    DWORD dwFlags;                        // as for IniLoadFilesFromPath
    volatile uint32_t* pdwLastReloadTick; // tick of the last on-demand reload, 0 = none
    tIniBroadcastFn pfnBroadcast;         // may be NULL: nothing is told
    void* pBroadcastContext;
};

// Neither of these two is a time-out that a build may shorten (Timeouts.h):
// the settle time is a pause that the watcher always sits out, long enough
// for the rest of a copy or a stop to come in, and the quiet window is an
// age that must outlast the watcher's own way from a change to its check.
//
// Time that further changes of one copy are given to arrive.
inline constexpr DWORD kIniSettleMs = 1000;
// A file change this soon after an on-demand reload began is taken as its own.
inline constexpr DWORD kIniOnDemandQuietMs = 5000;

// Starts the watcher thread into *phThread unless one runs (then it only
// warns and answers TRUE). FALSE when the thread cannot be started.
BOOL IniWatcherStart(HANDLE* phThread, const tIniWatcherConfig* pConfig);
// Stops the watcher through its stop event (StopNiceThread) and closes
// *phThread. Nothing to do when it is NULL.
void IniWatcherStop(HANDLE* phThread, HANDLE hStopEvent);
// An on-demand reload of the configured folder, between the INI-reload and
// refresh broadcasts; stamps *pdwLastReloadTick first. TRUE when it added a model.
BOOL IniReloadFolder(const tIniWatcherConfig* pConfig);

// The main process's watcher on the devices folder, stopped by
// hStopMainProcessThreadEvent of g_pMain.
void StartIniRepositoryWatcher();
void StopIniRepositoryWatcher();
// The service of the plug-ins' service table: an on-demand reload of the
// devices folder. TRUE when a model was added.
BOOL ReloadIniFiles();
