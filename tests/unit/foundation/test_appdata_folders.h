// The common application-data folder, under which the library keeps its own
// folders, and the folder tests made there and take away again.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

inline std::string CommonAppData()
{
    char szFolder[MAX_PATH] = {};
    EXPECT_TRUE(SHGetSpecialFolderPathA(NULL, szFolder, CSIDL_COMMON_APPDATA, TRUE));
    return szFolder;
}

inline bool IsFolder(const std::string& path)
{
    DWORD dwAttributes = GetFileAttributesA(path.c_str());
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Removes the folders a test made, deepest first.
inline void RemoveFolders(std::initializer_list<std::string> deepestFirst)
{
    for (const std::string& folder : deepestFirst)
        RemoveDirectoryA(folder.c_str());
}
