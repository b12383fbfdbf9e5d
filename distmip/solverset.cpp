/*
 * Answers the master's questions about a run from plain values, without calling a remote solver.
 * The limits are read once into a struct, and each later termination test weighs the run's current
 * state against them. The first nonzero answer is kept in that state and returned by every later
 * test.
 */
#include "distmip/solverset.h"

#include <cmath>

#include "mip/run/numeric_and_lp_helpers.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {

// A node or iteration limit at or above this value counts as none.
constexpr int64_t kNoLimit = INT64_C(9223372036800000000);

}  // namespace

int distmip_param_is_run_managed(int number) {
  switch (number) {
    case ZRV_PARAM_SCRIND:
    case ZRV_PARAM_TILIM:
    case ZRV_PARAM_DETTILIM:
    case ZRV_PARAM_APIENCODING:
    case ZRV_PARAM_CUTLO:
    case ZRV_PARAM_CUTUP:
    case ZRV_PARAM_INTSOLLIM:
    case ZRV_PARAM_NODELIM:
    case ZRV_PARAM_POPULATELIM:
    case ZRV_PARAM_INTSOLFILEPREFIX:
      return 1;
    default:
      return number == kParamMipIterationLimit.number;
  }
}

int distmip_is_error_status(int status) {
  return status == ZRV_MIP_ERROR || status == ZRV_MIP_ERROR_NO_SOLUTION || status == ZRV_MIP_ERROR_NO_TREE ||
         status == ZRV_MIP_ERROR_NO_SOLUTION_NO_TREE;
}

// After a failing read the limits not yet read stay 0, which the termination test takes as real
// limits, so they must not be used.
int distmip_read_limits(Environment *env, DistLimits *limits) {
  *limits = {};
  limits->iteration_limit = kParamMipIterationLimit.get(env);
  if (int st = param_get_dbl(env, ZRV_PARAM_TILIM, &limits->time_limit)) return st;
  if (int st = param_get_dbl(env, ZRV_PARAM_DETTILIM, &limits->dettime_limit)) return st;
  if (int st = param_get_long(env, ZRV_PARAM_NODELIM, &limits->node_limit)) return st;
  if (int st = param_get_long(env, ZRV_PARAM_INTSOLLIM, &limits->solution_limit)) return st;
  if (int st = param_get_dbl(env, ZRV_PARAM_EPGAP, &limits->rel_gap)) return st;
  return param_get_dbl(env, ZRV_PARAM_EPAGAP, &limits->abs_gap);
}

namespace {

// The order ranks the answers: a gap closed just as time runs out still reports optimal.
int decide(const DistTermination *s, const DistLimits *lim) {
  if (s->status != 0) return s->status;
  const bool feasible = s->incumbent < 1e75;
  // Solver errors come before the gap and limit tests; the lowest index with a nonzero status
  // wins.
  if (s->solver_failed) {
    for (int32_t i = 0; i < s->nsolvers; ++i) {
      int st = s->error_status ? s->error_status[i] : 0;
      if (st == 0) continue;
      // The run may hold an incumbent the failing solver lacked, so the no-solution variants are
      // exchanged.
      if (feasible && st == ZRV_MIP_ERROR_NO_SOLUTION) st = ZRV_MIP_ERROR;
      if (feasible && st == ZRV_MIP_ERROR_NO_SOLUTION_NO_TREE) st = ZRV_MIP_ERROR_NO_TREE;
      return st;
    }
    return 0;
  }
  if (feasible) {
    if (s->incumbent <= s->best_bound + 1e-10) return ZRV_MIP_OPTIMAL;
    // Either gap suffices: incumbent 100, bound 99.5 and abs_gap 1 stop the run whatever rel_gap
    // is.
    if (mipdata_rel_gap(1, s->incumbent, s->best_bound) <= lim->rel_gap ||
        std::fabs(s->incumbent - s->best_bound) <= lim->abs_gap)
      return ZRV_MIP_OPTIMAL_TOLERANCE;
  }
  if (lim->time_limit < 1e75 && s->seconds > lim->time_limit)
    return feasible ? ZRV_MIP_TIME_LIMIT : ZRV_MIP_TIME_LIMIT_NO_SOLUTION;
  if (lim->dettime_limit < 1e75 && s->ticks > lim->dettime_limit)
    return feasible ? ZRV_MIP_DETTIME_LIMIT : ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION;
  // Reaching the count is enough here, while time and ticks must exceed their limits.
  if (lim->node_limit < kNoLimit && lim->node_limit <= s->nodes)
    return feasible ? ZRV_MIP_NODE_LIMIT : ZRV_MIP_NODE_LIMIT_NO_SOLUTION;
  if (s->solutions >= lim->solution_limit) return ZRV_MIP_SOLUTION_LIMIT;
  int result = 0;
  if (lim->iteration_limit < kNoLimit && lim->iteration_limit <= s->iterations)
    result = feasible ? ZRV_MIP_ITERATION_LIMIT : ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION;
  // A terminate request outranks the iteration limit, never a result above.
  if (s->terminate && *s->terminate) return feasible ? ZRV_MIP_ABORTED : ZRV_MIP_ABORTED_NO_SOLUTION;
  return result;
}

}  // namespace

int distmip_check_termination(DistTermination *state, const DistLimits *limits) {
  state->status = decide(state, limits);
  return state->status;
}
