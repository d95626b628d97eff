#define QD_TRACE_SOURCE ".\\FbBridge"
#include "FbBridge.h"

#include "FbRing.h"
#include "Trace.h"
#include "TraceHandle.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic_ref<uint32_t> Word(uint32_t& dwWord)
{
    return std::atomic_ref<uint32_t>(dwWord);
}

bool JoinPath(char* pszPath, size_t cchPath, const char* pszFolder, const char* pszSeparator)
{
    const int cch = snprintf(pszPath, cchPath, "%s%s%s", pszFolder, pszSeparator, kFbViewerProgram);
    return cch > 0 && static_cast<size_t>(cch) < cchPath;
}

// The folder of the file that holds this code (the library, or the program
// that links it), with its final backslash.
bool OwnModuleFolder(char* pszFolder, size_t cchFolder)
{
    HMODULE hModule = NULL;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&FbLaunchViewer), &hModule))
        return false;
    const DWORD cchFile = GetModuleFileNameA(hModule, pszFolder, static_cast<DWORD>(cchFolder));
    if (cchFile == 0 || cchFile >= cchFolder)
        return false;
    char* pszLastSeparator = strrchr(pszFolder, '\\');
    if (!pszLastSeparator)
        return false;
    pszLastSeparator[1] = '\0';
    return true;
}

// The viewer program: "<Path>\QuelFbox.exe" from the machine-wide
// configuration, else beside the library's own file.
bool ViewerProgramPath(char* pszPath, size_t cchPath)
{
    char szFolder[MAX_PATH] = {};
    DWORD cbFolder = sizeof(szFolder);
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kFbViewerPathKey, kFbViewerPathValue, RRF_RT_REG_SZ, nullptr,
                     szFolder, &cbFolder)
        == ERROR_SUCCESS) {
        szFolder[sizeof(szFolder) - 1] = '\0';
        return JoinPath(pszPath, cchPath, szFolder, "\\");
    }
    return OwnModuleFolder(szFolder, sizeof(szFolder)) && JoinPath(pszPath, cchPath, szFolder, "");
}

} // namespace

BOOL FbLaunchViewer(const char* pszMappingName)
{
    char szProgram[MAX_PATH];
    if (!ViewerProgramPath(szProgram, sizeof(szProgram)))
        return FALSE;
    char szCommandLine[MAX_PATH + 32];
    const int cchCommand =
        snprintf(szCommandLine, sizeof(szCommandLine), "%s MEM:%s", kFbViewerProgram, pszMappingName);
    if (cchCommand < 0 || static_cast<size_t>(cchCommand) >= sizeof(szCommandLine))
        return FALSE;

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    GetStartupInfoA(&startup);
    PROCESS_INFORMATION process = {};
    // The program is named apart from the command line, so nothing in the
    // configured folder can change what the command line runs.
    if (!CreateProcessA(szProgram, szCommandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return FALSE;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return TRUE;
}

void FbInitializeServer()
{
    tFbSharedMemory* pShared = FbSharedMemory();
    if (!pShared || Word(pShared->dwViewerAttached).load() != 0)
        return;
    uint32_t dwIdle = 0;
    if (!Word(pShared->dwLaunching).compare_exchange_strong(dwIdle, 1))
        return;

    QD_TRACE_INFO("Launching QuelFbox.exe\n");
    Word(pShared->dwShutdown).store(0);
    if (FbLaunchViewer(kFbMappingName))
        return;
    // Let a later error or warning line try again.
    QD_TRACE_INFO("Setting FbPresent to FALSE\n");
    Word(pShared->dwLaunching).store(0);
}

BOOL FbShutdownServer()
{
    tFbSharedMemory* pShared = FbSharedMemory();
    if (!pShared)
        return FALSE;
    Word(pShared->dwShutdown).store(1);
    TraceHandle event(FbTakeEvent());
    if (event)
        SetEvent(event.Get());
    return TRUE;
}
