// Primal full pricing: the entering variable is the one with the most
// negative signed reduced cost (times its bias weight), a free variable
// clearly off zero first. The selector keys are the signed reduced costs of
// the solution record themselves.
#include "model/glue.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/pricing/primal_pricing_common.h"

int price_full_create(Environment *env, Problem *lp) {
  return pprice::create_object<PrimalFullPricing>(
      env, lp, &PrimalSimplexWork::full, price_full_free, 0, false, [](PrimalFullPricing *, unsigned char *, int32_t) {},
      nullptr);
}

void price_full_free(Problem *lp) { pprice::free_object(lp, &PrimalSimplexWork::full); }

void price_full_invalidate(PrimalFullPricing *obj) {
  if (obj) heap_minsel_invalidate(&obj->c.selector);
}

int price_full_update_keys(PrimalFullPricing *obj, Problem *lp, int32_t count, const int32_t *cols,
                           TickCounter *ticks) {
  if (!obj || count <= 0) return 0;
  for (int32_t k = 0; k < count; ++k)
    if (cols[k] < 0 || cols[k] >= obj->c.n) {
      heap_minsel_invalidate(&obj->c.selector);
      return 0;
    }
  heap_minsel_update(&obj->c.selector, lp->solution->dj, count, cols, ticks);
  return 0;
}

int32_t price_full_select(PrimalFullPricing *obj, Problem *lp, const int32_t *marks, double tol, TickCounter *ticks) {
  if (!obj) return -1;
  return pprice::select_with_free_pass(&obj->c, lp, marks, tol, lp->solution->dj, ticks);
}

void price_full_recompute(PrimalFullPricing *obj, Problem *lp, double *d, double *pi, TickCounter *ticks) {
  if (obj) pprice::recompute(&obj->c, lp, d, pi, ticks);
}
