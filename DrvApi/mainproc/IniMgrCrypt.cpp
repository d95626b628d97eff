// Encrypted device INI files: decrypting one that is read, and the encrypt
// mode that rewrites a plain one.
#define QD_TRACE_SOURCE ".\\IniMgr"

#include <cstring>
#include <exception>
#include <utility>

#include "Blowfish.h"
#include "IniMgrInternal.h"
#include "IniMgrSettings.h"
#include "IniParseContainer.h"
#include "Trace.h"

namespace {

// The encrypted copy is written under this suffix and then renamed over the
// plain file; the name does not match the "*.INI" pattern of a folder load.
constexpr char kNewFileSuffix[] = ".tmp";

tBlowfishBlock InitialChain()
{
    tBlowfishBlock chain;
    return BlowfishBlockInit(chain, kIniChainInitL, kIniChainInitR);
}

// The cipher set up with the key. The key length and every buffer length
// here are valid, so nothing throws; should it, the file is refused.
bool InitCipher(tBlowfishState* pState)
{
    try {
        BlowfishInit(*pState, kIniCipherKeyText, static_cast<int32_t>(kIniCipherKeyBytes));
        return true;
    } catch (const std::exception& e) {
        QD_TRACE_ERROR("Cipher set-up failed: %s.\n", e.what());
    }
    return false;
}

template <class Operation>
bool RunCipher(Operation operation)
{
    try {
        operation();
        return true;
    } catch (const std::exception& e) {
        QD_TRACE_ERROR("Cipher failed: %s.\n", e.what());
    }
    return false;
}

// The check block: the last ciphertext block (the chain) encrypted once more.
tBlowfishBlock CheckBlock(const tBlowfishState& state, const tBlowfishBlock& chain)
{
    tBlowfishBlock check;
    return BlowfishEncryptBlock(check, state, chain);
}

bool WriteAll(HANDLE hFile, const uint8_t* pData, size_t cbData)
{
    while (cbData > 0) {
        DWORD cbWritten = 0;
        const DWORD cbChunk = cbData > 0x40000000 ? 0x40000000 : static_cast<DWORD>(cbData);
        if (!WriteFile(hFile, pData, cbChunk, &cbWritten, nullptr) || cbWritten == 0)
            return false;
        pData += cbWritten;
        cbData -= cbWritten;
    }
    return true;
}

// Writes the bytes to a new file beside pszFile, then puts it in its place.
bool ReplaceFile(const char* pszFile, const uint8_t* pData, size_t cbData)
{
    char szNew[MAX_PATH] = {};
    const size_t cchFile = strnlen(pszFile, MAX_PATH);
    if (cchFile + sizeof(kNewFileSuffix) > sizeof(szNew)) {
        QD_TRACE_ERROR("'%s' not encrypted: path too long.\n", pszFile);
        return false;
    }
    std::memcpy(szNew, pszFile, cchFile);
    std::memcpy(szNew + cchFile, kNewFileSuffix, sizeof(kNewFileSuffix));
    {
        UniqueHandle file(
            CreateFileA(szNew, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            QD_TRACE_ERROR("'%s' not encrypted: cannot create '%s'. Reason:%d.\n", pszFile, szNew,
                           static_cast<int>(GetLastError()));
            return false;
        }
        if (!WriteAll(file.Get(), pData, cbData) || !FlushFileBuffers(file.Get())) {
            QD_TRACE_ERROR("'%s' not encrypted: cannot write '%s'. Reason:%d.\n", pszFile, szNew,
                           static_cast<int>(GetLastError()));
            file.Reset();
            DeleteFileA(szNew);
            return false;
        }
    }
    if (!MoveFileExA(szNew, pszFile, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        QD_TRACE_ERROR("'%s' not encrypted: cannot replace it. Reason:%d.\n", pszFile,
                       static_cast<int>(GetLastError()));
        DeleteFileA(szNew);
        return false;
    }
    return true;
}

} // namespace

bool IniDecryptFile(const char* pszFile, const uint8_t* pData, size_t cbData, HeapBlock* pText,
                    size_t* pcchText)
{
    IniContainerView view;
    const IniContainer layout = IniReadContainer(pData, cbData, &view);
    if (layout != IniContainer::Ok) {
        // Any other file that matches the pattern is passed over without an error.
        QD_TRACE(TRACE_INI, "'%s' skipped: not a plain INI file, and as an encrypted one %s.\n", pszFile,
                 IniContainerName(layout));
        return false;
    }
    tBlowfishState state;
    if (!InitCipher(&state))
        return false;
    HeapBlock text = HeapBlock::Allocate(view.cbCipher + 1);
    if (!text)
        return false;
    tBlowfishBlock chain = InitialChain();
    if (!RunCipher([&] { BlowfishDecryptCbc(state, view.pCipher, text.Get(), view.cbCipher, &chain); }))
        return false;
    const tBlowfishBlock check = CheckBlock(state, chain);
    if (check.L != view.ulCheckL || check.R != view.ulCheckR) {
        QD_TRACE_ERROR("'%s' skipped: its check words do not match its content.\n", pszFile);
        return false;
    }
    *pText = std::move(text);
    *pcchText = view.ulTextLength;
    return true;
}

bool IniEncryptFile(const char* pszFile, const uint8_t* pText, size_t cbText)
{
    size_t cbCipher = 0;
    size_t cbFile = 0;
    if (!IniContainerSizes(cbText, &cbCipher, &cbFile)) {
        QD_TRACE_ERROR("'%s' not encrypted: too large.\n", pszFile);
        return false;
    }
    tBlowfishState state;
    if (!InitCipher(&state))
        return false;
    HeapBlock file = HeapBlock::Allocate(cbFile);
    if (!file) {
        QD_TRACE_ERROR("'%s' not encrypted: out of memory.\n", pszFile);
        return false;
    }
    uint8_t* pCipher = file.As<uint8_t>() + kIniContainerHeaderBytes;
    std::memcpy(pCipher, pText, cbText); // the rest stays zero: the padding
    tBlowfishBlock chain = InitialChain();
    if (!RunCipher([&] { BlowfishEncryptCbc(state, pCipher, pCipher, cbCipher, &chain); }))
        return false;
    const tBlowfishBlock check = CheckBlock(state, chain);
    IniWriteContainerFrame(file.As<uint8_t>(), static_cast<uint32_t>(cbText), cbCipher, check.L, check.R);
    if (!ReplaceFile(pszFile, file.As<const uint8_t>(), cbFile))
        return false;
    QD_TRACE(TRACE_INI, "'%s' encrypted (%d bytes).\n", pszFile, static_cast<int>(cbText));
    return true;
}
