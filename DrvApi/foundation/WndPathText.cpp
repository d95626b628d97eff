#include "WndPathText.h"

#include <cstdio>
#include <cstring>

namespace {

// Characters that a file name may not hold.
constexpr char kForbiddenNameChars[] = "\"*/:<>?\\|";
constexpr char kNameReplacement = '#';

bool IsForbiddenNameChar(char c)
{
    return c != '\0' && std::strchr(kForbiddenNameChars, c) != nullptr;
}

} // namespace

void WndCutToFolder(char* pszPath)
{
    size_t cut = std::strlen(pszPath);
    while (cut > 0 && pszPath[cut - 1] != '\\' && pszPath[cut - 1] != ':')
        --cut;
    pszPath[cut] = '\0';
}

bool WndFormatBatteryLogPath(char* pszOut, size_t cchOut, const char* pszFolder, uint32_t ulModel,
                             const char* pPersistentName)
{
    if (cchOut == 0)
        return false;
    pszOut[0] = '\0';

    char szName[kWndPersistentNameBytes + 1] = {};
    for (size_t i = 0; i < kWndPersistentNameBytes && pPersistentName[i] != '\0'; ++i)
        szName[i] = IsForbiddenNameChar(pPersistentName[i]) ? kNameReplacement : pPersistentName[i];

    int cchWritten =
        std::snprintf(pszOut, cchOut, "%s%08X-%s.log", pszFolder, static_cast<unsigned>(ulModel), szName);
    if (cchWritten < 0 || static_cast<size_t>(cchWritten) >= cchOut
        || static_cast<size_t>(cchWritten) > kWndMaxPathChars) {
        pszOut[0] = '\0';
        return false;
    }
    return true;
}
