// Fallback definitions of the neighbouring operations declared in
// model/neighbours.h. They are weak: the subsystem that owns a record provides
// the real operation, which replaces the fallback at link time. A fallback
// touches only what this folder can see: an absent record is left alone, and
// a present record (a single block from the project allocator) is freed.
#include "model/neighbours.h"

#include <cstring>

namespace {
template <class T> void free_block(T **p) {
  if (p && *p) mem_free(p);
}
}  // namespace

// ---------------------------------------------------------------------------
// Constraint extensions.
ZRV_WEAK void mipquad_free(Environment *, Problem *lp) { free_block(&lp->mip_quad); }
ZRV_WEAK int mipquad_copy(Environment *, Problem *, Problem *source) {
  return source->mip_quad ? ZRVERR_UNSUPPORTED : 0;
}
ZRV_WEAK int mipquad_count_word(const MipQuadRecord *, int) { return 0; }

// ---------------------------------------------------------------------------
// Quadratic data.
ZRV_WEAK void qp_free_data(Environment *, Problem *lp) { free_block(&lp->qp); }
ZRV_WEAK void qp_free_aux_block(Problem *lp) { free_block(&lp->qp_aux); }
ZRV_WEAK void qp_free_aux_problem(Environment *, Problem *) {}
ZRV_WEAK void qp_free_factors(Problem *, TickCounter *) {}
ZRV_WEAK void qp_aux_invalidate_start(Environment *, Problem *) {}
ZRV_WEAK void qp_aux_clear_flag(Problem *) {}
ZRV_WEAK int qp_grow_capacity(Problem *, int32_t, int64_t) { return 0; }
ZRV_WEAK void qp_extend_cols(Problem *, int32_t, TickCounter *) {}
ZRV_WEAK void qp_del_cols(Problem *, int32_t, int32_t, TickCounter *) {}
ZRV_WEAK void qp_del_setcols(Problem *, const int32_t *, const int32_t *, TickCounter *) {}
ZRV_WEAK int qp_data_copy(Environment *, Problem *, Problem *source) { return source->qp ? ZRVERR_UNSUPPORTED : 0; }
ZRV_WEAK int qp_apply_cached_entries(Environment *env, Problem *lp, int64_t, const int32_t *, const int32_t *,
                                     const double *) {
  lp_invalidate_for_change(env, lp, 27);
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK int64_t qp_entry_count(const QpData *) { return 0; }
ZRV_WEAK void qp_range_cols_added(Problem *, int32_t, int32_t) {}
ZRV_WEAK int qp_scale_compute(Problem *, TickCounter *) { return ZRVERR_NO_MEMORY; }
ZRV_WEAK void qp_scale_apply(Problem *, const double *, TickCounter *) {}
ZRV_WEAK void qp_scale_undo(Problem *, const double *, TickCounter *) {}
ZRV_WEAK int qp_aux_factors(Problem *, double **in_force, double **computed) {
  *in_force = *computed = nullptr;
  return 0;
}
ZRV_WEAK void qp_cleanup_small(Problem *, TickCounter *, double) {}
ZRV_WEAK void qc_free(Problem *lp, TickCounter *) { free_block(&lp->qc); }
ZRV_WEAK int32_t qc_count(const Problem *) { return 0; }
ZRV_WEAK int32_t qc_cone_count(const Problem *) { return 0; }
ZRV_WEAK int qc_has_equality(const Problem *) { return 0; }
ZRV_WEAK int qc_data_copy(Environment *, Problem *, Problem *source, int) { return source->qc ? ZRVERR_UNSUPPORTED : 0; }
ZRV_WEAK void qc_del_cols(Problem *, int32_t, int32_t, TickCounter *) {}
ZRV_WEAK void qc_del_setcols(Problem *, const int32_t *, const int32_t *, TickCounter *) {}
ZRV_WEAK int qc_delete_names(Environment *, Problem *) { return 0; }
ZRV_WEAK void qc_cleanup_small(Problem *, TickCounter *, double) {}
ZRV_WEAK int qc_single_epigraph_ok(const Problem *, int32_t, double) { return 0; }
