// The two small rules of the strong Chvátal-Gomory generator that decide
// its cut: which multipliers it tries and how it rounds a coefficient.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// At most this many coefficient magnitudes are tried as multipliers (each
// times 1, 2, 4 and 8).
constexpr int32_t kStrongCgMultiplierLimit = 25;

// Sorts the count magnitudes ascending and keeps, at the front, the first
// and every one more than 0.01 above its predecessor in that order; when
// more than 25 remain (t), the 25 at positions floor(i t / 25 + 0.5),
// i = 0..24. Returns the number kept.
int32_t strong_cg_multipliers(double *magnitude, int32_t count, TickCounter *ticks);

// The strong Chvátal-Gomory coefficient of v = a / delta for the
// right-hand side's fractional part f0 in steps of 1/k: floor(v), raised by
// ceil((frac(v) - f0) / (1 - f0) (k - 1) - 1e-6) / k when frac(v) exceeds
// f0 (frac and floor taken with a 1e-10 tolerance).
double strong_cg_coefficient(double v, double f0, double k);
