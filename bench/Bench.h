// The benchmark program, qd-bench.exe. Run without arguments it drives the
// whole benchmark from outside the device layer (it never loads the library);
// with a mode it is one of the processes that the benchmark starts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchChannel.h"

namespace bench {

// Named objects of the idle clients: each releases the semaphore once it is
// attached, and all of them leave when the event is set.
inline constexpr char kIdleReadyName[] = "QDBench.IdleReady";
inline constexpr char kIdleLeaveName[] = "QDBench.IdleLeave";

// Bounds of waits that end far sooner when the system works.
inline constexpr DWORD kChildDeadlineMs = 120000;
inline constexpr DWORD kCommandDeadlineMs = 60000;

// ---- timing -----------------------------------------------------------------

uint64_t Now();                         // performance counter
double Microseconds(uint64_t ullTicks); // counter ticks as microseconds

struct Figures
{
    double dMedian; // microseconds
    double dP99;
};
Figures Summarise(std::vector<double> samples);
// "  <label>: median <m> us, p99 <p> us (<n> samples)"
void PrintFigures(const char* pszLabel, const Figures& figures, size_t ulSamples);

// ---- processes --------------------------------------------------------------

std::string ProgramPath();
std::string FolderOf(const std::string& path); // with its final backslash
// Starts this program's own executable from `exe` with arguments; the child
// inherits handles when std handles are given. Returns the process handle.
HANDLE StartProcess(const std::string& exe, const std::string& arguments, HANDLE hStdIn = nullptr,
                    HANDLE hStdOut = nullptr);
// Waits for the process and returns its exit code, or ~0 when it did not end.
DWORD WaitProcess(HANDLE hProcess, DWORD dwDeadlineMs);

// ---- the bare round trip ----------------------------------------------------

// A block written to another process and read back, the way a request block
// travels, on a pair of anonymous pipes to an echo process of its own.
class BarePipe
{
  public:
    explicit BarePipe(size_t cbBlock);
    ~BarePipe();
    BarePipe(const BarePipe&) = delete;
    BarePipe& operator=(const BarePipe&) = delete;

    bool IsOpen() const { return m_hEcho != nullptr; }
    // One round trip in microseconds; a negative value when it failed.
    double RoundTrip();

  private:
    HANDLE m_hEcho = nullptr;
    HANDLE m_hToEcho = nullptr;
    HANDLE m_hFromEcho = nullptr;
    std::vector<char> m_Block;
};
int RunEcho(); // the echo process

// ---- modes that load the library --------------------------------------------

int RunFirstAnswer(const char* pszResultFile);
int RunIdle();
int RunMeasure(bool bTraced, const char* pszResultFile);

// Appends "name value" lines to a result file that the driver reads.
void WriteResult(const char* pszResultFile, const char* pszName, double dValue);

} // namespace bench
