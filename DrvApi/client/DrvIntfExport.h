// How the exports of DrvIntf run their bodies: the first two guards of a
// device export, the entry and exit lines, and the rule that no exception
// leaves an export. Internal to DrvIntf.
#pragma once

#include <windows.h>

#include "ClientMgr.h"
#include "Trace.h"
#include "ZUDADAZUmd.h"

// The two guards of every device export, in order: a running main process,
// then this process attached to it. The first failure is the result. check:
// see AssertMainProcessStarted.
QD_STATUS DrvIntfCheckLink(LinkCheck check = LinkCheck::Full);

// Runs an export body and gives its status; an exception that escapes the
// body becomes QD_INTERNAL_ERROR with an error line.
template <class Body>
QD_STATUS RunExport(const char* pszExport, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        if (TraceSetFunction(pszExport))
            TraceError("%s - unexpected exception.\n", pszExport);
        return QD_INTERNAL_ERROR;
    }
}

// RunExport with the entry line "%s - Entry @%d ms." (the tick count) and
// the exit line "%s - Exit - 0x%08X - %d ms." (status, elapsed time) of the
// device exports, written while information lines are on.
template <class Body>
QD_STATUS RunTracedExport(const char* pszExport, Body&& body) noexcept
{
    const DWORD dwStart = GetTickCount();
    if (g_bTraceInfo && TraceSetFunction(pszExport))
        TracePrintLevel(TRACE_API, "%s - Entry @%d ms.\n", pszExport, static_cast<int>(dwStart));
    const QD_STATUS status = RunExport(pszExport, static_cast<Body&&>(body));
    if (g_bTraceInfo && TraceSetFunction(pszExport))
        TracePrintLevel(TRACE_API, "%s - Exit - 0x%08X - %d ms.\n", pszExport, static_cast<unsigned>(status),
                        static_cast<int>(GetTickCount() - dwStart));
    return status;
}
