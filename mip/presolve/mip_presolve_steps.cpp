// The step table of the MIP presolve driver (see mip_presolve_steps.h).
//
// Each built step has a small adapter here that hands the reduction what it
// takes (the record or the problem, the environment, the stopwatch, an
// effort total). The reductions of the MIP presolve that are not part of
// this build have their entry with a null function: the cone step.
#include "mip/presolve/mip_presolve_steps.h"

#include "mip/ext/indicator_mip_presolve.h"
#include "mip/presolve/binary_quadratic.h"
#include "mip/presolve/bound_lattice_steps.h"
#include "mip/presolve/clique_table_reduction.h"
#include "mip/presolve/coefficient_reduction.h"
#include "mip/presolve/coefficient_tightening.h"
#include "mip/presolve/dominated_columns.h"
#include "mip/presolve/hydraulic_lifting.h"
#include "mip/presolve/integer_rows.h"
#include "mip/presolve/knapsack_lifting.h"
#include "mip/presolve/lattice_reduction.h"
#include "mip/presolve/packing_rows.h"
#include "mip/presolve/presolve_probing.h"
#include "mip/presolve/row_pairs.h"
#include "mip/presolve/singleton_dual_bounds.h"
#include "mip/presolve/sos_reductions.h"
#include "mip/presolve/subset_rows.h"
#include "mip/presolve/tied_columns.h"
#include "model/problem.h"
#include "presolve/driver/higher_layer_services.h"
#include "presolve/driver/presolve.h"
#include "presolve/reductions/equality_sparsification.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/working/mip_presolve_utilities.h"

namespace {

// --- Switches ----------------------------------------------------------------

bool depind_matches(const MipPresolveRun *r, int32_t flag) {
  // The opening run (flag 1) wants DEPIND 1 or 3, the closing one (flag 0) 2 or 3.
  const int32_t v = r->pd->dependency;
  return flag ? (v == 1 || v == 3) : (v == 2 || v == 3);
}
bool quad_obj_kind(const MipPresolveRun *r, int32_t) { return r->kind == MIPPRE_KIND_QUAD_OBJ; }
bool not_quad_obj_kind(const MipPresolveRun *r, int32_t) { return r->kind != MIPPRE_KIND_QUAD_OBJ; }
bool linear_kind(const MipPresolveRun *r, int32_t) { return r->kind == MIPPRE_KIND_LINEAR; }
bool sparsify_on(const MipPresolveRun *r, int32_t) { return (r->pd->substitution_modes & 2) != 0; }
bool subset_on(const MipPresolveRun *r, int32_t) { return (r->pd->substitution_modes & 3) != 0; }
bool subset_first_left(const MipPresolveRun *r, int32_t f) {
  return subset_on(r, f) && r->effort_subset_first < kMipPresolveEffortCap;
}
bool subset_second_left(const MipPresolveRun *r, int32_t f) {
  return subset_on(r, f) && r->effort_subset_second < kMipPresolveEffortCap;
}
bool bound_strength_on(const MipPresolveRun *r, int32_t) { return r->pd->bound_strength != 0; }
bool coef_reduce_on(const MipPresolveRun *r, int32_t) { return r->pd->coeff_reduce != 0; }
bool coef_lp_on(const MipPresolveRun *r, int32_t) { return r->pd->coeff_reduce >= 3; }
bool diagonal_on(const MipPresolveRun *r, int32_t) { return r->diagonal_switch != 0; }
bool lattice_on(const MipPresolveRun *r, int32_t) { return r->lattice >= 0; }
bool lattice_binaries_on(const MipPresolveRun *r, int32_t) { return r->pd->bound_strength != 0 && r->lattice >= 2; }
bool disaggregation_on(const MipPresolveRun *r, int32_t) { return r->disaggregation != 0; }
// The record still holds sets (the SOS reductions free its copy once none is left).
bool has_sos(const MipPresolveRun *r, int32_t) { return presolve_sos_copy(r->pd) != nullptr; }
bool has_indicators(const MipPresolveRun *r, int32_t) { return r->pd->ind_data != nullptr; }
bool probing_left(const MipPresolveRun *r, int32_t) {
  return r->probing != 0 && r->effort_probe < kMipPresolveEffortCap;
}
bool packing_left(const MipPresolveRun *r, int32_t) {
  return r->packing_rows != 0 && r->effort_packing < kMipPresolveEffortCap;
}
bool dominance_on(const MipPresolveRun *r, int32_t) { return r->dominance != 0; }
bool singleton_on(const MipPresolveRun *r, int32_t) { return r->singleton_switch; }
bool pair_on(const MipPresolveRun *r, int32_t) { return r->pd->parallel_pair_mode != 0; }
bool clique_reduce_on(const MipPresolveRun *r, int32_t) { return r->pd->clique_reduce != 0; }
bool clique_tighten_on(const MipPresolveRun *r, int32_t) { return r->pd->clique_tighten != 0; }
bool knapsack_lift_on(const MipPresolveRun *r, int32_t) { return r->pd->p1059 == 1; }
bool lifting_on(const MipPresolveRun *r, int32_t) { return r->pd->hydraulic_lifting != 0; }
bool linearize_on(const MipPresolveRun *r, int32_t) {
  return r->kind == MIPPRE_KIND_QUAD_OBJ && r->pd->q_to_lin != 0;
}

// --- Adapters of the built steps -------------------------------------------------

int dependent_rows(MipPresolveRun *r, int32_t flag) { return presolve_dependent_rows(r->env, r->lp, flag); }
int fix_unconstrained_cols(MipPresolveRun *r, int32_t) { return presolve_qp_columns(r->env, r->lp); }
int empty_columns(MipPresolveRun *r, int32_t) { return presolve_empty_columns(r->env, r->pd); }
int empty_rows(MipPresolveRun *r, int32_t) { return presolve_empty_rows(r->env, r->lp); }
int duplicate_columns(MipPresolveRun *r, int32_t) { return presolve_duplicate_columns(r->env, r->lp); }
int slack_singletons(MipPresolveRun *r, int32_t) { return presolve_slack_singletons(r->env, r->pd); }
int row_implied_bounds(MipPresolveRun *r, int32_t) { return presolve_row_implied_bounds(r->env, r->lp); }
int dominated_columns(MipPresolveRun *r, int32_t) { return presolve_dominated_columns(r->env, r->pd); }
int free_singletons(MipPresolveRun *r, int32_t) { return presolve_free_column_singletons_pd(r->env, r->pd); }
int forcing_rows(MipPresolveRun *r, int32_t) { return presolve_forcing_rows(r->env, r->lp); }
int parallel_rows(MipPresolveRun *r, int32_t) { return presolve_parallel_rows(r->env, r->lp); }
int sparsify_pass(MipPresolveRun *r, int32_t) { return presolve_sparsify_equalities(r->env, r->pd); }
int dual_bounds(MipPresolveRun *r, int32_t) { return presolve_dual_bound_reductions(r->env, r->lp); }
int aggregate(MipPresolveRun *r, int32_t) { return agg_aggregate(r->env, r->lp, r->sw, r->agg_flag); }
int vargcd_rows(MipPresolveRun *r, int32_t full) { return prop_lattice_reduce_equalities(r->env, r->pd, full); }
int vargcd_cols(MipPresolveRun *r, int32_t full) { return prop_lattice_reduce_columns(r->env, r->pd, full); }
int coef_lp(MipPresolveRun *r, int32_t) { return coefred_reduce_rows(r->env, r->pd); }
int row_bounds(MipPresolveRun *r, int32_t) { return mip_presolve_row_bounds(r->env, r->lp, r->sw); }
int lattice_bounds(MipPresolveRun *r, int32_t) { return mip_presolve_lattice_bounds(r->env, r->lp, r->sw); }
int coef_reduce(MipPresolveRun *r, int32_t) { return mip_presolve_coef_reduce(r->pd, lp_ticks(r->env)); }
int mark_binaries(MipPresolveRun *r, int32_t) {
  mip_presolve_mark_binaries(r->pd, lp_ticks(r->env));
  return 0;
}
int binary_diagonal(MipPresolveRun *r, int32_t) {
  mip_presolve_binary_diagonal(r->pd, lp_ticks(r->env));
  return 0;
}
int linearize_products(MipPresolveRun *r, int32_t) { return mip_presolve_linearize_products(r->env, r->pd); }
int row_gcd(MipPresolveRun *r, int32_t) { return mip_presolve_row_gcd(r->env, r->lp); }
int isolated_rows(MipPresolveRun *r, int32_t) { return mip_presolve_isolated_rows(r->env, r->lp); }
int disaggregate(MipPresolveRun *r, int32_t) { return mip_presolve_disaggregate(r->env, r->pd); }
int lattice_binaries(MipPresolveRun *r, int32_t) { return mip_presolve_lattice_binaries(r->env, r->pd); }
int knapsack_lift(MipPresolveRun *r, int32_t) { return mip_presolve_knapsack_lift(r->env, r->pd); }
int implied_to_bounds(MipPresolveRun *r, int32_t) {
  mip_presolve_implied_to_bounds(r->pd, lp_ticks(r->env));
  return 0;
}
int snap_data(MipPresolveRun *r, int32_t) {
  mip_presolve_snap_data(r->pd, lp_ticks(r->env));
  return 0;
}
// The flag keeps columns of short equations for the aggregator while it has
// not run yet.
int packing_rows(MipPresolveRun *r, int32_t keep_substitutable) {
  return mippre_packing_rows(r->env, r->lp, keep_substitutable, &r->effort_packing);
}
// The flag allows the candidates near the changes of the pass lists.
int probe_binaries(MipPresolveRun *r, int32_t allow_list) {
  return presolve_probe(r->env, r->lp, allow_list, &r->effort_probe);
}
int singleton_dual_bounds(MipPresolveRun *r, int32_t) {
  return mippre_singleton_dual_bounds(r->env, r->pd, &r->singleton_result);
}
int sos_sets(MipPresolveRun *r, int32_t) { return mip_presolve_sos(r->env, r->lp, r->pd); }
int indicator_bounds(MipPresolveRun *r, int32_t) { return ind_mip_presolve(r->env, r->lp); }
int indicator_convert(MipPresolveRun *r, int32_t) { return ind_from_bigm_rows(r->env, r->lp, r->pd); }
int tied_columns(MipPresolveRun *r, int32_t) { return prepair_binary_substitution(r->env, r->pd); }
int row_pairs(MipPresolveRun *r, int32_t) { return prepair_parallel_rows(r->env, r->pd); }
int coeff_tighten(MipPresolveRun *r, int32_t) {
  mip_presolve_coeff_tighten(r->pd, lp_ticks(r->env));
  return 0;
}
int hydraulic_lift(MipPresolveRun *r, int32_t) { return mip_presolve_hydraulic_lifting(r->env, r->pd); }
int subset_equalities(MipPresolveRun *r, int32_t) {
  return presolve_subset_equalities(r->env, r->pd, &r->effort_subset_first);
}
int subset_inequalities(MipPresolveRun *r, int32_t) {
  return presolve_subset_inequalities(r->env, r->pd, &r->effort_subset_second);
}
int clique_tighten(MipPresolveRun *r, int32_t) { return presolve_clique_tighten(r->env, r->pd); }
int clique_reduction(MipPresolveRun *r, int32_t) { return presolve_clique_reduction(r->env, r->pd); }
int dominated_by_locks(MipPresolveRun *r, int32_t) { return mippre_dominated_by_locks(r->env, r->pd); }
int dominated_binaries(MipPresolveRun *r, int32_t) { return mippre_dominated_binaries(r->env, r->pd); }

// clang-format off
constexpr MipPresolveStep kSteps[MIPPRE_STEP_COUNT] = {
  {"presolve_dependent_rows",           0, depind_matches,     dependent_rows},
  {"presolve_fix_unconstrained_cols",   1, quad_obj_kind,      fix_unconstrained_cols},
  {"presolve_empty_columns",            2, not_quad_obj_kind,  empty_columns},
  {"presolve_empty_rows",               3, nullptr,            empty_rows},
  {"presolve_duplicate_columns",        4, nullptr,            duplicate_columns},
  {"presolve_pass_pd",                  5, nullptr,            slack_singletons},
  {"presolve_row_implied_bounds",       6, nullptr,            row_implied_bounds},
  {"presolve_pass_d",                   7, nullptr,            dominated_columns},
  {"presolve_pass_p",                   8, nullptr,            free_singletons},
  {"presolve_forcing_rows",             9, nullptr,            forcing_rows},
  {"presolve_parallel_rows",           10, nullptr,            parallel_rows},
  {nullptr,                            11, nullptr,            nullptr},
  {"presub_presolve_pass",             12, sparsify_on,        sparsify_pass},
  {"presolve_dual_bounds",             13, linear_kind,        dual_bounds},
  {"agg_aggregate",                    14, nullptr,            aggregate},
  {"socp_presolve_cone_bounds",        15, nullptr,            nullptr},
  {nullptr,                            16, nullptr,            nullptr},
  {nullptr,                            17, nullptr,            nullptr},
  {nullptr,                            18, nullptr,            nullptr},
  {nullptr,                            19, nullptr,            nullptr},
  {"mip_presolve_row_bounds",          20, bound_strength_on,  row_bounds},
  {"mip_presolve_lattice_bounds",      21, bound_strength_on,  lattice_bounds},
  {"mip_presolve_coef_reduce",         22, coef_reduce_on,     coef_reduce},
  {"mip_presolve_mark_binaries",       23, nullptr,            mark_binaries},
  {"mip_presolve_binary_diagonal",     24, diagonal_on,        binary_diagonal},
  {"mip_presolve_row_gcd",             25, nullptr,            row_gcd},
  {"vargcd_presolve_rows",             26, lattice_on,         vargcd_rows},
  {"vargcd_presolve_cols",             27, lattice_on,         vargcd_cols},
  {"mip_presolve_isolated_rows",       28, nullptr,            isolated_rows},
  {"precoeff_presolve_rows",           29, coef_reduce_on,     coeff_tighten},
  {"presolve_coef_lp",                 30, coef_lp_on,         coef_lp},
  {"mip_presolve_disaggregate",        31, disaggregation_on,  disaggregate},
  {"mip_presolve_sos",                 32, has_sos,            sos_sets},
  {"ind_presolve_bounds",              33, has_indicators,     indicator_bounds},
  {"preprobe_presolve",                34, probing_left,       probe_binaries},
  {"presub_presolve_first",            35, subset_first_left,  subset_equalities},
  {"presub_presolve_second",           36, subset_second_left, subset_inequalities},
  {"mippre_packing_rows",              37, packing_left,       packing_rows},
  {"predom_presolve_pass",             38, dominance_on,       dominated_by_locks},
  {"mippre_singleton_dual_bounds",     39, singleton_on,       singleton_dual_bounds},
  {"prepair_presolve_agg",             40, nullptr,            tied_columns},
  {"prepair_presolve",                 41, pair_on,            row_pairs},
  {"mip_presolve_lattice_binaries",    42, lattice_binaries_on, lattice_binaries},
  {"precl_presolve",                   43, clique_reduce_on,   clique_reduction},
  {"presub_presolve_final",            44, clique_tighten_on,  clique_tighten},
  {"predom_presolve_final",            45, dominance_on,       dominated_binaries},
  {"mip_presolve_knapsack_lift",       46, knapsack_lift_on,   knapsack_lift},
  {"precoeff_hydraulic_lifting",       47, lifting_on,         hydraulic_lift},
  {"mip_presolve_implied_to_bounds",   48, nullptr,            implied_to_bounds},
  {"mip_presolve_snap_data",           49, nullptr,            snap_data},
  {"ind_presolve_convert",             50, nullptr,            indicator_convert},
  {"mip_presolve_linearize_products",  51, linearize_on,       linearize_products},
};
// clang-format on

constexpr bool bits_match() {
  for (int32_t k = 0; k < MIPPRE_STEP_COUNT; ++k)
    if (kSteps[k].bit != k) return false;
  return true;
}
static_assert(bits_match(), "every entry sits at the index of its mask bit");

}  // namespace

static_assert(MIPPRE_STEP_COUNT <= kPresolveStepStatSlots, "a statistics slot per step");

const MipPresolveStep *mippre_step(int32_t id) { return id >= 0 && id < MIPPRE_STEP_COUNT ? &kSteps[id] : nullptr; }

bool mippre_step_enabled(const MipPresolveRun *run, int32_t id) {
  return (run->pd->mip_pass_mask & (int64_t{1} << id)) == 0;
}

int mippre_step_run(MipPresolveRun *run, int32_t id, int32_t flag, bool masked, bool *ran) {
  if (ran) *ran = false;
  const MipPresolveStep *s = mippre_step(id);
  if (!s || !s->reduce || !run->pd) return 0;
  if (masked && !mippre_step_enabled(run, id)) return 0;
  if (s->condition && !s->condition(run, flag)) return 0;
  if (ran) *ran = true;
  // The step's statistics: the record's counters moved by this call.
  PresolveData *pd = run->pd;
  const TickCounter *ticks = lp_ticks(run->env);
  const uint64_t t0 = ticks->count;
  const int64_t rows = pd->rows_removed, cols = pd->cols_removed, rows_added = pd->rows_added,
                cols_added = pd->cols_added, coefs = pd->coefs_changed, bounds = pd->bound_changes;
  const int status = s->reduce(run, flag);
  PresolveStepStats &st = pd->step_stats[id];
  ++st.calls;
  st.ticks += ticks->count - t0;
  st.rows_removed += pd->rows_removed - rows;
  st.cols_removed += pd->cols_removed - cols;
  st.rows_added += pd->rows_added - rows_added;
  st.cols_added += pd->cols_added - cols_added;
  st.coefs_changed += pd->coefs_changed - coefs;
  st.bound_changes += pd->bound_changes - bounds;
  return status;
}
