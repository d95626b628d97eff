// The host of the main process: loads ZUDADAZ.dll from the folder of this
// executable and hands the process over to its QD_Main, which returns when
// the main process closes. The library tells the host and the service apart
// by the name of the executable on the command line, so both programs are
// built from this one source.
#include <windows.h>

#include <cstring>

namespace {

constexpr char kLibraryName[] = "ZUDADAZ.dll";
constexpr char kMainEntryName[] = "QD_Main";

// Exit codes of the host.
constexpr int kExitDone = 0;
constexpr int kExitNoLibrary = 1;
constexpr int kExitNoEntry = 2;

using PFN_QD_Main = void(__cdecl*)(HINSTANCE hInstance);

// The library next to this executable; never one found on the search path.
bool LibraryPath(char* pszPath, DWORD cchPath)
{
    const DWORD cchModule = GetModuleFileNameA(nullptr, pszPath, cchPath);
    if (cchModule == 0 || cchModule >= cchPath)
        return false;
    char* pszSeparator = std::strrchr(pszPath, '\\');
    if (!pszSeparator)
        return false;
    const size_t cchFolder = static_cast<size_t>(pszSeparator - pszPath) + 1;
    if (cchFolder + sizeof(kLibraryName) > cchPath)
        return false;
    std::memcpy(pszSeparator + 1, kLibraryName, sizeof(kLibraryName));
    return true;
}

} // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    char szLibrary[MAX_PATH];
    if (!LibraryPath(szLibrary, MAX_PATH))
        return kExitNoLibrary;
    HMODULE hLibrary = LoadLibraryExA(szLibrary, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!hLibrary)
        return kExitNoLibrary;
    auto pfnMain =
        reinterpret_cast<PFN_QD_Main>(reinterpret_cast<void*>(GetProcAddress(hLibrary, kMainEntryName)));
    if (!pfnMain) {
        FreeLibrary(hLibrary);
        return kExitNoEntry;
    }
    pfnMain(hInstance);
    FreeLibrary(hLibrary);
    return kExitDone;
}
