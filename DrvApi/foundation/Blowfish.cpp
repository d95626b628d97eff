// Blowfish blocks, round function, block encryption and key schedule.
#include "Blowfish.h"
#include "BlowfishPi.h"

#include <stdexcept>
#include <utility>

namespace {

constexpr char kKeyLengthMessage[] = "Invalid key length used to initialize BlowFish.";

// The byte of x that selects an entry of S-box n, the most significant byte for S-box 0.
constexpr uint8_t SboxIndex(uint32_t x, size_t n) noexcept
{
    return static_cast<uint8_t>(x >> (24 - 8 * n));
}

// XORs P[0..17] with successive big-endian words of the key, cycling through its bytes.
void MixKeyIntoSubkeys(tBlowfishState& state, const uint8_t* pKey, size_t cbKey) noexcept
{
    size_t next = 0;
    for (uint32_t& subkey : state.P) {
        uint32_t word = 0;
        for (size_t i = 0; i < 4; ++i) {
            word = (word << 8) | pKey[next];
            next = (next + 1) % cbKey;
        }
        subkey ^= word;
    }
}

// Replaces count words (an even number) at pWords by successive encryptions of chain, two
// words per block. The state is read by each encryption as the words are replaced.
void ReplaceByEncryptions(const tBlowfishState& state, uint32_t* pWords, size_t count,
                          tBlowfishBlock& chain) noexcept
{
    for (size_t i = 0; i < count; i += 2) {
        BlowfishEncryptBlock(chain, state, chain);
        pWords[i] = chain.L;
        pWords[i + 1] = chain.R;
    }
}

} // namespace

tBlowfishBlock& BlowfishBlockInit(tBlowfishBlock& block, uint32_t L, uint32_t R) noexcept
{
    block.L = L;
    block.R = R;
    return block;
}

tBlowfishBlock BytesToBlock(const uint8_t* pBytes) noexcept
{
    auto half = [](const uint8_t* p) {
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
    };
    return {half(pBytes), half(pBytes + 4)};
}

void BlockToBytes(uint8_t* pBytes, const tBlowfishBlock& block) noexcept
{
    auto half = [](uint8_t* p, uint32_t value) {
        p[0] = static_cast<uint8_t>(value >> 24);
        p[1] = static_cast<uint8_t>(value >> 16);
        p[2] = static_cast<uint8_t>(value >> 8);
        p[3] = static_cast<uint8_t>(value);
    };
    half(pBytes, block.L);
    half(pBytes + 4, block.R);
}

tBlowfishBlock& BlockXor(tBlowfishBlock& out, const tBlowfishBlock& a, const tBlowfishBlock& b) noexcept
{
    return BlowfishBlockInit(out, a.L ^ b.L, a.R ^ b.R);
}

uint32_t BlowfishF(const tBlowfishState& state, uint32_t x) noexcept
{
    const auto& S = state.S;
    return ((S[0][SboxIndex(x, 0)] + S[1][SboxIndex(x, 1)]) ^ S[2][SboxIndex(x, 2)]) + S[3][SboxIndex(x, 3)];
}

tBlowfishBlock& BlowfishEncryptBlock(tBlowfishBlock& out, const tBlowfishState& state,
                                     const tBlowfishBlock& in) noexcept
{
    uint32_t L = in.L;
    uint32_t R = in.R;
    for (size_t i = 0; i < kBlowfishRounds; ++i) {
        L ^= state.P[i];
        R ^= BlowfishF(state, L);
        std::swap(L, R);
    }
    std::swap(L, R);
    R ^= state.P[kBlowfishRounds];
    L ^= state.P[kBlowfishRounds + 1];
    return BlowfishBlockInit(out, L, R);
}

tBlowfishBlock& BlowfishDecryptBlock(tBlowfishBlock& out, const tBlowfishState& state,
                                     const tBlowfishBlock& in) noexcept
{
    uint32_t L = in.L;
    uint32_t R = in.R;
    for (size_t i = kBlowfishRounds + 1; i > 1; --i) {
        L ^= state.P[i];
        R ^= BlowfishF(state, L);
        std::swap(L, R);
    }
    std::swap(L, R);
    R ^= state.P[1];
    L ^= state.P[0];
    return BlowfishBlockInit(out, L, R);
}

tBlowfishState& BlowfishInit(tBlowfishState& state, const void* pKey, int32_t cbKey)
{
    if (cbKey < kBlowfishMinKeyLength || cbKey > kBlowfishMaxKeyLength)
        throw std::invalid_argument(kKeyLengthMessage);

    state = BlowfishInitialState();
    MixKeyIntoSubkeys(state, static_cast<const uint8_t*>(pKey), static_cast<size_t>(cbKey));

    // 521 encryptions, each starting from the previous result: the sub-keys first, then
    // every S-box entry in order.
    tBlowfishBlock chain{0, 0};
    ReplaceByEncryptions(state, state.P, kBlowfishSubkeyCount, chain);
    for (auto& sbox : state.S)
        ReplaceByEncryptions(state, sbox, kBlowfishSboxSize, chain);
    return state;
}
