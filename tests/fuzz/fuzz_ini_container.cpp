// The encrypted device INI file: its layout, the cipher under the product's
// key and chain, and the text inside; and the cipher's modes under any key.
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Blowfish.h"
#include "FuzzIniText.h"
#include "IniMgrSettings.h"
#include "IniParseContainer.h"

namespace {

const tBlowfishState& ProductCipher()
{
    static const tBlowfishState state = [] {
        tBlowfishState s;
        BlowfishInit(s, kIniCipherKeyText, static_cast<int32_t>(kIniCipherKeyBytes));
        return s;
    }();
    return state;
}

tBlowfishBlock InitialChain()
{
    return {kIniChainInitL, kIniChainInitR};
}

// A file as the loader meets it. A good layout states a text no longer than
// its ciphertext, and less than a block shorter; a file that matches its
// check block is read as INI text.
void ReadFile(const uint8_t* pFile, size_t cbFile)
{
    IniContainerView view;
    if (IniReadContainer(pFile, cbFile, &view) != IniContainer::Ok)
        return;
    FUZZ_CHECK(view.cbCipher % kIniCipherBlockBytes == 0);
    FUZZ_CHECK(view.cbCipher + kIniContainerOverhead == cbFile);
    FUZZ_CHECK(view.ulTextLength <= view.cbCipher
               && view.cbCipher - view.ulTextLength < kIniCipherBlockBytes);
    FuzzTouch(view.pCipher, view.cbCipher);

    std::vector<char> text(view.cbCipher + 1, 0);
    tBlowfishBlock chain = InitialChain();
    BlowfishDecryptCbc(ProductCipher(), view.pCipher, text.data(), view.cbCipher, &chain);
    tBlowfishBlock check;
    BlowfishEncryptBlock(check, ProductCipher(), chain);
    if (check.L != view.ulCheckL || check.R != view.ulCheckR)
        return;
    text.resize(view.ulTextLength);
    FuzzCheckIniText(text.data(), text.size());
}

// A plain text written as the encrypt mode writes it reads back to the same
// text; one byte more or less makes a file that is refused.
void RoundTrip(std::string_view plain)
{
    size_t cbCipher = 0;
    size_t cbFile = 0;
    FUZZ_CHECK(IniContainerSizes(plain.size(), &cbCipher, &cbFile));
    std::vector<uint8_t> file(cbFile + 1, 0);
    uint8_t* pCipher = file.data() + kIniContainerHeaderBytes;
    if (!plain.empty())
        std::memcpy(pCipher, plain.data(), plain.size());
    tBlowfishBlock chain = InitialChain();
    BlowfishEncryptCbc(ProductCipher(), pCipher, pCipher, cbCipher, &chain);
    tBlowfishBlock check;
    BlowfishEncryptBlock(check, ProductCipher(), chain);
    IniWriteContainerFrame(file.data(), static_cast<uint32_t>(plain.size()), cbCipher, check.L, check.R);

    IniContainerView view;
    FUZZ_CHECK(IniReadContainer(file.data(), cbFile, &view) == IniContainer::Ok);
    FUZZ_CHECK(view.ulTextLength == plain.size() && view.cbCipher == cbCipher);
    FUZZ_CHECK(view.ulCheckL == check.L && view.ulCheckR == check.R);
    FUZZ_CHECK(IniReadContainer(file.data(), cbFile + 1, &view) != IniContainer::Ok);
    FUZZ_CHECK(IniReadContainer(file.data(), cbFile - 1, &view) != IniContainer::Ok);

    std::vector<uint8_t> decrypted(cbCipher);
    tBlowfishBlock back = InitialChain();
    BlowfishDecryptCbc(ProductCipher(), pCipher, decrypted.data(), cbCipher, &back);
    FUZZ_CHECK(back.L == chain.L && back.R == chain.R);
    FUZZ_CHECK(FuzzSameBytes(decrypted.data(), plain.data(), plain.size()));
    for (size_t i = plain.size(); i < cbCipher; ++i)
        FUZZ_CHECK(decrypted[i] == 0);
}

// Any key of 1 to 56 bytes: every mode gives its input back, and CBC leaves
// the same chain both ways. Other key lengths and lengths that are not whole
// blocks throw before anything is written.
void CipherModes(FuzzBytes& bytes)
{
    const int32_t cbKey = bytes.Byte() % 60;
    const std::string_view key = bytes.Take(static_cast<size_t>(cbKey));
    tBlowfishState state;
    try {
        BlowfishInit(state, key.data(), static_cast<int32_t>(key.size()));
        FUZZ_CHECK(key.size() >= 1 && key.size() <= 56);
    } catch (const std::invalid_argument&) {
        FUZZ_CHECK(key.size() < 1 || key.size() > 56);
        return;
    }
    const tBlowfishBlock start = {bytes.Word(), bytes.Word()};
    const std::string_view plain = bytes.Rest();
    std::vector<uint8_t> out(plain.size(), 0xA5);
    if (plain.size() % kBlowfishBlockSize != 0) {
        tBlowfishBlock chain = start;
        bool bThrown = false;
        try {
            BlowfishEncryptCbc(state, plain.data(), out.data(), plain.size(), &chain);
        } catch (const std::invalid_argument&) {
            bThrown = true;
        }
        FUZZ_CHECK(bThrown && chain.L == start.L && chain.R == start.R);
        for (const uint8_t b : out)
            FUZZ_CHECK(b == 0xA5);
        return;
    }
    using Mode = void (*)(const tBlowfishState&, const void*, void*, size_t, tBlowfishBlock*);
    const struct
    {
        Mode encrypt;
        Mode decrypt;
    } modes[] = {{BlowfishEncryptCbc, BlowfishDecryptCbc}, {BlowfishEncryptCfb, BlowfishDecryptCfb}};
    for (const auto& mode : modes) {
        tBlowfishBlock there = start;
        tBlowfishBlock back = start;
        mode.encrypt(state, plain.data(), out.data(), plain.size(), &there);
        mode.decrypt(state, out.data(), out.data(), out.size(), &back);
        FUZZ_CHECK(FuzzSameBytes(out.data(), plain.data(), plain.size()));
        FUZZ_CHECK(there.L == back.L && there.R == back.R);
    }
    BlowfishEncryptEcb(state, plain.data(), out.data(), plain.size());
    BlowfishDecryptEcb(state, out.data(), out.data(), out.size());
    FUZZ_CHECK(FuzzSameBytes(out.data(), plain.data(), plain.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData)
{
    FuzzBytes bytes(pData, cbData);
    switch (bytes.Byte() % 3) {
    case 0: {
        const std::string_view file = bytes.Rest();
        const std::vector<uint8_t> exact(file.begin(), file.end());
        ReadFile(exact.data(), exact.size());
        break;
    }
    case 1:
        RoundTrip(bytes.Rest());
        break;
    default:
        CipherModes(bytes);
        break;
    }
    return 0;
}
