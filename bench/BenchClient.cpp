// The benchmark's clients of the device layer: they load the shipped library
// at run time from their own folder, like any application.
#include "Bench.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace bench {
namespace {

struct Library
{
    HMODULE hModule = nullptr;
    decltype(&QD_GetDeviceCount) GetDeviceCount = nullptr;
    decltype(&QD_DeviceControl) DeviceControl = nullptr;
    decltype(&QD_RegisterEvent) RegisterEvent = nullptr;
    decltype(&QD_UnregisterEvent) UnregisterEvent = nullptr;

    bool Load()
    {
        const std::string path = FolderOf(ProgramPath()) + "ZUDADAZ.dll";
        hModule = LoadLibraryA(path.c_str());
        if (hModule == nullptr)
            return false;
        GetDeviceCount = Find<decltype(GetDeviceCount)>("QD_GetDeviceCount");
        DeviceControl = Find<decltype(DeviceControl)>("QD_DeviceControl");
        RegisterEvent = Find<decltype(RegisterEvent)>("QD_RegisterEvent");
        UnregisterEvent = Find<decltype(UnregisterEvent)>("QD_UnregisterEvent");
        return GetDeviceCount && DeviceControl && RegisterEvent && UnregisterEvent;
    }

    template <class Pointer>
    Pointer Find(const char* pszName)
    {
        return reinterpret_cast<Pointer>(reinterpret_cast<void*>(GetProcAddress(hModule, pszName)));
    }
};

// The first answer that needs the main process: the device count.
bool Attach(const Library& library)
{
    uint32_t ulCount = 0;
    return library.GetDeviceCount(&ulCount) == QD_SUCCESS;
}

// The benchmark's end of the plug-in's channel.
class Channel
{
  public:
    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel()
    {
        if (m_pChannel != nullptr)
            UnmapViewOfFile(m_pChannel);
        for (HANDLE hHandle : {m_hMapping, m_hCommand, m_hDone}) {
            if (hHandle != nullptr)
                CloseHandle(hHandle);
        }
    }

    bool Open()
    {
        m_hMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(tBenchChannel), kChannelName);
        if (m_hMapping == nullptr)
            return false;
        m_pChannel = static_cast<tBenchChannel*>(
            MapViewOfFile(m_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(tBenchChannel)));
        m_hCommand = CreateEventA(nullptr, FALSE, FALSE, kCommandEventName);
        m_hDone = CreateEventA(nullptr, FALSE, FALSE, kDoneEventName);
        return m_pChannel != nullptr && m_hCommand != nullptr && m_hDone != nullptr
               && m_pChannel->ulMagic == kChannelMagic;
    }

    QD_STATUS Run(tBenchCommand Command, uint32_t ulCount = 0, bool bStamp = false)
    {
        m_pChannel->Command = Command;
        m_pChannel->ulCount = ulCount;
        m_pChannel->bStamp = bStamp;
        m_pChannel->Status = QD_INTERNAL_ERROR;
        SetEvent(m_hCommand);
        if (WaitForSingleObject(m_hDone, kCommandDeadlineMs) != WAIT_OBJECT_0)
            return QD_TIMEOUT;
        return m_pChannel->Status;
    }

    const tBenchChannel& Record() const { return *m_pChannel; }

  private:
    HANDLE m_hMapping = nullptr;
    tBenchChannel* m_pChannel = nullptr;
    HANDLE m_hCommand = nullptr;
    HANDLE m_hDone = nullptr;
};

// What the event callback sees; the callback runs on the library's
// notification thread.
struct EventSink
{
    HANDLE hArrived = nullptr;      // set after each event in stamp mode
    std::atomic<bool> bStamp{true}; // the parameter is the dispatch's counter
    std::atomic<uint64_t> ullLatency{0};
    std::atomic<uint32_t> ulReceived{0};
    std::atomic<uint32_t> ulOutOfOrder{0};
};
EventSink g_Sink;

uint32_t QD_API OnEvent(LPARAM, QD_EVENT_DATA* pEvent)
{
    const uint64_t ullNow = Now();
    if (g_Sink.bStamp) {
        g_Sink.ullLatency = ullNow - pEvent->dwParam;
        SetEvent(g_Sink.hArrived);
        return 0;
    }
    const uint32_t ulIndex = g_Sink.ulReceived++;
    if (pEvent->dwParam != ulIndex)
        ++g_Sink.ulOutOfOrder;
    return 0;
}

constexpr size_t kRequestBlock = 16 + sizeof(QD_VALUE_PARAM);

// The trace viewer's ring, read only for its record counter (offset 64) and
// its stop word (offset 88): how many trace lines a stretch of work wrote,
// in every process, and whether the writers still write.
class TraceRing
{
  public:
    TraceRing()
    {
        m_hMapping = OpenFileMappingA(FILE_MAP_READ, FALSE, "Local\\QuelFaultBox");
        if (m_hMapping != nullptr)
            m_pWords =
                static_cast<const volatile uint32_t*>(MapViewOfFile(m_hMapping, FILE_MAP_READ, 0, 0, 0));
    }
    ~TraceRing()
    {
        if (m_pWords != nullptr)
            UnmapViewOfFile(const_cast<uint32_t*>(m_pWords));
        if (m_hMapping != nullptr)
            CloseHandle(m_hMapping);
    }
    TraceRing(const TraceRing&) = delete;
    TraceRing& operator=(const TraceRing&) = delete;

    bool IsOpen() const { return m_pWords != nullptr; }
    uint32_t Records() const { return m_pWords != nullptr ? m_pWords[kSequenceWord] : 0; }
    bool IsStopped() const { return m_pWords != nullptr && m_pWords[kStopWord] != 0; }

  private:
    static constexpr size_t kSequenceWord = 64 / 4;
    static constexpr size_t kStopWord = 88 / 4;
    HANDLE m_hMapping = nullptr;
    const volatile uint32_t* m_pWords = nullptr;
};

// One request's time in microseconds; negative when it did not succeed.
double OneRequest(const Library& library, QD_DUID DUID)
{
    QD_VALUE_PARAM param = {sizeof param, 0};
    const uint64_t ullStart = Now();
    const QD_STATUS status = library.DeviceControl(DUID, kBenchFunction, &param);
    const uint64_t ullEnd = Now();
    if (status != QD_SUCCESS || param.ulValue != kBenchReportRate) {
        printf("bench: a request answered 0x%08X\n", static_cast<unsigned>(status));
        return -1.0;
    }
    return Microseconds(ullEnd - ullStart);
}

bool Requests(const Library& library, QD_DUID DUID, size_t ulCount)
{
    for (size_t i = 0; i < ulCount; ++i) {
        if (OneRequest(library, DUID) < 0)
            return false;
    }
    return true;
}

// Samples of something measured beside the bare round trip, in short runs
// of each in turn: both see the same load of the machine, and within a run
// each goes back to back, as a caller with steady traffic sees it. The ratio
// is the median of the runs' own ratios, so that a run taken while the
// machine was busier counts once, for both kinds alike.
struct Paired
{
    std::vector<double> bare;
    std::vector<double> measured;
    std::vector<double> runRatios;
    bool bComplete = true;

    template <class Sample>
    static Paired Take(BarePipe& pipe, size_t ulSamples, Sample sample)
    {
        constexpr size_t kRun = 50;
        Paired paired;
        for (size_t ulDone = 0; ulDone < ulSamples && paired.bComplete; ulDone += kRun) {
            const size_t ulRun = std::min(kRun, ulSamples - ulDone);
            std::vector<double> bareRun, measuredRun;
            paired.bComplete =
                Run(&bareRun, ulRun, [&] { return pipe.RoundTrip(); }) && Run(&measuredRun, ulRun, sample);
            const double dBare = Summarise(bareRun).dMedian;
            if (paired.bComplete && dBare > 0)
                paired.runRatios.push_back(Summarise(measuredRun).dMedian / dBare);
            paired.bare.insert(paired.bare.end(), bareRun.begin(), bareRun.end());
            paired.measured.insert(paired.measured.end(), measuredRun.begin(), measuredRun.end());
        }
        return paired;
    }

    template <class Sample>
    static bool Run(std::vector<double>* pSamples, size_t ulCount, Sample sample)
    {
        for (size_t i = 0; i < ulCount; ++i) {
            const double dSample = sample();
            if (dSample < 0)
                return false;
            pSamples->push_back(dSample);
        }
        return true;
    }

    // 0 when a sample failed.
    double Ratio() const { return bComplete ? Summarise(runRatios).dMedian : 0.0; }

    void Print(const char* pszLabel) const
    {
        PrintFigures("bare pipe round trip, beside it", Summarise(bare), bare.size());
        PrintFigures(pszLabel, Summarise(measured), measured.size());
        printf("  %-40s %.2f (median of %zu runs of 50)\n", "  over the bare round trip", Ratio(),
               runRatios.size());
    }
};

QD_HANDLE RegisterCallback(const Library& library, QD_DUID DUID)
{
    QD_REG_INFO info = {};
    info.cbSize = sizeof info;
    info.DUID = DUID;
    info.EventType = kBenchEvent;
    info.dwFlags = QD_EVENT_FLAG_CALLBACK;
    info.pfnCallback = OnEvent;
    return library.RegisterEvent(&info);
}

// Time from the plug-in's dispatch to the client's callback of one event;
// negative when it did not come.
double OneEvent(Channel& channel)
{
    if (channel.Run(BENCH_RAISE, 1, true) != QD_SUCCESS
        || WaitForSingleObject(g_Sink.hArrived, kCommandDeadlineMs) != WAIT_OBJECT_0)
        return -1.0;
    return Microseconds(g_Sink.ullLatency);
}

// Events sent as fast as the plug-in can dispatch them; the count that never
// reached the callback once the stream has been quiet for a while.
uint32_t LostEvents(Channel& channel, uint32_t ulEvents, double* pdSeconds)
{
    g_Sink.bStamp = false;
    g_Sink.ulReceived = 0;
    g_Sink.ulOutOfOrder = 0;
    const uint64_t ullStart = Now();
    if (channel.Run(BENCH_RAISE, ulEvents, false) != QD_SUCCESS)
        return ulEvents;
    constexpr DWORD kQuietMs = 3000;
    uint32_t ulSeen = g_Sink.ulReceived;
    DWORD dwQuietSince = GetTickCount();
    while (ulSeen < ulEvents && GetTickCount() - dwQuietSince < kQuietMs) {
        Sleep(5);
        const uint32_t ulNow = g_Sink.ulReceived;
        if (ulNow != ulSeen)
            dwQuietSince = GetTickCount();
        ulSeen = ulNow;
    }
    *pdSeconds = Microseconds(Now() - ullStart) / 1e6;
    return ulEvents - ulSeen;
}

double HeapBytes(Channel& channel)
{
    return channel.Run(BENCH_HEAP) == QD_SUCCESS ? static_cast<double>(channel.Record().ullResult) : -1.0;
}

// Runs `first` from this folder while the main process runs: the warm start.
double WarmFirstAnswerMs()
{
    const std::string file = FolderOf(ProgramPath()) + "warm.txt";
    DeleteFileA(file.c_str());
    HANDLE hChild = StartProcess(ProgramPath(), "first \"" + file + "\"");
    const DWORD dwExit = WaitProcess(hChild, kChildDeadlineMs);
    if (hChild != nullptr)
        CloseHandle(hChild);
    double dMs = -1.0;
    FILE* pFile = fopen(file.c_str(), "r");
    if (pFile != nullptr) {
        char szName[64] = {};
        if (dwExit != 0 || fscanf(pFile, "%63s %lf", szName, &dMs) != 2)
            dMs = -1.0;
        fclose(pFile);
    }
    return dMs;
}

// Idle clients: each is attached once it has released the semaphore.
class IdleClients
{
  public:
    bool Start(size_t ulCount)
    {
        m_hReady = CreateSemaphoreA(nullptr, 0, static_cast<LONG>(ulCount), kIdleReadyName);
        m_hLeave = CreateEventA(nullptr, TRUE, FALSE, kIdleLeaveName);
        if (m_hReady == nullptr || m_hLeave == nullptr)
            return false;
        for (size_t i = 0; i < ulCount; ++i) {
            HANDLE hProcess = StartProcess(ProgramPath(), "idle");
            if (hProcess == nullptr)
                return false;
            m_Processes.push_back(hProcess);
        }
        for (size_t i = 0; i < ulCount; ++i) {
            if (WaitForSingleObject(m_hReady, kChildDeadlineMs) != WAIT_OBJECT_0)
                return false;
        }
        return true;
    }

    ~IdleClients()
    {
        if (m_hLeave != nullptr)
            SetEvent(m_hLeave);
        for (HANDLE hProcess : m_Processes) {
            WaitProcess(hProcess, kChildDeadlineMs);
            CloseHandle(hProcess);
        }
        if (m_hReady != nullptr)
            CloseHandle(m_hReady);
        if (m_hLeave != nullptr)
            CloseHandle(m_hLeave);
    }

  private:
    HANDLE m_hReady = nullptr;
    HANDLE m_hLeave = nullptr;
    std::vector<HANDLE> m_Processes;
};

constexpr size_t kSamples = 2000;
constexpr size_t kWarmUpRequests = 1000;
constexpr uint32_t kGrowthRequests = 20000;
constexpr size_t kGrowthThreads = 4;
constexpr uint32_t kPlugCycles = 1000;
constexpr uint32_t kWarmUpPlugCycles = 50;
constexpr uint32_t kBurstEvents = 100000;
constexpr size_t kIdleClients = 30;

// The growth traffic: the requests from as many threads as a client has
// request channels, while the plug-in plugs devices in and out.
bool GrowthTraffic(const Library& library, Channel& channel, QD_DUID DUID)
{
    struct Sender
    {
        const Library* pLibrary;
        QD_DUID DUID;
        bool bFailed;
    };
    auto send = [](void* pContext) -> DWORD {
        auto* pSender = static_cast<Sender*>(pContext);
        pSender->bFailed = !Requests(*pSender->pLibrary, pSender->DUID, kGrowthRequests / kGrowthThreads);
        return 0;
    };
    Sender senders[kGrowthThreads];
    HANDLE ahThreads[kGrowthThreads] = {};
    for (size_t i = 0; i < kGrowthThreads; ++i) {
        senders[i] = {&library, DUID, false};
        ahThreads[i] = CreateThread(nullptr, 0, send, &senders[i], 0, nullptr);
    }
    bool bDone = channel.Run(BENCH_PLUG, kPlugCycles) == QD_SUCCESS;
    for (size_t i = 0; i < kGrowthThreads; ++i) {
        if (ahThreads[i] == nullptr) {
            bDone = false;
            continue;
        }
        WaitForSingleObject(ahThreads[i], INFINITE);
        CloseHandle(ahThreads[i]);
        bDone &= !senders[i].bFailed;
    }
    return bDone;
}

int MeasureTraced(const Library& library, QD_DUID DUID, const char* pszResultFile)
{
    BarePipe pipe(kRequestBlock);
    if (!pipe.IsOpen() || !Requests(library, DUID, kWarmUpRequests))
        return 1;
    TraceRing ring;
    const uint32_t ulRecordsBefore = ring.Records();
    const Paired requests = Paired::Take(pipe, kSamples, [&] { return OneRequest(library, DUID); });
    const uint32_t ulRecords = ring.Records() - ulRecordsBefore;
    requests.Print("request, default trace settings");
    printf("  %-40s %.1f per request and round trip%s\n", "trace lines written to the viewer ring",
           static_cast<double>(ulRecords) / kSamples,
           !ring.IsOpen()     ? " (the ring is not open)"
           : ring.IsStopped() ? " (the ring is stopped)"
                              : "");
    WriteResult(pszResultFile, "request_ratio_traced", requests.Ratio());
    return requests.bComplete ? 0 : 1;
}

bool MeasureScale(const Library& library, Channel& channel, BarePipe& pipe, QD_DUID DUID,
                  const char* pszResultFile)
{
    // The same request with one device and one client, then with 63 devices
    // and 30 idle clients more. Each is taken beside the bare round trip,
    // and the ratio compares the two against it, so that a change in the
    // machine's load between the two does not count as scaling.
    const Paired small = Paired::Take(pipe, kSamples, [&] { return OneRequest(library, DUID); });
    if (channel.Run(BENCH_SET_DEVICES, kMaxDevices) != QD_SUCCESS) {
        printf("bench: the plug-in did not make %u devices\n", kMaxDevices);
        return false;
    }
    IdleClients idle;
    if (!idle.Start(kIdleClients)) {
        printf("bench: the idle clients did not all attach\n");
        return false;
    }
    Requests(library, DUID, kWarmUpRequests / 10);
    const Paired large = Paired::Take(pipe, kSamples, [&] { return OneRequest(library, DUID); });
    small.Print("request, 1 device, 1 client");
    large.Print("request, 63 devices, 31 clients");
    const double dRaw = Summarise(large.measured).dMedian / Summarise(small.measured).dMedian;
    printf("  %-40s %.2f (medians alone)\n", "63 devices, 31 clients / one of each", dRaw);
    WriteResult(pszResultFile, "scale_ratio", small.Ratio() > 0 ? large.Ratio() / small.Ratio() : 0.0);
    return small.bComplete && large.bComplete;
}

// Growth: after a warm-up of both, so that what only grows once (work
// buffers, tables) is in place before the first reading.
bool MeasureGrowth(const Library& library, Channel& channel, QD_DUID DUID, const char* pszResultFile)
{
    bool bDone =
        Requests(library, DUID, kWarmUpRequests) && channel.Run(BENCH_PLUG, kWarmUpPlugCycles) == QD_SUCCESS;
    const double dHeapBefore = HeapBytes(channel);
    const uint64_t ullGrowthStart = Now();
    bDone = bDone && GrowthTraffic(library, channel, DUID);
    const double dGrowthSeconds = Microseconds(Now() - ullGrowthStart) / 1e6;
    const double dHeapAfter = HeapBytes(channel);
    printf("  %-40s %u requests on %zu threads and %u plug cycles at once, %.2f s\n", "growth traffic",
           kGrowthRequests, kGrowthThreads, kPlugCycles, dGrowthSeconds);
    printf("  %-40s %.0f -> %.0f bytes\n", "main process heap in use", dHeapBefore, dHeapAfter);
    WriteResult(pszResultFile, "growth_kib", (dHeapAfter - dHeapBefore) / 1024.0);
    return bDone;
}

int MeasureUntraced(const Library& library, Channel& channel, QD_DUID DUID, const char* pszResultFile)
{
    BarePipe pipe(kRequestBlock);
    if (!pipe.IsOpen() || !Requests(library, DUID, kWarmUpRequests))
        return 1;
    const Paired requests = Paired::Take(pipe, kSamples, [&] { return OneRequest(library, DUID); });
    requests.Print("request, FbZarn 0");
    WriteResult(pszResultFile, "request_ratio", requests.Ratio());

    const QD_HANDLE hEvent = RegisterCallback(library, DUID);
    if (hEvent == QD_INVALID_HANDLE_VALUE) {
        printf("bench: the event registration failed\n");
        return 1;
    }
    g_Sink.bStamp = true;
    Paired::Take(pipe, kSamples / 10, [&] { return OneEvent(channel); });
    const Paired events = Paired::Take(pipe, kSamples, [&] { return OneEvent(channel); });
    events.Print("event, dispatch to callback");
    WriteResult(pszResultFile, "event_ratio", events.Ratio());

    // The timed figures come before what leaves the main process busy for a
    // while: the plug cycles of the growth (the arrivals and removals they
    // caused), the client that comes and goes for the warm start, the burst.
    // The idle clients have left and the extra devices are gone when the
    // growth runs.
    if (!MeasureScale(library, channel, pipe, DUID, pszResultFile))
        return 1;
    if (channel.Run(BENCH_SET_DEVICES, 1) != QD_SUCCESS
        || !MeasureGrowth(library, channel, DUID, pszResultFile))
        return 1;

    const double dWarmMs = WarmFirstAnswerMs();
    printf("  %-40s %8.1f ms\n", "first answer, warm (host running)", dWarmMs);
    WriteResult(pszResultFile, "first_answer_warm_ms", dWarmMs);

    double dSeconds = 0;
    const uint32_t ulLost = LostEvents(channel, kBurstEvents, &dSeconds);
    printf("  %-40s %u of %u lost, %u out of order, %.2f s\n", "event burst", ulLost, kBurstEvents,
           g_Sink.ulOutOfOrder.load(), dSeconds);
    WriteResult(pszResultFile, "events_lost", ulLost);
    library.UnregisterEvent(hEvent);
    return dWarmMs > 0 ? 0 : 1;
}

} // namespace

int RunFirstAnswer(const char* pszResultFile)
{
    const uint64_t ullStart = Now();
    Library library;
    if (!library.Load() || !Attach(library))
        return 1;
    WriteResult(pszResultFile, "first_answer_ms", Microseconds(Now() - ullStart) / 1000.0);
    return 0;
}

int RunIdle()
{
    Library library;
    if (!library.Load() || !Attach(library))
        return 1;
    HANDLE hReady = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, kIdleReadyName);
    HANDLE hLeave = OpenEventA(SYNCHRONIZE, FALSE, kIdleLeaveName);
    if (hReady == nullptr || hLeave == nullptr)
        return 1;
    ReleaseSemaphore(hReady, 1, nullptr);
    WaitForSingleObject(hLeave, kChildDeadlineMs);
    return 0;
}

int RunMeasure(bool bTraced, const char* pszResultFile)
{
    Library library;
    if (!library.Load() || !Attach(library)) {
        printf("bench: the library did not attach\n");
        return 1;
    }
    Channel channel;
    if (!channel.Open() || channel.Run(BENCH_SET_DEVICES, 1) != QD_SUCCESS) {
        printf("bench: the benchmark plug-in does not answer\n");
        return 1;
    }
    const QD_DUID DUID = channel.Record().aDUID[0];
    g_Sink.hArrived = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return bTraced ? MeasureTraced(library, DUID, pszResultFile)
                   : MeasureUntraced(library, channel, DUID, pszResultFile);
}

} // namespace bench
