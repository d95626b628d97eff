// Timing, processes and the bare round trip between two processes that
// every ratio of the benchmark is measured against.
#include "Bench.h"

#include <algorithm>
#include <cstdio>

namespace bench {

uint64_t Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart);
}

double Microseconds(uint64_t ullTicks)
{
    // The counter's frequency is fixed while the system runs, so it is queried once, at the first
    // call. At 10,000,000 ticks per second, 25 ticks are 2.5 microseconds.
    static const double dPerSecond = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart);
    }();
    return static_cast<double>(ullTicks) * 1e6 / dPerSecond;
}

// Takes the samples by value because it sorts them, which leaves the caller's vector in the order
// of measurement. No samples give zeros, which Paired::Take tests for before it divides.
Figures Summarise(std::vector<double> samples)
{
    if (samples.empty())
        return {0.0, 0.0};
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    const double dMedian = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    // The rank is 99 percent of n rounded up, less one for the index: 2000 samples give index
    // 1979, and 50 give 49, the largest.
    const size_t ulP99 = std::min(n - 1, (n * 99 + 99) / 100 - 1);
    return {dMedian, samples[ulP99]};
}

void PrintFigures(const char* pszLabel, const Figures& figures, size_t ulSamples)
{
    printf("  %-40s median %8.1f us   p99 %8.1f us   (%zu samples)\n", pszLabel, figures.dMedian,
           figures.dP99, ulSamples);
    fflush(stdout);
}

std::string ProgramPath()
{
    char szPath[MAX_PATH] = {};
    const DWORD cch = GetModuleFileNameA(nullptr, szPath, sizeof szPath);
    // A path that does not fit is cut off and reported with the full buffer size; it becomes an
    // empty string rather than a wrong path.
    return cch > 0 && cch < sizeof szPath ? std::string(szPath, cch) : std::string();
}

// The separator stays on the result, so a file name can be appended as it is. A path without one
// gives an empty string.
std::string FolderOf(const std::string& path)
{
    const size_t pos = path.find_last_of("\\/");
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

// The caller owns the returned process handle and must close it; null means the process did not
// start. Without hStdIn the child gets no redirected handles.
HANDLE StartProcess(const std::string& exe, const std::string& arguments, HANDLE hStdIn, HANDLE hStdOut)
{
    std::string command = "\"" + exe + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (hStdIn != nullptr) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = hStdIn;
        startup.hStdOutput = hStdOut;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION info = {};
    // Handle inheritance is on for every child, so any handle marked inheritable reaches it,
    // whether or not it is meant for that child.
    if (!CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

DWORD WaitProcess(HANDLE hProcess, DWORD dwDeadlineMs)
{
    // This value stays for a null handle and for a missed deadline, so callers need only compare
    // with 0. A process that misses the deadline is left running.
    DWORD dwExit = ~0u;
    if (hProcess == nullptr)
        return dwExit;
    if (WaitForSingleObject(hProcess, dwDeadlineMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(hProcess, &dwExit);
    return dwExit;
}

namespace {

// Blocks travel whole on an anonymous pipe under the sizes used here; a
// short transfer ends the measurement.
bool Transfer(HANDLE hWrite, HANDLE hRead, char* pBlock, DWORD cbBlock)
{
    DWORD cb = 0;
    // The write has to come first, as the echo sends nothing until it has read something. The
    // answer then overwrites the block that was sent.
    return WriteFile(hWrite, pBlock, cbBlock, &cb, nullptr) && cb == cbBlock
           && ReadFile(hRead, pBlock, cbBlock, &cb, nullptr) && cb == cbBlock;
}

} // namespace

int RunEcho()
{
    HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE hOut = GetStdHandle(STD_OUTPUT_HANDLE);
    char block[4096];
    DWORD cb = 0;
    // Ends when the other side closes its write end, which makes ReadFile fail; that is the normal
    // exit with 0. It sends back whatever each read returned, so it need not know the block size.
    while (ReadFile(hIn, block, sizeof block, &cb, nullptr) && cb > 0) {
        DWORD cbWritten = 0;
        if (!WriteFile(hOut, block, cb, &cbWritten, nullptr) || cbWritten != cb)
            return 1;
    }
    return 0;
}

BarePipe::BarePipe(size_t cbBlock) : m_Block(cbBlock, 0x5A)
{
    // CreatePipe applies this to both ends of a pipe, so the ends kept here have inheritance
    // removed again below. An echo holding a copy of m_hToEcho would keep its own input open and
    // never see it end.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE hEchoIn = nullptr, hEchoOut = nullptr;
    if (!CreatePipe(&hEchoIn, &m_hToEcho, &inherit, 0))
        return;
    if (!CreatePipe(&m_hFromEcho, &hEchoOut, &inherit, 0)) {
        CloseHandle(hEchoIn);
        return;
    }
    // Only the echo's ends are inherited.
    SetHandleInformation(m_hToEcho, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(m_hFromEcho, HANDLE_FLAG_INHERIT, 0);
    m_hEcho = StartProcess(ProgramPath(), "echo", hEchoIn, hEchoOut);
    // The echo has its own copies by now. If this process kept hEchoOut open, a read from
    // m_hFromEcho would block instead of failing once the echo had gone.
    CloseHandle(hEchoIn);
    CloseHandle(hEchoOut);
    constexpr size_t kWarmUp = 100;
    // These times are discarded, so the cost of the echo's start does not enter the samples.
    for (size_t i = 0; i < kWarmUp && m_hEcho != nullptr; ++i)
        RoundTrip();
}

BarePipe::~BarePipe()
{
    // Closing the write end is what tells the echo to leave, so it must come before the wait
    // below, which would otherwise run to its deadline.
    if (m_hToEcho != nullptr)
        CloseHandle(m_hToEcho);
    if (m_hFromEcho != nullptr)
        CloseHandle(m_hFromEcho);
    if (m_hEcho != nullptr) {
        WaitProcess(m_hEcho, kChildDeadlineMs);
        CloseHandle(m_hEcho);
    }
}

// Returns microseconds, or a negative value that makes Paired::Run stop and mark the measurement
// incomplete.
double BarePipe::RoundTrip()
{
    const uint64_t ullStart = Now();
    if (m_hEcho == nullptr
        || !Transfer(m_hToEcho, m_hFromEcho, m_Block.data(), static_cast<DWORD>(m_Block.size()))) {
        return -1.0;
    }
    return Microseconds(Now() - ullStart);
}

void WriteResult(const char* pszResultFile, const char* pszName, double dValue)
{
    // Appending lets the phases, each a process of its own, collect their figures in one file.
    // ReadResults splits at white space, so a name must not contain any.
    FILE* pFile = fopen(pszResultFile, "a");
    if (pFile == nullptr)
        return;
    fprintf(pFile, "%s %.6f\n", pszName, dValue);
    fclose(pFile);
}

} // namespace bench
