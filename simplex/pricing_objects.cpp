// Weak stand-ins of the pricing modules' free functions and of the partial
// pricing's cost array. Without the modules no pricing object can have been
// made: a stand-in only frees a block left in the slot.
#include "simplex/pricing_objects.h"

#include "simplex/price.h"

#define ZRV_WEAK __attribute__((weak))

namespace {
template <class T> void release(T **slot, int32_t **list, int32_t *len) {
  void *p = *slot;
  price_free_object(&p, 0, list, len);
  *slot = nullptr;
}
}  // namespace

ZRV_WEAK void dual_full_free(Problem *lp) {
  if (DualSimplexWork *w = lp ? lp->dual_work : nullptr) release(&w->full, &w->candidates, &w->candidate_capacity);
}
ZRV_WEAK void dual_steep_free(Problem *lp) {
  if (DualSimplexWork *w = lp ? lp->dual_work : nullptr) release(&w->steep, &w->candidates, &w->candidate_capacity);
}
ZRV_WEAK void price_partial_free(Problem *lp) {
  if (PrimalSimplexWork *w = lp ? lp->primal_work : nullptr) release(&w->partial, &w->candidates, &w->candidate_size);
}
ZRV_WEAK void price_full_free(Problem *lp) {
  if (PrimalSimplexWork *w = lp ? lp->primal_work : nullptr) release(&w->full, &w->candidates, &w->candidate_size);
}
ZRV_WEAK void price_devex_free(Problem *lp) {
  if (PrimalSimplexWork *w = lp ? lp->primal_work : nullptr) release(&w->devex, &w->candidates, &w->candidate_size);
}
ZRV_WEAK void price_steep_free(Problem *lp) {
  if (PrimalSimplexWork *w = lp ? lp->primal_work : nullptr) release(&w->steep, &w->candidates, &w->candidate_size);
}
ZRV_WEAK double *price_partial_cost_array(Problem *) { return nullptr; }
ZRV_WEAK void price_partial_costs_refreshed(Problem *) {}
