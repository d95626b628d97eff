// MainProc: the life of the main process, from MainInit at process attach to
// the end of QD_Main.
//
// In the host (or the service) the library owns the devices. MainInit builds
// the main-process block g_pMain, loads the system libraries whose functions
// the plug-ins receive, fills the plug-in tables and starts the client
// manager and the two work-item workers. QD_Main (the export the host calls)
// takes the single-instance mutex, loads the model table, creates the hidden
// window, loads the plug-ins, starts the request threads, marks the main
// process running and runs the window's message loop until the shut-down
// thread has run MainExit and the window is gone; then it frees what is
// left.
//
// g_pMain is NULL in clients; everything here runs only where it is set.
// Nothing here throws.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "ZUDADAZUmd.h"

// The main-process block, from MainInit to the end of QD_Main; NULL elsewhere.
extern tMainProcess* g_pMain;

// The hidden window of the main process: its class and its title.
inline constexpr char kMainWindowName[] = "ZARNMainProcessWindow";

// Builds g_pMain and starts the client manager. Run by DllProcessInit in a
// main process after ClientInit succeeded; the result becomes the attach
// result. FALSE when the block, the thread-stop event or the client-manager
// thread cannot be made; what was made stays in place then.
BOOL MainInit();

// Stops every thread and plug-in of the main process in order: the F-Lock
// thread, the INI watcher, the request threads, the work-item workers, each
// plug-in's MainExit, the client manager; then removes the global device and
// reports the event registrations left over. Run only by the shut-down
// thread (MainKillThread), before the window is destroyed. The block itself
// stays until QD_Main ends.
void MainExit();

// The product version as three numbers: the decimal numbers that the first
// three dot-separated pieces of the version text begin with; a piece that is
// missing or does not begin with a digit counts 0.
struct tXcVersion
{
    uint32_t ulMajor;
    uint32_t ulMinor;
    uint32_t ulBuild;
};
tXcVersion MainParseXcVersion(const char* pszVersion);

// Writes the analytics version prefix of a version into pszText (cchText
// characters with the terminator). FALSE, with an empty text, when it does
// not fit.
BOOL MainFormatXcVersionPrefix(const tXcVersion& version, char* pszText, size_t cchText);

// The analytics version prefix of the product version, as a heap string that
// the caller frees with FreeXcVerString. QD_INVALID_POINTER for a NULL
// output pointer; QD_LOW_RESOURCES when memory runs out; another failure of
// the version export unchanged; QD_INTERNAL_ERROR when the prefix cannot be
// formatted.
QD_STATUS GetXCVerString(char** ppszPrefix);

// Writes the assertion line of QD_ASSERT for a condition that is only known
// at run time (an entry point or a function that a table names), e.g.
// "g_pMain->HwApi[ ulUMDtype ].Control != NULL". The caller goes on.
void MainAssertNamed(const char* pszFunction, int iLine, const char* pszCondition);

// Frees a string of GetXCVerString. NULL is QD_SUCCESS; QD_SYSTEM_ERROR when
// the heap refuses the block.
QD_STATUS FreeXcVerString(char* pszPrefix);
