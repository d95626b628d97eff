// The writer of one model section, appended to the INI file of the devices
// folder that plug-ins add probed models to.
#define QD_TRACE_SOURCE ".\\IniMgr"

#include <cstdio>
#include <cstring>

#include "IniMgrInternal.h"
#include "Trace.h"
#include "WndAppData.h"

namespace {

constexpr size_t kMaxLineChars = 260;
constexpr char kLineEnd[] = "\r\n";
// Lines of a section besides its KEY lines: header, NAME, four numbers,
// four texts and the empty line, with room to spare.
constexpr size_t kFixedLines = 12;

// Characters that would read back as something else: a line break ends the
// value, ';' starts a comment and '[' a section.
bool IsWritableText(const char* pszText)
{
    return !pszText || !std::strpbrk(pszText, "\r\n;[");
}

// The section text, built before anything touches the file.
class SectionText
{
  public:
    explicit SectionText(size_t ulLines)
        : m_block(HeapBlock::Allocate(ulLines * (kMaxLineChars + 2) + 1)),
          m_cbCapacity(ulLines * (kMaxLineChars + 2))
    {
    }
    bool IsValid() const { return m_block.IsValid() && m_bGood; }
    const uint8_t* Data() const { return m_block.As<const uint8_t>(); }
    size_t Size() const { return m_cbUsed; }

    void PlainLine(const char* pszText) { Append("%s", pszText); }
    void HexLine(const char* pszKey, uint32_t value)
    {
        if (value != 0)
            Append("%s=0x%X", pszKey, value);
    }
    void TextLine(const char* pszKey, const char* pszText)
    {
        if (pszText && *pszText)
            Append("%s=%s", pszKey, pszText);
    }

  private:
    template <class... Args>
    void Append(const char* pszFormat, Args... args)
    {
        if (!IsValid())
            return;
        char szLine[kMaxLineChars + 1];
        const int cch = std::snprintf(szLine, sizeof(szLine), pszFormat, args...);
        if (cch < 0 || static_cast<size_t>(cch) > kMaxLineChars
            || m_cbUsed + static_cast<size_t>(cch) + 2 > m_cbCapacity) {
            QD_TRACE_ERROR("Line too long for an INI file: '%.60s...'.\n", szLine);
            m_bGood = false;
            return;
        }
        std::memcpy(m_block.As<char>() + m_cbUsed, szLine, static_cast<size_t>(cch));
        std::memcpy(m_block.As<char>() + m_cbUsed + cch, kLineEnd, 2);
        m_cbUsed += static_cast<size_t>(cch) + 2;
    }

    HeapBlock m_block;
    size_t m_cbCapacity;
    size_t m_cbUsed = 0;
    bool m_bGood = true;
};

bool IsWritableModel(const tIniModelDescription& model)
{
    const char* texts[] = {model.pszName, model.pszCapabilities, model.pszFeatureCachePath, model.pszDepth,
                           model.pszMinterm};
    for (const char* pszText : texts)
        if (!IsWritableText(pszText))
            return false;
    for (uint32_t i = 0; i < model.ulKeyCount; ++i)
        if (!IsWritableText(model.ppszKeys[i]))
            return false;
    return true;
}

bool BuildSection(const tIniModelDescription& model, bool bWithMarker, SectionText* pText)
{
    if (bWithMarker)
        pText->PlainLine(kIniPlainMarker.data());
    char szHeader[16];
    std::snprintf(szHeader, sizeof(szHeader), "[0x%08X]", model.Model);
    pText->PlainLine(szHeader);
    pText->TextLine("NAME", model.pszName);
    pText->HexLine("QID", model.QID);
    pText->HexLine("PID", model.PID);
    pText->HexLine("BCDDEVICE", model.BcdDevice);
    pText->HexLine("HXPCOL", model.HxpCol);
    pText->TextLine("CAP", model.pszCapabilities);
    pText->TextLine("CACHE", model.pszFeatureCachePath);
    pText->TextLine("DEPTH", model.pszDepth);
    pText->TextLine("MINTERM", model.pszMinterm);
    for (uint32_t i = 0; i < model.ulKeyCount; ++i)
        pText->TextLine("KEY", model.ppszKeys[i]);
    pText->PlainLine("");
    return pText->IsValid();
}

bool BeginsWithMarker(HANDLE hFile)
{
    char abStart[sizeof(";ZARN") - 1] = {};
    DWORD cbRead = 0;
    return ReadFile(hFile, abStart, sizeof(abStart), &cbRead, nullptr) && cbRead == sizeof(abStart)
           && std::memcmp(abStart, kIniPlainMarker.data(), sizeof(abStart)) == 0;
}

bool WriteAll(HANDLE hFile, const uint8_t* pData, size_t cbData)
{
    DWORD cbWritten = 0;
    return cbData <= MAXDWORD && WriteFile(hFile, pData, static_cast<DWORD>(cbData), &cbWritten, nullptr)
           && cbWritten == cbData;
}

// A description that can be written: all its pointers, a model, and texts
// that cannot break the section.
bool IsWritableDescription(const char* pszFolder, const tIniModelDescription* pDescription)
{
    if (!pszFolder || !pDescription || (pDescription->ulKeyCount > 0 && !pDescription->ppszKeys)) {
        QD_TRACE_ERROR("NULL Pointer.");
        return false;
    }
    if (pDescription->Model == 0) {
        QD_TRACE_ERROR("Model is 0, probably because no iDeviceNameAndType");
        return false;
    }
    if (!IsWritableModel(*pDescription)) {
        QD_TRACE_ERROR("Model %08X not written: a text holds a line break, ';' or '['.\n",
                       pDescription->Model);
        return false;
    }
    return true;
}

// Opens the file, made when missing, for a section behind what it holds;
// *pbNew when it is empty. A file that is not a plain INI file is refused.
UniqueHandle OpenForAppend(const char* pszFile, QD_DEVICE_MODEL Model, bool* pbNew)
{
    UniqueHandle file(CreateFileA(pszFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        QD_TRACE_ERROR("Unable to open '%s'. Reason:%d", pszFile, static_cast<int>(GetLastError()));
        return UniqueHandle();
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.Get(), &size)) {
        QD_TRACE_ERROR("Unable to read the size of '%s'. Reason:%d", pszFile,
                       static_cast<int>(GetLastError()));
        return UniqueHandle();
    }
    // An encrypted file (or any other) would be spoilt by plain text behind it.
    *pbNew = size.QuadPart == 0;
    if (!*pbNew && !BeginsWithMarker(file.Get())) {
        QD_TRACE_ERROR("'%s' is not a plain INI file: model %08X not appended.\n", pszFile, Model);
        return UniqueHandle();
    }
    return file;
}

} // namespace

BOOL IniWriteModelToFolder(const char* pszFolder, const tIniModelDescription* pDescription)
{
    if (!IsWritableDescription(pszFolder, pDescription))
        return FALSE;
    char szFile[MAX_PATH] = {};
    const int cchFile = std::snprintf(szFile, sizeof(szFile), "%s\\%s", pszFolder, kIniWriterFileName);
    if (cchFile < 0 || static_cast<size_t>(cchFile) >= sizeof(szFile)) {
        QD_TRACE_ERROR("Model %08X not written: path too long.\n", pDescription->Model);
        return FALSE;
    }
    bool bNew = false;
    UniqueHandle file = OpenForAppend(szFile, pDescription->Model, &bNew);
    if (!file)
        return FALSE;
    SectionText text(kFixedLines + pDescription->ulKeyCount);
    if (!BuildSection(*pDescription, bNew, &text))
        return FALSE;
    const LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(file.Get(), zero, nullptr, FILE_END)
        || !WriteAll(file.Get(), text.Data(), text.Size())) {
        QD_TRACE_ERROR("Unable to write '%s'. Reason:%d", szFile, static_cast<int>(GetLastError()));
        return FALSE;
    }
    return TRUE;
}

BOOL WriteModelToIniFile(const tIniModelDescription* pDescription, LPSECURITY_ATTRIBUTES lpSecurityAttributes)
{
    if (pDescription && pDescription->Model == 0) {
        QD_TRACE_ERROR("Model is 0, probably because no iDeviceNameAndType");
        return FALSE;
    }
    char szFolder[MAX_PATH] = {};
    if (!WndGetDevicesFolder(szFolder, sizeof(szFolder), TRUE, lpSecurityAttributes)) {
        QD_TRACE_ERROR("exit, Cannot get device folder");
        return FALSE;
    }
    return IniWriteModelToFolder(szFolder, pDescription);
}
