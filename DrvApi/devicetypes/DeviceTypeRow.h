// What the device-type rows do alike: the name of a new record and the
// count of a read-complete registration.
#pragma once

#include <cstddef>
#include <cstring>

#include "ZUDADAZUmd.h"

// A read-complete registration that names no count waits for this many
// reads.
inline constexpr uint32_t kReadCompleteDefault = 3;

inline void DefaultReadCompleteCount(QD_REG_INFO* pRegInfo)
{
    if (pRegInfo->ulParam == 0)
        pRegInfo->ulParam = kReadCompleteDefault;
}

// A new record carries its type's generic name until a model is set; the
// rest of the field is cleared.
template <size_t N>
void SetGenericModelName(tDevice* pDevice, const char (&szName)[N])
{
    static_assert(N <= sizeof(tDevice::sModelName));
    std::memset(pDevice->sModelName, 0, sizeof(pDevice->sModelName));
    std::memcpy(pDevice->sModelName, szName, N);
}
