// Private install folders: what a test needs, copied from the build.
#include "SysHarness.h"

namespace sys {
namespace {

constexpr char kLibraryDll[] = "ZUDADAZ.dll";
constexpr char kSimulatorDll[] = "ZARNDBG.DLL";
constexpr char kSimulatorIni[] = "ZARNSIM.INI";
constexpr char kScriptedDll[] = "ZARNHID.DLL";
constexpr char kScriptedIni[] = "TESTDEV.INI";
// The scriptable plug-in is built apart from the library, beside the binary folder.
constexpr char kScriptedFolder[] = "..\\test-plugins\\";

std::atomic<unsigned> g_ulFolders{0};

std::string NewFolderPath()
{
    char szTemp[MAX_PATH] = {};
    const DWORD cch = GetTempPathA(sizeof szTemp, szTemp);
    if (cch == 0 || cch >= sizeof szTemp)
        return {};
    return std::string(szTemp) + "qd-install-" + std::to_string(GetCurrentProcessId()) + "-"
           + std::to_string(g_ulFolders++) + "\\";
}

} // namespace

std::string ProgramFolder()
{
    char szPath[MAX_PATH] = {};
    const DWORD cch = GetModuleFileNameA(nullptr, szPath, sizeof szPath);
    if (cch == 0 || cch >= sizeof szPath)
        return {};
    std::string path(szPath, cch);
    return path.substr(0, path.find_last_of("\\/") + 1);
}

InstallFolder::InstallFolder(const InstallOptions& options) : m_Path(NewFolderPath())
{
    if (m_Path.empty() || !CreateDirectoryA(m_Path.c_str(), nullptr)) {
        m_Error = "cannot create the install folder '" + m_Path + "'";
        return;
    }
    const std::string bin = ProgramFolder();
    const std::string scripted = bin + kScriptedFolder;
    const bool bCopied =
        Copy(bin, kLibraryDll) && Copy(bin, kClientExe) && (!options.bHost || Copy(bin, kHostExe))
        && (!options.bSimulator || (Copy(bin, kSimulatorDll) && Copy(bin, kSimulatorIni)))
        && (!options.bScripted || (Copy(scripted, kScriptedDll) && Copy(scripted, kScriptedIni)));
    if (!bCopied && m_Error.empty())
        m_Error = "cannot fill the install folder";
}

bool InstallFolder::Copy(const std::string& from, const char* pszName)
{
    const std::string source = from + pszName;
    if (CopyFileA(source.c_str(), (m_Path + pszName).c_str(), FALSE))
        return true;
    m_Error = "cannot copy '" + source + "' (error " + std::to_string(GetLastError()) + ")";
    return false;
}

} // namespace sys
