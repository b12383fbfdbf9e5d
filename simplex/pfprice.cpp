// Primal full pricing: the entering variable is the one with the most
// negative signed reduced cost (times its bias weight), a free variable
// clearly off zero first. The selector keys are the signed reduced costs of
// the solution record themselves.
#include "model/glue.h"
#include "simplex/price.h"
#include "simplex/pprice_common.h"

// Sets up and maintains the selector that picks the primal entering column. Creation frees the
// partial, devex and steep objects, reuses its own if it still fits, then builds the row copy and
// sets the primal costs. Selection reads its keys straight from the solution's reduced costs, so
// after those change the selector must be told, by a key update for some columns or by
// invalidation for a full recompute.
int price_full_create(Environment *env, Problem *lp) {
  PrimalSimplexWork *pw = lp->primal_work;
  if (!pw) return ZRVERR_NO_MEMORY;
  TickCounter *ticks = lp_ticks(env);
  price_partial_free(lp);
  price_devex_free(lp);
  price_steep_free(lp);
  if (pw->full && pprice::outgrown(&pw->full->c, lp)) price_full_free(lp);
  const bool fresh = !pw->full;
  if (fresh) {
    const int32_t n = pprice::capacity_of(lp), m = lp->data->nrows;
    const int64_t head = pprice::round16(sizeof(PrimalFullPricing));
    const int64_t bytes = head + pprice::common_bytes(n, m);
    // One zeroed block holds the head, rounded up to 16 bytes, and the common arrays behind it;
    // the arrays therefore have no lifetime of their own.
    auto *o = static_cast<PrimalFullPricing *>(mem_calloc(1, static_cast<uint64_t>(bytes)));
    if (!o) return ZRVERR_NO_MEMORY;
    o->c.bytes = bytes;
    pprice::common_attach(&o->c, reinterpret_cast<unsigned char *>(o) + head, n, m, &pw->bias);
    pw->full = o;
  }
  pprice::common_start(env, lp, &pw->full->c, fresh);
  const int st = price_build_row_copy(lp, ticks);
  if (st) {
    price_full_free(lp);
    price_free_row_copy(lp, ticks);
    return st;
  }
  price_set_primal_costs(lp, ticks);
  return 0;
}

void price_full_free(Problem *lp) {
  PrimalSimplexWork *pw = lp_is_valid(lp) ? lp->primal_work : nullptr;
  if (!pw || !pw->full) return;
  void *slot = pw->full;
  pprice::common_free(lp, &slot);
  // common_free is given a local pointer, so the field is cleared here; otherwise the next create
  // would test a released object for its size.
  pw->full = nullptr;
}

void price_full_invalidate(PrimalFullPricing *obj) {
  if (obj) heap_minsel_invalidate(&obj->c.selector);
}

int price_full_update_keys(PrimalFullPricing *obj, Problem *lp, int32_t count, const int32_t *cols,
                           TickCounter *ticks) {
  if (!obj || count <= 0) return 0;
  // One index outside 0..n-1 gives up the whole incremental update. With n = 10, columns 3 and 12
  // invalidate the selector and neither key is updated singly.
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
  if (!obj) return;
  price_reduced_costs_from_duals(lp, pi, d, obj->c.cost, ticks);
  heap_minsel_invalidate(&obj->c.selector);
}
