// The INI repository watcher: a thread that loads the files added to the
// devices folder while the main process runs, and the on-demand reload.
#define QD_TRACE_SOURCE ".\\IniMgr"

#include <cstring>
#include <exception>

#include "IniMgrInternal.h"
#include "SynchUtil.h"
#include "Trace.h"

namespace {

struct ChangeNotificationTraits
{
    using Type = HANDLE;
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static bool IsEmpty(Type h) { return h == INVALID_HANDLE_VALUE || h == nullptr; }
    static void Close(Type h) { FindCloseChangeNotification(h); }
};
using ChangeNotification = UniqueResource<ChangeNotificationTraits>;

// The thread's own copy of its configuration.
struct WatcherBlock
{
    tIniWatcherConfig config;
    char szFolder[MAX_PATH];
};

enum class Wake : uint8_t
{
    Stop,
    Change,
    Failed
};

Wake WaitForChange(HANDLE hStopEvent, HANDLE hNotification)
{
    const HANDLE handles[] = {hStopEvent, hNotification};
    switch (WaitForMultipleObjects(2, handles, FALSE, INFINITE)) {
    case WAIT_OBJECT_0:
        return Wake::Stop;
    case WAIT_OBJECT_0 + 1:
        return Wake::Change;
    default:
        return Wake::Failed;
    }
}

bool StopRequested(HANDLE hStopEvent, DWORD dwWaitMs)
{
    return WaitForSingleObject(hStopEvent, dwWaitMs) == WAIT_OBJECT_0;
}

void Broadcast(const tIniWatcherConfig& config, UMD_CONTROL code)
{
    if (config.pfnBroadcast)
        config.pfnBroadcast(config.pBroadcastContext, code);
}

uint32_t LoadFolder(const tIniWatcherConfig& config)
{
    return IniLoadFilesFromPath(config.store.ppModelTable, config.store.pulModelCount,
                                config.store.ppUnsupportedList, config.store.pulUnsupportedCount,
                                config.pszFolder, config.dwFlags, FALSE);
}

// A tick count of 0 is stored as all ones, so that 0 keeps meaning "none yet".
uint32_t NonZeroTick()
{
    const DWORD dwTick = GetTickCount();
    return dwTick != 0 ? dwTick : 0xFFFFFFFF;
}

// An on-demand reload that started within the quiet time makes the reload
// after a change needless.
bool ReloadedOnDemandLately(const tIniWatcherConfig& config)
{
    if (!config.pdwLastReloadTick)
        return false;
    const uint32_t dwLast = __atomic_load_n(config.pdwLastReloadTick, __ATOMIC_ACQUIRE);
    if (dwLast == 0)
        return false;
    const uint32_t dwSince = GetTickCount() - dwLast;
    QD_TRACE_INFO("An on-demand reload was started %u milliseconds ago", dwSince);
    if (dwSince >= kIniOnDemandQuietMs)
        return false;
    QD_TRACE_INFO("Skipping INI reloading because that was less than 5 seconds ago");
    return true;
}

// The reload after a change; false when the stop event came meanwhile.
bool ReloadAfterChange(const tIniWatcherConfig& config)
{
    if (ReloadedOnDemandLately(config))
        return true;
    QD_TRACE_WARNING(
        "Reloading INI files due to detected file change in INI directory unrelated to HXP 2.0 probing");
    Broadcast(config, UMD_CONTROL_INI_RELOAD);
    if (LoadFolder(config) > 0) {
        QD_TRACE_INFO("New devices information loaded.");
        if (StopRequested(config.hStopEvent, kIniSettleMs))
            return false;
    }
    Broadcast(config, UMD_CONTROL_REFRESH);
    return true;
}

// File-name changes in the folder and its subfolders.
ChangeNotification WatchFileNames(const char* pszFolder)
{
    return ChangeNotification(FindFirstChangeNotificationA(pszFolder, TRUE, FILE_NOTIFY_CHANGE_FILE_NAME));
}

// Directory-name changes in the folder itself.
ChangeNotification WatchDirectoryNames(const char* pszFolder)
{
    return ChangeNotification(FindFirstChangeNotificationA(pszFolder, FALSE, FILE_NOTIFY_CHANGE_DIR_NAME));
}

enum class Watch : uint8_t
{
    Ended,
    CannotWatch
};

// Watches the folder and its subfolders for file-name changes until the
// stop event or an error.
Watch WatchFolder(const tIniWatcherConfig& config)
{
    ChangeNotification notification = WatchFileNames(config.pszFolder);
    if (!notification)
        return Watch::CannotWatch;
    QD_TRACE_INFO("Watching for file change in '%s'.", config.pszFolder);
    for (;;) {
        const Wake wake = WaitForChange(config.hStopEvent, notification.Get());
        if (wake == Wake::Stop)
            break;
        if (wake == Wake::Failed) {
            QD_TRACE_ERROR("Waiting for file change failed. Reason:%d.", static_cast<int>(GetLastError()));
            break;
        }
        QD_TRACE_INFO("File change in Device repository detected.");
        if (StopRequested(config.hStopEvent, kIniSettleMs)) {
            QD_TRACE_INFO("Stopping (normal).");
            break;
        }
        if (!ReloadAfterChange(config))
            break;
        if (!FindNextChangeNotification(notification.Get())) {
            QD_TRACE_ERROR("FindNextChangeNotification( ) failed. Reason:%d",
                           static_cast<int>(GetLastError()));
            break;
        }
    }
    QD_TRACE_INFO("Exit (FileChange)");
    return Watch::Ended;
}

// While the folder cannot be watched: waits for a directory-name change in
// its nearest watchable ancestor. True to try the folder again.
bool WaitForAncestor(const tIniWatcherConfig& config)
{
    QD_TRACE_INFO("%s does not exist.", config.pszFolder);
    char szAncestor[MAX_PATH] = {};
    std::memcpy(szAncestor, config.pszFolder, strnlen(config.pszFolder, MAX_PATH - 1));
    // The level below the ancestor on the way to the folder: the last path
    // that could not be watched.
    char szBelow[MAX_PATH] = {};
    ChangeNotification notification;
    while (!notification) {
        std::memcpy(szBelow, szAncestor, sizeof(szBelow));
        char* pCut = std::strrchr(szAncestor, '\\');
        if (!pCut) {
            QD_TRACE_ERROR("Unable to find a directory to watch for.");
            return false;
        }
        *pCut = '\0';
        notification = WatchDirectoryNames(szAncestor);
    }
    QD_TRACE_INFO("Watching for directory change in %s", szAncestor);
    // A level created after its own watch failed and before the ancestor's
    // watch began gives the ancestor no change to report: try it once more,
    // the way it would be watched, so that one that still fails cannot spin.
    const bool bFolderBelow = std::strcmp(szBelow, config.pszFolder) == 0;
    if (bFolderBelow ? WatchFileNames(szBelow).IsValid() : WatchDirectoryNames(szBelow).IsValid()) {
        QD_TRACE_INFO("Directory change detected.");
        return true;
    }
    switch (WaitForChange(config.hStopEvent, notification.Get())) {
    case Wake::Stop:
        QD_TRACE_INFO("Exit (DirChange).");
        return false;
    case Wake::Change:
        QD_TRACE_INFO("Directory change detected.");
        return true;
    case Wake::Failed:
        break;
    }
    QD_TRACE_ERROR("Error while waiting for directory change. Reason:%d.", static_cast<int>(GetLastError()));
    // Not at once again: a wait that fails for good would spin.
    return !StopRequested(config.hStopEvent, kIniSettleMs);
}

void RunWatcher(const tIniWatcherConfig& config)
{
    QD_TRACE_INFO("Entry");
    while (WatchFolder(config) == Watch::CannotWatch)
        if (!WaitForAncestor(config))
            return;
}

DWORD WINAPI IniRepositoryWatcherThread(LPVOID pParameter)
{
    HeapBlock block(pParameter);
    try {
        RunWatcher(block.As<WatcherBlock>()->config);
    } catch (const std::exception& e) {
        QD_TRACE_ERROR("Watcher stopped by an exception: %s.", e.what());
    } catch (...) {
        QD_TRACE_ERROR("Watcher stopped by an exception.");
    }
    return 0;
}

} // namespace

BOOL IniWatcherStart(HANDLE* phThread, const tIniWatcherConfig* pConfig)
{
    if (!phThread || !pConfig || !pConfig->pszFolder || !pConfig->hStopEvent) {
        QD_TRACE_ERROR("NULL Pointer.");
        return FALSE;
    }
    if (*phThread) {
        QD_TRACE_WARNING("Thread is already running.");
        return TRUE;
    }
    const size_t cchFolder = strnlen(pConfig->pszFolder, MAX_PATH);
    if (cchFolder == 0 || cchFolder >= MAX_PATH) {
        QD_TRACE_ERROR("Unable to start IniRepositoryWatcherThread. Reason:%d.",
                       static_cast<int>(ERROR_BAD_PATHNAME));
        return FALSE;
    }
    HeapBlock block = HeapBlock::Allocate(sizeof(WatcherBlock));
    if (!block) {
        QD_TRACE_ERROR("Unable to start IniRepositoryWatcherThread. Reason:%d.",
                       static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
        return FALSE;
    }
    WatcherBlock* pBlock = block.As<WatcherBlock>();
    pBlock->config = *pConfig;
    std::memcpy(pBlock->szFolder, pConfig->pszFolder, cchFolder);
    pBlock->config.pszFolder = pBlock->szFolder;
    HANDLE hThread = CreateThread(nullptr, 0, IniRepositoryWatcherThread, pBlock, 0, nullptr);
    if (!hThread) {
        QD_TRACE_ERROR("Unable to start IniRepositoryWatcherThread. Reason:%d.",
                       static_cast<int>(GetLastError()));
        return FALSE;
    }
    block.Release(); // the thread owns it now
    *phThread = hThread;
    return TRUE;
}

void IniWatcherStop(HANDLE* phThread, HANDLE hStopEvent)
{
    if (!phThread || !*phThread)
        return;
    StopNiceThread(*phThread, hStopEvent);
    CleanUpHandle(phThread);
}

BOOL IniReloadFolder(const tIniWatcherConfig* pConfig)
{
    QD_TRACE_INFO("entry");
    if (!pConfig || !pConfig->pszFolder) {
        QD_TRACE_ERROR("Unable to get the Device ini PATH");
        return FALSE;
    }
    if (pConfig->pdwLastReloadTick)
        __atomic_store_n(pConfig->pdwLastReloadTick, NonZeroTick(), __ATOMIC_RELEASE);
    QD_TRACE_INFO("reenumerating devices");
    Broadcast(*pConfig, UMD_CONTROL_INI_RELOAD);
    const BOOL bAdded = LoadFolder(*pConfig) > 0;
    if (bAdded)
        QD_TRACE_INFO("New devices information loaded.");
    Broadcast(*pConfig, UMD_CONTROL_REFRESH);
    QD_TRACE_INFO("exit %d", bAdded);
    return bAdded;
}
