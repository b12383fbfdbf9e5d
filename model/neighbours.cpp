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
// Conflict.
ZRV_WEAK void conflict_free_result(ConflictResult **r) { free_block(r); }

// ---------------------------------------------------------------------------
// MIP data and pool.
ZRV_WEAK void solnpool_mark_changed(Environment *, Problem *, int) {}
ZRV_WEAK void solnpool_filters_free(Environment *, void **f) { free_block(f); }
ZRV_WEAK void solnpool_free(Environment *, void **p) { free_block(p); }
ZRV_WEAK void solnpool_aux_free(Problem *lp) { free_block(&lp->pool_aux); }
ZRV_WEAK void solnpool_filters_del_cols(Environment *, Problem *, int32_t, int32_t) {}
ZRV_WEAK void solnpool_filters_del_setcols(Environment *, Problem *, const int32_t *, const int32_t *) {}

// ---------------------------------------------------------------------------
// Constraint extensions and general constraints.
ZRV_WEAK void gc_apply_col_renumbering(Environment *, Problem *) {}
ZRV_WEAK int gc_del_cols(Environment *, Problem *, int32_t, int32_t) { return 0; }
ZRV_WEAK int gc_del_setcols(Environment *, Problem *, const int32_t *) { return 0; }
ZRV_WEAK void gc_delete_names(Problem *) {}
ZRV_WEAK void gc_cleanup(GcStore *, TickCounter *, double) {}
ZRV_WEAK int64_t gc_stored_count(const GcStore *) { return 0; }
ZRV_WEAK int64_t gc_count_of_type(Environment *, Problem *, GcStore *, int) { return 0; }

ZRV_WEAK int env_progress_callback_set(Environment *) { return 0; }
ZRV_WEAK int env_mip_callback_set(Environment *) { return 0; }
