// What every harness shares: the property check that makes a finding, reading
// views so that the sanitizer sees every byte they claim, and taking the
// fuzzer's bytes apart into parameters and a rest, or into a mode and a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

// A property that does not hold ends the run; libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

// True when inner lies inside outer. An empty view claims no byte.
inline bool FuzzWithin(std::string_view outer, std::string_view inner)
{
    if (inner.empty())
        return true;
    const std::less_equal<const char*> notAfter;
    return notAfter(outer.data(), inner.data())
           && notAfter(inner.data() + inner.size(), outer.data() + outer.size());
}

// Where FuzzTouch leaves its sum, so that the reads are not left out.
inline volatile unsigned g_fuzzTouched = 0;

// Reads every byte of a view, so that a view reaching past its buffer is
// reported where it was made rather than wherever it is used later.
inline void FuzzTouch(const void* pData, size_t cbData)
{
    unsigned sum = 0;
    for (size_t i = 0; i < cbData; ++i)
        sum += static_cast<const unsigned char*>(pData)[i];
    g_fuzzTouched = sum;
}
inline void FuzzTouch(std::string_view text)
{
    FuzzTouch(text.data(), text.size());
}

// memcmp that also takes empty ranges, whose pointers may be null.
inline bool FuzzSameBytes(const void* pA, const void* pB, size_t cb)
{
    return cb == 0 || std::memcmp(pA, pB, cb) == 0;
}

// The fuzzer's bytes as parameters (taken from the front) and a rest.
class FuzzBytes
{
  public:
    FuzzBytes(const uint8_t* pData, size_t cbData) : m_pData(pData), m_cbData(cbData) {}

    uint8_t Byte()
    {
        if (m_cbData == 0)
            return 0;
        --m_cbData;
        return *m_pData++;
    }
    uint32_t Word()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | Byte();
        return value;
    }
    // The next cb bytes (fewer when fewer are left).
    std::string_view Take(size_t cb)
    {
        cb = cb < m_cbData ? cb : m_cbData;
        const std::string_view bytes(reinterpret_cast<const char*>(m_pData), cb);
        m_pData += cb;
        m_cbData -= cb;
        return bytes;
    }
    std::string_view Rest() { return Take(m_cbData); }
    size_t Left() const { return m_cbData; }

  private:
    const uint8_t* m_pData;
    size_t m_cbData;
};

// The input of a harness with several modes: the first byte picks the mode,
// and the rest is copied into a buffer of exactly its size, so that a read
// past it is caught, and offered as text or as parameter bytes.
class FuzzModeInput
{
  public:
    FuzzModeInput(const uint8_t* pData, size_t cbData)
    {
        FuzzBytes bytes(pData, cbData);
        m_mode = bytes.Byte();
        const std::string_view rest = bytes.Rest();
        m_buffer.assign(rest.begin(), rest.end());
    }
    uint8_t Mode() const { return m_mode; }
    std::string_view Text() const { return std::string_view(m_buffer.data(), m_buffer.size()); }
    FuzzBytes Bytes() const
    {
        return FuzzBytes(reinterpret_cast<const uint8_t*>(m_buffer.data()), m_buffer.size());
    }

  private:
    uint8_t m_mode = 0;
    std::vector<char> m_buffer;
};
