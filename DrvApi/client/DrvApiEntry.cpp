// The library's entry.
#define QD_TRACE_SOURCE ".\\DrvApi"

#include <windows.h>

#include "ClientMgrLink.h"
#include "Debug.h"
#include "DrvApi.h"
#include "Trace.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pReserved)
{
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        DebugInit(kLibraryModuleName, kLibraryModuleMask);
        QD_TRACE_INFO("Process attach.");
        DisableThreadLibraryCalls(hModule);
        return DllProcessInit(hModule);
    case DLL_PROCESS_DETACH:
        QD_TRACE(TRACE_STARTUP, "DllMain - Process detach.\n");
        // A detach during ExitProcess: the other threads are gone already.
        if (pReserved != nullptr)
            ClientNoteProcessEnding();
        DllProcessExit();
        DebugTerm();
        return TRUE;
    case DLL_THREAD_ATTACH:
        QD_TRACE(TRACE_STARTUP, "DllMain - Thread attach.\n");
        return TRUE;
    case DLL_THREAD_DETACH:
        QD_TRACE(TRACE_STARTUP, "DllMain - Thread detach.\n");
        return TRUE;
    default:
        QD_TRACE(TRACE_STARTUP, "DllMain - Unexpected Reason:0x%lX.\n", dwReason);
        return TRUE;
    }
}
