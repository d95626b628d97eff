// What the per-user subkey's exports share with its checks. Internal.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

// Room for "SOFTWARE\Quantrel\UserData\User4294967295" and its terminator.
inline constexpr size_t kUserSubKeyPathChars = 64;

enum class UserIdRead
{
    Found,   // *pulId holds the user's number
    Missing, // the user has no number (no "ID", or one that is not a DWORD)
    Failed,  // the user's info key or value cannot be read
};

// The user's number from HKCU "SOFTWARE\Quantrel\Info" (the key is created
// when missing).
UserIdRead ReadUserRegId(uint32_t* pulId);

// "SOFTWARE\Quantrel\UserData\User<N>" into pszPath; FALSE when it does not fit.
BOOL FormatUserSubKeyPath(uint32_t ulId, char* pszPath, size_t cchPath);
