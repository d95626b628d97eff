// What the client program and the tests that read its answers agree on,
// beyond the answer lines themselves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sysclient {

// Data byte i of the block that "write <bytes>" sends (bytes 0-3 are its size word).
inline uint8_t WritePatternByte(size_t i)
{
    return static_cast<uint8_t>(i * 7 + 3);
}

// The same with a seed, "write <bytes> <seed>": blocks of different seeds
// differ in every data byte.
inline uint8_t WritePatternByte(size_t i, uint8_t seed)
{
    return static_cast<uint8_t>(WritePatternByte(i) ^ seed);
}

} // namespace sysclient
