#define QD_TRACE_SOURCE ".\\Trace"
#include "Trace.h"

#include "FbBridge.h"
#include "TraceConfig.h"
#include "TraceLogFile.h"
#include "TraceSlots.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kLineBufferBytes = kTraceLineChars + 1;

// Which debugger and viewer flags apply to a line: only the exact error and
// warning levels count as such, every other level is "other".
enum class LineKind
{
    Error,
    Warning,
    Other
};

LineKind KindOf(DWORD dwLevel)
{
    if (dwLevel == TRACE_LEVEL_ERROR)
        return LineKind::Error;
    if (dwLevel == TRACE_LEVEL_WARNING)
        return LineKind::Warning;
    return LineKind::Other;
}

DWORD FlagFor(LineKind kind, DWORD dwErrorFlag, DWORD dwWarningFlag, DWORD dwOtherFlag)
{
    switch (kind) {
    case LineKind::Error:
        return dwErrorFlag;
    case LineKind::Warning:
        return dwWarningFlag;
    default:
        return dwOtherFlag;
    }
}

const char* PrefixOf(DWORD dwLevel)
{
    if (dwLevel & TRACE_LEVEL_ERROR)
        return "<error> ";
    if (dwLevel & TRACE_LEVEL_WARNING)
        return "<warning> ";
    return "";
}

struct tTraceLine
{
    char szText[kLineBufferBytes];
    size_t cchText;
};

// The header names the function unless the format already begins with its
// name, so that "ListInit - Entry.\n" from ListInit carries it only once.
size_t FormatHeader(char* pszLine, DWORD dwLevel, const char* pszFunction, const char* pszFormat)
{
    const int iThreadId = static_cast<int>(GetCurrentThreadId());
    const bool bNameFunction = pszFunction && strncmp(pszFormat, pszFunction, strlen(pszFunction)) != 0;
    const int cchHeader = bNameFunction
                              ? snprintf(pszLine, kLineBufferBytes - 1, "%s <%04d> %s%s - ",
                                         TraceModuleName(), iThreadId, PrefixOf(dwLevel), pszFunction)
                              : snprintf(pszLine, kLineBufferBytes - 1, "%s <%04d> %s", TraceModuleName(),
                                         iThreadId, PrefixOf(dwLevel));
    if (cchHeader < 0) {
        pszLine[0] = '\0';
        return 0;
    }
    // Room stays for the final line feed.
    return static_cast<size_t>(cchHeader) < kTraceLineChars - 1 ? static_cast<size_t>(cchHeader)
                                                                : kTraceLineChars - 1;
}

// Header, body cut to fit, and a final line feed: at most kTraceLineChars.
void FormatLine(tTraceLine& line, DWORD dwLevel, const char* pszFunction, const char* pszFormat, va_list args)
{
    const size_t cchHeader = FormatHeader(line.szText, dwLevel, pszFunction, pszFormat);
    const size_t cbBody = kLineBufferBytes - 1 - cchHeader;
    const int cchBody = __mingw_vsnprintf(line.szText + cchHeader, cbBody, pszFormat, args);
    line.cchText =
        cchHeader + (cchBody < 0 ? 0 : (static_cast<size_t>(cchBody) < cbBody ? cchBody : cbBody - 1));
    line.szText[line.cchText] = '\0';
    if (line.cchText == 0 || line.szText[line.cchText - 1] != '\n') {
        line.szText[line.cchText++] = '\n';
        line.szText[line.cchText] = '\0';
    }
}

void ToDebugger(LineKind kind, const tTraceLine& line)
{
    if (FbGetFlags() & FlagFor(kind, FB_DEBUGGER_ERROR, FB_DEBUGGER_WARNING, FB_DEBUGGER_OTHER))
        OutputDebugStringA(line.szText);
}

// The guard keeps the bridge's own lines out of the viewer sink. The bridge
// names its functions in the slot; the caller's name is put back after it.
void ToViewer(tTraceThreadSlot* pSlot, LineKind kind, DWORD dwLevel, const tTraceLine& line)
{
    if (!pSlot || pSlot->dwReentry.load(std::memory_order_relaxed) != 0)
        return;
    const DWORD dwThreadId = GetCurrentThreadId();
    const char* pszCallerFunction = pSlot->pszFunction.load(std::memory_order_relaxed);
    pSlot->dwReentry.store(1, std::memory_order_relaxed);

    FbInitializeClient();
    if (FbIsOpen()) {
        const DWORD dwFlags = FbGetFlags();
        if (dwFlags & FlagFor(kind, FB_LAUNCH_ON_ERROR, FB_LAUNCH_ON_WARNING, 0))
            FbInitializeServer();
        if (dwFlags & FlagFor(kind, FB_RING_ERROR, FB_RING_WARNING, FB_RING_OTHER))
            FbWriteSharedMemory(dwLevel, line.szText);
    }

    // A slot taken over by another thread meanwhile belongs to that thread now.
    if (pSlot->dwThreadId.load(std::memory_order_relaxed) != dwThreadId)
        return;
    pSlot->pszFunction.store(pszCallerFunction, std::memory_order_relaxed);
    pSlot->dwReentry.store(0, std::memory_order_relaxed);
}

} // namespace

BOOL TraceSetFunction(const char* pszFunction)
{
    if (tTraceThreadSlot* pSlot = TraceGetThreadSlot(TRUE))
        pSlot->pszFunction.store(pszFunction, std::memory_order_relaxed);
    return TRUE;
}

BOOL TraceVPrintLevel(DWORD dwLevel, const char* pszFormat, va_list args)
{
    if ((dwLevel & g_dwDebugLevel) == 0 || !pszFormat)
        return TRUE;

    tTraceThreadSlot* pSlot = TraceGetThreadSlot(TRUE);
    const char* pszFunction = pSlot ? pSlot->pszFunction.load(std::memory_order_relaxed) : nullptr;
    tTraceLine line;
    FormatLine(line, dwLevel, pszFunction, pszFormat, args);

    const LineKind kind = KindOf(dwLevel);
    ToDebugger(kind, line);
    ToViewer(pSlot, kind, dwLevel, line);
    if (g_dwDebugFlags & DEBUG_FLAG_LOG_FILE)
        TraceWriteLogFile(line.szText, line.cchText);
    return TRUE;
}

BOOL TracePrintLevel(DWORD dwLevel, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    TraceVPrintLevel(dwLevel, pszFormat, args);
    va_end(args);
    return TRUE;
}

BOOL TraceError(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    TraceVPrintLevel(TRACE_LEVEL_ERROR, pszFormat, args);
    va_end(args);
    return TRUE;
}

BOOL TraceWarning(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    TraceVPrintLevel(TRACE_LEVEL_WARNING, pszFormat, args);
    va_end(args);
    return TRUE;
}

BOOL TraceInfo(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    TraceVPrintLevel(TRACE_LEVEL_INFO, pszFormat, args);
    va_end(args);
    return TRUE;
}

void TraceTerm()
{
    FbCloseEvent();
}
