// What the device-type rows do alike: the name of a new record, the count of
// a read-complete registration, and the requests that every row answers the
// same way in the calling process.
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

// The Pre step of the requests that every row serves alike: a capability by
// name and the feature requests are answered here, and the records that point
// at caller memory (QD_HOT_WRITE, QD_GET_REGISTER, QD_SET_REGISTER) are
// flattened into one block for the main process. True, with the step's status
// in *pStatus, when Function is one of them; false, with nothing done, for
// any other. ppParam and pulSize are valid, *ppParam is the caller's record.
bool PreSharedRequest(tDevice* pDevice, QD_FUNCTION Function, void** ppParam, uint32_t* pulSize,
                      QD_STATUS* pStatus);

// The Post step of a flattened request: gives the block back and puts the
// caller's record in *ppParam again, whatever the request's status (a
// blocking HOT write first waits for its completion and sets *pStatus), and
// returns true. A record that was never flattened is left alone. False for
// any other function, with nothing done.
bool UnflattenRequest(QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus);
