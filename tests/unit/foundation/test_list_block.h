// Test fixtures for code that works inside a block addressed by positions:
// a page-file mapping laid out like the shared blocks of the library, and a
// second process that maps the same block.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Guards.h"
#include "ZUDADAZUmd.h"
#include "test_wait.h"

namespace testblock {

// Environment variable through which a child process learns the block's name.
inline constexpr char kBlockNameVariable[] = "QD_TEST_BLOCK_NAME";
// Longest wait of a test for another thread or process to get somewhere.
using testwait::kDeadlineMs;

// A page-file mapping of cbSize bytes, mapped once; its shareHeader says
// cbSize and its counter starts at 0.
class SharedBlock
{
  public:
    explicit SharedBlock(DWORD cbSize, const char* pszName = nullptr)
        : m_mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, cbSize, pszName)),
          m_view(m_mapping ? MapViewOfFile(m_mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr)
    {
        if (auto* pHeader = Header()) {
            pHeader->lSize = static_cast<LONG>(cbSize);
            pHeader->lCounter = 0;
        }
    }
    // Opens a block that another process made.
    static SharedBlock Open(const char* pszName)
    {
        SharedBlock block;
        block.m_mapping.Reset(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, pszName));
        if (block.m_mapping)
            block.m_view.Reset(MapViewOfFile(block.m_mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
        return block;
    }

    // A second view of the same memory, at another address.
    MappedView MapAgain() const
    {
        return MappedView(MapViewOfFile(m_mapping.Get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }

    BYTE* Base() const { return static_cast<BYTE*>(m_view.Get()); }
    shareHeader* Header() const { return reinterpret_cast<shareHeader*>(Base()); }
    template <class T>
    T* At(size_t offset) const
    {
        return reinterpret_cast<T*>(Base() + offset);
    }

  private:
    SharedBlock() = default;

    UniqueHandle m_mapping;
    MappedView m_view;
};

// A name for a named object of this test program, unique in the prefix.
inline std::string UniqueName(const char* pszWhat)
{
    static LONG s_lCounter = 0;
    char szName[96];
    snprintf(szName, sizeof(szName), "Local\\QdTest-%s-%lu-%ld", pszWhat, GetCurrentProcessId(),
             InterlockedIncrement(&s_lCounter));
    return szName;
}

// True when this process was started by RunChild for the given test.
inline bool IsChild()
{
    return GetEnvironmentVariableA(kBlockNameVariable, nullptr, 0) != 0;
}

inline std::string ChildBlockName()
{
    char szName[128] = {};
    GetEnvironmentVariableA(kBlockNameVariable, szName, sizeof(szName) - 1);
    return szName;
}

// A second process: this test program again, running only the (disabled)
// test pszTest, with the block's name in its environment.
class ChildProcess
{
  public:
    ChildProcess(const char* pszTest, const std::string& blockName)
    {
        char szProgram[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, szProgram, MAX_PATH - 1);
        std::string commandLine =
            std::string("\"") + szProgram + "\" --gtest_also_run_disabled_tests --gtest_filter=" + pszTest;
        SetEnvironmentVariableA(kBlockNameVariable, blockName.c_str());
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &info)) {
            m_process.Reset(info.hProcess);
            CloseHandle(info.hThread);
        }
        SetEnvironmentVariableA(kBlockNameVariable, nullptr);
    }

    bool Started() const { return m_process.IsValid(); }

    // The child's exit code, or -1 when it did not end within the deadline
    // (it is then ended, so that the test does not hang).
    int Wait(DWORD dwDeadlineMs = kDeadlineMs)
    {
        if (WaitForSingleObject(m_process.Get(), dwDeadlineMs) != WAIT_OBJECT_0) {
            TerminateProcess(m_process.Get(), 1);
            return -1;
        }
        DWORD dwExit = 1;
        GetExitCodeProcess(m_process.Get(), &dwExit);
        return static_cast<int>(dwExit);
    }

  private:
    UniqueHandle m_process;
};

using testwait::WaitUntil;

} // namespace testblock
