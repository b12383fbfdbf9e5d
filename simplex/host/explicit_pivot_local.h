// Shared steps of the explicit pivoting files (simplex/host/pivot_*.cpp,
// feasibility_checks.cpp and ratio_queries.cpp): the
// entry check, the values of a basis and the statuses of fixed variables.
// Not for other callers; they use simplex/host/explicit_pivot.h.
#pragma once
#include "model/glue.h"
#include "simplex/common/records.h"

// Brings the problem up to date and refuses MIP (1017), QP (1018) and QCP
// (1031).
int pivot_entry_check(Environment *env, Problem *lp);
// The first checks of pivoting a list in or out: a problem with a basis
// (1262), 0 <= count <= limit (1003), a list when count is not 0 (1004).
// A count of 0 sets *empty and writes empty_text on the warning channel
// (when the simplex display is on).
int pivot_list_check(Environment *env, Problem *lp, int32_t count, int32_t limit, const int32_t *list,
                     const char *empty_text, bool *empty);
// The count of variables a list operation moved on the results channel
// (when the simplex display is on): one_text for 1, else many_format with
// the count; the channel is flushed.
void pivot_list_report(Environment *env, int64_t count, const char *one_text, const char *many_format);
// Basic costs and bounds by position from the model, signed costs, duals
// and reduced costs.
void pivot_compute_duals(Problem *lp, TickCounter *ticks);
// pivot_compute_duals, the fixed variables' reduced costs cleared, and the
// basic values by a solve with the factor.
void pivot_compute_values(Environment *env, Problem *lp, TickCounter *ticks);
// Reduced costs of the basic variables to 0; flag 1: also those of the fixed
// variables; flag 0: each fixed column at a bound goes to the bound its
// reduced cost favours (upper when negative), keeping its magnitude.
void pivot_set_fixed_status_by_dj(Problem *lp, int flag, TickCounter *ticks);
// One basis change on a prepared problem: entering variable q and leaving
// variable lv (either -1: a ratio query chooses it; q == lv: q moves to its
// bound s), the leaving variable going to status s. A pivot entry below
// 1e-11 is refused with 1256 before anything changes; else the status of the
// basis update (9003 refused, 9002 repaired).
int pivot_exchange(Environment *env, Problem *lp, int32_t q, int32_t lv, int32_t s);
// Puts the variables fixed out back into the model and marks the bound
// classification stale with an empty list of fixed variables.
void pivot_restore_fixed(Environment *env, Problem *lp);

// Settings of a ratio record and its shift limit for one query run,
// restored on every way out. A query tells what a step in the asked
// direction would do, improving or not: only the pivot size is judged.
struct QuerySettings {
  RatioTestRecord *rec;
  int64_t *shift_limit;
  int32_t flipping, sanity_off;
  double pivot_tol, harris_tol;
  int64_t limit;
  QuerySettings(Environment *env, RatioTestRecord *r, int64_t *lim)
      : rec(r), shift_limit(lim), flipping(r->flipping_allowed), sanity_off(r->sanity_check_off),
        pivot_tol(r->pivot_tol), harris_tol(r->harris_tol), limit(*lim) {
    *shift_limit = 0;
    rec->flipping_allowed = 0;
    rec->sanity_check_off = 1;
    rec->pivot_tol = SPLX_PIVOT_TOL;
    rec->harris_tol = kParamEprhs.get(env);
  }
  ~QuerySettings() {
    *shift_limit = limit;
    rec->flipping_allowed = flipping;
    rec->sanity_check_off = sanity_off;
    rec->pivot_tol = pivot_tol;
    rec->harris_tol = harris_tol;
  }
};
