// Small fixtures of the INI tests: a parser sink that keeps its notes, a
// temporary folder with files in it, and a model store that frees itself.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../foundation/test_handle_checks.h"
#include "IniMgr.h"
#include "IniParse.h"

// A parser sink that keeps every note it is given, in order.
struct IniNotes
{
    std::vector<IniNote> notes;

    IniParseSink Sink()
    {
        IniParseSink sink;
        sink.pContext = this;
        sink.pfnNote = [](void* pContext, IniNote note, std::string_view) {
            static_cast<IniNotes*>(pContext)->notes.push_back(note);
        };
        return sink;
    }
    bool Has(IniNote note) const
    {
        for (IniNote seen : notes)
            if (seen == note)
                return true;
        return false;
    }
};

// A folder of its own under the temporary folder, removed with its files.
class IniTempFolder
{
  public:
    IniTempFolder()
    {
        static LONG s_lNext = 0;
        char szTemp[MAX_PATH] = {};
        GetTempPathA(sizeof(szTemp), szTemp);
        m_path = std::string(szTemp) + "qdini-" + std::to_string(GetCurrentProcessId()) + "-"
                 + std::to_string(InterlockedIncrement(&s_lNext));
        CreateDirectoryA(m_path.c_str(), nullptr);
    }
    IniTempFolder(const IniTempFolder&) = delete;
    IniTempFolder& operator=(const IniTempFolder&) = delete;
    ~IniTempFolder() { RemoveTree(m_path); }

    const std::string& Path() const { return m_path; }
    std::string PathOf(std::string_view name) const { return m_path + "\\" + std::string(name); }

    void Write(std::string_view name, std::string_view bytes) const { WriteFileBytes(PathOf(name), bytes); }
    std::string Read(std::string_view name) const { return ReadFileBytes(PathOf(name)); }

    static void WriteFileBytes(const std::string& path, std::string_view bytes)
    {
        HANDLE hFile = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(hFile, INVALID_HANDLE_VALUE) << path;
        DWORD cbWritten = 0;
        EXPECT_TRUE(WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr));
        EXPECT_EQ(cbWritten, bytes.size());
        CloseHandle(hFile);
    }
    // The file as it is now, also while the library keeps it open for
    // writing; empty when it does not exist.
    static std::string ReadFileBytes(const std::string& path)
    {
        UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file ? ReadToEnd(file.Get()) : std::string();
    }
    static void RemoveTree(const std::string& path)
    {
        WIN32_FIND_DATAA entry = {};
        HANDLE hFind = FindFirstFileA((path + "\\*").c_str(), &entry);
        if (hFind != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = entry.cFileName;
                if (name == "." || name == "..")
                    continue;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(path + "\\" + name);
                else
                    DeleteFileA((path + "\\" + name).c_str());
            } while (FindNextFileA(hFind, &entry));
            FindClose(hFind);
        }
        RemoveDirectoryA(path.c_str());
    }

  private:
    std::string m_path;
};

// The model table and unsupported list of one test.
struct IniTestStore
{
    tModelInfo* pTable = nullptr;
    uint32_t ulCount = 0;
    uint32_t* pUnsupported = nullptr;
    uint32_t ulUnsupportedCount = 0;

    IniTestStore() = default;
    IniTestStore(const IniTestStore&) = delete;
    IniTestStore& operator=(const IniTestStore&) = delete;
    ~IniTestStore() { IniFreeModelStore(Store()); }

    tIniModelStore Store() { return {&pTable, &ulCount, &pUnsupported, &ulUnsupportedCount}; }

    uint32_t LoadFile(const std::string& path, DWORD dwFlags = 0, BOOL bWarn = TRUE)
    {
        return IniLoadFile(&pTable, &ulCount, &pUnsupported, &ulUnsupportedCount, path.c_str(), dwFlags,
                           bWarn);
    }
    uint32_t LoadFolder(const std::string& path, DWORD dwFlags = 0, BOOL bWarn = FALSE)
    {
        return IniLoadFilesFromPath(&pTable, &ulCount, &pUnsupported, &ulUnsupportedCount, path.c_str(),
                                    dwFlags, bWarn);
    }
    const tModelInfo* Find(uint32_t ulModel, uint32_t ulSub = 0) const
    {
        for (uint32_t i = 0; i < ulCount; ++i)
            if (pTable[i].Model == ulModel && pTable[i].Sub == ulSub)
                return &pTable[i];
        return nullptr;
    }
    std::vector<uint32_t> Unsupported() const
    {
        return pUnsupported ? std::vector<uint32_t>(pUnsupported, pUnsupported + ulUnsupportedCount)
                            : std::vector<uint32_t>{};
    }
};

inline std::string Text(const char* psz)
{
    return psz ? psz : "<null>";
}
