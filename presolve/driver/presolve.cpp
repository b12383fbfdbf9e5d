// The LP presolve driver and the accessors of the presolve record that the
// lower layers use.
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_cones.h"
#include "presolve/driver/presolve_modules.h"

#include "model/glue.h"
#include "presolve/working/coef_reduction_cache.h"
#include "presolve/working/column_lattice.h"
#include "presolve/working/mip_presolve_utilities.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve_finish.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/driver/higher_layer_services.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/core.h"
#include "simplex/service_hooks.h"
#include "simplex/common/column_space.h"

// ---------------------------------------------------------------------------
// Accessors for the model and simplex layers.
Problem *presolve_reduced(const Problem *lp) { return lp && lp->presolve ? lp->presolve->reduced : nullptr; }
int32_t presolve_sync_state(const Problem *lp) { return lp && lp->presolve ? lp->presolve->sync_state : 0; }
void presolve_set_sync_state(Problem *lp, int32_t state) {
  if (lp && lp->presolve) lp->presolve->sync_state = state;
}
int presolve_run_active(const Problem *lp) { return lp && lp->presolve && lp->presolve->active ? 1 : 0; }

// A dual_mode of 1 is only a decision until a reduced problem has been built, so the answer is 1
// only when both are there.
int presolve_is_dualized(const Problem *lp) {
  return lp && lp->presolve && lp->presolve->reduced && lp->presolve->dual_mode == 1 ? 1 : 0;
}

int presolve_free(Environment *env, Problem *lp) {
  // Presolve data kept in step with model edits is released too.
  if (lp && lp->presolve) lp->presolve->sync_state = 0;
  presolve_free_data(env, lp);
  return 0;
}

// ---------------------------------------------------------------------------
// The presolve record as the problem object sees it: a reduced problem that
// may follow the problem's edits, released on model changes.
namespace {

// An event in this set makes record_changed drop the presolve data, and any other event leaves it
// alone. A new model event that makes the reduction stale therefore has to be added here.
constexpr RecordEventSet kPresolveFree =
    LP_EVENTS_DROP_ALL | record_events({1, 2, 3, 4, 5, 6, 8, 10, 12, 13, 14, 16, 29, 30, 31, 32, 33, 34, 35, 42, 43,
                                        53, 59});

PresolveData *data_of(const AttachedRecord *rec) { return static_cast<PresolveData *>(rec->data); }

// Clears sync_state before the free, which record_changed does not do: a release must also drop
// data that follows the problem's edits.
void record_release(Environment *env, Problem *lp, AttachedRecord *, TickCounter *) {
  if (lp->presolve) lp->presolve->sync_state = 0;
  presolve_free_data(env, lp);
}

void record_changed(Environment *env, Problem *lp, AttachedRecord *, int event, TickCounter *) {
  if (record_event_in(kPresolveFree, event)) presolve_free_data(env, lp);
}

// Passes an edit of the original problem on to the matching mirror function and returns its
// status. An edit kind without a case is ignored and answered with 0.
int record_edit(Environment *env, Problem *lp, AttachedRecord *, const RecordEdit *e) {
  switch (e->kind) {
    case REC_EDIT_ADD_ROWS:
      return presolve_mirror_add_rows(env, lp, e->ccnt, e->rcnt, e->nzcnt, e->values, e->kinds, e->beg, e->ind,
                                      e->val, e->names);
    case REC_EDIT_ADD_COLS:
      return presolve_mirror_add_cols(env, lp, e->ccnt, e->nzcnt, e->values, e->beg, e->ind, e->val, e->lb, e->ub,
                                      e->names);
    case REC_EDIT_BOUNDS: return presolve_mirror_bounds(env, lp, e->cnt, e->indices, e->kinds, e->values);
    case REC_EDIT_RHS: return presolve_mirror_rhs(env, lp, e->cnt, e->indices, e->values);
    case REC_EDIT_OBJ: return presolve_mirror_obj(env, lp, e->cnt, e->indices, e->values);
    case REC_EDIT_OBJSEN: return presolve_mirror_objsen(env, lp, e->sense);
    case REC_EDIT_START: return presolve_mirror_start(env, lp, e->x, e->pi);
    case REC_EDIT_OBJ_OFFSET: presolve_shift_obj_offset(lp, e->value); return 0;
    default: return 0;
  }
}

// Questions are told apart by the address of their constant, not by content. An unknown one
// returns 0 and leaves answer unwritten; kAskRunActive does not write it either, as its result is
// the return value.
int record_ask(const Problem *, const AttachedRecord *rec, const RecordQuestion *question, void *answer) {
  const PresolveData *pd = data_of(rec);
  if (question == &kAskRunActive) return pd->active ? 1 : 0;
  if (question == &kAskSettings) {
    auto *out = static_cast<RecordSettings *>(answer);
    out->values = pd->remembered;
    out->key = pd->key;
    return 1;
  }
  return 0;
}

Problem *record_derived(const AttachedRecord *rec) { return data_of(rec)->reduced; }
int32_t record_follow_state(const AttachedRecord *rec) { return data_of(rec)->sync_state; }
void record_set_follow_state(AttachedRecord *rec, int32_t state) { data_of(rec)->sync_state = state; }

int record_crush_form(Environment *env, Problem *lp, const AttachedRecord *, int32_t count, const int32_t *ind,
                      const double *val, int32_t *count_out, double *offset, int32_t *ind_out, double *val_out) {
  return crush_form(env, lp, count, ind, val, count_out, offset, ind_out, val_out, 0);
}

// The entries are matched by position, so they must stay in the order in which AttachedRecordOps
// declares its members; the two null ones are operations this record does not provide.
constexpr AttachedRecordOps kPresolveRecord = {
    record_release, record_changed,      record_edit,             nullptr,          nullptr, record_ask,
    record_derived, record_follow_state, record_set_follow_state, record_crush_form};

}  // namespace

// lp->presolve is set only once the attachment has succeeded. On failure lp keeps its old pointer
// and pd is not freed here, so the caller still has to deal with it.
int presolve_attach(Problem *lp, PresolveData *pd) {
  if (!lp_record_attach(lp, &kPresolveRecord, pd)) return ZRVERR_NO_MEMORY;
  lp->presolve = pd;
  return 0;
}

void presolve_detach(Problem *lp) { lp_record_detach(lp, lp_record_find(lp, &kPresolveRecord)); }

// ---------------------------------------------------------------------------
// Release of the record's arrays.
void presolve_free_working(PresolveData *pd) {
  if (!pd) return;
  presolve_cones_free(&pd->cone_data);
  mem_free(&pd->cone_work);
  mem_free(&pd->col_beg);
  mem_free(&pd->col_len);
  mem_free(&pd->col_ind);
  mem_free(&pd->col_val);
  mem_free(&pd->col_lb);
  mem_free(&pd->col_ub);
  // These two are reset without a free: they are treated as borrowed pointers, not as arrays the
  // record owns.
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
  // The free works through the address of a local pointer, so it cannot clear the record's own
  // field; sos_data has to be reset by hand on the line after it.
  SosStore *sets = presolve_sos_copy(pd);
  mipdata_sos_record_free(&sets);
  pd->sos_data = nullptr;
  mem_free(&pd->col_growth);
  mem_free(&pd->crush_form_list);
  // The count goes to -1 rather than 0, which keeps "no list" distinct from a form with no
  // entries.
  pd->crush_form_count = -1;
  mem_free(&pd->uncrush_form_list);
  pd->uncrush_form_count = -1;
  mem_free(&pd->crush_map);
  mem_free(&pd->reverse_col_map);
  mem_free(&pd->fixed_values);
  // The slots must go before the two arrays that hold them, and thread_count may be zeroed only
  // after this loop, which it bounds. Each array is tested by itself because either may be null.
  for (int32_t t = 0; t < pd->thread_count; ++t) {
    if (pd->slot_dense) mem_free(&pd->slot_dense[t]);
    if (pd->slot_index) mem_free(&pd->slot_index[t]);
  }
  mem_free(&pd->slot_dense);
  mem_free(&pd->slot_index);
  // No slots are left: the next crush of a form makes its own again.
  pd->thread_count = 0;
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
  if (pd->ind_data)
    if (const PresolveIndicatorOps *ind = presolve_modules_indicators()) ind->release(pd);
  prop_lattice_free(&pd->col_lattice);
  coefred_cache_free(&pd->coef_reduce_record);
  presolve_lists_free(pd);
  presolve_pool_release(pd);
}

// ---------------------------------------------------------------------------
// The driver.
namespace {

// Settings of one attempt, derived after set-up.
struct Attempt {
  int32_t passes;       // P
  int32_t agg_limit;    // A
  bool primal;          // primal reductions allowed
  bool dual;            // dual reductions allowed
  bool linear;          // no quadratic objective or constraints
  bool quad_obj;
  bool quad_constr;
};

// The mask holds skip bits: a set bit turns a reduction off, so a mask of 0 runs them all.
inline bool on(const PresolveData *pd, int64_t bit) { return (pd->lp_pass_mask & bit) == 0; }

// Row dual intervals from the senses, then singleton columns with a zero
// bound whose cost narrows the interval of their row or else fixes them at 0.
int row_duals_and_zero_singletons(Environment *env, PresolveData *pd, TickCounter *ticks) {
  const int32_t m = pd->row_count;
  if (!pd->row_dual_lb) pd->row_dual_lb = pre_calloc<double>(m);
  if (!pd->row_dual_ub) pd->row_dual_ub = pre_calloc<double>(m);
  if (!pd->row_dual_lb || !pd->row_dual_ub) return ZRVERR_NO_MEMORY;
  const double s = pd->obj_sense;
  // When minimising, a 'G' row starts with the dual interval [0, +inf) and an 'L' row with (-inf,
  // 0]; when maximising the two are swapped. A row of any other sense starts free.
  for (int32_t i = 0; i < m; ++i) {
    double lo = -PRE_INF, hi = PRE_INF;
    if (pd->row_sense[i] == 'G') (s > 0 ? lo : hi) = 0.0;
    else if (pd->row_sense[i] == 'L') (s >= 0 ? hi : lo) = 0.0;
    pd->row_dual_lb[i] = lo;
    pd->row_dual_ub[i] = hi;
  }
  tick_add(ticks, static_cast<uint64_t>(m + 1));
  // What follows fixes columns by an argument on their cost, which is a dual reduction, so it runs
  // only for the reduce values 2 and 3. The row intervals above are set in any case.
  if (pd->reduce != 2 && pd->reduce != 3) return 0;
  for (int32_t j = 0; j < pd->col_count; ++j) {
    const double c = pd->col_obj[j], lb = pd->col_lb[j], ub = pd->col_ub[j];
    if (pd->col_active[j] != 1 || c == 0.0) continue;
    // Only the bound shapes [0, +inf) and (-inf, 0] qualify. The column can then be fixed at 0,
    // which leaves the right-hand sides and the objective constant unchanged.
    const bool low_zero = lb == 0.0 && ub >= PRE_INF;
    if (!low_zero && !(lb <= -PRE_INF && ub == 0.0)) continue;
    int32_t r = -1;
    double a = 0.0;
    // Takes the first entry that lies in an active row; entries in removed rows remain stored in
    // the column and have to be stepped over.
    for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k)
      if (pd->row_active[pd->col_ind[k]] > 0) {
        r = pd->col_ind[k];
        a = pd->col_val[k];
        break;
      }
    // r stays -1 when no entry lies in an active row. A row with row_active of 1 is passed over as
    // well, so the fixing never takes the last active entry out of a row.
    if (r < 0 || pd->row_active[r] <= 1) continue;
    const double q = c / a;
    // The sign of the reduced cost c - a*y turns into an upper limit q on the row dual y when an
    // odd number of the three conditions hold, else into a lower one. Minimising with x >= 0, c =
    // 6 and a = 2 gives parity 3 and y <= 3; with a = -2 the parity is 2 and y >= -3.
    const int k_par = (low_zero ? 1 : 0) + (s > 0 ? 1 : 0) + (a > 0 ? 1 : 0);
    bool narrowed = false;
    if (k_par % 2 == 1) {
      if (q < pd->row_dual_ub[r]) pd->row_dual_ub[r] = q, narrowed = true;
    } else if (q > pd->row_dual_lb[r]) {
      pd->row_dual_lb[r] = q, narrowed = true;
    }
    const bool at_upper = ub == 0.0;
    // The column leaves the problem either way, and only the record kind differs. With q = 3 as an
    // upper limit, a 'G' row of a minimisation narrows from [0, +inf) to [0, 3]. An 'L' row
    // already has the upper end 0, so nothing narrows and the column is recorded as resting at its
    // bound.
    const int32_t kind = narrowed ? PSR_ZERO_BOUND_SINGLETON : at_upper ? PSR_COL_AT_UPPER : PSR_COL_AT_LOWER;
    const int position = at_upper ? 1 : 0;
    // The removal is passed the cost and bounds read at the top of the loop, and the column is
    // fixed only after it succeeds. Position 1 stands for the upper bound and 0 for the lower.
    int st = presolve_remove_column(pd, j, kind, 1, pd->row_active, pd->col_beg, c, lb, ub, pd->col_end, pd->col_ind,
                                    pd->col_val, position, ticks);
    if (!st) st = presolve_fix_column_at_bound(env, pd, j, position);
    if (st) return st;
  }
  return 0;
}

// Bound strengthening from the rows' implied column bounds, kept a margin
// away from the implied values.
int strengthen_bounds(Environment *env, Problem *lp, PresolveData *pd, TickCounter *ticks) {
  // The margin grows with the feasibility tolerance: a feas_tol of 1e-6 gives 0.01, and method 4
  // widens that to 1. It is also stored in the record as bound_strength_slack.
  double t = 1e4 * pd->feas_tol;
  if (pd->method == 4) t *= 100;
  pd->bound_strength_slack = t;
  const int32_t n = pd->col_count;
  double *up = pre_calloc<double>(n), *lo = pre_calloc<double>(n);
  mem_free(&pd->col_bound_mark);
  // Bit 1 of a mark says that the upper bound was tightened and bit 2 the lower, so 3 means both.
  // The array is sized by col_capacity, not by the present column count.
  pd->col_bound_mark = pre_calloc<char>(pd->col_capacity);
  int st = (!up || !lo || !pd->col_bound_mark) ? ZRVERR_NO_MEMORY : 0;
  if (!st) st = presolve_implied_free_bounds(pd, up, lo, ticks);
  bool changed = false;
  for (int32_t j = 0; j < n && !st; ++j) {
    // This test comes before the one for active columns, so crossed implied bounds prove
    // infeasibility even on a column that is no longer active. The message names only columns
    // below orig_col_count.
    if (lo[j] - up[j] > pd->feas_tol) {
      Channel *ch = j < pd->orig_col_count ? pre_findings_channel(env, pd) : nullptr;
      if (ch) msg_printf(ch, "Bound infeasibility column '%.255s'.\n", pre_col_name(env, pd, j));
      st = ZRVERR_PRESOLVE_INFEASIBLE;
      break;
    }
    if (pd->col_active[j] < 0) continue;
    // A bound moves only if the implied value, loosened by the margin, still beats it. With lo = 5
    // and t = 0.01, a lower bound of 0 becomes 4.99, while one of 4.995 stays.
    if (lo[j] - t > pd->col_lb[j]) {
      pd->col_lb[j] = lo[j] - t;
      pd->col_bound_mark[j] |= 2;
      changed = true;
    }
    if (up[j] + t < pd->col_ub[j]) {
      pd->col_ub[j] = up[j] + t;
      pd->col_bound_mark[j] |= 1;
      changed = true;
    }
  }
  (void)lp;
  // A null col_bound_mark means that no bound was strengthened, so the array is kept only when it
  // holds a mark.
  if (!changed) mem_free(&pd->col_bound_mark);
  mem_free(&up);
  mem_free(&lo);
  return st;
}

// One round of cheap reductions over list A.
int run_round(Environment *env, Problem *lp, PresolveData *pd, const Attempt &at) {
  // Every step needs st to be 0, so the first non-zero status ends the round. Slack singletons and
  // dominated columns need dual reductions as well; when primal ones are not allowed, dominated
  // columns are all that is left.
  int st = 0;
  if (at.primal) {
    if (!st && at.dual && on(pd, PRE_SKIP_SLACK_SINGLETONS)) st = presolve_slack_singletons(env, pd);
    if (!st && on(pd, PRE_SKIP_SINGLETON_ROWS)) st = presolve_row_implied_bounds(env, lp);
    if (!st && at.dual && on(pd, PRE_SKIP_DOMINATED)) st = presolve_dominated_columns(env, pd);
    if (!st && on(pd, PRE_SKIP_FREE_SINGLETONS)) st = presolve_free_column_singletons_pd(env, pd);
    if (!st && on(pd, PRE_SKIP_FORCING)) st = presolve_forcing_rows(env, lp);
    if (!st && on(pd, PRE_SKIP_EMPTY_ROWS)) st = presolve_empty_rows(env, lp);
  } else if (at.dual && on(pd, PRE_SKIP_DOMINATED)) {
    st = presolve_dominated_columns(env, pd);
  }
  return st;
}

// The closing steps of a pass over list B.
int run_pass_closing(Environment *env, Problem *lp, PresolveData *pd, const Attempt &at) {
  // Duplicate columns need only dual reductions, the row steps only primal ones. Sparsifying also
  // needs bit 4 of substitution_modes, and the dual bound step needs a problem without quadratic
  // parts.
  int st = 0;
  if (at.dual && on(pd, PRE_SKIP_DUP_COLS)) st = presolve_duplicate_columns(env, lp);
  if (!st && at.primal) {
    if (on(pd, PRE_SKIP_PARALLEL_ROWS)) st = presolve_parallel_rows(env, lp);
    if (!st && on(pd, PRE_SKIP_IMPLIED_ROWS)) st = presolve_implied_bound_rows(env, lp);
    if (!st && (pd->substitution_modes & 4) && on(pd, PRE_SKIP_SPARSIFY)) st = presolve_sparsify_equalities(env, pd);
  }
  if (!st && at.linear && at.dual && on(pd, PRE_SKIP_DUAL_BOUNDS)) st = presolve_dual_bound_reductions(env, lp);
  return st;
}

// Rounds, passes and aggregator runs of one attempt. 0 when the reductions
// ended normally, -1 when a round, pass or aggregation end stopped list mode
// at the pass limit; otherwise the first status.
int reduce(Environment *env, Problem *lp, PresolveData *pd, const Attempt &at, Stopwatch *sw, int32_t *agg_runs,
           int32_t *passes_done) {
  TickCounter *ticks = lp_ticks(env);
  int st = 0;
  // Opening steps.
  if (at.primal && on(pd, PRE_SKIP_DEPENDENT)) {
    // A dependency of 1 checks for dependent rows here, 2 in closing_steps, 3 in both places and 0
    // in neither. With -1 the check runs here only if the detection leaves unit_equality at 1 or
    // 2.
    bool dep = pd->dependency == 1 || pd->dependency == 3;
    if (pd->dependency == -1) {
      lp_detect_unit_equality(lp);
      dep = lp->data->unit_equality == 1 || lp->data->unit_equality == 2;
    }
    if (dep) st = presolve_dependent_rows(env, lp, 1);
  }
  if (st) return st;
  presolve_reset_row_activity(pd, ticks);
  if (!at.quad_obj && on(pd, PRE_SKIP_EMPTY_COLS)) st = presolve_empty_columns(env, pd);
  else if (at.quad_obj && on(pd, PRE_SKIP_QP_COLUMNS)) st = presolve_qp_columns(env, lp);
  if (!st && at.primal && on(pd, PRE_SKIP_EMPTY_ROWS)) st = presolve_empty_rows(env, lp);
  if (!st && at.dual && !pd->presolve_on && on(pd, PRE_SKIP_DUP_COLS)) st = presolve_duplicate_columns(env, lp);
  if (st) return st;

  // Work lists are created only from 10 rows and 10 columns on. Without them the wl_a_cols tests
  // below leave wl_mode untouched.
  if (kParamPresolveLists.get(env) && pd->row_count > 9 && pd->col_count > 9) {
    st = presolve_lists_create(pd);
    if (st) return st;
  }
  int64_t subs_before;
  do {
    // Taken afresh on each turn of the outer loop, which repeats only while substitutions grew.
    // passes_done is not reset, so the pass limit covers all turns together: with a limit of 1, a
    // second turn skips the passes, finds nothing changed, runs no aggregator and ends the loop.
    subs_before = pd->substitutions;
    const int32_t rows0 = pd->rows_removed, cols0 = pd->cols_removed, cones0 = pd->cone_reductions;
    while (*passes_done < at.passes) {
      // Mode 1 selects the lists of the cheap rounds and mode 2, set below, those of the closing
      // steps.
      if (pd->wl_a_cols) pd->wl_mode = 1;
      int32_t r_before, c_before;
      do {
        r_before = pd->rows_removed;
        c_before = pd->cols_removed;
        st = presolve_report_progress(env, lp, sw);
        if (!st) st = run_round(env, lp, pd, at);
        if (!st) st = presolve_round_end(env, pd);
        // Covers real failures as well as the -1 by which presolve_round_end ends list mode; the
        // caller tells them apart.
        if (st) return st;
      } while (pd->rows_removed != r_before || pd->cols_removed != c_before);
      if (pd->wl_a_cols) pd->wl_mode = 2;
      const int32_t r1 = pd->rows_removed, c1 = pd->cols_removed, k1 = pd->cone_reductions;
      st = run_pass_closing(env, lp, pd, at);
      if (st) return st;
      ++*passes_done;
      st = presolve_pass_end(env, pd);
      if (st) return st;
      // A pass that removed nothing ends the passes before the limit. Cone reductions count as
      // progress here, though they do not keep the inner rounds going.
      if (pd->rows_removed == r1 && pd->cols_removed == c1 && pd->cone_reductions == k1) break;
    }
    st = presolve_report_progress(env, lp, sw);
    if (st) return st;
    const bool changed = pd->rows_removed != rows0 || pd->cols_removed != cols0 || pd->cone_reductions != cones0;
    // The first aggregator run needs no earlier progress. Later ones need a row, column or cone
    // reduction made by the passes of this turn, as another run on an unchanged problem would find
    // the same.
    if (at.primal && *agg_runs < at.agg_limit && (*agg_runs == 0 || changed)) {
      if (on(pd, PRE_SKIP_AGGREGATOR)) {
        const int32_t ineq = kParamAggInequality.get(env) & 3;
        // Of the two low bits, 2 turns the flag on for every method and 1 only for method 4; 0 and
        // 3 leave it off. A parameter of -1 gives 3 after the mask, hence off.
        st = agg_aggregate(env, lp, sw, ineq == 2 || (ineq == 1 && pd->method == 4));
        ++*agg_runs;
        if (st) return st;
        if (pd->substitutions > subs_before) {
          // Aggregation changes rows and columns outside the passes, so the work lists are brought
          // up to date before the empty columns and rows it left are taken out.
          st = presolve_lists_after_aggregation(env, pd);
          if (st) return st;
          if (on(pd, PRE_SKIP_EMPTY_COLS)) st = presolve_empty_columns(env, pd);
          if (!st && on(pd, PRE_SKIP_EMPTY_ROWS)) st = presolve_empty_rows(env, lp);
          if (st) return st;
        }
      }
    }
  } while (pd->substitutions > subs_before);
  return 0;
}

// The aggregator line and the closing steps after the reduction loop.
int closing_steps(Environment *env, Problem *lp, PresolveData *pd, const Attempt &at, int32_t agg_runs,
                  int32_t passes_done) {
  if (Channel *ch = pre_summary_channel(env)) {
    if (agg_runs == 1) msg_printf(ch, "Tried aggregator 1 time.\n");
    else msg_printf(ch, "Tried aggregator %d times.\n", agg_runs);
  }
  int st = 0;
  if (at.primal) {
    // The counterpart of the check that opens reduce: 2 and 3 run it here, on the rows that
    // survived, and pass 0 instead of 1 as the last argument.
    if (pd->dependency >= 2 && on(pd, PRE_SKIP_DEPENDENT)) st = presolve_dependent_rows(env, lp, 0);
    if (!st && at.quad_constr && pd->cone_data && on(pd, PRE_SKIP_CONE_BOUNDS)) {
      st = presolve_cone_bounds(env, lp);
      if (!st && on(pd, PRE_SKIP_EMPTY_COLS)) st = presolve_empty_columns(env, pd);
    }
    // Passes stopped by the limit end on closing steps that no further round cleans up after, so
    // rows they emptied are removed here. With a limit of 0 no pass ran and nothing is left over.
    if (!st && at.passes != 0 && passes_done >= at.passes && on(pd, PRE_SKIP_EMPTY_ROWS))
      st = presolve_empty_rows(env, lp);
  } else if (at.quad_constr && on(pd, PRE_SKIP_EMPTY_COLS)) {
    st = presolve_empty_columns(env, pd);
  }
  if (!st && at.quad_obj && on(pd, PRE_SKIP_QP_COLUMNS)) st = presolve_qp_columns(env, lp);
  return st;
}

// One attempt from set-up to the reduced problem, with pass limit L.
int attempt(Environment *env, Problem *lp, int method, int32_t limit, Stopwatch *sw) {
  TickCounter *ticks = lp_ticks(env);
  int st = presolve_setup(env, lp, method, 0);
  if (st) return st;
  // Read only after the set-up, which is what provides the record.
  PresolveData *pd = lp->presolve;
  // Quadratic constraints: the set-up built the reduced problem itself.
  // When the set-up turned them into cones of the working problem instead,
  // the reductions run over it, leaving the cones' columns in place.
  if (lp_has_qconstrs(lp) && !pd->cone_data) return pd->reduced ? 0 : ZRVERR_UNSUPPORTED;
  Attempt at{};
  const int32_t prepass = pd->num_passes;
  // Without presolve_on one pass runs, and a negative num_passes means no limit. A num_passes of 0
  // becomes 1 unless dual_mode is already -1. This must precede the line that may set dual_mode to
  // -1, or an undecided problem would lose that pass.
  if (!pd->presolve_on) at.passes = 1;
  else if (prepass < 0) at.passes = PRE_PASS_UNLIMITED;
  else at.passes = prepass == 0 && pd->dual_mode != -1 ? 1 : prepass;
  at.agg_limit = !pd->presolve_on ? 0 : pd->aggregator >= 0 ? pd->aggregator : 1;
  // The dual stays open only for a linear problem with both kinds of reduction allowed; in other
  // cases an undecided mode is closed here and presolve_decide_dual is not called.
  if (pd->dual_mode == 0 && !(pd->reduce == 3 && pd->linear)) pd->dual_mode = -1;
  at.primal = pd->reduce == 1 || pd->reduce == 3;
  at.dual = pd->reduce == 2 || pd->reduce == 3;
  // qc_has_q_obj switches this off although the problem has a quadratic objective, so its columns
  // then go through the linear empty-column step.
  at.quad_obj = lp_has_qobj(lp) != 0 && !pd->qc_has_q_obj;
  at.quad_constr = lp_has_qconstrs(lp) != 0;
  at.linear = !at.quad_obj && !at.quad_constr;
  pd->pass_limit = limit;

  int32_t agg_runs = 0, passes_done = 0;
  // The limit is 0 when the retry of presolve_lp repeats a run that failed before finishing a
  // pass. No reduction runs then, but the later steps still need fresh row activities.
  if (limit == 0) {
    presolve_reset_row_activity(pd, ticks);
  } else {
    st = reduce(env, lp, pd, at, sw, &agg_runs, &passes_done);
    // Comes before st is looked at, so the lists are released on failure too.
    presolve_lists_free(pd);
    // The end of list mode by the pass limit goes straight to the dual
    // decision; otherwise the aggregator line and the closing steps follow.
    if (st == PRE_LIST_ENDED) st = 0;
    else if (!st) st = closing_steps(env, lp, pd, at, agg_runs, passes_done);
    if (st) return st;
  }
  // Dual decision and row dual bounds.
  if (pd->dual_mode == 0 && pd->row_count > 0 && pd->orig_struct_cols > 0) {
    st = presolve_decide_dual(env, pd);
    if (st) return st;
  }
  // The test is for "not -1" rather than 1: a problem without rows or structural columns skips the
  // decision and can arrive here with mode 0.
  if (pd->dual_mode != -1 && on(pd, PRE_SKIP_ROW_DUALS)) {
    st = row_duals_and_zero_singletons(env, pd, ticks);
    if (st) return st;
  }
  st = presolve_report_progress(env, lp, sw);
  if (st) return st;
  // Strengthening applies only when the primal is kept. A bound_strength of 1 asks for it
  // outright; -1 leaves it to method 2 with more than 10000 structural columns, so 10000 is not
  // enough and 10001 is.
  if (at.linear && pd->dual_mode == -1 && at.primal && on(pd, PRE_SKIP_BOUND_STRENGTH) &&
      (pd->bound_strength == 1 || (pd->method == 2 && pd->bound_strength == -1 && pd->orig_struct_cols > 10000))) {
    st = strengthen_bounds(env, lp, pd, ticks);
    if (st) return st;
  }
  // The steps above may have removed columns or moved bounds, which makes the stored row
  // activities stale before presolve_finish runs.
  presolve_reset_row_activity(pd, ticks);
  st = presolve_finish(env, lp, pd);
  if (st) return st;
  // Goes through lp->presolve again instead of pd, because after presolve_finish neither the
  // record nor a reduced problem is taken for granted.
  if (lp->presolve && at.linear && at.primal && lp->presolve->reduced && on(lp->presolve, PRE_SKIP_REDUCED_FREE))
    st = presolve_reduced_free_bounds(lp->presolve->reduced, ticks);
  return st;
}

}  // namespace

int presolve_for_method(Environment *env, Problem *lp, int32_t method) {
  // A quadratic program keeps Q through the LP presolve for the primal and
  // the dual simplex; every other method presolves it with the QP presolve.
  if (lp_is_valid(lp) && lp_has_qobj(lp) && method != 1 && method != 2) {
    const PresolveQuadraticOps *ops = presolve_modules_quadratic();
    return ops ? ops->presolve(env, lp) : ZRVERR_UNSUPPORTED;
  }
  if (method == 1 || method == 3) return presolve_lp(env, lp, 1);
  if (method == 2) return presolve_lp(env, lp, 2);
  return ZRVERR_UNSUPPORTED;
}

int presolve_lp(Environment *env, Problem *lp, int method) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  Stopwatch sw;
  timer_init(&sw);
  timer_start(env, &sw);
  // Opens the profile section that presolve_run_exit closes with 5. Every return after this line
  // has to go through that function, while the validity check above returns before the section is
  // open.
  splx_profile_callback(env, 4);
  int32_t limit = PRE_PASS_UNLIMITED;
  int st;
  // Runs at most twice: the retry needs an unlimited first attempt, and it replaces the limit by
  // that attempt's pass count.
  for (;;) {
    st = attempt(env, lp, method, limit, &sw);
    // Retry with the pass count of the first attempt, to find the pass that
    // decided infeasibility (the reference check watches every step).
    if (limit == PRE_PASS_UNLIMITED && kParamReferenceCheck.get(env) >= 1 && lp->presolve &&
        presolve_status_is_proof(st)) {
      // The count is read before the free that destroys it, and sync_state is cleared so that the
      // record is released even if it follows edits.
      limit = lp->presolve->pass_count;
      lp->presolve->sync_state = 0;
      presolve_free_data(env, lp);
      continue;
    }
    break;
  }
  // A failed run leaves no partly reduced record on lp; after success the record stays for solving
  // and unpresolve.
  if (st && lp->presolve) {
    lp->presolve->sync_state = 0;
    presolve_free_data(env, lp);
  }
  const int32_t r = kParamReduce.get(env);
  const bool show_time = st != ZRVERR_UNSUPPORTED && pre_summary_channel(env) != nullptr;
  return presolve_run_exit(env, st, r == 1 || r == 3, r == 2 || r == 3, show_time, &sw);
}

// Common exit of a presolve run: logs the time, turns the internal status into an error code and
// closes the profile section. The non-convex code is returned negated, after its message has been
// printed here.
int presolve_run_exit(Environment *env, int status, bool primal, bool dual, bool show_time, const Stopwatch *sw) {
  if (show_time && env && env->chan_results)
    timer_log_elapsed(env, env->chan_results, "Presolve time = ", sw, -1, nullptr);
  int st = presolve_error_from_status(status);
  if (st == ZRVERR_NONCONVEX) {
    if (env && env->chan_error) msg_printf(env->chan_error, err_get_message(env, ZRVERR_NONCONVEX), "objective");
    st = -ZRVERR_NONCONVEX;
  }
  // One kind of reduction alone settles the open verdict: without primal reductions it becomes
  // unbounded, without dual ones infeasible. If both are off the second line wins, and with both
  // allowed the status stays as it is.
  if (st == ZRVERR_PRESOLVE_INF_OR_UNBD) {
    if (!primal) st = ZRVERR_PRESOLVE_UNBOUNDED;
    if (!dual) st = ZRVERR_PRESOLVE_INFEASIBLE;
  }
  splx_profile_callback(env, 5);
  return st;
}

int presolve_symmetry_aggregate(Environment *env, Problem *lp, int32_t method, void *stopwatch, int64_t *iterations) {
  // Cleared before the hook is tested, so the caller reads 0 iterations when no aggregation is
  // installed.
  if (iterations) *iterations = 0;
  if (!presolve_lp_symmetry_hook) return 0;
  // The detection may spend as much work as presolve itself took, plus a
  // tenth of a tick, when lp is the reduced problem of a presolved parent;
  // otherwise it is not limited.
  int64_t work_limit = 0;
  const Problem *parent = lp_is_valid(lp) ? lp->origin : nullptr;
  // An origin alone is not enough: lp must be the very problem that the parent's presolve record
  // holds as reduced, or the parent's timer says nothing about it.
  if (parent && parent != lp && parent->presolve && parent->presolve->reduced == lp) {
    const uint64_t units = tick_from_dettime(timer_elapsed_ticks(env, &parent->presolve->timer) + 0.1);
    // The limit is signed and 0 means none, so a count too large for it is capped instead of
    // wrapping to a negative value.
    work_limit = units > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(units);
  }
  return presolve_lp_symmetry_hook(env, lp, method, work_limit, static_cast<Stopwatch *>(stopwatch), iterations);
}

namespace {

// The simplex main loops reach the symmetry aggregation through their hook.
struct InstallSymmetryAggregate {
  // Runs during static initialisation, so the hook is set before main starts and needs no explicit
  // call.
  InstallSymmetryAggregate() { splx_symmetry_aggregate_hook = presolve_symmetry_aggregate; }
} install_symmetry_aggregate;

}  // namespace
