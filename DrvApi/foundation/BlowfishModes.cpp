// Blowfish over byte buffers: ECB, CBC and 64-bit CFB.
//
// Every routine checks the length before it touches a block, and reads each block whole
// before it writes that block's output, so the output may be the input buffer.
#include "Blowfish.h"

#include <stdexcept>

namespace {

constexpr char kBufferSizeMessage[] =
    "Invalid buffer size was passed to a Blowfish encryption or decryption routine.";

// Writes transform(block) for every block of the input to the same place of the output.
// Throws, before anything is written, when the length is not a multiple of the block size.
template <typename Transform>
void ForEachBlock(const void* pIn, void* pOut, size_t cbLength, Transform transform)
{
    const auto* pInBytes = static_cast<const uint8_t*>(pIn);
    const auto end = ByteIteratorEnd(pInBytes, cbLength);
    auto out = ByteIteratorInit(static_cast<uint8_t*>(pOut));
    for (auto in = ByteIteratorInit(pInBytes); ByteIteratorNotEqual(in, end);
         ByteIteratorAdvance(in), ByteIteratorAdvance(out))
        BlockToBytes(ByteIteratorGet(out), transform(BytesToBlock(ByteIteratorGet(in))));
}

// The chain block to start from: the caller's, or the zero block.
tBlowfishBlock StartingChain(const tBlowfishBlock* pChain) noexcept
{
    return pChain ? *pChain : tBlowfishBlock{0, 0};
}

void KeepChain(tBlowfishBlock* pChain, const tBlowfishBlock& chain) noexcept
{
    if (pChain)
        *pChain = chain;
}

} // namespace

const uint8_t* BlowfishCheckBufferSize(const void* pStart, size_t cbLength)
{
    if (cbLength % kBlowfishBlockSize != 0)
        throw std::invalid_argument(kBufferSizeMessage);
    return static_cast<const uint8_t*>(pStart) + cbLength;
}

void BlowfishEncryptEcb(const tBlowfishState& state, const void* pIn, void* pOut, size_t cbLength)
{
    ForEachBlock(pIn, pOut, cbLength,
                 [&](tBlowfishBlock block) { return BlowfishEncryptBlock(block, state, block); });
}

void BlowfishDecryptEcb(const tBlowfishState& state, const void* pIn, void* pOut, size_t cbLength)
{
    ForEachBlock(pIn, pOut, cbLength,
                 [&](tBlowfishBlock block) { return BlowfishDecryptBlock(block, state, block); });
}

// C(i) = E(P(i) XOR C(i-1)).
void BlowfishEncryptCbc(const tBlowfishState& state, const void* pIn, void* pOut, size_t cbLength,
                        tBlowfishBlock* pChain)
{
    tBlowfishBlock chain = StartingChain(pChain);
    ForEachBlock(pIn, pOut, cbLength, [&](tBlowfishBlock block) {
        BlockXor(block, block, chain);
        return BlowfishEncryptBlock(chain, state, block);
    });
    KeepChain(pChain, chain);
}

// P(i) = D(C(i)) XOR C(i-1).
void BlowfishDecryptCbc(const tBlowfishState& state, const void* pIn, void* pOut, size_t cbLength,
                        tBlowfishBlock* pChain)
{
    tBlowfishBlock chain = StartingChain(pChain);
    ForEachBlock(pIn, pOut, cbLength, [&](tBlowfishBlock cipher) {
        tBlowfishBlock plain;
        BlockXor(plain, BlowfishDecryptBlock(plain, state, cipher), chain);
        chain = cipher;
        return plain;
    });
    KeepChain(pChain, chain);
}

// C(i) = P(i) XOR E(C(i-1)).
void BlowfishEncryptCfb(const tBlowfishState& state, const void* pIn, void* pOut, size_t cbLength,
                        tBlowfishBlock* pChain)
{
    tBlowfishBlock chain = StartingChain(pChain);
    ForEachBlock(pIn, pOut, cbLength, [&](tBlowfishBlock plain) {
        tBlowfishBlock stream;
        return BlockXor(chain, plain, BlowfishEncryptBlock(stream, state, chain));
    });
    KeepChain(pChain, chain);
}

// P(i) = C(i) XOR E(C(i-1)).
void BlowfishDecryptCfb(const tBlowfishState& state, const void* pIn, void* pOut, size_t cbLength,
                        tBlowfishBlock* pChain)
{
    tBlowfishBlock chain = StartingChain(pChain);
    ForEachBlock(pIn, pOut, cbLength, [&](tBlowfishBlock cipher) {
        tBlowfishBlock plain;
        BlockXor(plain, cipher, BlowfishEncryptBlock(plain, state, chain));
        chain = cipher;
        return plain;
    });
    KeepChain(pChain, chain);
}
