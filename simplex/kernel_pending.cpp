// Weak stand-ins of simplex/kernel_pending.h: "not built" answers, or no
// action where the object they act on cannot exist yet.
#include "simplex/kernel_pending.h"

// Supplies fallback bodies for the dual and primal pricing hooks, so the program links whether or
// not a full implementation is present. The linker drops a weak body when an ordinary definition
// of the same symbol is linked in. With C++ linkage the parameter types are part of that symbol,
// so a changed parameter list here creates a separate overload and the fallback stays in force.
// The bodies share no state and never look at the objects passed to them.
#define ZRV_WEAK __attribute__((weak))

ZRV_WEAK void dual_full_mark_stale(DualFullPricing *) {}
ZRV_WEAK void dual_steep_mark_invalid(DualSteepPricing *) {}
// Status 0 with both positions at -1 means the call succeeded but chose no row, so the status
// alone does not show that a row exists. Both pointers are written unconditionally and must not be
// null.
ZRV_WEAK int dual_full_select(DualFullPricing *, Problem *, double, int32_t *row, int32_t *second, TickCounter *) {
  *row = *second = -1;
  return 0;
}
ZRV_WEAK int dual_steep_select(DualSteepPricing *, Problem *, double, int32_t *row, int32_t *second, TickCounter *) {
  *row = *second = -1;
  return 0;
}
ZRV_WEAK void dual_full_update(DualFullPricing *, Problem *, int32_t, const int32_t *, TickCounter *) {}
ZRV_WEAK void dual_steep_update(DualSteepPricing *, Problem *, int32_t, const int32_t *, TickCounter *) {}
ZRV_WEAK void dual_norms_update(DualSteepPricing *, Problem *, int32_t, const DenseWorkVector *, int32_t,
                                const PackedSparseVector *, const DenseWorkVector *, TickCounter *) {}
// The work vectors are left untouched, so the returned status is the sole sign that nothing was
// computed.
ZRV_WEAK int dual_ftran_with_tau(DualSteepPricing *, Problem *, DenseWorkVector *, int32_t,
                                 const PackedSparseVector *, const DenseWorkVector *, TickCounter *) {
  return SPLX_NOT_BUILT;
}
ZRV_WEAK void dual_note_exchange(DualSimplexWork *, Problem *, TickCounter *) {}

ZRV_WEAK int price_partial_update_keys(PrimalPartialPricing *, Problem *, int32_t, const int32_t *, TickCounter *) {
  return 0;
}
// The partial, devex and steep counterparts answer 0; this one returns SPLX_NOT_BUILT, so the call
// cannot pass for a completed key update.
ZRV_WEAK int price_full_update_keys(PrimalFullPricing *, Problem *, int32_t, const int32_t *, TickCounter *) {
  return SPLX_NOT_BUILT;
}
ZRV_WEAK int price_devex_update_keys(PrimalDevexPricing *, Problem *, int32_t, const int32_t *, TickCounter *) {
  return 0;
}
ZRV_WEAK int price_steep_update_keys(PrimalSteepPricing *, Problem *, int32_t, const int32_t *, TickCounter *) {
  return 0;
}
// Indices start at 0, so -1 cannot be mistaken for a chosen column.
ZRV_WEAK int32_t price_partial_select(PrimalPartialPricing *, Problem *, const int32_t *, double, TickCounter *) {
  return -1;
}
ZRV_WEAK int32_t price_full_select(PrimalFullPricing *, Problem *, const int32_t *, double, TickCounter *) {
  return -1;
}
ZRV_WEAK int32_t price_devex_select(PrimalDevexPricing *, Problem *, const int32_t *, double, TickCounter *) {
  return -1;
}
ZRV_WEAK int32_t price_steep_select(PrimalSteepPricing *, Problem *, const int32_t *, double, TickCounter *) {
  return -1;
}
ZRV_WEAK double price_partial_chosen_value(PrimalPartialPricing *, Problem *, int32_t) { return 0.0; }
ZRV_WEAK void price_partial_reset(PrimalPartialPricing *, Problem *, int) {}
ZRV_WEAK void price_partial_invalidate(PrimalPartialPricing *) {}
ZRV_WEAK void price_full_invalidate(PrimalFullPricing *) {}
ZRV_WEAK void price_devex_invalidate(PrimalDevexPricing *) {}
ZRV_WEAK void price_steep_invalidate(PrimalSteepPricing *) {}
ZRV_WEAK void price_partial_recompute(PrimalPartialPricing *, Problem *, double *, double *, TickCounter *) {}
ZRV_WEAK void price_full_recompute(PrimalFullPricing *, Problem *, double *, double *, TickCounter *) {}
ZRV_WEAK void price_devex_recompute(PrimalDevexPricing *, Problem *, double *, double *, TickCounter *) {}
ZRV_WEAK void price_steep_recompute(PrimalSteepPricing *, Problem *, double *, double *, TickCounter *) {}
// The pointers behind both double-pointer arguments are neither read nor set and keep the caller's
// values.
ZRV_WEAK void price_devex_update_weights(PrimalDevexPricing *, Problem *, int32_t, int32_t, int32_t,
                                         const DenseWorkVector *, double, double, PackedSparseVector **,
                                         DenseWorkVector **, TickCounter *) {}
ZRV_WEAK void price_steep_update_weights(PrimalSteepPricing *, Problem *, int32_t, int32_t, int32_t,
                                         const DenseWorkVector *, double, double, PackedSparseVector **,
                                         DenseWorkVector **, TickCounter *) {}
ZRV_WEAK void price_partial_after_pivot(PrimalPartialPricing *, Problem *, int32_t, int32_t, int32_t, double,
                                        TickCounter *) {}
ZRV_WEAK int dual_steep_norm_flag(const DualSteepPricing *) { return -1; }
// The output array is not even zeroed: whatever it held before the call is still there afterwards.
ZRV_WEAK void splx_compute_row_activity(Problem *, double *, TickCounter *) {}
