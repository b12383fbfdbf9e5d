// Polishing a candidate on the QP companion (mip/ext/mipquad_polish.h).
#include "mip/ext/mipquad_polish.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "lp/optimizer_entries.h"
#include "mip/ext/mipquad.h"
#include "mip/incumbent/solution_check.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

// Without column types no column counts as integral, so none is fixed in the companion.
bool integral(const char *ctype, int32_t j) { return ctype && (ctype[j] == 'B' || ctype[j] == 'I'); }

}  // namespace

int quadaux_polish_incumbent(Environment *env, Problem *node, const char *ctype, double *x, double objective,
                             QuadPolishResult *out) {
  // Multiplying by sense makes smaller better in both cases: a maximisation value of 10 is kept as
  // -10.
  const double sense = node->data->objsense < 0 ? -1.0 : 1.0;
  *out = QuadPolishResult{.objective = sense * objective, .satisfied = 0, .improved = 0};
  const MipQuadRecord *r = mipquad_record(node);
  const double tol = kParamQuadProductTol.get(env);
  // A candidate that meets its relations is left untouched and no companion solve is tried, so
  // improved stays 0.
  if (!r || quadaux_check_solution(node, x, tol)) {
    out->satisfied = 1;
    return 0;
  }
  // The correction shifts the value by the objective coefficient times each column's change:
  // coefficient -1 and a column moved from 8 to 9 lower it by 1. The result is stored at once, so
  // the exits below report the corrected candidate.
  double value = objective;
  quadaux_correct(node, node->data->obj, x, &value);
  out->objective = sense * value;
  Problem *comp = r->companion;
  if (!comp) return 0;
  const int32_t n = comp->data->ncols;
  try {
    std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n)), nlb(lb), nub(ub);
    std::vector<double> saved_lb(lb), saved_ub(ub), cx(lb);
    std::vector<int32_t> index(static_cast<size_t>(n));
    std::vector<char> lower(static_cast<size_t>(n), 'L'), upper(static_cast<size_t>(n), 'U');
    // The queries below take an inclusive range ending at n - 1, which does not exist for an empty
    // companion.
    if (n == 0) return 0;
    for (int32_t j = 0; j < n; ++j) index[j] = j;
    // The first n columns of node are the companion's columns, so node's tighter bounds can be
    // used by the same index.
    if (int st = query_get_lb(env, node, nlb.data(), 0, n - 1)) return st;
    if (int st = query_get_ub(env, node, nub.data(), 0, n - 1)) return st;
    if (int st = query_get_lb(env, comp, saved_lb.data(), 0, n - 1)) return st;
    if (int st = query_get_ub(env, comp, saved_ub.data(), 0, n - 1)) return st;
    const double epint = kParamEpint.get(env);
    for (int32_t j = 0; j < n; ++j) {
      if (integral(ctype, j)) {
        // A value within EPINT of an integer is fixed there, 2.999999 at 3. A clearly fractional
        // one such as 2.4 is fixed where it stands.
        const double rounded = std::floor(x[j] + 0.5);
        lb[j] = ub[j] = std::fabs(rounded - x[j]) <= epint ? rounded : x[j];
      } else {
        lb[j] = nlb[j], ub[j] = nub[j];
      }
    }
    auto set_bounds = [&](const double *l, const double *u) {
      int st = chg_bds(env, comp, n, index.data(), lower.data(), l);
      return st ? st : chg_bds(env, comp, n, index.data(), upper.data(), u);
    };
    if (int st = set_bounds(lb.data(), ub.data())) return st;
    int solved = 0;
    double z = 0;
    {
      // A first-order point of the companion without crossover.
      ParamRunScope run(env);
      // A failure in this block stays in its local st and merely leaves solved at 0. Value and
      // point are copied into z and cx here, before the bounds they belong to are replaced.
      int st = run.set(kParamOptimalitytarget, 2);
      if (!st) st = run.set(kParamAdvind, 0);
      if (!st) st = run.set(kParamPreind, 1);
      if (!st) st = entry_barrier_crossover(env, comp, nullptr, 0);
      const int stat = comp->solstat;
      if (!st && (stat == ZRV_STAT_OPTIMAL || stat == ZRV_STAT_FIRST_ORDER) && soln_get_objval(env, comp, &z) == 0 &&
          soln_get_x(env, comp, cx.data(), 0, n - 1) == 0)
        solved = 1;
    }
    // Runs whether or not the solve succeeded, because the companion is reused with its own
    // bounds. Its status is what the function returns, even when x was improved.
    const int restored = set_bounds(saved_lb.data(), saved_ub.data());
    if (solved && sense * z < out->objective) {
      // Integral columns take their fixed value rather than the barrier's, which may be off by its
      // tolerance. Columns beyond n are auxiliary and are recomputed from these by the correction
      // that follows.
      for (int32_t j = 0; j < n; ++j) x[j] = integral(ctype, j) ? lb[j] : cx[j];
      double unused = 0;
      quadaux_correct(node, nullptr, x, &unused);
      out->objective = sense * z;
      out->improved = 1;
    }
    return restored;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

int quadaux_offer_point(Environment *env, Problem *node, Problem *mip_problem, const char *ctype, const double *x,
                        IncumbentState *incumbent, SolutionPool *pool, int32_t thread, bool polish,
                        int32_t *found) {
  *found = 0;
  if (!lp_is_valid(node) || !lp_is_valid(mip_problem) || !x || !incumbent) return 0;
  const int32_t n = mip_problem->data->ncols;
  // Points are handed between the two problems by index, so their column counts must agree.
  if (!mipquad_record(node) || node->data->ncols != n) return 0;
  const auto offer = [&](const double *point) {
    // *found is only raised, so a point taken first still counts when the polished one is
    // rejected.
    int32_t taken = 0;
    const int st =
        mip_offer_checked_point(env, mip_problem, ctype, point, incumbent, thread, 1, pool, nullptr, &taken);
    if (taken) *found = 1;
    return st;
  };
  // The original columns within mip_problem's bounds (an LP or barrier
  // point may pass them by its tolerance), the auxiliary ones on their
  // products.
  const LpData *d = mip_problem->data;
  const int32_t originals = std::min(n, mipquad_record(node)->orig_cols);
  const auto settle = [&](std::vector<double> &point) {
    // Clamping must precede the correction: 1.0000001 under an upper bound of 1 becomes 1, and its
    // square is then computed as 1.
    for (int32_t j = 0; j < originals; ++j) point[j] = std::clamp(point[j], d->lb[j], d->ub[j]);
    double unused = 0;
    quadaux_correct(node, nullptr, point.data(), &unused);
  };
  try {
    std::vector<double> point(x, x + n);
    settle(point);
    if (int st = offer(point.data())) return st;
    if (!polish) return 0;
    // Any first-order point the companion gives is offered: the check on
    // mip_problem values it.
    point.assign(x, x + n);
    const double sense = node->data->objsense < 0 ? -1.0 : 1.0;
    QuadPolishResult polished{};
    // Polishing starts from the raw x: the settled point already meets its relations and would
    // return at once as satisfied. The objective sense * 1e75 becomes 1e75 in minimisation form,
    // so practically every value of the companion passes the strict comparison.
    if (int st = quadaux_polish_incumbent(env, node, ctype, point.data(), sense * 1e75, &polished)) return st;
    if (!polished.improved) return 0;
    // The companion was solved over node's box and within tolerances, so its point is clamped to
    // the bounds of mip_problem as well.
    settle(point);
    return offer(point.data());
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}
