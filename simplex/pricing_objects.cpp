// Release of pricing objects; weak stand-ins of the modules' free functions
// until the pricing modules provide theirs.
#include "simplex/pricing_objects.h"

#define ZRV_WEAK __attribute__((weak))

void splx_free_pricing_object(void **object, int64_t bytes, int32_t **list, int32_t *list_len) {
  if (!object || !*object) return;
  auto *begin = static_cast<unsigned char *>(*object);
  auto *item = reinterpret_cast<unsigned char *>(list ? *list : nullptr);
  if (item && item >= begin && item < begin + (bytes > 0 ? bytes : 1)) {
    *list = nullptr;
    if (list_len) *list_len = 0;
  }
  mem_free(object);
}

// Without the pricing modules no object can have been made; a stand-in only
// frees a block left in the slot.
namespace {
template <class T> void release(T **slot, int32_t **list, int32_t *len) {
  void *p = *slot;
  splx_free_pricing_object(&p, 0, list, len);
  *slot = nullptr;
}
}  // namespace

ZRV_WEAK void dual_full_free(Problem *lp) {
  if (DualSimplexWork *w = lp ? lp->dual_work : nullptr)
    release(&w->full, &w->candidates, &w->candidate_capacity);
}
ZRV_WEAK void dual_steep_free(Problem *lp) {
  if (DualSimplexWork *w = lp ? lp->dual_work : nullptr)
    release(&w->steep, &w->candidates, &w->candidate_capacity);
}
ZRV_WEAK void price_partial_free(Problem *lp) {
  if (PrimalSimplexWork *w = lp ? lp->primal_work : nullptr)
    release(&w->partial, &w->candidates, &w->candidate_size);
}
ZRV_WEAK void price_full_free(Problem *lp) {
  if (PrimalSimplexWork *w = lp ? lp->primal_work : nullptr) release(&w->full, &w->candidates, &w->candidate_size);
}
ZRV_WEAK void price_devex_free(Problem *lp) {
  if (PrimalSimplexWork *w = lp ? lp->primal_work : nullptr)
    release(&w->devex, &w->candidates, &w->candidate_size);
}
ZRV_WEAK void price_steep_free(Problem *lp) {
  if (PrimalSimplexWork *w = lp ? lp->primal_work : nullptr)
    release(&w->steep, &w->candidates, &w->candidate_size);
}
ZRV_WEAK double *price_partial_cost_array(Problem *) { return nullptr; }
ZRV_WEAK void price_partial_costs_refreshed(Problem *) {}
