// Loading device INI files: a folder, one file, its sections.
#define QD_TRACE_SOURCE ".\\IniMgr"

#include <cstring>

#include "IniMgrInternal.h"
#include "IniParseContainer.h"
#include "Trace.h"

namespace {

constexpr char kIniPattern[] = "*.INI";

// Loads run one at a time; readers of the table never take this.
SRWLOCK g_LoadLock = SRWLOCK_INIT;

struct FindTraits
{
    using Type = HANDLE;
    static Type Empty() { return INVALID_HANDLE_VALUE; }
    static bool IsEmpty(Type h) { return h == INVALID_HANDLE_VALUE || h == nullptr; }
    static void Close(Type h) { FindClose(h); }
};
using FindHandle = UniqueResource<FindTraits>;

// A whole file in a heap block one byte longer than the file (a zero byte).
struct FileBytes
{
    HeapBlock block;
    size_t cbData = 0;

    const uint8_t* Data() const { return block.As<const uint8_t>(); }
};

// False when the file cannot be opened (also while another program holds
// it), its size cannot be had, it does not fit a length word, or the buffer
// cannot be allocated: the file is then skipped silently. A failed read is traced.
bool ReadWholeFile(const char* pszFile, FileBytes* pFile)
{
    UniqueHandle file(
        CreateFileA(pszFile, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0
        || static_cast<uint64_t>(size.QuadPart) > UINT32_MAX - kIniContainerOverhead)
        return false;
    const size_t cbFile = static_cast<size_t>(size.QuadPart);
    pFile->block = HeapBlock::Allocate(cbFile + 1);
    if (!pFile->block)
        return false;
    size_t cbDone = 0;
    while (cbDone < cbFile) {
        DWORD cbRead = 0;
        if (!ReadFile(file.Get(), pFile->block.As<uint8_t>() + cbDone, static_cast<DWORD>(cbFile - cbDone),
                      &cbRead, nullptr)
            || cbRead == 0) {
            QD_ASSERT(FALSE);
            QD_TRACE(TRACE_INI, "IniLoadFilesFromPath - ReadFile Failed %d.\n",
                     static_cast<int>(GetLastError()));
            return false;
        }
        cbDone += cbRead;
    }
    pFile->cbData = cbFile;
    QD_TRACE(TRACE_INI, "IniLoadFilesFromPath - Read %d bytes from file.\n", static_cast<int>(cbFile));
    return true;
}

bool IsPlainFile(const FileBytes& file)
{
    return file.cbData >= kIniPlainMarker.size()
           && std::memcmp(file.Data(), kIniPlainMarker.data(), kIniPlainMarker.size()) == 0;
}

// Every section of a text: the unsupported section, or a model appended
// unless its (Model, Sub) is already there. Returns the models added.
uint32_t LoadSections(const tIniModelStore& store, char* pText, size_t cchText, BOOL bWarnOverwrite)
{
    const std::string_view text(pText, IniStripComments(pText, IniTextView(pText, cchText).size()));
    uint32_t ulAdded = 0;
    size_t cursor = 0;
    for (std::string_view section; IniNextSection(text, &cursor, &section);) {
        if (IniLoadUnsupportedSection(store.ppUnsupportedList, store.pulUnsupportedCount, section))
            continue;
        tModelInfo model = {};
        if (!IniLoadSection(&model, section))
            continue;
        if (IniFindModel(store, model.Model, model.Sub)) {
            IniFreeModelInfo(&model);
            if (bWarnOverwrite)
                QD_TRACE_WARNING("Model Overwrite (%08X-%X).\n", model.Model, model.Sub);
            continue;
        }
        if (!IniAppendModel(store, model)) {
            IniFreeModelInfo(&model);
            continue;
        }
        ++ulAdded;
    }
    return ulAdded;
}

uint32_t LoadFileContent(const tIniModelStore& store, const char* pszFile, DWORD dwFlags, BOOL bWarnOverwrite)
{
    if (const uint32_t ulPresent = IniPublishedModelCount(store.pulModelCount); ulPresent > 0)
        QD_TRACE(TRACE_INI, "IniLoadFilesFromPath - Found %d device from previous file(s).\n",
                 static_cast<int>(ulPresent));
    FileBytes file;
    if (!ReadWholeFile(pszFile, &file))
        return 0;
    if (IsPlainFile(file)) {
        if (dwFlags & FLAG_ENCRYPT_INI)
            IniEncryptFile(pszFile, file.Data(), file.cbData);
        return LoadSections(store, file.block.As<char>(), file.cbData, bWarnOverwrite);
    }
    HeapBlock text;
    size_t cchText = 0;
    if (!IniDecryptFile(pszFile, file.Data(), file.cbData, &text, &cchText))
        return 0;
    return LoadSections(store, text.As<char>(), cchText, bWarnOverwrite);
}

// One file, with the trace of what it added; the caller holds the load lock.
uint32_t LoadFileLocked(const tIniModelStore& store, const char* pszFile, DWORD dwFlags, BOOL bWarnOverwrite)
{
    const uint32_t ulAdded = LoadFileContent(store, pszFile, dwFlags, bWarnOverwrite);
    QD_TRACE(TRACE_INI, "Exit %d.", static_cast<int>(ulAdded));
    return ulAdded;
}

bool IsStoreUsable(tModelInfo** ppModelTable, uint32_t* pulModelCount)
{
    if (!ppModelTable || !pulModelCount) {
        QD_TRACE_ERROR("NULL Pointer.");
        return false;
    }
    // A table with no record is only ever NULL here.
    if (*pulModelCount == 0 && *ppModelTable == nullptr)
        return true;
    return QD_ASSERT(*ppModelTable != nullptr);
}

} // namespace

uint32_t IniLoadFile(tModelInfo** ppModelTable, uint32_t* pulModelCount, uint32_t** ppUnsupportedList,
                     uint32_t* pulUnsupportedCount, const char* pszFile, DWORD dwFlags, BOOL bWarnOverwrite)
{
    if (!pszFile || !IsStoreUsable(ppModelTable, pulModelCount)) {
        if (!pszFile)
            QD_TRACE_ERROR("NULL Pointer.");
        return 0;
    }
    if (!*pszFile) {
        QD_TRACE_ERROR("EMPTY String.");
        return 0;
    }
    const tIniModelStore store{ppModelTable, pulModelCount, ppUnsupportedList, pulUnsupportedCount};
    SrwExclusiveGuard lock(&g_LoadLock);
    return LoadFileLocked(store, pszFile, dwFlags, bWarnOverwrite);
}

uint32_t IniLoadFilesFromPath(tModelInfo** ppModelTable, uint32_t* pulModelCount,
                              uint32_t** ppUnsupportedList, uint32_t* pulUnsupportedCount,
                              const char* pszFolder, DWORD dwFlags, BOOL bWarnOverwrite)
{
    if (!pszFolder || !IsStoreUsable(ppModelTable, pulModelCount)) {
        if (!pszFolder)
            QD_TRACE_ERROR("NULL Pointer.");
        return 0;
    }
    char szPath[MAX_PATH] = {};
    const size_t cchFolder = strnlen(pszFolder, MAX_PATH);
    const bool bSeparator = cchFolder > 0 && pszFolder[cchFolder - 1] == '\\';
    // Room for the folder, a separator, the longest entry name and the terminator.
    if (cchFolder + 1 + sizeof(kIniPattern) > sizeof(szPath) || cchFolder >= MAX_PATH) {
        QD_TRACE_ERROR("Folder path too long: '%.*s'.\n", static_cast<int>(cchFolder), pszFolder);
        return 0;
    }
    std::memcpy(szPath, pszFolder, cchFolder);
    size_t cchBase = cchFolder;
    if (!bSeparator)
        szPath[cchBase++] = '\\';
    std::memcpy(szPath + cchBase, kIniPattern, sizeof(kIniPattern));

    const tIniModelStore store{ppModelTable, pulModelCount, ppUnsupportedList, pulUnsupportedCount};
    SrwExclusiveGuard lock(&g_LoadLock);
    WIN32_FIND_DATAA entry = {};
    FindHandle find(FindFirstFileA(szPath, &entry));
    if (!find)
        return 0;
    uint32_t ulAdded = 0;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const size_t cchName = strnlen(entry.cFileName, sizeof(entry.cFileName));
        if (cchBase + cchName >= sizeof(szPath)) {
            QD_TRACE_ERROR("File path too long: '%.*s'.\n", static_cast<int>(cchName), entry.cFileName);
            continue;
        }
        std::memcpy(szPath + cchBase, entry.cFileName, cchName);
        szPath[cchBase + cchName] = '\0';
        ulAdded += LoadFileLocked(store, szPath, dwFlags, bWarnOverwrite);
    } while (FindNextFileA(find.Get(), &entry));
    return ulAdded;
}
