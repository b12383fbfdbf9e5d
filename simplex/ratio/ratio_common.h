// Pieces shared by the dual and primal ratio tests (simplex/ratio/ratio_*.cpp).
#pragma once
#include <cmath>

#include "runtime/params.h"
#include "simplex/ratio/ratio_tests.h"

namespace ratio_detail {

inline void charge(TickCounter *t, int64_t units) {
  if (t && units > 0) tick_add(t, static_cast<uint64_t>(units));
}

// 1e-9, scaled by working / parameter tolerance when the working tolerance
// has been relaxed beyond the parameter.
inline double pivot_threshold(double working, double parameter) {
  return working > parameter && parameter > 0 ? working / parameter * 1e-9 : 1e-9;
}

// The sparse-column preference is dropped for good once the basis has been
// singular or the starting basis was poorly conditioned.
inline void drop_preference_if_troubled(RatioTestRecord *rec, const Problem *lp) {
  const SimplexState *st = lp->simplex;
  if (st && (st->sing_repairs != 0 || st->basis_measure >= 0.1)) rec->preference_cols = -1;
}

// Count weight of a column below the preference count: dense columns weigh
// less in the dual choice and more in the primal one.
inline double count_divisor(const RatioTestRecord *rec, int32_t j) {
  const int32_t c = rec->col_counts[j];
  return c <= 49 ? c - 0.5 : 50.0;
}
inline bool preferred(const RatioTestRecord *rec, int32_t j) {
  return rec->col_counts && j >= 0 && j < rec->preference_cols;
}

// Free columns are those the bound classification of the run counted.
inline bool has_free_or_superbasic(const Problem *lp) {
  return (lp->simplex && lp->simplex->n_free > 0) || (lp->solution && lp->solution->superbasic_primal.count > 0);
}

inline void reset_results(RatioTestRecord *rec) {
  rec->entering = -1;
  rec->leaving_status = 1;
  rec->step = SPLX_UNBOUNDED;
  rec->bound = SPLX_UNBOUNDED;
  rec->objective_change = 0.0;
  rec->passed_start = rec->passed_end = 0;
  rec->candidate_count = rec->live_count = 0;
}

// Results of a test: the entering column (dual) or leaving position
// (primal), the step, the last Harris bound, the objective change and the
// largest pivot magnitude seen.
inline void store_results(RatioTestRecord *rec, int32_t chosen, double step, double bound, double change,
                          double largest) {
  rec->entering = chosen;
  rec->step = step;
  rec->bound = bound;
  rec->objective_change = change;
  rec->largest_pivot = largest;
}

}  // namespace ratio_detail
