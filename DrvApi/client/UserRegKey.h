// UserRegKey: the current user's machine-wide registry subkey.
//
// A user is given a number N the first time one is needed; the number is
// kept in the user's own hive (HKCU "SOFTWARE\Quantrel\Info" value "ID") and
// names the subkey "User<N>" under HKLM "SOFTWARE\Quantrel\UserData", which
// must exist and let ordinary users create subkeys. The client identifier
// lives there.
//
// Every check, reservation and opening runs under one lock of the terminal
// session, the named auto-reset event "XCDGlobalRegSyncEvent" (waiting takes
// it, setting it gives it back), so that no number is given out twice. The
// wait is bounded: a process that died holding the lock makes the others
// fail, never hang. Nothing here throws out of an export.
#pragma once

#include <windows.h>

#include <cstdint>

#include "Timeouts.h"
#include "ZUDADAZ.h"

inline constexpr char kUserRegSyncEventName[] = "XCDGlobalRegSyncEvent";
inline constexpr char kUserInfoKeyPath[] = "SOFTWARE\\Quantrel\\Info";
inline constexpr char kUserIdValue[] = "ID";
inline constexpr char kUserDataKeyPath[] = "SOFTWARE\\Quantrel\\UserData";
inline constexpr char kUserSubKeyPrefix[] = "User";

// The longest wait for the subkey lock.
constexpr DWORD kUserRegSyncWaitMs = QdScaledTimeout(10000);

// Whether the user has a number whose subkey exists (*pbExists, optional).
// QD_REGISTRY_ERROR; QD_INTERNAL_ERROR. Runs under the caller's lock.
QD_STATUS CheckUserRegSubKey(BOOL* pbExists);

// The smallest number that no "User<N>" subkey of UserData carries.
// QD_INVALID_POINTER; QD_REGISTRY_ERROR (UserData cannot be enumerated).
QD_STATUS FindFreeUserRegId(uint32_t* pulId);

// Creates "User<N>" under UserData and stores N as the user's "ID".
// QD_REGISTRY_ERROR; QD_INTERNAL_ERROR.
QD_STATUS CreateUserRegId(uint32_t ulId);

// The number that a subkey name carries: the decimal digits after "User"
// (letters in any case, as registry names compare). FALSE for names that
// carry none.
BOOL UserRegIdFromName(const char* pszName, uint32_t* pulId);
