// The MIP presolve driver (see mip_presolve.h).
//
// The reductions run in two nested loops. An inner sweep runs the cheap row
// and column steps over the work lists' first pair; sweeps repeat while they
// remove rows or columns or change the further counters, and at most 50 in a
// row that only improve bounds or coefficients. A pass is a run of inner
// sweeps followed by the outer steps over the lists' second pair; passes
// repeat in the same way with a limit of 2. The expensive outer steps (SOS,
// indicators, probing) run only in the first pass of a pass group or once
// the pass has stalled ("due"), and the effort-limited ones stop once their
// effort totals reach 10. An aggregator application with progress opens a
// new pass group; the pass counter is not reset, so a spent pass limit leads
// straight back to the aggregator.
#include "mip/presolve/mip_presolve.h"

#include <cstring>

#include "mip/presolve/mip_presolve_steps.h"
#include "mip/prop/aggregation_forest.h"
#include "model/api_cores.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_finish.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/working/column_lattice.h"
#include "presolve/working/mip_presolve_utilities.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "simplex/common/column_space.h"

namespace {

constexpr int32_t kInnerStallLimit = 50;
constexpr int32_t kOuterStallLimit = 2;
constexpr int32_t kTypeQuadraticMip = 7;  // problem type of a MIQP

// --- Record services ---------------------------------------------------------

bool made_progress(const PresolveData *pd, const MipPresolveSnapshot &s) {
  return presolve_made_progress(pd, s.rows_removed, s.cols_removed, s.further, s.bound_changes, s.substitutions) != 0;
}

void reset_activity(MipPresolveRun *r) {
  TickCounter *ticks = lp_ticks(r->env);
  presolve_reset_row_activity(r->pd, ticks);
  presolve_count_row_integers(r->pd, ticks);
}

bool has_extra_structure(Environment *env, Problem *lp) {
  return lp_has_indicators(lp) || lp_has_genconstr_or_semicont(lp, lp_ticks(env));
}

bool has_range_columns(const Problem *lp) { return lp->data->ncols_total > lp->data->ncols; }

// --- Switches --------------------------------------------------------------------

void derive_switches(MipPresolveRun *r) {
  const PresolveData *pd = r->pd;
  const bool on = pd->presolve_on != 0;
  r->primal = on && (pd->reduce == 1 || pd->reduce == 3);
  r->dual = on && (pd->reduce == 2 || pd->reduce == 3);
  if (pd->quad_constr_count > 0) r->kind = MIPPRE_KIND_QUAD_CONSTR;
  else if (pd->q_beg || pd->q_diag) r->kind = MIPPRE_KIND_QUAD_OBJ;
  else r->kind = MIPPRE_KIND_LINEAR;
  r->pass_limit = !on ? 0 : pd->num_passes < 0 ? PRE_PASS_UNLIMITED : pd->num_passes;
  r->agg_limit = !on ? 0 : pd->aggregator == -1 ? PRE_PASS_UNLIMITED : pd->aggregator;
  r->diagonal_switch = pd->reduce == 2 || pd->reduce == 3 ? pd->qp_make_psd : 0;
  r->singleton_switch = r->kind == MIPPRE_KIND_LINEAR && pd->sos_count == 0 && !has_extra_structure(r->env, r->lp) &&
                        r->primal && r->dual && pd->p1069 != 0;
}

// --- The loops ---------------------------------------------------------------------

int step(MipPresolveRun *r, int32_t id, int32_t flag = 0) { return mippre_step_run(r, id, flag); }

// A step is due in the first pass of a group, or once the pass has stalled
// (tested on a copy of the outer stall count).
bool due(MipPresolveRun *r, const MipPresolveSnapshot &s2, int32_t outer_stall) {
  if (r->group_pass == 0) return true;
  int32_t copy = outer_stall;
  return mip_presolve_stalled(r->pd, &s2, kOuterStallLimit, &copy) == 1;
}

int opening_steps(MipPresolveRun *r) {
  int st = 0;
  if (r->primal) st = step(r, MIPPRE_DEPENDENT_ROWS, 1);
  if (st) return st;
  reset_activity(r);
  if (r->kind == MIPPRE_KIND_QUAD_OBJ) {
    if (r->diagonal_switch) st = mippre_step_run(r, MIPPRE_BINARY_DIAGONAL, 0, false);
    if (!st) st = step(r, MIPPRE_FIX_UNCONSTRAINED_COLS);
  } else {
    st = step(r, MIPPRE_EMPTY_COLUMNS);
  }
  if (!st && r->primal) st = step(r, MIPPRE_EMPTY_ROWS);
  if (!st) st = presolve_worklists_alloc(r->env, r->pd);
  return st;
}

int inner_sweep(MipPresolveRun *r) {
  PresolveData *pd = r->pd;
  int st = 0;
  if (r->primal) {
    if (r->dual) st = step(r, MIPPRE_PASS_PD);
    if (!st) st = step(r, MIPPRE_ROW_IMPLIED_BOUNDS);
    if (!st && r->dual) st = step(r, MIPPRE_PASS_D);
    if (!st) st = step(r, MIPPRE_PASS_P);
    if (!st && pd->bound_strength != 0) {
      st = step(r, MIPPRE_ROW_BOUNDS);
      if (!st) st = step(r, MIPPRE_LATTICE_BOUNDS);
    }
    if (!st) st = step(r, MIPPRE_COEF_REDUCE);
    if (!st) st = step(r, MIPPRE_FORCING_ROWS);
  } else if (r->dual) {
    st = step(r, MIPPRE_PASS_D);
  }
  if (!st) st = step(r, MIPPRE_MARK_BINARIES);
  if (!st && r->primal) st = step(r, MIPPRE_EMPTY_ROWS);
  return st;
}

int outer_steps(MipPresolveRun *r, const MipPresolveSnapshot &s2, int32_t outer_stall) {
  PresolveData *pd = r->pd;
  int st = 0;
  if (r->diagonal_switch) st = step(r, MIPPRE_BINARY_DIAGONAL);
  if (!st && r->primal) st = step(r, MIPPRE_ROW_GCD);
  if (st) return st;
  if (r->primal) {
    if (r->lattice >= 0) {
      st = step(r, MIPPRE_VARGCD_ROWS, 0);
      if (!st && r->dual) st = step(r, MIPPRE_VARGCD_COLS, 0);
    }
    if (!st && (pd->bound_changes > s2.bound_changes || pd->coefs_changed > s2.coefs_changed))
      st = step(r, MIPPRE_FORCING_ROWS);
    if (!st && r->dual) st = step(r, MIPPRE_ISOLATED_ROWS);
    if (!st && pd->coeff_reduce != 0) {
      st = step(r, MIPPRE_COEFF_TIGHTEN_ROWS);
      if (!st) st = step(r, MIPPRE_COEF_LP);
    }
    if (!st && r->dual) st = step(r, MIPPRE_DUPLICATE_COLUMNS);
    if (!st) st = step(r, MIPPRE_DISAGGREGATE);
    if (!st) st = step(r, MIPPRE_PARALLEL_ROWS);
    if (!st && pd->sos_count > 0 && due(r, s2, outer_stall)) st = step(r, MIPPRE_SOS);
    if (!st && pd->ind_data && due(r, s2, outer_stall)) st = step(r, MIPPRE_INDICATOR_BOUNDS);
    if (!st && r->probing != 0 && r->effort_probe < kMipPresolveEffortCap && due(r, s2, outer_stall)) {
      r->probe_arg = r->last_probe_pass + 1 < r->group_pass ? 0 : pd->wl_mode;
      r->last_probe_pass = r->group_pass;
      st = step(r, MIPPRE_PROBE, r->probe_arg);
    }
    if (!st && (pd->substitution_modes & 3) != 0) {
      st = step(r, MIPPRE_SUBSET_FIRST);
      if (!st) st = step(r, MIPPRE_SUBSET_SECOND);
    }
    if (!st) st = step(r, MIPPRE_SPARSIFY_PASS);
    if (!st) st = step(r, MIPPRE_PACKING_ROWS, r->agg_count == 0 ? 1 : 0);
    if (!st && r->group_pass == 0 && r->dual) st = step(r, MIPPRE_DOMINANCE_PASS);
  } else if (r->dual) {
    st = step(r, MIPPRE_DUPLICATE_COLUMNS);
  }
  if (!st && r->dual) st = step(r, MIPPRE_DUAL_BOUNDS);
  if (!st && r->singleton_switch) {
    r->singleton_result = 0;
    st = step(r, MIPPRE_SINGLETON_DUAL_BOUNDS);
    if (!st && r->singleton_result >= 0) reset_activity(r);
    if (!st && r->singleton_result <= 0) r->singleton_switch = false;
  }
  return st;
}

// One pass: inner sweeps, then the outer steps. stall is the outer stall count.
int one_pass(MipPresolveRun *r, int32_t *outer_stall, MipPresolveSnapshot *s2) {
  PresolveData *pd = r->pd;
  const bool lists = pd->wl_a_cols != nullptr;
  if (lists) pd->wl_mode = 1;
  int32_t inner_stall = 0;
  for (;;) {
    MipPresolveSnapshot s1;
    mip_presolve_snapshot(pd, &s1);
    ++r->loop_work;
    int st = presolve_report_progress(r->env, r->lp, r->sw);
    if (!st) st = inner_sweep(r);
    if (!st) st = presolve_round_end(r->env, pd);
    if (st) return st;
    if (mip_presolve_stalled(pd, &s1, kInnerStallLimit, &inner_stall)) break;
    if (inner_stall == 0) *outer_stall = 0;
  }
  if (pd->wl_a_cols) pd->wl_mode = 2;
  mip_presolve_snapshot(pd, s2);
  int st = presolve_report_progress(r->env, r->lp, r->sw);
  if (!st) st = outer_steps(r, *s2, *outer_stall);
  return st;
}

// One aggregator application; a is the snapshot taken just before it.
int aggregator_application(MipPresolveRun *r, const MipPresolveSnapshot &a, bool *progress) {
  PresolveData *pd = r->pd;
  int st = 0;
  if (r->lattice >= 0) {
    prop_lattice_reset_types(r->env, pd);
    st = step(r, MIPPRE_VARGCD_ROWS, 1);
    if (!st && r->dual) st = step(r, MIPPRE_VARGCD_COLS, 1);
  }
  if (!st) st = step(r, MIPPRE_PAIR_AGG);
  if (!st) st = step(r, MIPPRE_PAIR);
  if (!st) st = step(r, MIPPRE_AGGREGATE);
  if (!st) st = presolve_lists_after_aggregation(r->env, pd);
  if (st) return st;
  if (pd->wl_a_cols) pd->wl_mode = 1;
  st = step(r, MIPPRE_LATTICE_BINARIES);
  if (st) return st;
  *progress = made_progress(pd, a);
  if (*progress) {
    presolve_count_row_integers(pd, lp_ticks(r->env));
    st = step(r, MIPPRE_EMPTY_COLUMNS);
    if (!st) st = step(r, MIPPRE_EMPTY_ROWS);
  }
  ++r->agg_count;
  ++r->loop_work;
  return st;
}

// Pass groups and aggregator applications until neither makes progress.
int reduction_loops(MipPresolveRun *r) {
  PresolveData *pd = r->pd;
  // The first comparison always sees progress.
  MipPresolveSnapshot a{};
  a.substitutions = -1;
  for (;;) {
    int32_t outer_stall = 0;
    if (r->pass_count < r->pass_limit) {
      r->group_pass = 0;
      r->last_probe_pass = -1;
      for (;;) {
        MipPresolveSnapshot s2;
        int st = one_pass(r, &outer_stall, &s2);
        ++r->pass_count;
        ++r->loop_work;
        if (!st) st = presolve_pass_end(r->env, pd);
        if (st) return st;
        if (mip_presolve_stalled(pd, &s2, kOuterStallLimit, &outer_stall)) break;
        ++r->group_pass;
        if (r->pass_count >= r->pass_limit) break;
      }
    }
    if (int st = presolve_report_progress(r->env, r->lp, r->sw)) return st;
    if (!r->primal || pd->aggregator == 0 || r->agg_count >= r->agg_limit || !made_progress(pd, a)) return 0;
    mip_presolve_snapshot(pd, &a);
    bool progress = false;
    if (int st = aggregator_application(r, a, &progress)) return st;
    if (!progress) return 0;
  }
}

int closing_columns(MipPresolveRun *r) {
  return r->kind == MIPPRE_KIND_QUAD_OBJ ? step(r, MIPPRE_FIX_UNCONSTRAINED_COLS) : step(r, MIPPRE_EMPTY_COLUMNS);
}

int closing_stage(MipPresolveRun *r, bool messages) {
  PresolveData *pd = r->pd;
  presolve_worklists_free(pd);
  pd->wl_mode = 0;
  if (Channel *ch = messages ? pre_summary_channel(r->env) : nullptr) {
    if (r->agg_count == 1) msg_printf(ch, "Tried aggregator 1 time.\n");
    else msg_printf(ch, "Tried aggregator %d times.\n", r->agg_count);
  }
  int st = 0;
  if (r->primal) {
    st = step(r, MIPPRE_CLIQUE_REDUCE);
    if (!st) st = step(r, MIPPRE_SUBSET_FINAL);
    if (!st && r->dual) st = step(r, MIPPRE_DOMINANCE_FINAL);
    if (!st) st = step(r, MIPPRE_KNAPSACK_LIFT);
    if (!st) st = step(r, MIPPRE_HYDRAULIC_LIFTING);
    if (!st) st = step(r, MIPPRE_DEPENDENT_ROWS, 0);
    if (!st && r->kind == MIPPRE_KIND_QUAD_CONSTR) st = step(r, MIPPRE_CONE_BOUNDS);
  }
  if (!st) st = closing_columns(r);
  if (!st && r->primal) {
    st = step(r, MIPPRE_FORCING_ROWS);
    if (!st) st = step(r, MIPPRE_EMPTY_ROWS);
    if (!st && r->dual) st = step(r, MIPPRE_IMPLIED_TO_BOUNDS);
  }
  if (!st) st = step(r, MIPPRE_SNAP_DATA);
  if (!st && r->primal) {
    st = step(r, MIPPRE_INDICATOR_CONVERT);
    if (!st) st = step(r, MIPPRE_SOS);
    if (!st) st = step(r, MIPPRE_INDICATOR_BOUNDS);
  }
  if (!st) st = closing_columns(r);
  if (!st && r->primal) {
    st = step(r, MIPPRE_FORCING_ROWS);
    if (!st) st = step(r, MIPPRE_EMPTY_ROWS);
  }
  if (!st && r->dual) st = step(r, MIPPRE_LINEARIZE_PRODUCTS);
  return st;
}

// Set-up, reductions and finish of one run; sweep_limit ends the reductions
// once the record's sweep count reaches it.
int presolve_run(MipPresolveRun *r, int32_t mode, int32_t sweep_limit, bool messages, bool *from_finish) {
  Environment *env = r->env;
  Problem *lp = r->lp;
  if (mode != 2 && has_extra_structure(env, lp)) mode = 1;
  if (mode == 0 && has_range_columns(lp)) mode = 1;
  int st = presolve_setup(env, lp, -1, mode);
  // A model the record cannot hold stays unpresolved.
  if (st == ZRVERR_UNSUPPORTED && !lp->presolve) return 0;
  if (st) return st;
  PresolveData *pd = r->pd = lp->presolve;
  derive_switches(r);
  if (mode == 2 || sweep_limit == 0) {
    reset_activity(r);
  } else {
    pd->pass_limit = sweep_limit;
    st = opening_steps(r);
    if (!st) st = reduction_loops(r);
    if (!st) st = closing_stage(r, messages);
    if (st == PRE_LIST_ENDED) st = 0;
    if (st) return st;
  }
  st = presolve_report_progress(env, lp, r->sw);
  if (!st) {
    st = presolve_finish(env, lp, pd);
    *from_finish = st != 0;
  }
  r->pd = lp->presolve;
  return st;
}

// Mode 2 on a problem with ranged-row columns: the record is set up and
// finished with the messages off, and the problem's basis is carried into
// the reduced problem, where each ranged-row column is a structural column:
// it takes the status of its row, and the row takes status 0.
int carry_start(MipPresolveRun *r, bool miqp) {
  Environment *env = r->env;
  Problem *lp = r->lp;
  ParamRunScope quiet(env);
  quiet.set(kParamPresolveDisplay, 0);
  int st = presolve_setup(env, lp, -1, 2);
  if (st == ZRVERR_UNSUPPORTED && !lp->presolve) return 0;
  if (!st) st = presolve_finish(env, lp, lp->presolve);
  r->pd = lp->presolve;
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows, total = d->ncols_total;
  tick_add(lp_ticks(env), static_cast<uint64_t>(5 * int64_t{total - n} + 2 * (int64_t{n} + m) + 3));
  Problem *red = presolve_reduced(lp);
  if (!st && kParamAdvind.get(env) != 0 && lp_has_basis(lp) && red && red->data->ncols == total &&
      red->data->nrows == m) {
    int32_t *cstat = static_cast<int32_t *>(mem_calloc(total > 0 ? total : 1, sizeof(int32_t)));
    int32_t *rstat = static_cast<int32_t *>(mem_calloc(m > 0 ? m : 1, sizeof(int32_t)));
    if (!cstat || !rstat) {
      st = ZRVERR_NO_MEMORY;
    } else {
      std::memcpy(cstat, lp->start->cstat, sizeof(int32_t) * static_cast<size_t>(n));
      std::memcpy(rstat, lp->start->rstat, sizeof(int32_t) * static_cast<size_t>(m));
      for (int32_t j = n; j < total; ++j) {
        if (d->matcnt[j] < 1) continue;
        const int32_t row = d->matind[d->matbeg[j]];
        cstat[j] = rstat[row];
        rstat[row] = 0;
      }
      const int cs = lp_copystart_entry(env, red, cstat, rstat, nullptr, nullptr, nullptr, nullptr);
      if (cs) st = -cs;
    }
    mem_free(&cstat);
    mem_free(&rstat);
  }
  quiet.end();
  red = presolve_reduced(lp);
  if (miqp && !st && red && !lp_is_qp(red)) {
    const int ct = mipdata_change_problem_type(env, red, kTypeQuadraticMip, nullptr);
    if (ct) st = -ct;
  }
  return st;
}

// The settings of a call, read once.
void read_settings(MipPresolveRun *r, Environment *env, Problem *lp, Stopwatch *sw) {
  r->env = env;
  r->lp = lp;
  r->sw = sw;
  r->probing = kParamPresolveProbing.get(env);
  r->packing_rows = kParamMipPresolvePackingRows.get(env);
  r->agg_flag = (kParamAggInequality.get(env) & 12) == 8 ? 1 : 0;
  r->dominance = kParamPresolveDominance.get(env);
  r->lattice = kParamLatticePresolve.get(env);
  r->disaggregation = kParamDisaggregation.get(env);
}

bool is_proof(int st) {
  st = presolve_error_from_status(st);
  return st == ZRVERR_PRESOLVE_INF_OR_UNBD || st == ZRVERR_PRESOLVE_INFEASIBLE || st == ZRVERR_PRESOLVE_UNBOUNDED;
}

}  // namespace

void mip_presolve_snapshot(const PresolveData *pd, MipPresolveSnapshot *out) {
  out->rows_removed = pd->rows_removed;
  out->cols_removed = pd->cols_removed;
  out->further = presolve_further_count_sum(pd);
  out->bound_changes = pd->bound_changes;
  out->coefs_changed = pd->coefs_changed;
  out->substitutions = pd->substitutions;
}

int mip_presolve_stalled(const PresolveData *pd, const MipPresolveSnapshot *snap, int32_t limit,
                         int32_t *stall_count) {
  if (pd->rows_removed != snap->rows_removed || pd->cols_removed != snap->cols_removed ||
      presolve_further_count_sum(pd) != snap->further) {
    *stall_count = 0;
    return 0;
  }
  if (pd->bound_changes == snap->bound_changes && pd->coefs_changed == snap->coefs_changed) return 1;
  return ++*stall_count > limit ? 1 : 0;
}

int mip_presolve(Environment *env, Problem *lp, int32_t mode) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (mode < 0 || mode > 2) return ZRVERR_BAD_ARGUMENT;
  // The model as the edits left it: ranged-row columns and types included.
  if (int st = lp_flush_pending(env, lp)) return st;
  splx_profile_callback(env, 4);
  Stopwatch sw;
  timer_init(&sw);
  timer_start(env, &sw);
  // The message switch for this call: inside a MIP run that switched it off,
  // the user's value the run saved.
  ParamRunScope display(env);
  if (kParamMipdisplay.get(env) >= 1 && kParamPresolveDisplay.get(env) == 0) {
    const int32_t *saved =
        reinterpret_cast<const int32_t *>(param_block_ptr(env, PARAM_BLOCK_MIP) + PARAM_MIP_DISPLAY_SAVE);
    display.set(kParamPresolveDisplay, saved[0]);
  }
  const bool miqp = lp_is_miqp_or_fixed(lp) != 0;
  // A derived problem (a presolved copy) prints nothing of its own.
  const bool messages = !(lp->origin && lp->origin != lp);

  MipPresolveRun run{};
  read_settings(&run, env, lp, &sw);
  int32_t sweep_limit = PRE_PASS_UNLIMITED;
  const bool carry = mode == 2 && has_range_columns(lp) && !has_extra_structure(env, lp);
  int st;
  bool from_finish = false;
  for (;;) {
    from_finish = false;
    st = carry ? carry_start(&run, miqp) : presolve_run(&run, mode, sweep_limit, messages, &from_finish);
    // The relations of the aggregation forest serve this run's reductions
    // only; the record that stays for crushing and uncrushing holds none.
    if (lp->presolve) prop_agg_free(&lp->presolve->agg_forest);
    // The restart of the check mode: a second run stops after as many sweeps
    // as the first counted, so that the step that decided can be watched.
    if (!carry && kParamReferenceCheck.get(env) > 0 && is_proof(st) && lp->presolve &&
        sweep_limit == PRE_PASS_UNLIMITED) {
      sweep_limit = lp->presolve->pass_count;
      lp->presolve->sync_state = 0;
      presolve_free_data(env, lp);
      const int64_t work = run.loop_work;
      run = MipPresolveRun{};
      read_settings(&run, env, lp, &sw);
      run.loop_work = work;
      continue;
    }
    break;
  }
  // Indicator and general constraints and semi-continuous columns make a
  // proof of the finish count as one with primal reductions.
  if (from_finish && is_proof(st) && has_extra_structure(env, lp)) run.primal = true;
  if (st && lp->presolve) {
    lp->presolve->sync_state = 0;
    presolve_free_data(env, lp);
  }
  const bool show_time = messages && kParamPresolveDisplay.get(env) != 0 && kParamMipdisplay.get(env) != 0;
  tick_add(lp_ticks(env), static_cast<uint64_t>(run.loop_work));
  st = presolve_run_exit(env, st, run.primal, run.dual, show_time, &sw);
  display.end();
  return st;
}
