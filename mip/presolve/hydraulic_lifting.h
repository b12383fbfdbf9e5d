// Lifting of single inequality rows of a MIP by exact sub-MIPs over the row
// alone, in place on the presolve record (presolve/driver/presolve.h).
//
// A row 'L' or 'G' with at least two integer columns whose integer columns
// span more than one and fewer than 1e10 integer points is lifted against
// itself (mip/prop/cut_lifting_submip.h): its right-hand side drops to the
// largest activity integer points of the row reach, each binary coefficient
// rises by what the row leaves unused with the binary at 1, and drops with
// the side by what it leaves unused with the binary at 0. Every amount is a
// proven bound of its sub-MIP (never an incumbent value), so no integer
// point of the row is cut off even when a sub-MIP stops at its node limit or
// within its gap. Changes must gain more than 0.1% of max(1, |value|).
//
// Run once by the MIP presolve after its reduction loop when hidden
// parameter 1092 is on.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PresolveData;
struct SubmipLiftRules;

// What one call did.
struct HydraulicLiftStats {
  int64_t modifications;  // right-hand sides and coefficients changed
  int32_t rows_changed;
  int32_t solves;         // sub-MIPs solved
  int32_t gap_stops;      // sub-MIPs that ended within their gap
};

// Lifts every qualifying row in index order and prints "Hydraulic lifting
// modified N coefficients" on the results channel when N > 0. Returns 0,
// ZRVERR_NO_MEMORY, or the first non-zero status of a sub-MIP step (child
// environment, problem, solve): the module stops there, rows changed before
// stay changed and the failing row is left as it was. rules (may be null)
// overrides the sub-MIP settings (tests); stats may be null.
int mip_presolve_hydraulic_lifting(Environment *env, PresolveData *pd, const SubmipLiftRules *rules = nullptr,
                                   HydraulicLiftStats *stats = nullptr);
