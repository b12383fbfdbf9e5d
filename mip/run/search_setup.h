// Search set-up of a MIP run: the structures the root and the tree search
// work on (row copy, root bound arrays with the root bound record,
// column-type slots, work statistics, and what the record's components make
// for a search, such as the cut-pool sets and auxiliary pools), the
// singleton-row tightening of the root bounds, the cut limits, the reload of
// the cut strategy and the counts of binary and integer columns.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;

// Cut-limit inputs: rows, columns and non-zeros of the row-wise form, and
// the quadratic terms the MIP keeps for the problem (each grows the rows by
// 3 and the non-zeros by 7).
struct CutLimitInputs {
  int64_t rows;
  int64_t cols;
  int64_t nonzeros;
  int64_t quad_terms;
};
// The cut limit, the LP row limit and the LP non-zero limit. Cuts factor
// below 0: F = 4 R (6 R when hidden 2135 is 2 or more), LP rows max(F, C);
// 0 or more: both F = factor x R. Both 2100000000 from F = 2.1e9 on. The
// non-zero limit is floor(Z x nzfactor) + 1000000, 9223372036800000000 at
// most.
struct CutLimits {
  int32_t cuts;
  int32_t lp_rows;
  int64_t lp_nonzeros;
};
CutLimits mipdata_cut_limits_for(const CutLimitInputs &in, double cuts_factor, int32_t hidden_2135,
                                 double nz_factor);

// Builds what the record lacks for a search on the problem; a second call
// keeps the row-wise form, the root bounds, the types and what the
// components made (the cut pools), tightens the bounds by the singleton rows
// again and recomputes the cut limits. 1001 (or a maker's status) on
// failure: the steps done stay done and a later call completes the rest.
int mipdata_search_setup(Environment *env, Problem *lp, MipSolveRecord *rec);
// Tightens the record's root bounds by the rows with one structural entry
// (coefficients of magnitude 1e-10 or less ignored; bounds of non-continuous
// columns rounded within 1e-6; crossing bounds left for later steps). 1001
// when its work arrays cannot be made, the bounds then unchanged.
int mipdata_singleton_rows_to_bounds(Problem *lp, MipSolveRecord *rec, TickCounter *ticks);
// Sets the record's three cut limits from the problem and the parameters.
void mipdata_cut_limits(Environment *env, Problem *lp, MipSolveRecord *rec);
// Copies the cut strategy from the parameters again (before root cut
// rounds); the auxiliary-root variant also sets the probing level and the
// run summary's search method, pump setting, decay count and factor.
void mipdata_load_cut_params(Environment *env, MipSolveRecord *rec);
void mipdata_load_cut_params_aux(Environment *env, MipSolveRecord *rec);
// Counts the problem's 'B' and 'I' columns into the record.
void mipdata_count_int_bin(Environment *env, Problem *lp, MipSolveRecord *rec);
