// The factorization's hooks into the pricing of a simplex run: the factor
// layer cannot include simplex headers, so the simplex installs these
// functions in the factorization's view of its problem (see LuPricingHooks in
// factor/lu_factor.h).
#include "factor/lu_factor.h"
#include "model/problem.h"
#include "simplex/pricing/bias_weights.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/simplex_state.h"

namespace {

Problem *problem_of(void *handle) { return static_cast<Problem *>(handle); }
TickCounter *ticks_of(const Problem *lp) { return splx_problem_ticks(lp); }

void refresh_marked(void *h) {
  Problem *lp = problem_of(h);
  price_refresh_marked_columns(lp, ticks_of(lp));
}

// The factor object of the running factorization is the problem's: the
// view may hold a new one the problem has not stored yet.
Problem *synced(LuProblem *view, void *h) {
  Problem *lp = problem_of(h);
  lp->factor = reinterpret_cast<LuFactor *>(view->factor);
  if (lp->factor) lu_attach_record(lp);
  return lp;
}

// New factors: the primal record takes column weights when the problem has
// a primal work record, else the dual record takes row weights.
void bias_after_refactor(Problem *lp) {
  if (lp->primal_work)
    bias_column_weights_after_refactor(&lp->primal_work->bias, lp, ticks_of(lp));
  else if (lp->dual_work)
    splx_check_weight_reset(&lp->dual_work->bias, lp, ticks_of(lp));
}

void refactored(LuProblem *view, void *h) { bias_after_refactor(synced(view, h)); }

void markowitz_raised(void *h) {
  Problem *lp = problem_of(h);
  if (lp->dual_work) bias_mark_troubled(&lp->dual_work->bias);
}

void replaced(LuProblem *view, void *h) {
  Problem *lp = synced(view, h);
  if (lp->dual_work) bias_update_after_pivot(&lp->dual_work->bias, lp, ticks_of(lp));
}

void column_left(void *h, int var) {
  Problem *lp = problem_of(h);
  price_row_copy_add_column(lp, var, ticks_of(lp));
}

void column_entered(void *h, int var) {
  Problem *lp = problem_of(h);
  price_row_copy_remove_column(lp, var, ticks_of(lp));
}

int widen(void *h) { return price_alloc_row_copy_extended(problem_of(h)); }

} // namespace

void price_after_unhooked_factor(Problem *lp) {
  if (!lp) return;
  price_refresh_marked_columns(lp, ticks_of(lp));
  bias_after_refactor(lp);
}

void price_install_factor_hooks(Problem *lp, LuProblem *view) {
  if (!lp || !view) return;
  LuPricingHooks &k = view->pricing;
  k.handle = lp;
  k.refresh_marked = refresh_marked;
  k.refactored = refactored;
  k.markowitz_raised = markowitz_raised;
  k.replaced = replaced;
  k.column_left = column_left;
  k.column_entered = column_entered;
  k.widen = widen;
}
