// Accuracy clean-up at the optimal end of a simplex run (see simplex/safeguards/accuracy_cleanup.h).
#include "simplex/safeguards/accuracy_cleanup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "model/problem.h"
#include "simplex/update/factor_view.h"
#include "simplex/common/records.h"
#include "simplex/common/column_space.h"

namespace {

// The clean-up tolerance is this fraction of the user's, but not below the
// floor, where the round-off of the basic solves on these models begins.
constexpr double kFraction = 1e-3;
constexpr double kFloor = 1e-10;

// A user tolerance of 1e-6 gives 1e-9; 1e-8 would give 1e-11 and is raised to the floor, 1e-10.
// The outer minimum keeps a user tolerance already below the floor, such as 1e-11, from being
// loosened.
double cleanup_tolerance(double user_tol) { return std::fmin(user_tol, std::fmax(kFloor, kFraction * user_tol)); }

}  // namespace

int splx_cleanup_needs(Environment *env, const Problem *lp, SplxCleanup *c) {
  // A tolerance of 0 marks the first call; later calls keep the values derived then.
  if (c->primal_tol <= 0.0) {
    c->primal_tol = cleanup_tolerance(kParamEprhs.get(env));
    c->dual_tol = cleanup_tolerance(lp_opt_tol(env, lp));
  }
  SplxInfeasibilityMaxima mx;
  splx_infeasibility_maxima(env, lp, &mx);
  int needs = 0;
  if (std::fmax(mx.primal_scaled, mx.primal_unscaled) > c->primal_tol) needs |= SPLX_CLEANUP_PRIMAL;
  if (std::fmax(mx.dual_scaled, mx.dual_unscaled) > c->dual_tol) needs |= SPLX_CLEANUP_DUAL;
  return needs;
}

void splx_refine_basic_values(Problem *lp, TickCounter *ticks) {
  const LpData *d = lp->data;
  SolutionRecord *s = lp->solution;
  if (!s || !s->basic_x || !s->head || !lp->simplex || !lp->simplex->row_vals || !lp_has_factor(lp)) return;
  const int32_t n = d->ncols_total, m = d->nrows;
  std::vector<double> rem(static_cast<size_t>(m) + 1), step(static_cast<size_t>(m) + 1);
  double last = INFINITY;
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < m; ++i) rem[i] = lp->simplex->row_vals[i];
    uint64_t work = 0;
    for (int32_t k = 0; k < m; ++k) {
      const int32_t j = s->head[k];
      const double x = s->basic_x[k];
      if (j < n) {
        // Leaves the right-hand side minus B x_B in rem; a column from n on has a single entry, in
        // its own row.
        for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) rem[d->matind[p]] -= x * d->matval[p];
        work += static_cast<uint64_t>(d->matcnt[j]);
      } else {
        rem[d->ineq_rows[j - n]] -= x * d->ineq_coef[j - n];
      }
    }
    tick_add(ticks, work + 2 * static_cast<uint64_t>(m));
    double worst = 0.0;
    for (int32_t i = 0; i < m; ++i) worst = std::fmax(worst, std::fabs(rem[i]));
    // The second pass first measures what the first correction achieved. If the remainder did not
    // shrink, the loop stops, but that correction stays in basic_x.
    if (worst == 0.0 || !(worst < last)) return;
    last = worst;
    // rem is indexed by row, step by basis position, so step adds directly onto basic_x.
    ftran_dense(splx_factor_of(lp), step.data(), rem.data(), ticks);
    for (int32_t k = 0; k < m; ++k) s->basic_x[k] += step[k];
  }
}

void splx_cleanup_begin(Problem *lp, SplxCleanup *c) {
  SimplexState *st = lp->simplex;
  if (c->state == 0) {
    // A few pivots per violation are the rule; the budget bounds a clean-up
    // that chases round-off on an ill-conditioned basis.
    c->saved_limit = st->iteration_limit;
    const int64_t budget = 100 + lp->data->nrows / 10;
    const int64_t now = lp->solution ? lp->solution->itcnt : 0;
    // The limit is only ever lowered: with 2000 rows the budget is 300, so at iteration 5000 a
    // limit of 10000 becomes 5300, while one of 5200 stays. Later passes share this budget, since
    // state is no longer 0.
    if (now < st->iteration_limit - budget) st->iteration_limit = now + budget;
    c->state = 1;
  }
  ++c->passes;
}

// State becomes 2 even if no clean-up had begun, so a later begin only counts a pass and sets no
// new budget.
void splx_cleanup_end(Problem *lp, SplxCleanup *c) {
  if (c->state == 1 && lp->simplex) lp->simplex->iteration_limit = c->saved_limit;
  c->state = 2;
}

// Has to be asked before splx_cleanup_end, which moves state on from 1. Stopping at a lowered
// limit leaves itcnt below saved_limit; stopping at the user's own limit does not.
bool splx_cleanup_budget_spent(const Problem *lp, const SplxCleanup *c) {
  return c->state == 1 && lp->solstat == ZRV_STAT_ITERATION_LIMIT && lp->solution &&
         lp->solution->itcnt < c->saved_limit;
}
