// The control record of a MIP run: creation with the run's parameter rules,
// worker copies, release, sequence numbers and the owners attached to the
// node state.
#include "mip/run/control_record.h"

#include <cstring>

#include "mip/data/bound_change_list.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "runtime/checks.h"
#include "runtime/channel.h"
#include "runtime/param_access.h"
#include "runtime/mt/team.h"

namespace {

// The owners attached to the node state, in the order they attached.
constexpr int32_t kMaxNodeStateOwners = 16;
// Entries below node_state_owner_total are in use and none is ever removed. The pointers
// themselves are kept, so an attached MipNodeStateOps must stay in place as long as records are
// made or freed.
const MipNodeStateOps *node_state_owners[kMaxNodeStateOwners];
int32_t node_state_owner_total;

// Hidden parameters of the MIP block the run copies.

constexpr double kBacktrackDefault = 0.9999;

// A count of zero or less still asks for one element, so a null result means a failed allocation
// and not an empty array. The contents are not initialised.
template <class T> T *alloc_array(int64_t n) {
  return static_cast<T *>(mem_alloc(sizeof(T) * static_cast<uint64_t>(n > 0 ? n : 1)));
}
// Null when the allocation fails; a count of zero gives a one-element array that nothing has
// written.
template <class T> T *copy_of(const T *src, int64_t n) {
  T *a = alloc_array<T>(n);
  if (a && n > 0) memcpy(a, src, sizeof(T) * static_cast<uint64_t>(n));
  return a;
}
// The same minimum of one element as alloc_array, but zero-filled: for arrays whose readers rely
// on a starting value.
template <class T> T *calloc_array(int64_t n) {
  return static_cast<T *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(T)));
}

// The counts a record is sized by.
struct ControlSizes {
  // Passed separately because the record keeps no row count of its own, unlike its column count.
  int32_t nrows;
  bool indicators;    // the problem has indicator constraints
  // At creation this follows the variable selection rule; for a worker copy it follows whether the
  // source has the arrays.
  bool signed_duals;  // var_sel 2 to 4
};

// Parameter copies and the rules that adjust them (emphasis, node algorithm,
// variable selection, presolve of relaxations, condition statistics).
void read_parameters(Environment *env, Problem *lp, MipControl *r) {
  // Only the value 2 turns dynamic search on; any other setting gives 0.
  r->dynamic_search = kParamMipsearch.get(env) == 2 ? 1 : 0;
  r->branch_dir = kParamBrdir.get(env);
  const int32_t divetype = kParamDivetype.get(env);
  r->dive_type = divetype;
  r->heur_freq = kParamHeurfreq.get(env);
  r->display = kParamMipdisplay.get(env);
  // Display level 5 overrides the user's interval with 1.
  r->display_interval = r->display == 5 ? 1 : kParamMipinterval.get(env);
  r->node_file = kParamNodefileind.get(env);
  r->it_budget = kParamMipIterationLimit.get(env);
  r->node_limit = kParamNodelim.get(env);
  r->use_order = kParamMipordind.get(env);
  r->sol_limit = kParamIntsollim.get(env);
  r->node_sel = kParamNodesel.get(env);
  r->strong_it_lim = kParamStrongitlim.get(env);
  // The raw values of divetype, repairtries, rins and polish_freq stay in locals because the
  // emphasis rules below must know what the user set, not what the record holds after adjustment.
  const int64_t repairtries = kParamRepairtries.get(env);
  r->repair_tries = repairtries;
  const int64_t rins = kParamRinsheur.get(env);
  // 0 becomes -1 and -2 becomes 100; other values pass unchanged. Emphasis 4 may still replace the
  // result, and heur.rins_setting keeps the value as set.
  r->rins_freq = rins == 0 ? -1 : rins == -2 ? 100 : rins;
  r->heur.rins_setting = rins;
  const int64_t polish_freq = kParamPolishHeuristicFreq.get(env);
  r->polish_heuristic_freq = polish_freq;
  r->strategy_heuristic_freq = kParamStrategyHeuristicFreq.get(env);
  // Both fields start equal; the second is the one that may change during the run.
  r->submip_node_lim = r->submip_node_lim2 = kParamSubmipnodelim.get(env);
  const int32_t subalg = kParamSubalg.get(env);
  r->node_alg_auto = subalg == 0 ? 1 : 0;
  r->primal_pricing_free = kParamPpriind.get(env) == 0 ? 1 : 0;
  r->dual_pricing_free = kParamDpriind.get(env) == 0 ? 1 : 0;
  r->incumbent_local_branching_off = kParamIncumbentLocalBranchingOff.get(env);
  r->epint = r->epint2 = kParamEpint.get(env);
  r->backtrack = kParamBttol.get(env);
  r->symmetry_setting = kParamSymmetry.get(env);
  r->symmetry_mode = 0;
  HeurRunSettings &h = r->heur;
  h.effort = kParamPolishCutoff.get(env);
  h.base_effort = kParamEffortMultiplier.get(env);
  h.done_test_always = kParamIgnoreGap.get(env) == 1 ? 1 : 0;
  h.bitflip_work = kParamBitFlipWork.get(env);
  h.bitflip_effort = kParamBitFlipEffort.get(env);
  h.bitflip_start_type = kParamBitFlipStartType.get(env);
  h.bitflip_timing = kParamHeuristicMethod34.get(env);
  h.bitflip_integer_bits = kParamBitFlipIntegerBits.get(env);
  h.bitflip_continuous_bits = kParamBitFlipContinuousBits.get(env);
  h.emphasis = kParamMipemphasis.get(env);
  h.local_branching = kParamLbheur.get(env);
  h.local_branching_size = kParamLocalBranchingSize.get(env);
  h.pump = kParamFpheur.get(env);
  h.polish_time = kParamPolishtime.get(env);
  h.node_fixing_freq = kParamNodeFixingSearchFreq.get(env);
  h.integral_fixing_freq = kParamIntegralFixingSearchFreq.get(env);
  h.node_submip = kParamAuxFeasibility.get(env);
  h.optimal_face = kParamHeuristicMethod32.get(env);
  h.history_spacing = kParamShortIncumbentHistory.get(env);
  h.propagation_dive = kParamHeuristicMethod33.get(env);
  h.integer_dive_mode = kParamIntegerDiveMode.get(env);
  h.binary_fix_propagate = kParamBinaryFixPropagate.get(env);
  h.integer_fixing_gate = kParamIntegerFixingGate.get(env);
  h.conflict_analysis = kParamNumericsAnalysis.get(env);

  const bool quad_rows = qc_count(lp) > 0;
  // True only when there are quadratic constraints and the solve record's strategy is 1. Without a
  // solve record the strategy reads as 0, so the solve record has to exist before this runs for
  // the QCP choice to take effect.
  const bool qcp_nodes = quad_rows && mip_miqcp_strategy(lp->mip) == 1;
  // Node algorithm: the user's choice, else the dual simplex for linear node
  // problems, the QCP method when the node relaxations keep the quadratic
  // constraints, and the automatic choice otherwise.
  if (subalg != 0) {
    r->node_alg = subalg;
  } else if (!quad_rows) {
    r->node_alg = 2;
  } else if (qcp_nodes) {
    r->node_alg = 4;
    // The method is settled here although the user left it automatic, so the flag set from subalg
    // above is withdrawn.
    r->node_alg_auto = 0;
  } else {
    r->node_alg = 0;
  }

  const int32_t relaxpre = kParamRelaxpreind.get(env);
  if (relaxpre != -1) {
    r->relax_presolve = relaxpre;
  } else {
    const int64_t ints = int64_t{mipdata_num_bin(env, lp)} + mipdata_num_int(env, lp);
    // On when more than a tenth of the columns are binary or integer: with 1000 columns, 100 of
    // them give 0 and 101 give 1. The sum is taken in 64 bits so that the factor 10 cannot
    // overflow.
    r->relax_presolve = 10 * ints > lp->data->ncols ? 1 : 0;
  }

  const int32_t varsel = kParamVarsel.get(env);
  // Rules 2 to 4 and the automatic choice all become rule 1 for QCP node relaxations. The warning
  // is for an explicit 2 to 4 only, since an automatic choice overrules nobody.
  if (qcp_nodes && (varsel == 0 || (varsel >= 2 && varsel <= 4))) {
    if (varsel != 0)
      msg_printf(env->chan_warning,
                 "Warning: Variable selection %d not available for solving MIQCP\n"
                 "   problems using QCP relaxation.\n",
                 varsel);
    r->var_sel = 1;
  } else {
    // Automatic selection means rule 2 here; emphasis 1 below may turn that into 4.
    r->var_sel = varsel == 0 ? 2 : varsel;
  }

  // The emphasis fills in only what the user left at its default, so each case tests the raw
  // setting or compares with the default value first. It must follow the variable selection above,
  // whose result case 1 refines.
  switch (r->heur.emphasis) {
    case 1:
      // The test of varsel keeps an explicit 2 as it is. An automatic choice already moved to 1
      // for QCP nodes fails the first test and stays 1.
      if (r->var_sel == 2 && varsel == 0) r->var_sel = 4;
      if (r->node_sel == 1) r->node_sel = 2;
      // An exact comparison: a user who sets 0.9999 explicitly is treated like one who left the
      // default.
      if (r->backtrack == kBacktrackDefault) r->backtrack = 1.0;
      break;
    case 2:
      if (r->backtrack == kBacktrackDefault) r->backtrack = 0.01;
      if (r->strong_it_lim == 0) r->strong_it_lim = 100;
      break;
    case 3:
      if (r->backtrack == kBacktrackDefault) r->backtrack = 0.0;
      if (r->strong_it_lim == 0) r->strong_it_lim = 100000;
      break;
    case 4:
      // A heuristic frequency of -1 blocks this and the polishing change below. Otherwise an unset
      // RINS frequency, turned into -1 above, becomes 100.
      if (rins == 0 && r->heur_freq != -1) r->rins_freq = 100;
      if (divetype == 0) r->dive_type = 3;
      if (polish_freq == 0 && r->heur_freq != -1) r->polish_heuristic_freq = 20000;
      if (repairtries == 0) r->repair_tries = 10;
      break;
    default:
      break;
  }
  // Applied after the emphasis cases so that it has the last word on these two fields. An explicit
  // relaxation presolve setting is still respected.
  if (kParamMemoryemphasis.get(env) != 0) {
    if (relaxpre == -1) r->relax_presolve = 0;
    if (r->node_file == 1) r->node_file = 3;
  }
  const int32_t kappa = kParamMipkappastats.get(env);
  // An explicit setting wins; with 0, numerical emphasis gives mode 1 and its absence -1. The
  // field therefore never holds 0.
  r->kappa_stats = kappa != 0 ? kappa : kParamNumericalemphasis.get(env) ? 1 : -1;
}

void copy_callbacks(Environment *env, MipControl *r) {
  void **words = env_mip_callback_words(env);
  // A record fresh from mip_control_create is zero-filled, so without the words its callbacks stay
  // null.
  if (!words) return;
  // The words hold the functions the user registered through the entries of
  // their own types.
  auto fn = [&]<class F>(F **out, int slot) { *out = reinterpret_cast<F *>(words[slot]); };
  fn(&r->branch_cb, CB_MIP_BRANCH);
  fn(&r->branch_nosol_cb, CB_MIP_BRANCHNOSOLN);
  fn(&r->cut_cb, CB_MIP_CUT);
  fn(&r->lazy_cb, CB_MIP_LAZY);
  fn(&r->usercut_cb, CB_MIP_USERCUT);
  fn(&r->node_cb, CB_MIP_NODE_WORDS);
  fn(&r->heur_cb, CB_MIP_HEURISTIC);
  fn(&r->incumbent_cb, CB_MIP_INCUMBENT);
  fn(&r->solve_cb, CB_MIP_SOLVE);
}

// The values of the node-state fields at creation; a worker copy starts
// from them too.
void init_node_state(MipControl *r) {
  // Node-state fields not set here start from the zero fill of mip_control_create; a field whose
  // neutral value is not zero has to be added here.
  r->node_obj = -1e37;
  r->sb_stamp = -1;
  r->last_propagated_node = -1;
  r->presolve_seen_node = -1;
  r->cached_node_a = r->cached_node_b = -1;
  r->node_bound = -1e75;
  mip_control_reset_heur_weights(r);
  // The largest value stands for no limit; a zero left from the allocation would read as a limit
  // already used up.
  r->node_tick_limit = UINT64_MAX;
  // The schedules divide by this, so it must not stay zero.
  r->node_divisor = 1;
}

// The arrays marked "allocated": sizes from the record's size fields
// (ncols, cand_capacity, dual_cap, row_work_size, col_work_size) and the row
// count; contents as at creation. 1001 with whatever was made left on the
// record for mip_control_free.
int alloc_arrays(MipControl *r, const ControlSizes &s) {
  // The size fields must be set before the call. Each allocation is stored on the record at once,
  // which lets the caller clean up after a failure halfway with one mip_control_free.
  const int32_t n = r->ncols, c = r->cand_capacity;
  if (s.indicators && !(r->ind_work = calloc_array<int32_t>(n))) return ZRVERR_NO_MEMORY;
  // The node point starts at zero: node probing tells a fixing that cuts
  // the node's point off from one that does not by it, and may run before
  // any node LP of the record has written it.
  if (!(r->node_x = calloc_array<double>(n)) || !(r->cand_list = alloc_array<int32_t>(c)) ||
      !(r->cand_frac = alloc_array<double>(c)) || !(r->down_est = alloc_array<double>(c)) ||
      !(r->up_est = alloc_array<double>(c)) || !(r->local_pc_node = alloc_array<int64_t>(n)) ||
      !(r->local_pc_iter = calloc_array<int64_t>(n)) || !(r->local_pc_down = calloc_array<double>(n)) ||
      !(r->local_pc_up = calloc_array<double>(n)) || !(r->row_work_a = alloc_array<int32_t>(r->row_work_size)) ||
      !(r->row_work_b = alloc_array<int32_t>(r->row_work_size)) ||
      !(r->col_work_a = alloc_array<int32_t>(r->col_work_size)) ||
      !(r->col_work_b = alloc_array<int32_t>(r->col_work_size)) ||
      !(r->rowcol_marks = calloc_array<int32_t>(int64_t{s.nrows} + n)) || !(r->col_marks = calloc_array<int32_t>(n)))
    return ZRVERR_NO_MEMORY;
  // The stamps come from alloc_array and hold garbage until this loop; without it, a stray value
  // could pass for a node number and make local pseudo-costs look current.
  for (int32_t j = 0; j < n; ++j) r->local_pc_node[j] = -1;
  if (s.signed_duals) {
    if (!(r->dual_neg = alloc_array<double>(r->dual_cap)) || !(r->dual_pos = alloc_array<double>(r->dual_cap)) ||
        !(r->down_scores = alloc_array<double>(c)) || !(r->up_scores = alloc_array<double>(c)))
      return ZRVERR_NO_MEMORY;
  }
  return 0;
}

}  // namespace

int mip_node_state_attach(const MipNodeStateOps *ops) {
  if (!ops) return ZRVERR_NULL_POINTER;
  // Owners are told apart by address, not by name. The search comes before the capacity test, so a
  // repeated attach succeeds even when the table is full.
  for (int32_t k = 0; k < node_state_owner_total; ++k)
    if (node_state_owners[k] == ops) return 0;
  if (node_state_owner_total == kMaxNodeStateOwners) return ZRVERR_NO_MEMORY;
  node_state_owners[node_state_owner_total++] = ops;
  return 0;
}

int32_t mip_node_state_owner_count() { return node_state_owner_total; }

int mip_miqcp_strategy(const MipData *mip) {
  if (!mip || !mip->solve) return 0;
  return int{mip->solve->miqcp_strategy};
}

void mip_control_reset_heur_weights(MipControl *r) {
  if (!r) return;
  for (int32_t h = 0; h < MIP_HEUR_METHOD_COUNT; ++h) {
    // Ids 19 to 22 get weight 0 and the rest 0.8, including ids without a name and id 0; the step
    // is 0.15 for all of them.
    r->heur_weight[h] = (h >= MIP_HEUR_ZERO_WEIGHT_FIRST && h <= MIP_HEUR_ZERO_WEIGHT_LAST) ? 0.0 : 0.8;
    r->heur_step[h] = 0.15;
  }
}

int mip_control_refresh_settings(Environment *env, Problem *lp, MipControl *record) {
  if (!lp_is_valid(lp) || !lp->mip || !record) return ZRVERR_NULL_POINTER;
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  // Each setting is read anew before the emphasis rules adjust it, so repeated refreshes do not
  // compound. It also returns symmetry_mode to 0 and submip_node_lim2 to the parameter's value.
  read_parameters(env, lp, record);
  copy_callbacks(env, record);
  mip_control_set_thread_count(env, record);
  // A selection rule that scores candidates by signed duals needs the arrays
  // a record made under another rule lacks.
  if (record->var_sel < 2 || record->var_sel > 4 || record->dual_neg) return 0;
  const int32_t cap = lp->data->rowcap > 0 ? lp->data->rowcap : 1;
  // The four arrays are made in locals first and handed over together, so the record never has
  // some of them without the others. dual_neg alone can then tell whether the set exists. On
  // failure the settings read above remain in force.
  double *neg = alloc_array<double>(cap), *pos = alloc_array<double>(cap);
  double *down = alloc_array<double>(record->cand_capacity), *up = alloc_array<double>(record->cand_capacity);
  if (!neg || !pos || !down || !up) {
    mem_free(&neg);
    mem_free(&pos);
    mem_free(&down);
    mem_free(&up);
    return ZRVERR_NO_MEMORY;
  }
  record->dual_cap = cap;
  // The new dual arrays are uninitialised, so nothing may read them until they have been filled.
  record->dual_valid = 0;
  record->dual_neg = neg;
  record->dual_pos = pos;
  record->down_scores = down;
  record->up_scores = up;
  return 0;
}

void mip_control_set_thread_count(Environment *env, MipControl *r) {
  int32_t mode = 0;
  r->threads = team_thread_count(env, TEAM_KIND_MIP, &mode);
  // From here on the record can rely on at least one thread, whatever the team reports.
  if (r->threads < 1) r->threads = 1;
  // One thread gives -1 whatever the mode. With several, mode 0 becomes 1 and other modes pass
  // through: four threads with mode -1 keep -1.
  r->parallel_mode = r->threads == 1 ? -1 : (mode == 0 ? 1 : mode);
}

int mip_control_create(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp) || !lp->mip) return ZRVERR_NULL_POINTER;
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  MipData *mip = lp->mip;
  TickCounter *ticks = lp_ticks(env);
  // The old record goes first, which leaves mip->control null on every failure below. Anything to
  // be kept from it has to be taken before this call.
  mip_control_free(&mip->control, lp->data->ncols, ticks);
  // The zero fill matters: pointers start null, so mip_control_free can run on a half-built
  // record, and owners find their fields empty.
  auto *r = static_cast<MipControl *>(mem_calloc(1, sizeof(MipControl)));
  if (!r) return ZRVERR_NO_MEMORY;

  // Parameters come before the sizes because the variable selection rule decides whether the score
  // arrays are made.
  read_parameters(env, lp, r);
  copy_callbacks(env, r);
  init_node_state(r);
  // With the stride left at zero, mip_next_sequence would return the same number forever.
  r->seq_stride = 1;
  timer_start(env, &r->timer);
  const LpData *d = lp->data;
  r->ncols = d->ncols;
  const int32_t nsets = mipdata_sos_count(env, lp);
  const int32_t nind = lp_has_indicators(lp) ? ind_get_count(env, lp) : 0;
  // Fixed here for the whole build: the dual capacity and the optional arrays below both depend on
  // it.
  const ControlSizes s{d->nrows, nind > 0, r->var_sel >= 2 && r->var_sel <= 4};

  int st = mip_scratch_create(r, d->nrows, d->ncols, nsets);
  if (!st) r->node_changes = mipdata_bdlist_create(&st);
  if (!st) r->ref_changes = mipdata_bdlist_create(&st);
  if (!st) {
    mip_control_set_thread_count(env, r);
    const int32_t nint = d->ctype ? d->nint : 0;
    // The larger of integer columns and sets, at least 1: 30 integer columns and 4 sets give 30. A
    // problem without column types counts no integer columns.
    r->cand_capacity = nint > nsets ? nint : nsets;
    if (r->cand_capacity < 1) r->cand_capacity = 1;
    if (nind > 0) {
      r->ind_changes = mipdata_bdlist_create(&st);
      // Two entries per indicator constraint, reserved in advance.
      if (!st) st = mipdata_bdlist_reserve(r->ind_changes, 2 * nind);
    }
    if (!st) st = mipdata_bdlist_reserve(r->node_changes, r->cand_capacity);
    // For 100 rows, 3 sets, 5 indicators and 2 quadratic constraints this gives 200 + 3 + 10 + 2 =
    // 215.
    r->row_work_size = 2 * d->nrows + nsets + 2 * (nind > 0 ? nind : 0) + qc_count(lp);
    r->col_work_size = 2 * d->ncols;
    // Sized by the row capacity rather than the row count, which leaves room for rows added later
    // within that capacity.
    r->dual_cap = s.signed_duals ? d->rowcap : 0;
    if (!st) st = alloc_arrays(r, s);
  }
  // Owners come last so that they find the arrays, the change lists and the scratch pool ready.
  // The record is not yet on the MipData, so a create function must use its argument and not
  // mip->control.
  for (int32_t k = 0; k < node_state_owner_total && !st; ++k)
    if (node_state_owners[k]->create) st = node_state_owners[k]->create(env, r);
  // This calls the release of every owner, including those whose create failed or was never
  // reached, so a release function must cope with fields still null.
  if (st) {
    mip_control_free(&r, d->ncols, ticks);
    return st;
  }
  mip->control = r;
  return 0;
}

int mip_control_copy(Environment *env, const MipControl *source, int32_t nrows, int32_t nsets, MipControl **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!source) return ZRVERR_NULL_POINTER;
  auto *r = static_cast<MipControl *>(mem_alloc(sizeof(MipControl)));
  if (!r) return ZRVERR_NO_MEMORY;
  // The run part and the node state's scalars come over; every pointer the
  // copy would share is cleared before its own arrays are made.
  memcpy(r, source, sizeof *r);
  // A failure further down frees the copy through mip_control_free; an array still shared with the
  // source would be freed with it and then again with the source.
  r->node_x = r->dual_neg = r->dual_pos = r->down_scores = r->up_scores = nullptr;
  r->col_priority = r->col_direction = r->cand_list = nullptr;
  r->cand_frac = r->down_est = r->up_est = nullptr;
  r->local_pc_node = r->local_pc_iter = nullptr;
  r->local_pc_down = r->local_pc_up = nullptr;
  r->ind_work = nullptr;
  r->node_changes = r->node_changes2 = r->ref_changes = r->ref_changes2 = r->ind_changes = nullptr;
  r->node_cuts = r->ref_cuts = nullptr;
  r->node_impls = r->ref_impls = nullptr;
  r->lb_a = r->lb_b = r->ub_a = r->ub_b = nullptr;
  r->lazy_checked_x = nullptr;
  // Lengths are reset together with their pointers, here and below, so that no count promises
  // entries a null array does not have.
  r->lazy_checked_n = 0;
  r->basis_save_cstat = r->basis_save_rstat = nullptr;
  r->basis_save_rows = 0;
  r->row_work_a = r->row_work_b = r->col_work_a = r->col_work_b = nullptr;
  r->conflicts = r->conflicts_sync = nullptr;
  r->rowcol_marks = r->col_marks = nullptr;
  r->scratch = nullptr;
  r->current_node = nullptr;
  r->current_node_set = 0;
  r->branch_workers = nullptr;
  r->branch_worker_count = 0;
  r->pending_cuts = nullptr;
  // Marked as finished, so the separator does not start on the copy until something enables it.
  r->bqp_marker = 1;
  r->impl_candidates = nullptr;
  r->impl_position = nullptr;
  r->impl_position_size = 0;
  // The cached bound arrays were just cleared; a node number kept here would claim bounds that are
  // gone.
  r->cached_node_a = r->cached_node_b = -1;
  r->presolve_seen_node = -1;
  r->fix_buffer = nullptr;
  r->fix_buffer_size = 0;
  r->orbit_marks = nullptr;
  r->heur_nesting = 0;
  mip_control_reset_heur_weights(r);

  // Read from the source's arrays and not from var_sel, so the copy gets the optional arrays
  // exactly when the source has them. The other sizes came over with the memcpy.
  const ControlSizes s{nrows, source->ind_work != nullptr, source->dual_neg != nullptr};
  int st = mip_scratch_create(r, nrows, r->ncols, nsets);
  if (!st) st = alloc_arrays(r, s);
  TickCounter *ticks = lp_ticks(env);
  if (!st && source->node_changes) r->node_changes = mipdata_bdlist_clone(source->node_changes, &st, ticks);
  if (!st && source->ref_changes) r->ref_changes = mipdata_bdlist_clone(source->ref_changes, &st, ticks);
  if (!st && source->ind_changes) {
    r->ind_changes = mipdata_bdlist_clone(source->ind_changes, &st, ticks);
    // The clone is brought up to the source's capacity, so the room reserved at creation for
    // indicator changes holds for the worker too.
    if (!st) st = mipdata_bdlist_reserve(r->ind_changes, mipdata_bdlist_capacity(source->ind_changes));
  }
  // Branching priorities and directions are settings of the run, not node
  // state: a worker branches by the same ones.
  if (!st && source->col_priority && !(r->col_priority = copy_of(source->col_priority, r->ncols)))
    st = ZRVERR_NO_MEMORY;
  if (!st && source->col_direction && !(r->col_direction = copy_of(source->col_direction, r->ncols)))
    st = ZRVERR_NO_MEMORY;
  // Owners see the source and an otherwise complete copy, and fill in their own fields; the first
  // failure ends the walk.
  for (int32_t k = 0; k < node_state_owner_total && !st; ++k)
    if (node_state_owners[k]->clone_for_worker) st = node_state_owners[k]->clone_for_worker(env, source, r);
  if (st) {
    mip_control_free(&r, r->ncols, ticks);
    return st;
  }
  *out = r;
  return 0;
}

void mip_control_free(MipControl **record, int32_t ncols, TickCounter *ticks) {
  if (!record || !*record) return;
  // Takes partly built records too, as both mip_control_create and mip_control_copy call it on
  // failure. ncols serves only to return the cached bounds to the pool.
  MipControl *r = *record;
  mem_free(&r->node_x);
  mem_free(&r->dual_neg);
  mem_free(&r->dual_pos);
  mem_free(&r->down_scores);
  mem_free(&r->up_scores);
  mem_free(&r->col_priority);
  mem_free(&r->col_direction);
  mem_free(&r->cand_list);
  mem_free(&r->cand_frac);
  mem_free(&r->down_est);
  mem_free(&r->up_est);
  mem_free(&r->local_pc_node);
  mem_free(&r->local_pc_iter);
  mem_free(&r->local_pc_down);
  mem_free(&r->local_pc_up);
  mem_free(&r->ind_work);
  for (BoundChangeList **list : {&r->node_changes, &r->node_changes2, &r->ref_changes, &r->ref_changes2,
                                 &r->ind_changes})
    mipdata_bdlist_free(list);
  // The records of the attached owners (local lists, branching records,
  // pending cuts, conflict stores).
  for (int32_t k = 0; k < node_state_owner_total; ++k)
    if (node_state_owners[k]->release) node_state_owners[k]->release(r);
  // The cached bound arrays go back to the pool they came from; one the
  // pool does not take (the column count changed since) is freed here.
  for (double **a : {&r->lb_a, &r->lb_b, &r->ub_a, &r->ub_b}) {
    // This has to happen while the pool still exists, so the loop must stay ahead of
    // mip_scratch_free.
    mip_scratch_put_dbl(r, a, ncols);
    mem_free(a);
  }
  mem_free(&r->lazy_checked_x);
  mem_free(&r->row_work_a);
  mem_free(&r->row_work_b);
  mem_free(&r->col_work_a);
  mem_free(&r->col_work_b);
  mem_free(&r->fix_buffer);
  mem_free(&r->orbit_marks);
  mem_free(&r->rowcol_marks);
  mem_free(&r->col_marks);
  mem_free(&r->basis_save_cstat);
  mem_free(&r->basis_save_rstat);
  mip_scratch_free(&r->scratch);
  mem_free(&r->impl_position);
  (void)ticks;
  // Freed through the caller's pointer, which is what makes that pointer null; r must not be used
  // after this.
  mem_free(record);
}

int64_t mip_next_sequence(MipControl *r) {
  const int64_t v = r->seq_next;
  // With seq_next 7 and stride 4 the calls return 7, 11, 15. There is no lock: each worker numbers
  // from its own record.
  r->seq_next += r->seq_stride;
  return v;
}

void mip_control_set_sequence(MipControl *r, int64_t base, int32_t k, int32_t n) {
  // Arguments out of range leave the numbering as it was.
  if (!r || n < 1 || k < 0 || k >= n) return;
  // Workers given the same base and n never share a number: with base 100 and n 4, worker 2 gets
  // 102, 106, 110 and worker 3 gets 103, 107, 111.
  r->seq_next = base + k;
  r->seq_stride = n;
}

void mip_control_set_current_node(MipControl *r, BbNode *node) {
  if (!r) return;
  // The record only refers to the node: mip_control_free does not release it, so the caller must
  // clear or replace it before the node goes away.
  r->current_node = node;
  r->current_node_set = node ? 1 : 0;
}

bool mip_control_has_judging_callbacks(const MipControl *c) {
  // These are the nine callbacks copy_callbacks fills in; one added there that steers the search
  // has to be added here as well.
  return c && (c->branch_cb || c->branch_nosol_cb || c->cut_cb || c->lazy_cb || c->usercut_cb || c->node_cb ||
               c->heur_cb || c->incumbent_cb || c->solve_cb);
}
