// Blowfish block cipher: 64-bit blocks, 16 rounds, keys of 1 to 56 bytes, run over byte
// buffers in the ECB, CBC and 64-bit CFB modes.
//
// Plain C++ with no Windows dependency, so that it also builds natively.
//
// Bytes and blocks: a block is read from 8 bytes with L = bytes 0..3 and R = bytes 4..7, each
// half most significant byte first, and written back the same way.
//
// Ownership and threads: the routines keep no state of their own. A state is filled once by
// BlowfishInit and only read afterwards, so several threads may use one state at once; a chain
// block belongs to one caller.
//
// Failures: BlowfishInit throws std::invalid_argument on a key length outside 1-56 bytes, and
// every buffer routine throws std::invalid_argument on a length that is not a multiple of 8,
// in both cases before anything is written. Nothing else throws: callers that must not let an
// exception escape (an export, a thread procedure) either catch it or pass only valid sizes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kBlowfishMinKeyLength = 1;
constexpr int32_t kBlowfishMaxKeyLength = 56;
constexpr size_t kBlowfishBlockSize = 8;
constexpr size_t kBlowfishRounds = 16;
constexpr size_t kBlowfishSubkeyCount = kBlowfishRounds + 2;
constexpr size_t kBlowfishSboxCount = 4;
constexpr size_t kBlowfishSboxSize = 256;

// One 64-bit block as its two 32-bit halves.
struct tBlowfishBlock
{
    uint32_t L;
    uint32_t R;
};

// The sub-keys and S-boxes derived from one key (1042 words).
struct tBlowfishState
{
    uint32_t P[kBlowfishSubkeyCount];
    uint32_t S[kBlowfishSboxCount][kBlowfishSboxSize];
};
static_assert(sizeof(tBlowfishState) == 1042 * sizeof(uint32_t), "sub-keys and S-boxes are 1042 words");

// ---- Blocks -------------------------------------------------------------------------------

// Sets block to (L, R); returns block.
tBlowfishBlock& BlowfishBlockInit(tBlowfishBlock& block, uint32_t L, uint32_t R) noexcept;

// The block held by the 8 bytes at pBytes.
tBlowfishBlock BytesToBlock(const uint8_t* pBytes) noexcept;

// Writes block to the 8 bytes at pBytes.
void BlockToBytes(uint8_t* pBytes, const tBlowfishBlock& block) noexcept;

// out = a XOR b, half by half; out may be a or b. Returns out.
tBlowfishBlock& BlockXor(tBlowfishBlock& out, const tBlowfishBlock& a, const tBlowfishBlock& b) noexcept;

// ---- Cipher -------------------------------------------------------------------------------

// Fills state from the cbKey bytes at pKey (taken as unsigned, cycled when they run out).
// Throws std::invalid_argument when cbKey is below 1 or above 56; state is then untouched.
tBlowfishState& BlowfishInit(tBlowfishState& state, const void* pKey, int32_t cbKey);

// The round function of x under state.
uint32_t BlowfishF(const tBlowfishState& state, uint32_t x) noexcept;

// out = the encryption (decryption) of in; out may be in. Returns out.
tBlowfishBlock& BlowfishEncryptBlock(tBlowfishBlock& out, const tBlowfishState& state,
                                     const tBlowfishBlock& in) noexcept;
tBlowfishBlock& BlowfishDecryptBlock(tBlowfishBlock& out, const tBlowfishState& state,
                                     const tBlowfishBlock& in) noexcept;

// ---- Buffers ------------------------------------------------------------------------------
//
// Each routine reads cbLength bytes at pIn and writes as many at pOut; pOut may be pIn. The
// length must be a multiple of 8 (0 processes no block). pChain, when not NULL, gives the
// chain block to start from and receives the last ciphertext block at the end; NULL starts
// from the zero block and keeps nothing.

void BlowfishEncryptEcb(const tBlowfishState& state, const void* pIn, void* pOut, size_t cbLength);
void BlowfishDecryptEcb(const tBlowfishState& state, const void* pIn, void* pOut, size_t cbLength);
void BlowfishEncryptCbc(const tBlowfishState& state, const void* pIn, void* pOut, size_t cbLength,
                        tBlowfishBlock* pChain);
void BlowfishDecryptCbc(const tBlowfishState& state, const void* pIn, void* pOut, size_t cbLength,
                        tBlowfishBlock* pChain);
void BlowfishEncryptCfb(const tBlowfishState& state, const void* pIn, void* pOut, size_t cbLength,
                        tBlowfishBlock* pChain);
void BlowfishDecryptCfb(const tBlowfishState& state, const void* pIn, void* pOut, size_t cbLength,
                        tBlowfishBlock* pChain);

// The end of the buffer of cbLength bytes at pStart. Throws std::invalid_argument when
// cbLength is not a multiple of 8.
const uint8_t* BlowfishCheckBufferSize(const void* pStart, size_t cbLength);

// A position in a buffer, moved block by block. Byte is uint8_t or const uint8_t.
template <typename Byte>
struct tByteIterator
{
    Byte* pPos;
};

template <typename Byte>
constexpr tByteIterator<Byte> ByteIteratorInit(Byte* pPos) noexcept
{
    return {pPos};
}

// The end of the buffer of cbLength bytes at pStart, after BlowfishCheckBufferSize (which throws).
inline tByteIterator<const uint8_t> ByteIteratorEnd(const uint8_t* pStart, size_t cbLength)
{
    return {BlowfishCheckBufferSize(pStart, cbLength)};
}

template <typename Byte>
constexpr bool ByteIteratorNotEqual(tByteIterator<Byte> a, tByteIterator<Byte> b) noexcept
{
    return a.pPos != b.pPos;
}

template <typename Byte>
constexpr void ByteIteratorAdvance(tByteIterator<Byte>& it) noexcept
{
    it.pPos += kBlowfishBlockSize;
}

template <typename Byte>
constexpr Byte* ByteIteratorGet(tByteIterator<Byte> it) noexcept
{
    return it.pPos;
}
