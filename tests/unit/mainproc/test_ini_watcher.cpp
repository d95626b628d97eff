// The INI repository watcher and the on-demand reload, on a temporary folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "IniMgr.h"
#include "test_ini_fixture.h"

namespace {

constexpr DWORD kDeadlineMs = 20000;
// Longer than the settle time: enough for a change to be acted on.
constexpr DWORD kActedOnMs = kIniSettleMs * 3;

// One broadcast as the plug-ins would see it, with the table size at that moment.
struct Broadcast
{
    UMD_CONTROL code;
    uint32_t ulModels;
    bool operator==(const Broadcast&) const = default;
};

class BroadcastLog
{
  public:
    BroadcastLog() : m_hChanged(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
    ~BroadcastLog() { CloseHandle(m_hChanged); }

    void Attach(tIniWatcherConfig* pConfig, const uint32_t* pulModels)
    {
        m_pulModels = pulModels;
        pConfig->pfnBroadcast = [](void* pContext, UMD_CONTROL code) {
            auto* pLog = static_cast<BroadcastLog*>(pContext);
            std::lock_guard lock(pLog->m_mutex);
            pLog->m_broadcasts.push_back({code, IniPublishedModelCount(pLog->m_pulModels)});
            SetEvent(pLog->m_hChanged);
        };
        pConfig->pBroadcastContext = this;
    }
    std::vector<Broadcast> Get()
    {
        std::lock_guard lock(m_mutex);
        return m_broadcasts;
    }
    // True once the broadcasts made so far satisfy the condition, false when
    // the time ran out first.
    bool WaitUntil(const std::function<bool(const std::vector<Broadcast>&)>& condition, DWORD dwTimeoutMs)
    {
        const ULONGLONG ullEnd = GetTickCount64() + dwTimeoutMs;
        for (;;) {
            if (condition(Get()))
                return true;
            const ULONGLONG ullNow = GetTickCount64();
            if (ullNow >= ullEnd)
                return false;
            WaitForSingleObject(m_hChanged, static_cast<DWORD>(ullEnd - ullNow));
        }
    }
    // True once at least n broadcasts were made, false when the time ran out first.
    bool WaitFor(size_t n, DWORD dwTimeoutMs)
    {
        return WaitUntil([n](const std::vector<Broadcast>& broadcasts) { return broadcasts.size() >= n; },
                         dwTimeoutMs);
    }

  private:
    std::mutex m_mutex;
    std::vector<Broadcast> m_broadcasts;
    const uint32_t* m_pulModels = nullptr;
    HANDLE m_hChanged;
};

std::string ModelFile(uint32_t ulModel)
{
    char szText[64];
    std::snprintf(szText, sizeof(szText), ";ZARN\r\n[0x%08X]\r\nNAME=m\r\n", ulModel);
    return szText;
}

// A reload that began after the first `from` broadcasts, and its refresh:
// its load came after whatever was written before those were counted.
bool HasReloadSince(const std::vector<Broadcast>& broadcasts, size_t from)
{
    const auto IsCode = [](UMD_CONTROL code) {
        return [code](const Broadcast& b) { return b.code == code; };
    };
    const auto reload =
        std::find_if(broadcasts.begin() + from, broadcasts.end(), IsCode(UMD_CONTROL_INI_RELOAD));
    return reload != broadcasts.end()
           && std::any_of(reload + 1, broadcasts.end(), IsCode(UMD_CONTROL_REFRESH));
}

// Each reload broadcast is followed by its refresh; the last may still wait for it.
::testing::AssertionResult AreInPairs(const std::vector<Broadcast>& broadcasts)
{
    for (size_t i = 0; i < broadcasts.size(); ++i) {
        const UMD_CONTROL expected = i % 2 == 0 ? UMD_CONTROL_INI_RELOAD : UMD_CONTROL_REFRESH;
        if (broadcasts[i].code != expected)
            return ::testing::AssertionFailure() << "broadcast " << i << " is " << broadcasts[i].code;
    }
    return ::testing::AssertionSuccess();
}

// A watcher on a folder of its own, stopped at the end.
class Watched
{
  public:
    explicit Watched(const std::string& folder = {})
        : m_folder(folder.empty() ? m_temp.Path() : folder),
          m_hStop(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
        m_config.pszFolder = m_folder.c_str();
        m_config.hStopEvent = m_hStop;
        m_config.store = store.Store();
        m_config.pdwLastReloadTick = &dwLastReloadTick;
        log.Attach(&m_config, &store.ulCount);
    }
    ~Watched()
    {
        IniWatcherStop(&hThread, m_hStop);
        CloseHandle(m_hStop);
    }

    bool Start() { return IniWatcherStart(&hThread, &m_config); }
    void Stop() { SetEvent(m_hStop); }
    const tIniWatcherConfig* Config() const { return &m_config; }
    const IniTempFolder& Temp() const { return m_temp; }
    void Write(const std::string& name, const std::string& text) const
    {
        IniTempFolder::WriteFileBytes(m_folder + "\\" + name, text);
    }

    // A file that holds no model: a change for the watcher to act on.
    void Poke() { Write("poke" + std::to_string(m_ulPokes++) + ".txt", "-"); }

    // Waits until a reload that began after the first `from` broadcasts has
    // ended. A change that comes while the watcher is not waiting for one
    // (before its first wait, or between a wake and its next wait) may be
    // missed, so while nothing at all happens the folder is changed again.
    bool AwaitReloadSince(size_t from)
    {
        const ULONGLONG ullEnd = GetTickCount64() + kDeadlineMs;
        while (GetTickCount64() < ullEnd) {
            const size_t seen = log.Get().size();
            if (log.WaitUntil([from](const auto& broadcasts) { return HasReloadSince(broadcasts, from); },
                              kActedOnMs))
                return true;
            if (log.Get().size() == seen)
                Poke();
        }
        return false;
    }
    // Until the watcher has acted on a change: from then on it is known to be watching.
    bool WaitUntilWatching()
    {
        Poke();
        return AwaitReloadSince(log.Get().size());
    }
    // Writes a file and waits until a reload has seen it.
    bool WriteAndAwaitReload(const std::string& name, const std::string& text)
    {
        Write(name, text);
        return AwaitReloadSince(log.Get().size());
    }

    IniTestStore store;
    BroadcastLog log;
    volatile uint32_t dwLastReloadTick = 0;
    HANDLE hThread = nullptr;

  private:
    IniTempFolder m_temp;
    std::string m_folder;
    HANDLE m_hStop;
    tIniWatcherConfig m_config = {};
    unsigned m_ulPokes = 0;
};

TEST(IniWatcher, LoadsACopiedFileBetweenTheReloadAndRefreshBroadcasts)
{
    Watched watched;
    ASSERT_TRUE(watched.Start());
    // A change that brings no model still gets both broadcasts.
    ASSERT_TRUE(watched.WaitUntilWatching());
    const std::vector<Broadcast> before = watched.log.Get();
    EXPECT_TRUE(AreInPairs(before));
    EXPECT_TRUE(
        std::all_of(before.begin(), before.end(), [](const Broadcast& b) { return b.ulModels == 0; }));

    ASSERT_TRUE(watched.WriteAndAwaitReload("new.ini", ModelFile(0x01000042)));
    const std::vector<Broadcast> broadcasts = watched.log.Get();
    EXPECT_TRUE(AreInPairs(broadcasts));
    const auto loaded =
        std::find_if(broadcasts.begin(), broadcasts.end(), [](const Broadcast& b) { return b.ulModels > 0; });
    ASSERT_NE(loaded, broadcasts.end());
    ASSERT_NE(loaded, broadcasts.begin());
    EXPECT_EQ(*(loaded - 1), (Broadcast{UMD_CONTROL_INI_RELOAD, 0}));
    EXPECT_EQ(*loaded, (Broadcast{UMD_CONTROL_REFRESH, 1}));
    EXPECT_NE(watched.store.Find(0x01000042), nullptr);
}

TEST(IniWatcher, SkipsAChangeRightAfterAnOnDemandReload)
{
    Watched watched;
    ASSERT_TRUE(watched.Start());
    ASSERT_TRUE(watched.WaitUntilWatching());
    EXPECT_FALSE(IniReloadFolder(watched.Config()));
    EXPECT_NE(watched.dwLastReloadTick, 0u);

    // Taken as the on-demand reload's own doing: nothing happens.
    const size_t before = watched.log.Get().size();
    watched.Write("a.ini", ModelFile(0x01000001));
    EXPECT_FALSE(watched.log.WaitFor(before + 1, kActedOnMs));
    EXPECT_EQ(watched.store.ulCount, 0u);

    // Long after it, a change reloads the folder again, the skipped file too.
    watched.dwLastReloadTick = GetTickCount() - 2 * kIniOnDemandQuietMs;
    ASSERT_TRUE(watched.WriteAndAwaitReload("b.ini", ModelFile(0x01000002)));
    const std::vector<Broadcast> broadcasts = watched.log.Get();
    ASSERT_GE(broadcasts.size(), before + 2);
    EXPECT_EQ(broadcasts[before], (Broadcast{UMD_CONTROL_INI_RELOAD, 0}));
    EXPECT_EQ(broadcasts[before + 1], (Broadcast{UMD_CONTROL_REFRESH, 2}));
}

TEST(IniWatcher, WatchesAMissingFolderOnceItIsCreated)
{
    IniTempFolder parent;
    const std::string sub = parent.PathOf("sub");
    const std::string devices = sub + "\\devices";
    Watched watched(devices);
    ASSERT_TRUE(watched.Start());
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(devices.c_str(), nullptr));
    // Files already there when the folder appeared wait for the next change.
    watched.Write("early.ini", ModelFile(0x01000010));
    ASSERT_TRUE(watched.WaitUntilWatching());
    EXPECT_NE(watched.store.Find(0x01000010), nullptr);
}

TEST(IniWatcher, StopsOnItsEventAndStartsOnce)
{
    Watched watched;
    ASSERT_TRUE(watched.Start());
    const HANDLE hThread = watched.hThread;
    EXPECT_TRUE(watched.Start()); // only a warning: the same thread goes on
    EXPECT_EQ(watched.hThread, hThread);

    // Stopped while it may be settling after a change: no reload follows.
    watched.Write("a.ini", ModelFile(0x01000001));
    watched.Stop();
    EXPECT_EQ(WaitForSingleObject(hThread, kDeadlineMs), WAIT_OBJECT_0);
    IniWatcherStop(&watched.hThread, watched.Config()->hStopEvent);
    EXPECT_EQ(watched.hThread, nullptr);
    EXPECT_TRUE(watched.log.Get().empty());
}

TEST(IniWatcher, EndsWhenNoFolderOnThePathCanBeWatched)
{
    Watched watched("Q:nowhere\\devices");
    ASSERT_TRUE(watched.Start());
    EXPECT_EQ(WaitForSingleObject(watched.hThread, kDeadlineMs), WAIT_OBJECT_0);
}

TEST(IniWatcher, OnDemandReloadAnswersWhetherItAddedModels)
{
    Watched watched;
    EXPECT_FALSE(IniReloadFolder(watched.Config()));
    const uint32_t dwFirstStamp = watched.dwLastReloadTick;
    EXPECT_NE(dwFirstStamp, 0u);
    watched.Write("a.ini", ModelFile(0x01000001));
    EXPECT_TRUE(IniReloadFolder(watched.Config()));
    EXPECT_FALSE(IniReloadFolder(watched.Config())); // known models only
    EXPECT_EQ(watched.log.Get(), (std::vector<Broadcast>{{UMD_CONTROL_INI_RELOAD, 0},
                                                         {UMD_CONTROL_REFRESH, 0},
                                                         {UMD_CONTROL_INI_RELOAD, 0},
                                                         {UMD_CONTROL_REFRESH, 1},
                                                         {UMD_CONTROL_INI_RELOAD, 1},
                                                         {UMD_CONTROL_REFRESH, 1}}));
}

} // namespace
