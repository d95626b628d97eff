// Folder paths that end with a backslash, so that a file name can follow.
#define QD_TRACE_SOURCE ".\\WndMgr"

#include "WndDevices.h"

#include <cstring>

#include "Trace.h"

void WndNormalizePathString(char* sPath)
{
    if (!QD_ASSERT(sPath))
        return;
    const size_t ulLength = std::strlen(sPath);
    if (!QD_ASSERT(ulLength))
        return;
    if (sPath[ulLength - 1] == '\\')
        return;
    sPath[ulLength] = '\\';
    sPath[ulLength + 1] = '\0';
}
