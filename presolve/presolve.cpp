// The LP presolve driver and the accessors of the presolve record that the
// lower layers use.
#include "presolve/presolve.h"

#include "presolve/prepending.h"
#include "runtime/core.h"

// Gives other layers null-tolerant access to a problem's presolve record and releases the working
// storage that record owns. The accessors answer null or 0 when there is no problem or no record,
// so callers need no test of their own. The release function works on the record itself and
// handles three forms of ownership: plain arrays, per-thread tables whose rows are freed before
// the table, and the linked blocks and pool that back the postsolve records.
int presolve_road_enabled = 0;

// ---------------------------------------------------------------------------
// Accessors for the model and simplex layers.
Problem *presolve_reduced(const Problem *lp) { return lp && lp->presolve ? lp->presolve->reduced : nullptr; }
int32_t presolve_sync_state(const Problem *lp) { return lp && lp->presolve ? lp->presolve->sync_state : 0; }
void presolve_set_sync_state(Problem *lp, int32_t state) {
  if (lp && lp->presolve) lp->presolve->sync_state = state;
}
int presolve_run_active(const Problem *lp) { return lp && lp->presolve && lp->presolve->active ? 1 : 0; }
// Without a record, key is left unwritten, so a caller must look at the returned pointer before
// using it.
const int64_t *presolve_remembered_settings(const Problem *lp, int32_t *key) {
  if (!lp || !lp->presolve) return nullptr;
  if (key) *key = lp->presolve->key;
  return lp->presolve->remembered;
}

// A dual_mode of 1 is not enough: a reduced problem must exist too. While the decision has been
// taken but nothing has been built, the answer is still 0.
int presolve_is_dualized(const Problem *lp) {
  return lp && lp->presolve && lp->presolve->reduced && lp->presolve->dual_mode == 1 ? 1 : 0;
}

// Accepts a null problem and a problem without a record, and returns 0 in those cases too.
int presolve_free(Environment *env, Problem *lp) {
  // Presolve data kept in step with model edits is released too.
  if (lp && lp->presolve) lp->presolve->sync_state = 0;
  presolve_free_data(env, lp);
  return 0;
}

// ---------------------------------------------------------------------------
// Release of the record's arrays.
void presolve_free_working(PresolveData *pd) {
  if (!pd) return;
  mem_free(&pd->col_beg);
  mem_free(&pd->col_len);
  mem_free(&pd->col_ind);
  mem_free(&pd->col_val);
  mem_free(&pd->col_lb);
  mem_free(&pd->col_ub);
  // These two are cleared without being freed; this function does not treat them as owners of
  // storage.
  pd->orig_lb = pd->orig_ub = nullptr;
  mem_free(&pd->row_rhs);
  mem_free(&pd->col_obj);
  mem_free(&pd->q_beg);
  mem_free(&pd->q_len);
  mem_free(&pd->q_ind);
  mem_free(&pd->q_val);
  mem_free(&pd->q_diag);
  mem_free(&pd->row_sense);
  mem_free(&pd->col_type);
  mem_free(&pd->col_name);
  mem_free(&pd->col_name_pool);
  mem_free(&pd->row_name);
  mem_free(&pd->row_name_pool);
  mem_free(&pd->row_status);
  mem_free(&pd->col_status);
  mem_free(&pd->sos_status);
  mem_free(&pd->col_growth);
  mem_free(&pd->crush_form_list);
  // The count goes back to -1, not 0, which keeps a released list distinct from an empty one.
  pd->crush_form_count = -1;
  mem_free(&pd->uncrush_form_list);
  pd->uncrush_form_count = -1;
  mem_free(&pd->crush_map);
  mem_free(&pd->reverse_col_map);
  mem_free(&pd->fixed_values);
  // The rows must go before the tables that hold their pointers. Each table is tested on its own,
  // since one may exist without the other.
  for (int32_t t = 0; t < pd->thread_count; ++t) {
    if (pd->slot_dense) mem_free(&pd->slot_dense[t]);
    if (pd->slot_index) mem_free(&pd->slot_index[t]);
  }
  mem_free(&pd->slot_dense);
  mem_free(&pd->slot_index);
  mem_free(&pd->range_pair_row_a);
  mem_free(&pd->range_pair_row_b);
  mem_free(&pd->range_pair_ratio);
  mem_free(&pd->col_end);
  mem_free(&pd->row_beg);
  mem_free(&pd->row_end);
  mem_free(&pd->row_ind);
  mem_free(&pd->row_val);
  mem_free(&pd->row_active);
  mem_free(&pd->col_active);
  mem_free(&pd->row_max_act);
  mem_free(&pd->row_max_inf);
  mem_free(&pd->row_min_act);
  mem_free(&pd->row_min_inf);
  mem_free(&pd->row_int_count);
  mem_free(&pd->row_dual_lb);
  mem_free(&pd->row_dual_ub);
  mem_free(&pd->col_bound_mark);
  mem_free(&pd->col_keep);
  mem_free(&pd->ref_solution);
  presolve_lists_free(pd);
  while (pd->block_list) {
    // The head moves on before the node is freed, because the link to the next block lives inside
    // the node.
    PoolBlockNode *node = pd->block_list;
    pd->block_list = node->next;
    mem_free(&node->block);
    mem_free(&node);
  }
  mem_free(&pd->record_pool);
  // The stacks are cleared, not freed record by record, once the pool memory is gone. A postsolve
  // walk must have finished before this point.
  pd->light_stack = nullptr;
  pd->postsolve_stack = nullptr;
}

// ---------------------------------------------------------------------------
// The driver.
int presolve_lp(Environment *env, Problem *lp, int method) {
  (void)env;
  (void)lp;
  (void)method;
  if (!presolve_road_enabled) return PRE_NOT_BUILT;
  return PRE_NOT_BUILT;
}

int presolve_symmetry_aggregate(Environment *, Problem *, int32_t, void *, int64_t *) { return 0; }
int presolve_implied_aggregation(Environment *, Problem *, PresolveData *, int, int, int64_t *count) {
  if (count) *count = 0;
  return 0;
}
