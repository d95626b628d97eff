// ClientUid: the current user's client identifier, 32 lower-case hexadecimal
// characters made once from a new UUID and kept as the REG_SZ value "UID"
// (33 bytes with its NUL) in the user's subkey (UserRegKey).
//
// The functions keep no state. Two processes that both find no identifier
// each make one and the later write wins: callers that must agree hold the
// named mutex kClientUidMutexName around their call. Nothing here throws out
// of an export.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ZUDADAZ.h"

inline constexpr char kClientUidValue[] = "UID";
inline constexpr char kClientUidMutexName[] = "QDUUIDProtectMutant";

// Reads "UID" into pBuffer (cbBuffer bytes); *pcbRead (optional) gets the
// value's size on success and when it is too long. QD_INVALID_SIZE (longer
// than the buffer); QD_REGISTRY_ERROR; the subkey's reservation or opening
// status.
QD_STATUS ReadClientUIDFromRegistry(char* pBuffer, uint64_t cbBuffer, uint64_t* pcbRead);

// Writes cbLength bytes of pszUID as the REG_SZ value "UID".
// QD_INVALID_POINTER; QD_REGISTRY_ERROR; the subkey's reservation or opening
// status.
QD_STATUS WriteClientUIDToRegistry(const char* pszUID, uint64_t cbLength);

// A new identifier in a string of the RPC library (free it with
// RpcStringFreeA), hyphens removed; *pcbLength (optional) = 33.
// QD_INVALID_POINTER; QD_SYSTEM_ERROR.
QD_STATUS GenerateClientUID(char** ppszUID, uint64_t* pcbLength);
