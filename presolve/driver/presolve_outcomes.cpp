// Outcomes of presolve: the mapping of termination codes and solution
// statuses to presolve error codes and back into the problem's solution
// status, the ray test that tells "unbounded" from "infeasible", and the
// periodic progress report with its callback and termination check.
#include <cmath>

#include "model/glue.h"
#include "model/mipparts.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/limits.h"
#include "runtime/params.h"
#include "simplex/common/column_space.h"

// Turns solver statuses into presolve errors on the way in and back into a stored solution status
// on the way out. Forward, a status with no presolve meaning of its own falls through to the limit
// mapping, which passes unknown codes on unchanged; the progress report uses that same mapping.
// Backward, the two status functions write solstat and return 0 once a code is absorbed, or return
// the code with solstat untouched. A time limit thus goes 11, ZRVERR_PRESOLVE_TIME_LIMIT, 11 for
// an LP, but ends as 107 or 108 for a MIP.
int presolve_limit_error(int code) {
  switch (code) {
    case 11: return ZRVERR_PRESOLVE_TIME_LIMIT;
    case 25: return ZRVERR_PRESOLVE_TICK_LIMIT;
    case 13: return ZRVERR_PRESOLVE_ABORTED;
    default: return code;
  }
}

int presolve_error_from_status(int status) {
  switch (status) {
    case 2: return ZRVERR_PRESOLVE_UNBOUNDED;
    case 3: return ZRVERR_PRESOLVE_INFEASIBLE;
    case 4: return ZRVERR_PRESOLVE_INF_OR_UNBD;
    default: return presolve_limit_error(status);
  }
}

namespace {

// A column along which the objective improves without bound as far as its
// own bounds go: the first candidate ends the test.
bool has_ray_candidate(const Problem *lp) {
  const LpData *d = lp->data;
  if (!d || !d->obj) return false;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    const double c = d->obj[j] * sense;
    // Constraint rows are ignored, so true means only that a ray is possible. Maximising 3x with x
    // unbounded above gives c = -3 and an infinite upper bound: a candidate. Zero-cost columns
    // never count.
    if ((c > 0 && d->lb[j] <= -PRE_INF) || (c < 0 && d->ub[j] >= PRE_INF)) return true;
  }
  return false;
}

}  // namespace

int presolve_status_from_error(Environment *env, Problem *lp, int code, TickCounter *) {
  if (!lp_is_valid(lp)) return code;
  int status;
  switch (code) {
    case ZRVERR_PRESOLVE_INF_OR_UNBD:
      // The condition before the question mark is the whole "or". Without a candidate column a
      // linear objective cannot run off, which leaves infeasible (3); otherwise the ambiguous 4
      // stays.
      status = (lp_is_qp(lp) && env_opttarget_allows_nonconvex(env)) || has_ray_candidate(lp) ? 4 : 3;
      break;
    case ZRVERR_PRESOLVE_ABORTED: status = 13; break;
    case ZRVERR_PRESOLVE_INFEASIBLE: status = 3; break;
    case ZRVERR_PRESOLVE_UNBOUNDED: status = 2; break;
    case ZRVERR_PRESOLVE_TIME_LIMIT: status = 11; break;
    case ZRVERR_PRESOLVE_TICK_LIMIT: status = 25; break;
    default: return code;
  }
  lp->solstat = status;
  if (lp->solution) lp->solution->present = 0;
  return 0;
}

int presolve_mip_status_from_error(Problem *lp, int code, TickCounter *) {
  // Code 0 leaves the stored status as it was.
  if (!lp_is_valid(lp) || code == 0) return code == 0 ? 0 : code;
  const bool inc = mipdata_has_incumbent(lp) != 0;
  int status;
  switch (code) {
    case 106: status = inc ? 105 : 106; break;
    case 108: case ZRVERR_PRESOLVE_TIME_LIMIT: status = inc ? 107 : 108; break;
    case 110: status = inc ? 109 : 110; break;
    case 112: status = inc ? 111 : 112; break;
    case 114: case ZRVERR_PRESOLVE_ABORTED: status = inc ? 113 : 114; break;
    case 117: status = inc ? 116 : 117; break;
    case 132: case ZRVERR_PRESOLVE_TICK_LIMIT: status = inc ? 131 : 132; break;
    case 204: status = inc ? 203 : 204; break;
    // An incumbent proves feasibility, so with a ray candidate only unbounded (118) remains;
    // without one, the result matches the infeasible case.
    case ZRVERR_PRESOLVE_INF_OR_UNBD: status = has_ray_candidate(lp) ? (inc ? 118 : 119) : (inc ? 101 : 103); break;
    case ZRVERR_PRESOLVE_INFEASIBLE: status = inc ? 101 : 103; break;
    case ZRVERR_PRESOLVE_UNBOUNDED: status = 118; break;
    default:
      // Large codes stay errors for the caller, while smaller ones are stored directly as the
      // status.
      if (std::abs(code) >= 1000) return code;
      status = code;
  }
  lp->solstat = status;
  return 0;
}

int presolve_dual_reductions_allowed(Environment *env) {
  const int32_t r = kParamReduce.get(env);
  return r == 2 || r == 3 ? 1 : 0;
}

int presolve_report_progress(Environment *env, Problem *lp, Stopwatch *sw) {
  if (!lp || !lp->presolve) return 0;
  const PresolveData *pd = lp->presolve;
  Channel *ch = pre_summary_channel(env);
  if (ch && sw && timer_ticks_since_mark(env, sw, 10000.0)) {
    if (pd->substitutions != 0) {
      msg_printf(ch, "Aggregator has done %lld substitutions...\n", static_cast<long long>(pd->substitutions));
    } else {
      msg_printf(ch, "Presolve has eliminated %lld rows and %lld columns...\n",
                 static_cast<long long>(pd->rows_removed), static_cast<long long>(pd->cols_removed));
      if (pd->is_mip && pd->bound_changes > 0)
        msg_printf(ch, "Presolve has improved bounds %lld times...\n", static_cast<long long>(pd->bound_changes));
    }
  }
  // Runs on every call, not just when a message is due, and a nonzero answer aborts before limits
  // are checked.
  if (splx_call_lp_callback(env, lp, 7) != 0) return ZRVERR_PRESOLVE_ABORTED;
  if (!env) return 0;
  return presolve_limit_error(limit_check_termination(env));
}
