// Assertion lines whose condition names a table entry, built at run time.
#define QD_TRACE_SOURCE ".\\MainProc"

#include "MainProc.h"
#include "Trace.h"

void MainAssertNamed(const char* pszFunction, int iLine, const char* pszCondition)
{
    if (TraceSetFunction(pszFunction))
        TraceError("%s - %s line %d: assert %s\n", pszFunction, QD_TRACE_SOURCE, iLine, pszCondition);
}
