// Small helpers the reductions of presolve/reductions/multi_line_reductions.h share on top of the
// frame's (presolve/working/working_problem_utilities.h): infinity tests, the outward-rounding
// factors, and the gate of findings that name a row or a column. Private to
// presolve/.
#pragma once
#include <cmath>
#include <cstdint>

#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/params.h"

namespace prered {

constexpr double kInf = PRE_INF;
// Outward rounding of finite activity contributions.
constexpr double kUp = 1.0000000000000002;
constexpr double kDown = 0.9999999999999997;

inline bool inf_up(double v) { return pre_ub_inf(v); }
inline bool inf_lo(double v) { return pre_lb_inf(v); }

// Findings go to the results channel only for rows of the problem as given
// (below its own row count) and columns below orig_col_count, and only when
// the frame's findings channel is open (messages on, a root problem).
inline bool report_row(Environment *env, const Problem *lp, const PresolveData *d, int32_t r) {
  const int32_t own = (lp && lp->data) ? lp->data->nrows : d->row_count;
  return r >= 0 && r < own && pre_findings_channel(env, d) != nullptr;
}
inline bool report_col(Environment *env, const PresolveData *d, int32_t j) {
  return j >= 0 && j < d->orig_col_count && pre_findings_channel(env, d) != nullptr;
}
inline const char *row_name(Environment *env, const PresolveData *d, int32_t r) { return pre_row_name(env, d, r); }
inline const char *col_name(Environment *env, const PresolveData *d, int32_t j) { return pre_col_name(env, d, j); }
inline TickCounter *ticks_of(Environment *env) { return lp_ticks(env); }

}  // namespace prered
