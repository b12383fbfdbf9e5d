// The simplex's view of the factorization (see simplex/update/factor_view.h).
#include "simplex/update/factor_view.h"

#include "simplex/pricing/pricing_dispatch.h"
#include "simplex/pricing/dual_pricing.h"
#include "simplex/common/kernel_pending.h"
#include "simplex/primal/primal_work.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/pricing/primal_pricing.h"

namespace {

// After a refactorization repaired a singular basis: signed costs and duals
// (dual run), then the basic values of the repaired basis.
int refresh_after_repair(LuProblem *view, void *handle) {
  auto *lp = static_cast<Problem *>(handle);
  TickCounter *ticks = lp_ticks(view->env);
  // The refactorization may leave a different factor object in the view, so the problem's slot
  // takes it first; the recomputations below work from the problem, not from the view.
  lp->factor = reinterpret_cast<LuFactor *>(view->factor);
  if (lp->factor) lu_attach_record(lp);
  if (lp->dual_work) {
    price_signed_reduced_costs(lp, ticks);
    splx_recompute_duals(lp, lp->solution->dj, lp->solution->pi, ticks);
  }
  return splx_refresh_basic_values(lp, ticks);
}

}  // namespace

// The primal work is tested first and decides alone when both works exist. Steepest edge without
// partial, full or devex pricing gives 10; a dual run with steepest edge, no full pricing and a
// zero norm flag gives 12; everything else gives 20.
double splx_refactor_weight(const Problem *lp) {
  if (const PrimalSimplexWork *pw = lp->primal_work)
    return !pw->partial && !pw->full && !pw->devex && pw->steep ? 10.0 : 20.0;
  if (const DualSimplexWork *dw = lp->dual_work)
    return !dw->full && dw->steep && dual_steep_norm_flag(dw->steep) == 0 ? 12.0 : 20.0;
  return 20.0;
}

int splx_factor_view(Problem *lp, SplxFactorView *view) {
  *view = SplxFactorView{};
  // An error returns here, before any work record, refresh callback or pricing hook is set, so the
  // view is then unusable.
  const int st = splx_problem_view(lp, &view->lu);
  if (st) return st;
  LuProblem &v = view->lu;
  if (DualSimplexWork *dw = lp->dual_work) {
    view->dual.marks = dw->row_marks;
    view->dual.pricing_kind = dw->pricing_kind;
    // The steepest-edge norms follow a reordered or repaired header; tau is
    // cleared with them.
    if (DualSteepPricing *steep = dw->steep; steep && steep->m == lp->data->nrows) {
      view->dual.weights = steep->norms;
      view->dual.weights2 = steep->tau;
      view->dual.weights2_zero = steep->tau_clean;
    }
    // This points into the caller's own view, as do the primal and row copy pointers below, so a
    // filled view must stay where it is: a copy would still refer to the original.
    v.dual = &view->dual;
  }
  if (PrimalSimplexWork *pw = lp->primal_work) {
    view->primal.work_lower = pw->work_lower;
    view->primal.work_upper = pw->work_upper;
    price_primal_factor_view(pw, &view->primal);
    v.primal = &view->primal;
  }
  // A stale copy (built is 0) or one split into blocks is left out.
  if (const PricingRowCopy *c = lp->row_copy; c && c->built && c->block_count == 0) {
    view->copy = LuRowCopy{c->row_start, c->row_end, c->values};
    v.row_copy = &view->copy;
  }
  v.refactor_weight = splx_refactor_weight(lp);
  v.refresh_after_repair = refresh_after_repair;
  v.refresh_handle = lp;
  price_install_factor_hooks(lp, &v);
  return 0;
}

// Only the LU part goes back; the other members merely point at arrays the problem already owns.
void splx_factor_view_store(Problem *lp, const SplxFactorView *view) { splx_problem_view_store(lp, &view->lu); }

int splx_refresh_basic_values(Problem *lp, TickCounter *ticks) {
  SimplexState *st = lp->simplex;
  // Overwrites row_vals, which then serves as the right-hand side of the solve; the simplex state
  // must exist.
  primal_compute_x(lp, st->row_vals, ticks);
  return splx_recompute_basic_values(lp, st->row_vals, ticks);
}
