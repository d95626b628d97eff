// qd-bench.exe: the driver of the benchmark and the modes of its processes.
//
// The driver makes a private install folder (the library, the host, the
// benchmark's plug-in and its device INI file, and this program), then runs
// the measuring clients from there, each with the trace settings it needs:
// a main process reads "FbZarn" once, when it starts, so each setting gets a
// main process of its own. It ends with one "name value" line per figure.
#include "Bench.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace bench {
namespace {

constexpr char kHostExe[] = "VAREZEZI.EXE";
constexpr char kTraceKey[] = "SOFTWARE\\Quantrel";
constexpr char kViewerFlags[] = "FbZarn";
// RunPhase allows the main process this long to disappear after a phase, and RunDriver allows it
// the same before the first one.
constexpr DWORD kHostLeaveDeadlineMs = 60000;

// The closing lines, in this order.
struct Target
{
    // Must equal the name a measuring client hands to WriteResult, because RunDriver looks the
    // figure up by this text.
    const char* pszName;
};
constexpr Target kTargets[] = {
    {"request_ratio"}, {"request_ratio_traced"}, {"event_ratio"},
    {"scale_ratio"},   {"events_lost"},          {"growth_kib"},
};

// Walks a snapshot of the running processes and compares each file name with kHostExe, ignoring
// case. Only the name counts, so a main process started from another folder is found as well.
bool HostRuns()
{
    HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (hSnapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless dwSize holds the size of the structure.
    entry.dwSize = sizeof entry;
    bool bFound = false;
    for (BOOL bMore = Process32First(hSnapshot, &entry); bMore && !bFound;
         bMore = Process32Next(hSnapshot, &entry))
        bFound = lstrcmpiA(entry.szExeFile, kHostExe) == 0;
    CloseHandle(hSnapshot);
    return bFound;
}

// Polls every 20 ms and returns at once when no main process runs. False means one was still there
// after the deadline.
bool WaitForNoHost()
{
    const DWORD dwStart = GetTickCount();
    while (HostRuns()) {
        // The unsigned difference stays right when the tick counter wraps to zero during the wait.
        if (GetTickCount() - dwStart > kHostLeaveDeadlineMs)
            return false;
        Sleep(20);
    }
    return true;
}

// Writes the DWORD that a main process reads when it starts, so a change has to come before the
// phase it is meant for. A null pointer deletes the value, which is how RunDriver selects the
// default trace settings.
bool SetViewerFlags(const DWORD* pdwFlags)
{
    HKEY hKey = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kTraceKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr)
        != ERROR_SUCCESS)
        return false;
    LONG lResult = pdwFlags != nullptr
                       ? RegSetValueExA(hKey, kViewerFlags, 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(pdwFlags), sizeof *pdwFlags)
                       : RegDeleteValueA(hKey, kViewerFlags);
    RegCloseKey(hKey);
    // When deleting, a value that was never there is the state asked for and counts as success.
    return lResult == ERROR_SUCCESS || (pdwFlags == nullptr && lResult == ERROR_FILE_NOT_FOUND);
}

bool CopyInto(const std::string& folder, const std::string& from, const char* pszName)
{
    if (CopyFileA((from + pszName).c_str(), (folder + pszName).c_str(), FALSE))
        return true;
    printf("bench: cannot copy %s%s (error %lu)\n", from.c_str(), pszName,
           static_cast<unsigned long>(GetLastError()));
    return false;
}

// Returns the new folder with its trailing backslash, since callers append file names directly, or
// an empty string when any step failed. The process id in the name keeps drivers running at the
// same time apart.
std::string MakeInstallFolder()
{
    char szTemp[MAX_PATH] = {};
    const DWORD cch = GetTempPathA(sizeof szTemp, szTemp);
    // GetTempPathA returns the size it needs when the buffer is too small, so a result at or above
    // the buffer size means no path was stored.
    if (cch == 0 || cch >= sizeof szTemp)
        return {};
    const std::string folder =
        std::string(szTemp) + "qd-bench-" + std::to_string(GetCurrentProcessId()) + "\\";
    // Fails if the folder exists already, so files left from an earlier run are never mixed in.
    if (!CreateDirectoryA(folder.c_str(), nullptr))
        return {};
    const std::string own = FolderOf(ProgramPath());
    const std::string bin = own + "..\\bin\\";
    // FolderOf keeps the separator, so cutting off its length leaves the bare file name:
    // "C:\b\x.exe" has the folder "C:\b\" of 5 characters, which leaves "x.exe".
    const std::string exe = ProgramPath().substr(own.size());
    const bool bCopied = CopyInto(folder, bin, "ZUDADAZ.dll") && CopyInto(folder, bin, kHostExe)
                         && CopyInto(folder, own, "ZARNUSB.DLL") && CopyInto(folder, own, "BENCH.INI")
                         && CopyInto(folder, own, exe.c_str());
    return bCopied ? folder : std::string();
}

// Runs one mode from the install folder and waits for its main process to
// leave, so that the next mode starts one of its own.
bool RunPhase(const std::string& folder, const std::string& arguments)
{
    const std::string exe = folder + ProgramPath().substr(FolderOf(ProgramPath()).size());
    HANDLE hChild = StartProcess(exe, arguments);
    // A child that could not be started has a null handle, for which WaitProcess returns a
    // non-zero code, so the check below covers that case too.
    const DWORD dwExit = WaitProcess(hChild, kChildDeadlineMs);
    if (hChild != nullptr)
        CloseHandle(hChild);
    if (dwExit != 0) {
        printf("bench: '%s' failed (exit %lu)\n", arguments.c_str(), static_cast<unsigned long>(dwExit));
        return false;
    }
    if (!WaitForNoHost()) {
        printf("bench: the main process did not leave after '%s'\n", arguments.c_str());
        return false;
    }
    return true;
}

// A file that cannot be opened gives an empty map, and reading ends at the first entry that is not
// a name and a number. If a name occurs twice, the later value wins.
std::map<std::string, double> ReadResults(const std::string& file)
{
    std::map<std::string, double> results;
    FILE* pFile = fopen(file.c_str(), "r");
    if (pFile == nullptr)
        return results;
    char szName[64] = {};
    double dValue = 0;
    while (fscanf(pFile, "%63s %lf", szName, &dValue) == 2)
        results[szName] = dValue;
    fclose(pFile);
    return results;
}

int RunDriver()
{
    // Without buffering, the driver's headings are out before the child processes print their own
    // lines.
    setvbuf(stdout, nullptr, _IONBF, 0);
    const uint64_t ullStart = Now();
    const std::string folder = MakeInstallFolder();
    // A main process that is already running would have read its trace setting earlier and would
    // make the first answer a warm one, so the driver waits for it to leave.
    if (folder.empty() || !WaitForNoHost()) {
        printf("bench: no install folder, or a main process runs already\n");
        return 1;
    }
    const std::string results = folder + "results.txt";
    // The path goes onto a command line and the temporary folder may contain spaces.
    const std::string quoted = " \"" + results + "\"";
    constexpr DWORD kNoViewer = 0;

    printf("FbZarn 0:\n");
    // "first" measures the cold start and relies on no main process being there. RunPhase waits
    // for that process to leave, so "measure" starts its own under the same setting.
    if (!SetViewerFlags(&kNoViewer) || !RunPhase(folder, "first" + quoted)
        || !RunPhase(folder, "measure" + quoted))
        return 1;
    printf("Default trace settings:\n");
    if (!SetViewerFlags(nullptr) || !RunPhase(folder, "traced" + quoted))
        return 1;

    std::map<std::string, double> figures = ReadResults(results);
    // Indexing the map adds a zero for a name that is absent. Neither of these names is in
    // kTargets, so this cannot hide a missing target below.
    printf("first answer after loading the library: cold %.1f ms, warm %.1f ms\n", figures["first_answer_ms"],
           figures["first_answer_warm_ms"]);
    printf("bench took %.1f s\n", Microseconds(Now() - ullStart) / 1e6);
    bool bComplete = true;
    for (const Target& target : kTargets) {
        const auto found = figures.find(target.pszName);
        // A missing figure makes the exit code 1, but the remaining lines are still printed.
        if (found == figures.end()) {
            bComplete = false;
            printf("%s missing\n", target.pszName);
            continue;
        }
        // This figure is a count, so it is printed without decimals: 3, not 3.00.
        if (strcmp(target.pszName, "events_lost") == 0)
            printf("%s %.0f\n", target.pszName, found->second);
        else
            printf("%s %.2f\n", target.pszName, found->second);
    }
    return bComplete ? 0 : 1;
}

} // namespace
} // namespace bench

// Without arguments the program is the driver; otherwise the first argument names the mode of a
// child process. "echo" and "idle" take nothing more, the other modes need the result file, and 2
// is returned for wrong usage.
int main(int argc, char** argv)
{
    using namespace bench;
    if (argc == 1)
        return RunDriver();
    const std::string mode = argv[1];
    if (mode == "echo")
        return RunEcho();
    if (mode == "idle")
        return RunIdle();
    if (argc < 3)
        return 2;
    if (mode == "first")
        return RunFirstAnswer(argv[2]);
    if (mode == "measure")
        return RunMeasure(false, argv[2]);
    if (mode == "traced")
        return RunMeasure(true, argv[2]);
    return 2;
}
