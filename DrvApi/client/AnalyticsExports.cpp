// QD_RunWAClient, QD_ControlWAClient and QD_AddEventWAClient: starting the
// analytics client program and writing to its input pipe.
#define QD_TRACE_SOURCE ".\\DrvIntf"

#include "AnalyticsLine.h"
#include "DrvIntfExport.h"
#include "Guards.h"
#include "Trace.h"
#include "WndRegistryKey.h"
#include "ZUDADAZ.h"

namespace {

constexpr char kClientKey[] = "SOFTWARE\\Quantrel\\ZARN\\WAClient";
constexpr char kPathValue[] = "Path";
constexpr DWORD kPathFirstBytes = 260;
// The first line buffer; each further attempt doubles it.
constexpr size_t kLineFirstBytes = 520;

// The program's command line from the registry, bounded and terminated in
// a buffer that CreateProcessA may write to.
class CommandLine
{
  public:
    QD_STATUS Read(HKEY hKey)
    {
        DWORD cbValue = sizeof(m_szFirst) - 1;
        LSTATUS lError = RegQueryValueExA(hKey, kPathValue, nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(m_szFirst), &cbValue);
        if (lError == ERROR_MORE_DATA) {
            m_Large = HeapBlock::Allocate(static_cast<size_t>(cbValue) + 1);
            if (!m_Large) {
                QD_TRACE(TRACE_API, "Failed to allocate the path buffer: %lu.\n", GetLastError());
                return QD_LOW_RESOURCES;
            }
            lError = RegQueryValueExA(hKey, kPathValue, nullptr, nullptr, m_Large.As<BYTE>(), &cbValue);
        }
        if (lError != ERROR_SUCCESS) {
            QD_TRACE(TRACE_API, "Failed to query the WA Client path: %lu.\n",
                     static_cast<unsigned long>(lError));
            return QD_SYSTEM_ERROR;
        }
        // The value's size is what was read; the byte after it stays 0.
        return QD_SUCCESS;
    }
    char* Get() { return m_Large ? m_Large.As<char>() : m_szFirst; }

  private:
    char m_szFirst[kPathFirstBytes + 1] = {};
    HeapBlock m_Large;
};

QD_STATUS RunClient(HANDLE* phProcess, HANDLE* phPipeRead, HANDLE* phPipeWrite)
{
    RegistryKey key;
    if (!WndOpenRegKey(HKEY_LOCAL_MACHINE, kClientKey, KEY_QUERY_VALUE, &key)) {
        QD_TRACE(TRACE_API, "Failed to open the WA Client registry key: %lu.\n", GetLastError());
        return QD_SYSTEM_ERROR;
    }
    CommandLine command;
    if (QD_STATUS status = command.Read(key.Get()); status != QD_SUCCESS)
        return status;

    UniqueHandle read;
    UniqueHandle write;
    if (phPipeRead || phPipeWrite) {
        SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!CreatePipe(read.Put(), write.Put(), &inherit, 0)) {
            QD_TRACE(TRACE_API, "Failed to create the pipe: %lu.\n", GetLastError());
            return QD_SYSTEM_ERROR;
        }
        // Only the read end goes to the program. A copy of the write end in
        // the program would keep its input open after we close ours, and it
        // would never see the end of its input.
        SetHandleInformation(write.Get(), HANDLE_FLAG_INHERIT, 0);
    }

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = read.Get();
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, command.Get(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        QD_TRACE(TRACE_API, "Failed to create the WA Client process: %lu.\n", GetLastError());
        return QD_SYSTEM_ERROR;
    }
    UniqueHandle processHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (phProcess)
        *phProcess = processHandle.Release();
    if (phPipeRead)
        *phPipeRead = read.Release();
    if (phPipeWrite)
        *phPipeWrite = write.Release();
    return QD_SUCCESS;
}

// One write of cbBytes; a pipe that takes less is a failure of its own.
QD_STATUS WriteAll(HANDLE hPipe, const char* pBytes, DWORD cbBytes)
{
    DWORD cbWritten = 0;
    if (!WriteFile(hPipe, pBytes, cbBytes, &cbWritten, nullptr)) {
        QD_TRACE(TRACE_API, "Failed to write to the pipe: %lu.\n", GetLastError());
        return QD_SYSTEM_ERROR;
    }
    if (cbWritten != cbBytes) {
        QD_TRACE(TRACE_API, "Length mismatch: command size = %lu, written size = %lu.\n",
                 static_cast<unsigned long>(cbBytes), static_cast<unsigned long>(cbWritten));
        return QD_UNSUCCESSFULL;
    }
    return QD_SUCCESS;
}

QD_STATUS ControlClient(HANDLE hPipe, WA_COMMAND Command)
{
    if (hPipe == nullptr)
        return QD_INVALID_HANDLE;
    if (Command < 0) {
        QD_ASSERT(FALSE);
        return QD_INTERNAL_ERROR;
    }
    const char* pBytes = nullptr;
    uint32_t cbBytes = 0;
    if (!AnalyticsCommandBytes(Command, &pBytes, &cbBytes))
        return QD_INVALID_PARAMETER;
    return WriteAll(hPipe, pBytes, cbBytes);
}

QD_STATUS AddEvent(HANDLE hPipe, const tAnalyticsEvent& event)
{
    if (hPipe == nullptr)
        return QD_INVALID_HANDLE;
    if (event.pszPrefix == nullptr || event.pszCategory == nullptr || event.pszName == nullptr)
        return QD_INVALID_PARAMETER;
    char szFirst[kLineFirstBytes];
    char* pszLine = szFirst;
    size_t cbLine = sizeof(szFirst);
    HeapBlock large;
    size_t cchLength = AnalyticsFormatEventLine(event, pszLine, cbLine);
    if (cchLength >= MAXDWORD) {
        QD_TRACE(TRACE_API, "The event line does not fit in one write.\n");
        return QD_SYSTEM_ERROR;
    }
    while (cchLength >= cbLine) {
        cbLine *= 2;
        large = HeapBlock::Allocate(cbLine);
        if (!large)
            return QD_LOW_RESOURCES;
        pszLine = large.As<char>();
        cchLength = AnalyticsFormatEventLine(event, pszLine, cbLine);
    }
    return WriteAll(hPipe, pszLine, static_cast<DWORD>(cchLength));
}

} // namespace

QD_EXPORT QD_STATUS QD_API QD_RunWAClient(HANDLE* phProcess, HANDLE* phPipeRead, HANDLE* phPipeWrite)
{
    return RunExport("QD_RunWAClient", [&] { return RunClient(phProcess, phPipeRead, phPipeWrite); });
}

QD_EXPORT QD_STATUS QD_API QD_ControlWAClient(HANDLE hPipeWrite, WA_COMMAND Command)
{
    return RunExport("QD_ControlWAClient", [&] { return ControlClient(hPipeWrite, Command); });
}

QD_EXPORT QD_STATUS QD_API QD_AddEventWAClient(HANDLE hPipeWrite, const char* pszPrefix,
                                               const char* pszCategory, const char* pszName,
                                               const char* pszData, const char* pszStatus,
                                               const char* pszGroup, const char* pszExtra)
{
    return RunExport("QD_AddEventWAClient", [&] {
        const tAnalyticsEvent event = {pszPrefix, pszCategory, pszName, pszData,
                                       pszStatus, pszGroup,    pszExtra};
        return AddEvent(hPipeWrite, event);
    });
}
