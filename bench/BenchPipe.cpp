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
    static const double dPerSecond = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart);
    }();
    return static_cast<double>(ullTicks) * 1e6 / dPerSecond;
}

Figures Summarise(std::vector<double> samples)
{
    if (samples.empty())
        return {0.0, 0.0};
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    const double dMedian = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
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
    return cch > 0 && cch < sizeof szPath ? std::string(szPath, cch) : std::string();
}

std::string FolderOf(const std::string& path)
{
    const size_t pos = path.find_last_of("\\/");
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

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
    if (!CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info))
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

DWORD WaitProcess(HANDLE hProcess, DWORD dwDeadlineMs)
{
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
    while (ReadFile(hIn, block, sizeof block, &cb, nullptr) && cb > 0) {
        DWORD cbWritten = 0;
        if (!WriteFile(hOut, block, cb, &cbWritten, nullptr) || cbWritten != cb)
            return 1;
    }
    return 0;
}

std::vector<double> BareRoundTrips(size_t ulSamples, size_t cbBlock)
{
    std::vector<double> samples;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE hToEchoRead = nullptr, hToEchoWrite = nullptr, hFromEchoRead = nullptr, hFromEchoWrite = nullptr;
    if (!CreatePipe(&hToEchoRead, &hToEchoWrite, &inherit, 0)
        || !CreatePipe(&hFromEchoRead, &hFromEchoWrite, &inherit, 0))
        return samples;
    // Only the echo's ends are inherited.
    SetHandleInformation(hToEchoWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(hFromEchoRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE hEcho = StartProcess(ProgramPath(), "echo", hToEchoRead, hFromEchoWrite);
    CloseHandle(hToEchoRead);
    CloseHandle(hFromEchoWrite);

    std::vector<char> block(cbBlock, 0x5A);
    constexpr size_t kWarmUp = 100;
    for (size_t i = 0; hEcho != nullptr && i < kWarmUp + ulSamples; ++i) {
        const uint64_t ullStart = Now();
        if (!Transfer(hToEchoWrite, hFromEchoRead, block.data(), static_cast<DWORD>(cbBlock)))
            break;
        if (i >= kWarmUp)
            samples.push_back(Microseconds(Now() - ullStart));
    }
    CloseHandle(hToEchoWrite);
    CloseHandle(hFromEchoRead);
    WaitProcess(hEcho, kChildDeadlineMs);
    if (hEcho != nullptr)
        CloseHandle(hEcho);
    return samples;
}

void WriteResult(const char* pszResultFile, const char* pszName, double dValue)
{
    FILE* pFile = fopen(pszResultFile, "a");
    if (pFile == nullptr)
        return;
    fprintf(pFile, "%s %.6f\n", pszName, dValue);
    fclose(pFile);
}

} // namespace bench
