// Small helpers the reductions of presolve/prered.h share: the infinity
// tests, the gate of presolve findings on the results channel and the names
// they print. Private to presolve/.
#pragma once
#include <cmath>
#include <cstdint>

#include "model/problem.h"
#include "presolve/presolve.h"
#include "runtime/params.h"
#include "runtime/util.h"

namespace prered {

constexpr double kInf = 1e20;
// Outward rounding of finite activity contributions.
constexpr double kUp = 1.0000000000000002;
constexpr double kDown = 0.9999999999999997;

inline bool inf_up(double v) { return v >= kInf; }
inline bool inf_lo(double v) { return v <= -kInf; }

// Findings naming a row or column are printed only while parameter 1043 is
// on, for a problem that is its own root, and for indices of the problem as
// given (rows below its own row count, columns below orig_col_count).
inline bool may_report(Environment *env, const PresolveData *d) {
  if (!env || !d || d->origin != 0) return false;
  int32_t on = 1;
  if (param_get_int(env, 1043, &on) != 0) on = 1;
  return on != 0;
}
inline int32_t given_rows(const Problem *lp, const PresolveData *d) {
  return (lp && lp->data) ? lp->data->nrows : d->row_count;
}
inline bool report_row(Environment *env, const Problem *lp, const PresolveData *d, int32_t r) {
  return may_report(env, d) && r >= 0 && r < given_rows(lp, d);
}
inline bool report_col(Environment *env, const PresolveData *d, int32_t j) {
  return may_report(env, d) && j >= 0 && j < d->orig_col_count;
}
inline const char *row_name(Environment *env, const PresolveData *d, int32_t r) {
  return util_row_name(env, d->row_name, d->row_count, r);
}
inline const char *col_name(Environment *env, const PresolveData *d, int32_t j) {
  return util_col_name(env, d->col_name, d->col_count, j);
}
inline TickCounter *ticks_of(Environment *env) { return env_counter(env); }

}  // namespace prered
