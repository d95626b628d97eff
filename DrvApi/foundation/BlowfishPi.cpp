// Pi to 1045 words of fraction in fixed point, from Machin's formula
//     pi = 16 atan(1/5) - 4 atan(1/239),   atan(1/x) = sum (-1)^k / ((2k+1) x^(2k+1)).
//
// A number is an array of 32-bit words, most significant first: word 0 is the integer part,
// word i the i-th 32 bits of the fraction. Every division truncates, so the sum differs from
// pi by less than two units of the last word per series term (about 9300 terms in all); three
// guard words beyond the 1042 that are kept absorb that error.
//
// The terms are summed word by word into signed 64-bit words without carrying (9300 terms of
// less than 2^32 each stay far from 2^63), and the carries are settled once at the end. A pass
// over the words, from the most significant one, then takes two terms at once: its three
// divisions of each word do not wait for each other, so it costs hardly more than a pass for
// one term, and the constant divisor becomes a multiplication.
#include "BlowfishPi.h"

#include <bit>

namespace {

constexpr size_t kPiWords = kBlowfishSubkeyCount + kBlowfishSboxCount * kBlowfishSboxSize;
constexpr size_t kGuardWords = 3;
constexpr size_t kWordCount = 1 + kPiWords + kGuardWords;

// A fixed-point number below 2^32.
struct tFixed
{
    uint32_t word[kWordCount];
};

// A sum of such numbers whose carries are still held in the words.
struct tWideSum
{
    int64_t word[kWordCount];
};

// The number of terms of the series of atan(1/x) before its powers of 1/x vanish from the
// words, with one to spare.
constexpr uint64_t MaxTerms(uint32_t x) noexcept
{
    return 32 * kWordCount / (std::bit_width(uint64_t{x} * x) - 1) + 1;
}

// Two terms in one pass: sum += sign * (power / (2k+1) - power / (x^2 (2k+3))), then
// power /= x^4, over the words of power from first on (the words before it are zero). Returns
// the index of the first non-zero word of the new power, kWordCount when it has become zero.
template <uint32_t kX>
size_t AddTermPair(tWideSum& sum, tFixed& power, uint64_t k, int64_t sign, size_t first) noexcept
{
    constexpr uint64_t kXSquared = uint64_t{kX} * kX;
    constexpr uint64_t kXFourth = kXSquared * kXSquared;
    // Every divisor stays below 2^32, so that a remainder shifted up by a word fits 64 bits.
    static_assert(kXFourth <= UINT32_MAX && kXSquared * (2 * MaxTerms(kX) + 3) <= UINT32_MAX);
    const uint64_t addDivisor = 2 * k + 1;
    const uint64_t subtractDivisor = kXSquared * (2 * k + 3);

    uint64_t addRemainder = 0;
    uint64_t subtractRemainder = 0;
    uint64_t powerRemainder = 0;
    for (size_t i = first; i < kWordCount; ++i) {
        const uint64_t addValue = (addRemainder << 32) | power.word[i];
        const uint64_t subtractValue = (subtractRemainder << 32) | power.word[i];
        const uint64_t powerValue = (powerRemainder << 32) | power.word[i];
        const int64_t pair = static_cast<int64_t>(addValue / addDivisor)
                             - static_cast<int64_t>(subtractValue / subtractDivisor);
        sum.word[i] += sign * pair;
        addRemainder = addValue % addDivisor;
        subtractRemainder = subtractValue % subtractDivisor;
        power.word[i] = static_cast<uint32_t>(powerValue / kXFourth);
        powerRemainder = powerValue % kXFourth;
    }
    while (first < kWordCount && power.word[first] == 0)
        ++first;
    return first;
}

// sum += sign * factor * atan(1/kX).
template <uint32_t kX>
void AddArctan(tWideSum& sum, uint32_t factor, int64_t sign) noexcept
{
    // power = factor / x^(2k+1), starting from k = 0.
    tFixed power{};
    uint64_t remainder = factor;
    for (uint32_t& word : power.word) {
        word = static_cast<uint32_t>(remainder / kX);
        remainder = (remainder % kX) << 32;
    }
    size_t first = 0;
    for (uint64_t k = 0; first < kWordCount; k += 2)
        first = AddTermPair<kX>(sum, power, k, sign, first);
}

// The words of sum with every carry settled, the least significant word first.
void SettleCarries(tFixed& number, const tWideSum& sum) noexcept
{
    int64_t carry = 0;
    for (size_t i = kWordCount; i-- > 0;) {
        const int64_t value = sum.word[i] + carry;
        number.word[i] = static_cast<uint32_t>(value);
        carry = value >> 32; // arithmetic shift: a negative word borrows from the next one
    }
}

} // namespace

void BlowfishComputePiState(tBlowfishState& state) noexcept
{
    tWideSum sum{};
    AddArctan<5>(sum, 16, 1);
    AddArctan<239>(sum, 4, -1);
    tFixed pi;
    SettleCarries(pi, sum);

    // Word 0 holds the integer part 3; the fraction follows in table order.
    size_t next = 1;
    for (uint32_t& word : state.P)
        word = pi.word[next++];
    for (auto& sbox : state.S) {
        for (uint32_t& word : sbox)
            word = pi.word[next++];
    }
}

const tBlowfishState& BlowfishInitialState() noexcept
{
    // Initialised once, on first use; the language makes this thread-safe.
    static const tBlowfishState s_initialState = [] {
        tBlowfishState state;
        BlowfishComputePiState(state);
        return state;
    }();
    return s_initialState;
}
