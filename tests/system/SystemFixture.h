// What every system test shares: a watcher of hosts for the whole test, the
// clients it starts, and a clean end whatever the test left behind.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SysHarness.h"

class SystemTest : public ::testing::Test
{
  protected:
    // Ends what is still running, so that the next test of the program finds
    // no host and no shared memory.
    void TearDown() override
    {
        m_Clients.clear();
        for (DWORD dwHost : sys::ProcessesNamed(sys::kHostExe))
            sys::TerminateProcessId(dwHost);
        EXPECT_TRUE(sys::WaitUntil([] { return sys::ClientRecords().empty(); }, sys::kLeaveDeadlineMs))
            << "the main shared memory outlived every process of the test";
    }

    sys::ClientProcess& StartClient(const sys::InstallFolder& folder,
                                    const std::vector<std::string>& commands, bool bInteractive = false,
                                    bool bSuspended = false)
    {
        m_Clients.push_back(std::make_unique<sys::ClientProcess>(folder, commands, bInteractive, bSuspended));
        EXPECT_TRUE(m_Clients.back()->IsStarted())
            << "the client program did not start: " << m_Clients.back()->State();
        return *m_Clients.back();
    }

    // True once no host and no client program runs.
    static bool NothingLeft()
    {
        return sys::ProcessesNamed(sys::kHostExe).empty() && sys::ProcessesNamed(sys::kClientExe).empty();
    }

    sys::HostWatcher m_Hosts;
    std::vector<std::unique_ptr<sys::ClientProcess>> m_Clients;
};

// The client's next answer with this verb. An answer that does not come is a
// test failure, and the empty answer returned has the status sys::kNoStatus.
inline sys::Answer NextAnswer(sys::ClientProcess& client, const std::string& verb,
                              DWORD dwDeadlineMs = sys::kAnswerDeadlineMs)
{
    std::optional<sys::Answer> answer = client.WaitAnswer(verb, dwDeadlineMs);
    EXPECT_TRUE(answer.has_value()) << "no '" << verb << "' answer (" << client.State()
                                    << "); the client printed:\n"
                                    << client.Output();
    return answer.value_or(sys::Answer{});
}

// The verb of a command line: its first word, which its answer carries.
inline std::string VerbOf(const std::string& command)
{
    return command.substr(0, command.find(' '));
}

// Sends one command and waits for its answer.
inline sys::Answer Ask(sys::ClientProcess& client, const std::string& command,
                       DWORD dwDeadlineMs = sys::kAnswerDeadlineMs)
{
    client.Send(command);
    return NextAnswer(client, VerbOf(command), dwDeadlineMs);
}

// Looks for the device of this model, which may wait for the host to start
// and create it; the answer of find-model.
inline sys::Answer FindModel(sys::ClientProcess& client, QD_DEVICE_MODEL Model)
{
    client.Send(sys::Command("find-model", Model));
    return NextAnswer(client, "find-model", sys::kStartDeadlineMs);
}

// The folder a test runs the library from; the test fails when it cannot be made.
#define ASSERT_READY(folder) ASSERT_TRUE((folder).IsReady()) << (folder).Error()

// A test of one client of the scripted library, which finds the device that
// the test declares on its slot; commands go to it one at a time.
class ScriptedClientTest : public SystemTest
{
  protected:
    explicit ScriptedClientTest(const char* pszSlotPrefix) : m_Slot(pszSlotPrefix) {}

    // Starts the client once the devices are declared, and finds this model.
    void StartAndFind(QD_DEVICE_MODEL Model)
    {
        ASSERT_READY(m_Folder);
        m_pClient = &StartClient(m_Folder, {}, true);
        ASSERT_EQ(FindModel(*m_pClient, Model).Status(), QD_SUCCESS);
    }
    sys::Answer Run(const std::string& command) { return Ask(*m_pClient, command); }

    // A command that the client must refuse, and the status it answers.
    struct Refusal
    {
        std::string Command;
        QD_STATUS Status;
    };
    // Runs commands that the client must refuse: none reaches the plug-in,
    // and the client lives on to answer the next one. With bRecordKept each
    // answer must also say that the caller's record came back unchanged.
    void ExpectRefused(const std::vector<Refusal>& refusals, bool bRecordKept = false)
    {
        for (const Refusal& refusal : refusals) {
            const LONG lCalls = m_Slot.Calls(testplugin::ENTRY_DEVICE_CONTROL);
            const sys::Answer answer = Run(refusal.Command);
            EXPECT_EQ(answer.Status(), refusal.Status) << refusal.Command;
            if (bRecordKept) {
                EXPECT_EQ(answer.Number("kept"), 1u) << refusal.Command;
            }
            EXPECT_EQ(m_Slot.Calls(testplugin::ENTRY_DEVICE_CONTROL), lCalls) << refusal.Command;
        }
    }

    sys::ScriptedSlot m_Slot;
    sys::InstallFolder m_Folder{{.bScripted = true}};
    sys::ClientProcess* m_pClient = nullptr;
};
