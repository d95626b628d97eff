// The Post step that every device-type row shares: the requests whose
// records point at caller memory (QD_HOT_WRITE, QD_GET_REGISTER,
// QD_SET_REGISTER) went to the main process as one flat block, which must
// come back to the caller as its own record.
#pragma once

#include "ZUDADAZUmd.h"

// For those three functions: gives the block back and puts the caller's
// record in *ppParam again, whatever the request's status (a blocking HOT
// write first waits for its completion and sets *pStatus), and returns true.
// A record that was never flattened is left alone. False for any other
// function, with nothing done.
bool UnflattenRequest(QD_FUNCTION Function, void** ppParam, QD_STATUS* pStatus);
