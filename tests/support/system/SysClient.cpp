// Client processes of a test and the answers they print.
#include "SysHarness.h"

#include <cstdlib>
#include <sstream>

namespace sys {
namespace {

// Only the child being made may inherit handles of the test: the handles a
// child should get are inheritable only between their creation and the
// child's, under this mutex.
std::mutex g_CreateMutex;
constexpr int kStartAttempts = 3;
constexpr DWORD kStartRetryMs = 100;
std::atomic<unsigned> g_ulClients{0};

// "= verb key=value key="text with blanks" ..."
std::optional<Answer> ParseAnswer(const std::string& line)
{
    if (line.rfind("= ", 0) != 0)
        return std::nullopt;
    Answer answer;
    size_t pos = 2;
    const size_t verbEnd = line.find(' ', pos);
    answer.Verb = line.substr(pos, verbEnd - pos);
    pos = verbEnd;
    while (pos != std::string::npos && pos < line.size()) {
        pos = line.find_first_not_of(' ', pos);
        if (pos == std::string::npos)
            break;
        const size_t equals = line.find('=', pos);
        if (equals == std::string::npos)
            break;
        const std::string key = line.substr(pos, equals - pos);
        size_t valueEnd = 0;
        std::string value;
        if (equals + 1 < line.size() && line[equals + 1] == '"') {
            valueEnd = line.find('"', equals + 2);
            value = line.substr(equals + 2,
                                valueEnd == std::string::npos ? std::string::npos : valueEnd - equals - 2);
            pos = valueEnd == std::string::npos ? valueEnd : valueEnd + 1;
        } else {
            valueEnd = line.find(' ', equals + 1);
            value = line.substr(equals + 1,
                                valueEnd == std::string::npos ? std::string::npos : valueEnd - equals - 1);
            pos = valueEnd;
        }
        answer.Fields[key] = value;
    }
    return answer;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

} // namespace

std::string ReadWholeFile(const std::string& path)
{
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return {};
    std::string text;
    char buffer[4096];
    DWORD cbRead = 0;
    while (ReadFile(file.Get(), buffer, sizeof buffer, &cbRead, nullptr) && cbRead > 0)
        text.append(buffer, cbRead);
    return text;
}

QD_STATUS Answer::Status() const
{
    return Fields.count("status") != 0 ? static_cast<QD_STATUS>(Number("status")) : kNoStatus;
}

uint64_t Answer::Number(const std::string& key) const
{
    const auto it = Fields.find(key);
    return it == Fields.end() ? 0 : strtoull(it->second.c_str(), nullptr, 0);
}

std::string Answer::Text(const std::string& key) const
{
    const auto it = Fields.find(key);
    return it == Fields.end() ? std::string() : it->second;
}

ClientProcess::ClientProcess(const InstallFolder& folder, const std::vector<std::string>& commands,
                             bool bInteractive, bool bSuspended)
    : m_OutputPath(folder.Path() + "client-" + std::to_string(g_ulClients++) + ".out")
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    std::lock_guard<std::mutex> lock(g_CreateMutex);
    UniqueHandle output(CreateFileA(m_OutputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    UniqueHandle input;
    if (bInteractive) {
        HANDLE hRead = nullptr;
        HANDLE hWrite = nullptr;
        if (!CreatePipe(&hRead, &hWrite, &inherit, 0)) {
            m_StartError = "CreatePipe failed with error " + std::to_string(GetLastError());
            return;
        }
        input.Reset(hRead);
        m_Input.Reset(hWrite);
        SetHandleInformation(hWrite, HANDLE_FLAG_INHERIT, 0);
    } else {
        input.Reset(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!output || !input) {
        m_StartError = "cannot open " + (output ? std::string("its input") : "'" + m_OutputPath + "'")
                       + " (error " + std::to_string(GetLastError()) + ")";
        return;
    }

    const std::string program = folder.Path() + kClientExe;
    std::string commandLine = Quoted(program);
    for (const std::string& command : commands)
        commandLine += " " + Quoted(command);
    if (bInteractive)
        commandLine += " -";

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    startup.hStdOutput = output.Get();
    startup.hStdError = output.Get();
    PROCESS_INFORMATION info{};
    // Under a heavy load Wine now and then fails a process creation with
    // ERROR_INTERNAL_ERROR before the program runs at all; that is tried again.
    for (int attempt = 0;; ++attempt) {
        if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                           bSuspended ? CREATE_SUSPENDED : 0, nullptr, folder.Path().c_str(), &startup,
                           &info))
            break;
        const DWORD dwError = GetLastError();
        m_StartError = "CreateProcessA failed with error " + std::to_string(dwError);
        if (dwError != ERROR_INTERNAL_ERROR || attempt == kStartAttempts - 1)
            return;
        Sleep(kStartRetryMs);
    }
    m_Process.Reset(info.hProcess);
    m_Thread.Reset(info.hThread);
    m_dwProcessId = info.dwProcessId;
}

ClientProcess::~ClientProcess()
{
    if (m_Process && WaitForSingleObject(m_Process.Get(), 0) == WAIT_TIMEOUT)
        Kill();
}

void ClientProcess::Resume()
{
    if (m_Thread)
        ResumeThread(m_Thread.Get());
}

bool ClientProcess::Send(const std::string& command)
{
    if (!m_Input)
        return false;
    const std::string line = command + "\n";
    DWORD cbWritten = 0;
    return WriteFile(m_Input.Get(), line.data(), static_cast<DWORD>(line.size()), &cbWritten, nullptr)
           && cbWritten == line.size();
}

std::vector<Answer> ClientProcess::ReadAnswers() const
{
    std::vector<Answer> answers;
    std::istringstream lines(ReadWholeFile(m_OutputPath));
    std::string line;
    while (std::getline(lines, line)) {
        if (lines.eof())
            break; // not complete yet
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (auto answer = ParseAnswer(line))
            answers.push_back(std::move(*answer));
    }
    return answers;
}

std::optional<Answer> ClientProcess::WaitAnswer(const std::string& verb, DWORD dwDeadlineMs)
{
    std::optional<Answer> found;
    if (!m_Process)
        return found; // a client that never started prints nothing
    size_t& consumed = m_Consumed[verb];
    WaitUntil(
        [&] {
            size_t seen = 0;
            for (Answer& answer : ReadAnswers()) {
                if (answer.Verb != verb || seen++ < consumed)
                    continue;
                found = std::move(answer);
                return true;
            }
            return false;
        },
        dwDeadlineMs);
    if (found)
        ++consumed;
    return found;
}

std::optional<DWORD> ClientProcess::WaitExit(DWORD dwDeadlineMs)
{
    if (!m_Process || WaitForSingleObject(m_Process.Get(), dwDeadlineMs) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD dwExit = 0;
    GetExitCodeProcess(m_Process.Get(), &dwExit);
    return dwExit;
}

void ClientProcess::Kill()
{
    if (!m_Process)
        return;
    TerminateProcess(m_Process.Get(), 1);
    WaitForSingleObject(m_Process.Get(), kAnswerDeadlineMs);
}

std::string ClientProcess::Output() const
{
    return ReadWholeFile(m_OutputPath);
}

std::string ClientProcess::State() const
{
    if (!m_Process)
        return "not started: " + m_StartError;
    DWORD dwExit = 0;
    if (WaitForSingleObject(m_Process.Get(), 0) == WAIT_TIMEOUT
        || !GetExitCodeProcess(m_Process.Get(), &dwExit))
        return "process " + std::to_string(m_dwProcessId) + " still running";
    return "process " + std::to_string(m_dwProcessId) + " ended with code " + std::to_string(dwExit);
}

} // namespace sys
