// The condition estimate of a problem's factored basis, for the quality
// measures and the simplex methods' final report: the factorization's
// estimate over the problem's view, in the infinity norm.
#include <cmath>

#include "factor/lu_factor.h"
#include "model/edit.h"
#include "solution/soln.h"

int solve_condition_estimate(Environment *env, Problem *lp, double *estimate) {
  if (!estimate) return ZRVERR_NULL_POINTER;
  *estimate = -1;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (!lp_has_factor(lp)) return LU_NO_FACTOR;
  LuProblem view;
  if (int st = lu_problem_view(lp, &view)) return st;
  if (env) view.env = env;
  const int st = solve_condition_estimate(&view, estimate, lp_ticks(env));
  if (st) {
    *estimate = -1;
    return st;
  }
  if (!std::isfinite(*estimate) || *estimate > 1e75) *estimate = 1e75;
  return 0;
}
