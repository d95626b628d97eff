// The answer lines of qd-sysclient.exe. Events arrive on the library's
// notification thread and on the client's window thread while commands run
// on the main thread, so every line is written whole under one lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "ZUDADAZ.h"

namespace sysclient {

inline void Print(const std::string& line)
{
    static std::mutex s_Lock;
    const std::string text = line + "\n";
    std::lock_guard<std::mutex> lock(s_Lock);
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

inline std::string Hex(uint64_t value)
{
    char sz[32];
    snprintf(sz, sizeof sz, "0x%llX", static_cast<unsigned long long>(value));
    return sz;
}

inline std::string StatusText(QD_STATUS status)
{
    char sz[16];
    snprintf(sz, sizeof sz, "0x%08X", static_cast<unsigned>(status));
    return sz;
}

// "= <verb> status=0x... ms=... tick=... [fields]"
class Timed
{
  public:
    Timed() : m_ullStart(GetTickCount64()) {}
    void Answer(const std::string& verb, QD_STATUS status, const std::string& fields = {}) const
    {
        const ULONGLONG ullEnd = GetTickCount64();
        Print("= " + verb + " status=" + StatusText(status) + " ms=" + std::to_string(ullEnd - m_ullStart)
              + " tick=" + std::to_string(ullEnd) + (fields.empty() ? "" : " " + fields));
    }

  private:
    ULONGLONG m_ullStart;
};

} // namespace sysclient
