// Trace facility: every module reports through these macros.
//
// A call site names its function (TraceSetFunction) and then writes one
// printf-style line at a level. The information and warning gates are tested
// before anything is formatted, so a disabled line costs a test.
//
// A line that passes the level filter gets the header "%s <%04d> %s%s - "
// (module name, thread id, "<error> " or "<warning> " or nothing, function
// name) and goes, at most 511 characters long and ending with a line feed, to
// up to three sinks: the debugger output, the trace viewer's ring and the log
// file shared by every process of the library.
//
// Formats follow the GNU printf rules, checked by the compiler: 64-bit values
// print with %lld or %llX, pointer-sized ones with %zX or %p (the compiler
// refuses %I64d and %IX). Outside text is never a format: pass it as "%s".
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstddef>

// Levels and categories: a line is written only when its level shares a bit
// with g_dwDebugLevel.
enum : DWORD
{
    TRACE_VALIDATE = 0x2,
    TRACE_DEVICE = 0x4,
    TRACE_CLIENT = 0x8,
    TRACE_MAIN = 0x10,
    TRACE_LIST = 0x100,
    TRACE_FIFO = 0x200,
    TRACE_API = 0x400,
    TRACE_STARTUP = 0x800,
    TRACE_LOCK = 0x1000,
    TRACE_BATTERY = 0x2000,
    TRACE_SESSION = 0x8000,
    TRACE_POWER = 0x10000,
    TRACE_INI = 0x20000,
    TRACE_HOT = 0x40000,
    TRACE_LEVEL_WARNING = 0x04000000,
    TRACE_LEVEL_ERROR = 0x08000000,
    TRACE_LEVEL_INFO = 0x20000000,
};

// g_dwDebugFlags bits; 0x1 has no effect.
enum : DWORD
{
    DEBUG_FLAG_LOG_FILE = 0x2,   // write the log file
    DEBUG_FLAG_LOG_APPEND = 0x4, // append to an existing log file instead of starting a new one
    DEBUG_FLAG_LOG_RENAME = 0x8, // before starting a new log file, move the old one to a dated name
};

inline constexpr DWORD kDefaultDebugLevel = 0xFFFDECFF;
inline constexpr DWORD kDefaultDebugFlags = 1;
inline constexpr char kDefaultLogFileName[] = "trace.txt";
inline constexpr char kDefaultTraceModuleName[] = "MODULE";

// Longest trace line in characters, its final line feed included.
inline constexpr size_t kTraceLineChars = 511;
// Longest log file name in bytes, terminator included.
inline constexpr size_t kTraceLogNameBytes = 260;

// Machine-wide configuration of the library.
inline constexpr char kDebugConfigKey[] = "SOFTWARE\\Quantrel\\ZARN";

extern DWORD g_dwDebugLevel;
extern DWORD g_dwDebugFlags;
extern volatile BOOL g_bTraceInfo;
extern volatile BOOL g_bTraceWarning;

// Stores the calling function's name (a constant string) for the calling
// thread. Always TRUE, so that it can guard the trace call that follows.
BOOL TraceSetFunction(const char* pszFunction);
// Write one line at a level; all of them return TRUE.
BOOL TracePrintLevel(DWORD dwLevel, const char* pszFormat, ...) __attribute__((format(gnu_printf, 2, 3)));
BOOL TraceError(const char* pszFormat, ...) __attribute__((format(gnu_printf, 1, 2)));
BOOL TraceWarning(const char* pszFormat, ...) __attribute__((format(gnu_printf, 1, 2)));
BOOL TraceInfo(const char* pszFormat, ...) __attribute__((format(gnu_printf, 1, 2)));
BOOL TraceVPrintLevel(DWORD dwLevel, const char* pszFormat, va_list args)
    __attribute__((format(gnu_printf, 2, 0)));
// Sets the module name (the first field of every line) and reads the level,
// the flags and the log file name from the machine-wide configuration, each
// keeping its default when missing. Run once at process attach.
void TraceInit(const char* pszModuleName);
// Closes the viewer event. Run at process detach.
void TraceTerm();
// Information lines with the bytes of a block in hex, 20 to a line.
BOOL TraceDumpData(const char* pszTitle, const void* pData, DWORD cbData);

// One line at a category level, from the calling function.
#define QD_TRACE(level, ...)                                                                                 \
    do {                                                                                                     \
        if (TraceSetFunction(__func__))                                                                      \
            TracePrintLevel((level), __VA_ARGS__);                                                           \
    } while (0)

// The same on behalf of the named function: for a step split out of a
// function whose lines carry that function's name in their header.
#define QD_TRACE_FOR(function, level, ...)                                                                   \
    do {                                                                                                     \
        if (TraceSetFunction(function))                                                                      \
            TracePrintLevel((level), __VA_ARGS__);                                                           \
    } while (0)

#define QD_TRACE_ERROR(...)                                                                                  \
    do {                                                                                                     \
        if (TraceSetFunction(__func__))                                                                      \
            TraceError(__VA_ARGS__);                                                                         \
    } while (0)

#define QD_TRACE_ERROR_FOR(function, ...)                                                                    \
    do {                                                                                                     \
        if (TraceSetFunction(function))                                                                      \
            TraceError(__VA_ARGS__);                                                                         \
    } while (0)

#define QD_TRACE_WARNING(...)                                                                                \
    do {                                                                                                     \
        if (g_bTraceWarning && TraceSetFunction(__func__))                                                   \
            TraceWarning(__VA_ARGS__);                                                                       \
    } while (0)

#define QD_TRACE_INFO(...)                                                                                   \
    do {                                                                                                     \
        if (g_bTraceInfo && TraceSetFunction(__func__))                                                      \
            TraceInfo(__VA_ARGS__);                                                                          \
    } while (0)

// A broken invariant: one error line "%s - %s line %d: assert %s\n" naming
// the function, the module's source name, the line and the condition. The
// code goes on; the macro yields the condition so the caller can take the
// failure path. Each source file defines QD_TRACE_SOURCE (".\\ListMgr") first.
#define QD_ASSERT(cond) QD_ASSERT_TEXT(cond, #cond)

// The same, for an invariant whose log text is fixed apart from the code that
// tests it: log readers search for that text as it stands.
#define QD_ASSERT_TEXT(cond, text)                                                                           \
    ((cond) ? true                                                                                           \
            : (TraceSetFunction(__func__)                                                                    \
                   && TraceError("%s - %s line %d: assert %s\n", __func__, QD_TRACE_SOURCE, __LINE__, text), \
               false))
