// Trace viewer bridge: the ring of trace records in the shared block
// "Local\QuelFaultBox", its event, and the start of the viewer program. The
// trace core calls it for every line that reaches the viewer sink. Nothing
// here is reported to the tracing caller: a missing event or block only means
// that lines do not reach the viewer.
#pragma once

#include <windows.h>

// Viewer flags: HKCU "SOFTWARE\Quantrel" value "FbZarn" (REG_DWORD).
enum : DWORD
{
    FB_DEBUGGER_ERROR = 0x1,     // debugger output of error lines
    FB_DEBUGGER_WARNING = 0x2,   // ... of warning lines
    FB_DEBUGGER_OTHER = 0x4,     // ... of every other line
    FB_LAUNCH_ON_ERROR = 0x10,   // start the viewer when an error line is traced
    FB_LAUNCH_ON_WARNING = 0x20, // ... a warning line
    FB_RING_ERROR = 0x100,       // error lines go to the ring
    FB_RING_WARNING = 0x200,     // warning lines go to the ring
    FB_RING_OTHER = 0x400,       // every other line goes to the ring
};
inline constexpr DWORD kFbDefaultFlags = 0x710;
// The warning and the "other" bit of each group: any of them opens the
// warning gate, respectively the information gate, of the trace core.
inline constexpr DWORD kFbWarningGateFlags = 0x222;
inline constexpr DWORD kFbInfoGateFlags = 0x444;

inline constexpr char kFbFlagsKey[] = "SOFTWARE\\Quantrel";
inline constexpr char kFbFlagsValue[] = "FbZarn";
inline constexpr char kFbMappingName[] = "Local\\QuelFaultBox";
inline constexpr char kFbEventSuffix[] = "_EVENT";
inline constexpr char kFbViewerProgram[] = "QuelFbox.exe";
// Folder of the viewer program: HKLM, value "Path".
inline constexpr char kFbViewerPathKey[] = "Software\\Quantrel\\ZARN";
inline constexpr char kFbViewerPathValue[] = "Path";

// Run by the trace core before the ring sink: reads the flags once per
// process (and sets the trace gates from them), creates the viewer event and
// maps the block when that has not succeeded yet.
void FbInitializeClient();
// Starts the viewer when the block is open, no viewer is attached and no
// other process is starting one. A failed start is tried again later.
void FbInitializeServer();
// Appends one record with the line's kind and text and sets the viewer event.
void FbWriteSharedMemory(DWORD dwLevel, const char* pszText);
// Creates or opens the mapping of that name and maps it. TRUE when the block
// is mapped and valid; a block of another size is left alone.
BOOL FbOpenSharedMemory(const char* pszMappingName);
// Creates or opens the viewer event, named after the mapping with "_EVENT".
BOOL FbCreateEvent(const char* pszMappingName);
// Enters this process in the block's pid table. TRUE.
BOOL FbClientSavePid();
// Starts "QuelFbox.exe MEM:<mapping name>". TRUE when the process started.
BOOL FbLaunchViewer(const char* pszMappingName);
// Forgets the block's address; the view stays mapped.
void FbClearSharedMemoryPointer();
// Asks the viewer to end: shutdown word 1, event set and closed. TRUE when the
// block was open.
BOOL FbShutdownServer();
// The stop word, the viewer's own word and the dropped error and warning
// records. TRUE when the block is open; NULL addresses are skipped.
BOOL FbGetStatistics(DWORD* pdwStop, DWORD* pdwViewerWord, DWORD* pdwDropped);
// flags = (flags & ~dwMask) | (dwValue & dwMask); returns the previous flags.
DWORD FbSetFlags(DWORD dwValue, DWORD dwMask);
void FbClearFlags();
DWORD FbGetFlags();
// Whether the block is mapped.
BOOL FbIsOpen();
// Closes the viewer event (process detach).
void FbCloseEvent();
// Hands the viewer event over to the caller, who closes it; NULL when none.
HANDLE FbTakeEvent();

// The mapped block, NULL while not open; the viewer bridge's files share it.
struct tFbSharedMemory* FbSharedMemory();
