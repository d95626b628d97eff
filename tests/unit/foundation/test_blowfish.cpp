// The cipher against the published Blowfish test vectors, its buffer modes, and its misuse.
//
// Plain C++ with no Windows dependency: it builds natively as well as for Windows.
#include "Blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tBytes = std::vector<uint8_t>;

tBytes FromHex(const std::string& text)
{
    tBytes bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const tBytes& bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

tBlowfishState StateFor(const tBytes& key)
{
    tBlowfishState state;
    BlowfishInit(state, key.data(), static_cast<int32_t>(key.size()));
    return state;
}

tBytes EncryptEcb(const tBlowfishState& state, const tBytes& in)
{
    tBytes out(in.size());
    BlowfishEncryptEcb(state, in.data(), out.data(), in.size());
    return out;
}

tBytes DecryptEcb(const tBlowfishState& state, const tBytes& in)
{
    tBytes out(in.size());
    BlowfishDecryptEcb(state, in.data(), out.data(), in.size());
    return out;
}

struct tVector
{
    const char* pszKey;
    const char* pszClear;
    const char* pszCipher;
};

// The published 8-byte-key vectors.
constexpr tVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The published variable-length-key vectors: the first n bytes of one key, one plaintext.
constexpr char kLongKey[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
constexpr char kLongKeyClear[] = "FEDCBA9876543210";
constexpr const char* kLongKeyCiphers[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
    "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
    "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
    "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

// The published chaining-mode vectors: "7654321 Now is the time for " and its terminator,
// padded with zero bytes to whole blocks.
constexpr char kChainKey[] = "0123456789ABCDEFF0E1D2C3B4A59687";
constexpr char kChainIv[] = "FEDCBA9876543210";
constexpr char kChainClear[] = "37363534333231204E6F77206973207468652074696D6520666F722000000000";
constexpr char kCbcCipher[] = "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC";
constexpr size_t kCfbStreamLength = 29; // the published CFB vector covers the text and terminator
constexpr char kCfbCipher[] = "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3";

tBlowfishBlock ChainIv()
{
    return BytesToBlock(FromHex(kChainIv).data());
}

TEST(Blowfish, EncryptsAndDecryptsThePublishedVectors)
{
    // The vectors that share a key are run as one buffer of several blocks.
    std::map<std::string, std::pair<std::string, std::string>> buffersByKey;
    for (const tVector& vector : kEcbVectors) {
        auto& [clear, cipher] = buffersByKey[vector.pszKey];
        clear += vector.pszClear;
        cipher += vector.pszCipher;
    }
    for (const auto& [key, buffers] : buffersByKey) {
        SCOPED_TRACE(key);
        const tBlowfishState state = StateFor(FromHex(key));
        EXPECT_EQ(ToHex(EncryptEcb(state, FromHex(buffers.first))), buffers.second);
        EXPECT_EQ(ToHex(DecryptEcb(state, FromHex(buffers.second))), buffers.first);
    }
}

TEST(Blowfish, KeysOfOneToTwentyFourBytesCycleThroughTheirBytes)
{
    const tBytes longKey = FromHex(kLongKey);
    for (size_t length = 1; length <= std::size(kLongKeyCiphers); ++length) {
        SCOPED_TRACE(length);
        const tBlowfishState state = StateFor(tBytes(longKey.begin(), longKey.begin() + length));
        EXPECT_EQ(ToHex(EncryptEcb(state, FromHex(kLongKeyClear))), kLongKeyCiphers[length - 1]);
    }
}

TEST(Blowfish, UsesEveryByteOfTheLongestKey)
{
    // Seven copies of an 8-byte key cycle exactly like the 8-byte key itself.
    const tVector& vector = kEcbVectors[7];
    const tBytes shortKey = FromHex(vector.pszKey);
    tBytes key;
    for (int copy = 0; copy < 7; ++copy)
        key.insert(key.end(), shortKey.begin(), shortKey.end());
    ASSERT_EQ(key.size(), size_t{kBlowfishMaxKeyLength});
    EXPECT_EQ(ToHex(EncryptEcb(StateFor(key), FromHex(vector.pszClear))), vector.pszCipher);

    key.back() ^= 1;
    EXPECT_NE(ToHex(EncryptEcb(StateFor(key), FromHex(vector.pszClear))), vector.pszCipher);
}

// A buffer routine with a chain block, which the ECB ones ignore.
using tBufferRoutine = void (*)(const tBlowfishState&, const void*, void*, size_t, tBlowfishBlock*);

TEST(Blowfish, ChainedModesMatchThePublishedVectorsAndKeepTheLastCipherBlock)
{
    const struct
    {
        const char* pszName;
        tBufferRoutine encrypt;
        tBufferRoutine decrypt;
        const char* pszCipher;
        size_t cbPublished; // how much of the cipher text the vector covers
    } modes[] = {
        {"CBC", BlowfishEncryptCbc, BlowfishDecryptCbc, kCbcCipher, (sizeof(kCbcCipher) - 1) / 2},
        {"CFB", BlowfishEncryptCfb, BlowfishDecryptCfb, kCfbCipher, kCfbStreamLength},
    };
    const tBlowfishState state = StateFor(FromHex(kChainKey));
    const tBytes clear = FromHex(kChainClear);
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.pszName);
        tBytes cipher(clear.size());
        tBlowfishBlock chain = ChainIv();
        mode.encrypt(state, clear.data(), cipher.data(), clear.size(), &chain);
        EXPECT_EQ(ToHex(cipher).substr(0, 2 * mode.cbPublished), mode.pszCipher);
        const tBlowfishBlock lastCipherBlock = BytesToBlock(&cipher[cipher.size() - kBlowfishBlockSize]);
        EXPECT_EQ(chain.L, lastCipherBlock.L);
        EXPECT_EQ(chain.R, lastCipherBlock.R);

        // Decrypted in place from the same starting chain: the text back, the same chain left.
        tBlowfishBlock decryptChain = ChainIv();
        mode.decrypt(state, cipher.data(), cipher.data(), cipher.size(), &decryptChain);
        EXPECT_EQ(ToHex(cipher), kChainClear);
        EXPECT_EQ(decryptChain.L, chain.L);
        EXPECT_EQ(decryptChain.R, chain.R);
    }
}

struct tMode
{
    const char* pszName;
    bool bChained;
    tBufferRoutine routine;
};

void EncryptEcbIgnoringChain(const tBlowfishState& state, const void* pIn, void* pOut, size_t cb,
                             tBlowfishBlock*)
{
    BlowfishEncryptEcb(state, pIn, pOut, cb);
}

void DecryptEcbIgnoringChain(const tBlowfishState& state, const void* pIn, void* pOut, size_t cb,
                             tBlowfishBlock*)
{
    BlowfishDecryptEcb(state, pIn, pOut, cb);
}

constexpr tMode kModes[] = {
    {"EncryptEcb", false, EncryptEcbIgnoringChain}, {"DecryptEcb", false, DecryptEcbIgnoringChain},
    {"EncryptCbc", true, BlowfishEncryptCbc},       {"DecryptCbc", true, BlowfishDecryptCbc},
    {"EncryptCfb", true, BlowfishEncryptCfb},       {"DecryptCfb", true, BlowfishDecryptCfb},
};

TEST(Blowfish, ChainedModesStartFromTheZeroBlockWithoutAChain)
{
    const tBlowfishState state = StateFor(FromHex(kChainKey));
    const tBytes clear = FromHex(kChainClear);
    for (const tMode& mode : kModes) {
        if (!mode.bChained)
            continue;
        SCOPED_TRACE(mode.pszName);
        tBytes withNull(clear.size());
        tBytes withZero(clear.size());
        tBlowfishBlock zero{0, 0};
        mode.routine(state, clear.data(), withNull.data(), clear.size(), nullptr);
        mode.routine(state, clear.data(), withZero.data(), clear.size(), &zero);
        EXPECT_EQ(ToHex(withNull), ToHex(withZero));
    }
}

TEST(Blowfish, EveryModeWorksInPlaceAndAnEmptyBufferLeavesTheChain)
{
    const tBlowfishState state = StateFor(FromHex(kChainKey));
    const tBytes clear = FromHex(kChainClear);
    for (const tMode& mode : kModes) {
        SCOPED_TRACE(mode.pszName);
        tBytes apart(clear.size());
        tBlowfishBlock chain = ChainIv();
        mode.routine(state, clear.data(), apart.data(), clear.size(), &chain);
        tBytes inPlace = clear;
        tBlowfishBlock inPlaceChain = ChainIv();
        mode.routine(state, inPlace.data(), inPlace.data(), inPlace.size(), &inPlaceChain);
        EXPECT_EQ(ToHex(inPlace), ToHex(apart));
        EXPECT_EQ(inPlaceChain.L, chain.L);
        EXPECT_EQ(inPlaceChain.R, chain.R);

        tBlowfishBlock emptyChain = ChainIv();
        mode.routine(state, nullptr, nullptr, 0, &emptyChain);
        EXPECT_EQ(emptyChain.L, ChainIv().L);
        EXPECT_EQ(emptyChain.R, ChainIv().R);
    }
}

TEST(Blowfish, KeyLengthOutsideOneToFiftySixThrowsAndLeavesTheState)
{
    const tBytes key(64, 0x5A);
    for (int32_t length : {0, 57, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(length);
        tBlowfishState state;
        std::memset(&state, 0xA5, sizeof(state));
        const tBlowfishState before = state;
        try {
            BlowfishInit(state, key.data(), length);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid key length used to initialize BlowFish.");
        }
        EXPECT_EQ(std::memcmp(&state, &before, sizeof(state)), 0);
    }
}

TEST(Blowfish, BufferLengthNotAMultipleOfEightThrowsBeforeWriting)
{
    const tBlowfishState state = StateFor(FromHex(kChainKey));
    const tBytes clear = FromHex(kChainClear);
    for (const tMode& mode : kModes) {
        for (size_t length : {size_t{1}, size_t{7}, size_t{9}, size_t{31}}) {
            SCOPED_TRACE(std::string(mode.pszName) + " " + std::to_string(length));
            tBytes out(clear.size(), 0xEE);
            tBlowfishBlock chain = ChainIv();
            try {
                mode.routine(state, clear.data(), out.data(), length, &chain);
                ADD_FAILURE() << "no exception";
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(
                    error.what(),
                    "Invalid buffer size was passed to a Blowfish encryption or decryption routine.");
            }
            EXPECT_EQ(out, tBytes(clear.size(), 0xEE));
            EXPECT_EQ(chain.L, ChainIv().L);
            EXPECT_EQ(chain.R, ChainIv().R);
        }
    }
}

} // namespace
