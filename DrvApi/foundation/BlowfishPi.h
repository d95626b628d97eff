// The cipher's starting sub-keys and S-boxes: the first 1042 32-bit words of the fractional
// part of pi in hexadecimal, in order P[0..17], S0, S1, S2, S3.
#pragma once

#include "Blowfish.h"

// Computes the words of pi into state (a few milliseconds; no allocation, never throws).
void BlowfishComputePiState(tBlowfishState& state) noexcept;

// The words of pi, computed on the first call and constant afterwards; safe to call from
// several threads at once.
const tBlowfishState& BlowfishInitialState() noexcept;
