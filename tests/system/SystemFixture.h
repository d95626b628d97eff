// What every system test shares: a watcher of hosts for the whole test, the
// clients it starts, and a clean end whatever the test left behind.
#pragma once

#include <gtest/gtest.h>

#include <memory>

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

// Looks for the device of this model, which may wait for the host to start
// and create it; the answer of find-model.
inline sys::Answer FindModel(sys::ClientProcess& client, QD_DEVICE_MODEL Model)
{
    client.Send(sys::Command("find-model", Model));
    return NextAnswer(client, "find-model", sys::kStartDeadlineMs);
}

// The folder a test runs the library from; the test fails when it cannot be made.
#define ASSERT_READY(folder) ASSERT_TRUE((folder).IsReady()) << (folder).Error()
