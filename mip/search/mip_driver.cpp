#include "mip/search/mip_driver.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "mip/branch/set_measures.h"
#include "mip/branch/pseudocost_keep.h"
#include "mip/run/best_bound.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/active_cuts.h"
#include "mip/lp/root_basis_keep.h"
#include "mip/run/condition_statistics.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/pool/solution_pool.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/search/stop_tests.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/node_log.h"
#include "mip/search/polishing_start.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "runtime/errors.h"
#include "runtime/mt/team.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/util.h"

namespace {

constexpr int kRestart = 201;
constexpr int32_t kIntegerMagnitude = 2100000000;

MipDriverHooks g_hooks{};

// The random state and seed the driver call starts from, put back on every
// path out. The call's parameter values live in its run scope.
struct RandomStateGuard {
  Environment *env;
  int64_t rand_state, rand_seed;

  explicit RandomStateGuard(Environment *e) : env(e), rand_state(e->rand_state), rand_seed(e->rand_seed) {
    env->rand_state = env->rand_seed;
  }
  ~RandomStateGuard() {
    env->rand_state = rand_state;
    env->rand_seed = rand_seed;
  }
  RandomStateGuard(const RandomStateGuard &) = delete;
  RandomStateGuard &operator=(const RandomStateGuard &) = delete;
};

// Sets an integer parameter for the run only while it holds its default.
void set_if_default(Environment *env, ParamRunScope *params, const ParamKey<int32_t> &key, int32_t value) {
  if (key.get(env) == key.def) params->set(key, value);
}

// Sets a parameter given by number for the run only while it holds its
// default.
void set_num_if_default(Environment *env, ParamRunScope *params, int num, double value) {
  int32_t i = 0, idef = 0, imin = 0, imax = 0;
  int64_t l = 0, ldef = 0, lmin = 0, lmax = 0;
  double d = 0, ddef = 0, dmin = 0, dmax = 0;
  if (param_get_int(env, num, &i) == 0 && param_info_int(env, num, &idef, &imin, &imax) == 0) {
    if (i == idef) params->set_int(num, int32_t(value));
  } else if (param_get_long(env, num, &l) == 0 && param_info_long(env, num, &ldef, &lmin, &lmax) == 0) {
    if (l == ldef) params->set_long(num, int64_t(value));
  } else if (param_get_dbl(env, num, &d) == 0 && param_info_dbl(env, num, &ddef, &dmin, &dmax) == 0) {
    if (d == ddef) params->set_dbl(num, value);
  }
}

int mip_check_integer_magnitude(Environment *env, Problem *lp) {
  const LpData *d = lp->data;
  if (!d || !d->ctype) return 0;
  const bool scaled = lp_is_scaled(lp) && d->colscale;
  for (int32_t j = 0; j < d->ncols; ++j) {
    const char t = d->ctype[j];
    if (t != 'I' && t != 'B' && t != 'N') continue;
    double lb = d->lb[j], ub = d->ub[j];
    if (scaled) {
      lb /= d->colscale[j];
      ub /= d->colscale[j];
    }
    const bool low = lb > kIntegerMagnitude;
    if (low || ub < -kIntegerMagnitude) {
      const char *name = util_col_name(env, d->colname, d->ncols, j);
      msg_printf(env->chan_error, "ZARNO Error  3018: Magnitude of variable %.255s: %g exceeds\ninteger limit %d.\n",
                 name ? name : "", low ? lb : ub, kIntegerMagnitude);
      return -3018;
    }
  }
  return 0;
}

}  // namespace

MipDriverHooks *mip_driver_hooks() { return &g_hooks; }

uint64_t mip_random_step(uint64_t state) { return state * 6364136223846793005ull + 1442695040888963407ull; }

int64_t mip_strong_branch_limit(int32_t var_sel, int32_t rows, int32_t cols, int64_t root_cuts) {
  if (var_sel == 3) return 50;
  int64_t v = int64_t(100.0 * double(rows) / (double(cols) + 1.0));
  if (v > 49) v = 50;
  if (root_cuts > 0) {
    v = std::min<int64_t>(v, 5000 / root_cuts);
    v = std::max<int64_t>(v, 10);
    if (root_cuts > 1000) v = 1;
  }
  return v;
}

int mip_driver_final_status(const MipFinalInput *in, int *mip_status) {
  const bool error = err_is_error_code(in->status);
  if (!error && in->fit_status == 0) {
    if (in->status == 0) {
      if (in->has_incumbent)
        *mip_status = in->populate_phase2 ? (in->pool_gap_set ? ZRV_MIP_ENUMERATED_POOL_TOLERANCE : ZRV_MIP_ENUMERATED)
                                          : ZRV_MIP_OPTIMAL;
      else *mip_status = ZRV_MIP_INFEASIBLE;
      return 0;
    }
    if (in->status == ZRV_MIP_INFEASIBLE && in->search_flag && in->has_incumbent) {
      *mip_status = ZRV_MIP_OPTIMAL;
      return 0;
    }
    *mip_status = mip_reported_status(in->status, in->has_incumbent, in->open_nodes, in->fresh_root);
    return 0;
  }
  *mip_status = in->has_incumbent ? ZRV_MIP_ERROR : ZRV_MIP_ERROR_NO_SOLUTION;
  return error ? in->status : in->fit_status;
}

void mip_cut_statistics_fill(Environment *env, const MipSolveRecord *rec, const int32_t *start_levels,
                             MipCutStatistics *out) {
  std::memset(out, 0, sizeof *out);
  int32_t c[CUT_TYPE_COUNT] = {};
  if (rec) mipdata_cut_type_totals(rec, c);
  int64_t *n = out->count;
  n[MIP_CUTLINE_GUB] = c[cut_type_code(CutType::GubCovers)];
  n[MIP_CUTLINE_CLIQUE] = c[cut_type_code(CutType::Cliques)];
  n[MIP_CUTLINE_COVER] = int64_t(c[cut_type_code(CutType::Covers)]) + c[cut_type_code(CutType::EnumCovers)];
  n[MIP_CUTLINE_IMPLBD] = c[cut_type_code(CutType::ImpliedBounds)];
  n[MIP_CUTLINE_FLOW] = c[cut_type_code(CutType::FlowCovers)];
  n[MIP_CUTLINE_MIR] = c[cut_type_code(CutType::Mir)];
  n[MIP_CUTLINE_FLOWPATH] = c[cut_type_code(CutType::FlowPaths)];
  n[MIP_CUTLINE_ZEROHALF] = c[cut_type_code(CutType::ZeroHalf)];
  n[MIP_CUTLINE_MCF] = c[cut_type_code(CutType::Mcf)];
  n[MIP_CUTLINE_LANDP] = c[cut_type_code(CutType::LiftProject)];
  n[MIP_CUTLINE_GOMORY] = c[cut_type_code(CutType::Gomory)];
  n[MIP_CUTLINE_DISJ] = c[cut_type_code(CutType::Disjunctive)];
  n[MIP_CUTLINE_CONE] = c[cut_type_code(CutType::Cone)];
  n[MIP_CUTLINE_TIGHTEN] = c[cut_type_code(CutType::Tighten)];
  n[MIP_CUTLINE_OBJDISJ] = c[cut_type_code(CutType::ObjectiveDisjunctive)];
  n[MIP_CUTLINE_POOL] = c[cut_type_code(CutType::Pool)];
  n[MIP_CUTLINE_USER] = int64_t(c[cut_type_code(CutType::User)]) + c[cut_type_code(CutType::UserPurge1)] +
                        c[cut_type_code(CutType::UserPurge2)];
  // Lazy constraints are kept in their own pool, not among the cut types:
  // the count stays 0 until that pool reports one.
  n[MIP_CUTLINE_LAZY] = 0;
  // The cuts of a linearised quadratic objective: the estimators of its
  // products at the root and in the children of its splits.
  n[MIP_CUTLINE_MCCORMICK] = c[cut_type_code(CutType::McCormick)];
  n[MIP_CUTLINE_BQP] = c[cut_type_code(CutType::Bqp)];
  int64_t *p = out->param;
  p[MIP_CUTLINE_GUB] = kParamGubcovers.get(env);
  p[MIP_CUTLINE_CLIQUE] = kParamCliques.get(env);
  p[MIP_CUTLINE_COVER] = kParamCovers.get(env);
  p[MIP_CUTLINE_IMPLBD] = kParamImplbd.get(env);
  p[MIP_CUTLINE_FLOW] = start_levels ? start_levels[0] : kParamFlowcovers.get(env);
  p[MIP_CUTLINE_MIR] = start_levels ? start_levels[1] : kParamMircuts.get(env);
  p[MIP_CUTLINE_FLOWPATH] = kParamFlowpaths.get(env);
  p[MIP_CUTLINE_ZEROHALF] = kParamZerohalfcuts.get(env);
  p[MIP_CUTLINE_MCF] = kParamMcfcuts.get(env);
  p[MIP_CUTLINE_LANDP] = start_levels ? start_levels[2] : kParamLandpcuts.get(env);
  p[MIP_CUTLINE_GOMORY] = start_levels ? start_levels[3] : kParamFraccuts.get(env);
  p[MIP_CUTLINE_DISJ] = kParamDisjcuts.get(env);
  p[MIP_CUTLINE_CONE] = kParamDisjcuts.get(env);
  p[MIP_CUTLINE_TIGHTEN] = kParamTightenCuts.get(env);
  p[MIP_CUTLINE_OBJDISJ] = kParamObjectiveDisjunctionCuts.get(env);
}

void mip_cut_statistics_print(Environment *env, const MipCutStatistics *stats) {
  static const char *const kLines[MIP_CUTLINE_COUNT] = {
      "GUB cover cuts applied:  %lld\n", "Clique cuts applied:  %lld\n", "Cover cuts applied:  %lld\n",
      "Implied bound cuts applied:  %lld\n", "Flow cuts applied:  %lld\n",
      "Mixed integer rounding cuts applied:  %lld\n", "Flow path cuts applied:  %lld\n",
      "Zero-half cuts applied:  %lld\n", "Multi commodity flow cuts applied:  %lld\n",
      "Lift and project cuts applied:  %lld\n", "Gomory fractional cuts applied:  %lld\n",
      "Disjunctive cuts applied:  %lld\n", "Cone linearizations applied:  %lld\n",
      "Tightening cuts applied:  %lld\n", "Objective disjunction cuts applied:  %lld\n",
      "Solution pool cuts applied:  %lld\n", "User cuts applied:  %lld\n", "Lazy constraints applied:  %lld\n",
      "McCormick cuts applied:  %lld\n", "BQP cuts applied:  %lld\n"};
  bool first = true;
  for (int k = 0; k < MIP_CUTLINE_COUNT; ++k) {
    if (stats->count[k] == 0 && stats->param[k] <= 0) continue;
    if (first) msg_printf(env->chan_results, "\n");
    first = false;
    msg_printf(env->chan_results, kLines[k], static_cast<long long>(stats->count[k]));
  }
}

void mip_cutoff_to_objlimit(Environment *env, ParamRunScope *params, Problem *lp, MipSolveRecord *rec) {
  if (!env || !lp || !rec || !rec->incumbent) return;
  IncumbentState *inc = rec->incumbent;
  if (incumbent_exists(inc)) incumbent_note_in_solve_record(rec, incumbent_get_objective(inc));
  if (lp->data && lp->data->objsense < 0) {
    incumbent_apply_user_cutoff(env, inc, -kParamCutlo.get(env));
    params->set(kParamObjllim, -incumbent_get_cutoff(env, inc));
  } else {
    incumbent_apply_user_cutoff(env, inc, kParamCutup.get(env));
    params->set(kParamObjulim, incumbent_get_cutoff(env, inc));
  }
}

namespace {

// Nodes a stopped search left: the node it was working on, or open nodes of
// its tree.
bool kept_nodes_left(const MipSolveRecord *kept) {
  return kept->root_node || (kept->tree && tree_open_node_count(kept->tree) > 0);
}

}  // namespace

int mip_kept_search_is_stale(Environment *env, const Problem *lp) {
  const MipSolveRecord *kept = lp && lp->mip ? lp->mip->solve : nullptr;
  if (!kept) return 0;
  const bool searched = kept->counters.nodes_done > 0 || kept_nodes_left(kept);
  if (!searched) return 0;
  if (kept->summary.search_method != kParamMipsearch.get(env) || kept->root_intinf_count < 0 || !lp->mip->control)
    return 1;
  // A root processed without a node after it is processed again; a search
  // past its root goes on from the nodes it left.
  return kept->counters.nodes_done > 0 && !kept_nodes_left(kept) ? 1 : 0;
}

int mip_incumbent_in_either(const Problem *a, const Problem *b) {
  for (const Problem *p : {a, b}) {
    const MipSolveRecord *rec = p && p->mip ? p->mip->solve : nullptr;
    if (rec && incumbent_exists(rec->incumbent)) return 1;
  }
  return 0;
}

namespace {

// Settings of the runs after a restart.
constexpr double kBoundTolerance = 1e-6;             // relative, of the bounds compared
constexpr double kFewRoundsShare = 0.15;             // share of the gap closed at the root: times sqrt(rounds + 1)
constexpr double kSmallRootShare = 0.3;              // at most this share closed at the root
constexpr double kSomeRootShare = 0.001;             // at least this share closed at the root
constexpr double kLiftProjectShare = 0.5;            // lift-and-project cuts kept up to this share
constexpr double kClosedGap = 5e-7;                  // a gap closed, relative to the bounds
constexpr int32_t kFewIntegersFactor = 10;           // integers fewer than a tenth of the columns
constexpr int32_t kFewIntegers = 50;
constexpr int32_t kFewIntegersNoGeneralFactor = 7;   // without general integers: a seventh
constexpr int32_t kFewIntegersNoGeneral = 65;
constexpr int32_t kGeneralShareFactor = 5;           // columns fewer than five times the generals
constexpr int32_t kSmallModelColumns = 1000;         // a column count: models of at most this many columns
constexpr int64_t kRowCopyLimit = 400000;            // row copy entries for the cut-family setting
constexpr int32_t kEqualityTenths = 9;               // equality rows at least nine tenths of the rows
constexpr int32_t kCutTrialEqualities = 3;

bool user_default_int(Environment *env, const ParamKey<int32_t> &key) {
  int32_t v = key.def;
  return param_get_own_int(env, key.number, &v) == 0 && v == key.def;
}
bool user_default_long(Environment *env, const ParamKey<int64_t> &key) {
  int64_t v = key.def;
  return param_get_own_long(env, key.number, &v) == 0 && v == key.def;
}

// After a restart, from how the bounds of the run moved: the first bound
// r0, the latest root bound r1 and the latest node bound b of its run
// record. RINS goes off when the tree did not move the bound; the new
// presolve's repeat mode follows the share of the gap the root closed on
// models with few integers or many general integers; after the first
// restart the cut-family setting and lift-and-project cuts follow that
// share too. Each only while the user left the parameter at its default.
void adjust_after_restart(MipDriverRun *run, Problem *lp, MipSolveRecord *rec, int has_inc) {
  Environment *env = run->env;
  RunRecord *rr = rec ? rec->run_record : nullptr;
  if (!rr || !lp || !lp->data) return;
  int64_t rounds = 0, value = 0;
  int32_t added = 0;
  double r0 = 1e75, r1 = 1e75;
  runrec_get_root_summary(env, rr, &rounds, &added, &value, &r0, &r1);
  int64_t processed = 0, open = 0, max_open = 0;
  int32_t incumbents = 0;
  double b = -1e75, incumbent_obj = 1e75;
  runrec_get_search_summary(env, rr, &value, &processed, &open, &max_open, &incumbents, &b, &incumbent_obj);
  if (!(std::fabs(r0) < 1e75) || !(std::fabs(r1) < 1e75) || !(std::fabs(b) < 1e75)) return;
  const double t = kBoundTolerance * std::max({std::fabs(r0), 1.0, std::fabs(b)});
  MipControl *control = lp->mip ? lp->mip->control : nullptr;
  if (std::fabs(b - r1) < t && user_default_long(env, kParamRinsheur) && control && control->heur_freq != -1)
    run->params->set(kParamRinsheur, int64_t{-2});

  if (run->repeat_mode == 3 && std::fabs(b - r0) > t) {
    const double q = (r0 - r1) / (r0 - b);
    const LpData *d = lp->data;
    int32_t g = rec->nint, h = rec->nbin;
    if (g < 0 || h < 0) {
      g = h = 0;
      for (int32_t j = 0; d->ctype && j < d->ncols; ++j) {
        g += d->ctype[j] == 'I';
        h += d->ctype[j] == 'B';
      }
    }
    const int32_t n = g + h, cols = d->ncols;
    if ((n * kFewIntegersFactor < cols && n < kFewIntegers) ||
        (g == 0 && n * kFewIntegersNoGeneralFactor < cols && n < kFewIntegersNoGeneral)) {
      if (q < kFewRoundsShare * std::sqrt(static_cast<double>(rounds + 1))) {
        run->repeat_mode = 1;
        if (user_default_long(env, kParamCutpass)) run->params->set(kParamCutpass, int64_t{-1});
      } else if (rounds > 1 && q < kSmallRootShare) {
        run->repeat_mode = 2;
      }
    } else if (cols < kGeneralShareFactor * g && h < 2 * g && cols <= kSmallModelColumns && q < kSmallRootShare) {
      int32_t eq = rec->neq;
      if (eq < 0) {
        eq = 0;
        for (int32_t i = 0; d->sense && i < d->nrows; ++i) eq += d->sense[i] == 'E';
      }
      if (int64_t{d->nrows} * kEqualityTenths <= int64_t{eq} * 10) {
        run->repeat_mode = 1;
        if (user_default_int(env, kParamCutTrial)) run->params->set_int(kParamCutTrial.number, kCutTrialEqualities);
      }
    }
  }

  if (run->restart_count != 1) return;
  if (kParamCutpass.get(env) != -1 && kParamCutTrial.get(env) < kCutTrialEqualities && has_inc &&
      rec->rw_nnz < kRowCopyLimit && b - r0 >= t && (r1 - r0) / (b - r0) >= kSomeRootShare &&
      user_default_int(env, kParamCutFamilyAuto))
    run->params->set_int(kParamCutFamilyAuto.number, 2);
  if (user_default_int(env, kParamLandpcuts) && kParamLandpcuts.get(env) != -1) {
    const double gap = b - r0;
    const double q = (r1 - r0) / std::max(gap, 1e-10);
    if (rounds < 2) run->params->set(kParamLandpcuts, 1);
    else if (gap <= (std::fabs(r0) + 1.0 + std::fabs(b)) * kClosedGap || q <= kSmallRootShare)
      run->params->set(kParamLandpcuts, -1);
    else if (q <= kLiftProjectShare)
      run->params->set(kParamLandpcuts, 1);
  }
}

// Restart bookkeeping after a tree search asked for one (result 201).
void note_restart(MipDriverRun *run, MipSolveRecord *rec) {
  Environment *env = run->env;
  run->restart_count += 1;
  run->repeat_mode = 3;
  // At the second restart: when the run just ended observed branchings on
  // special ordered sets (by its nodes or its set strong branching), the
  // next run branches once more by pseudo reduced costs (see the variable
  // selection before each tree search) and keeps the node presolve setting
  // it has.
  if (run->restart_count == 2) run->second_restart_flag = rec && rec->sos_data && rec->sos_data->version > 0 ? 1 : 0;
  const int has_inc = rec && incumbent_exists(rec->incumbent);
  run->checkpoint = mip_checkpoint_after_restart(run->first_checkpoint, run->restart_count, has_inc,
                                           rec ? rec->counters.nodes_done : 0, run->checkpoint_at_entry != 0);
  if (rec) {
    // The record counts the nodes of this run on top of those it was handed.
    run->carried_nodes = rec->node_offset + rec->counters.nodes_done;
    run->carried_open = rec->counters.nodes_open;
    run->carried_tree_bytes = rec->carried_tree_bytes;
    run->thread_count = rec->thread_count;
    run->sync_avg = rec->sync_avg;
    run->wait_avg = rec->wait_avg;
  }
  // A run that could not make its node-file directory warned once; the runs
  // after the restart keep their nodes in memory from the start.
  if (rec && rec->tree && rec->tree->dir_failed) run->params->set(kParamNodefileind, 1);
  set_if_default(env, run->params, kParamProbe, run->restart_count == 1 ? 2 : 3);
  if (kParamFraccuts.get(env) != -1) set_if_default(env, run->params, kParamFraccuts, 2);
  if (kParamFlowcovers.get(env) != -1) set_if_default(env, run->params, kParamFlowcovers, 1);
  if (kParamMircuts.get(env) != -1) set_if_default(env, run->params, kParamMircuts, 1);
  set_if_default(env, run->params, kParamAggcutlim, 10);
  set_num_if_default(env, run->params, kParamLandpAuto.number, 2);
  set_num_if_default(env, run->params, kParamReliabilityThreshold.number, -2);
  for (int num : {kParamSlackPass.number, kParamDisaggregation.number, kParamComponentsMode.number}) set_num_if_default(env, run->params, num, 2);
  if (!run->is_qp) set_if_default(env, run->params, kParamStartalg, 2);
  set_num_if_default(env, run->params, kParamCutTrial.number, 2);
  set_if_default(env, run->params, kParamCoeredind, 3);
  set_num_if_default(env, run->params, kParamNodePresolveBudgetScale.number, 5.0);
  // The first run of the dynamic search spends a quarter of the heuristics'
  // effort; the runs after a restart spend what the user set.
  double user_effort = kParamEffortMultiplier.def;
  if (param_get_own_dbl(env, kParamEffortMultiplier.number, &user_effort) == 0)
    run->params->set(kParamEffortMultiplier, user_effort);
  if (run->restart_count >= 2) {
    if (!run->second_restart_flag) set_if_default(env, run->params, kParamPreslvnd, 2);
    if (!has_inc) {
      run->repeat_mode = 1;
      run->params->set(kParamCutpass, int64_t{-1});
    }
  }
  adjust_after_restart(run, *run->cell, rec, has_inc);
}

// A solve record that ran a root under the same search strategy: this call
// goes on with its restart count, checkpoint interval, fixing fraction and
// carried values; the thread figures of its last tree search are not carried.
void continue_kept_record(MipDriverRun *run, const MipSolveRecord *kept) {
  run->restart_count = kept->summary.restart_count;
  if (kept->checkpoint_interval > 0) run->checkpoint = kept->checkpoint_interval;
  run->fixing_fraction = kept->fixing_fraction;
  run->carried_nodes = kept->node_offset;
  run->carried_iterations = kept->iter_offset;
  run->carried_tree_bytes = kept->carried_tree_bytes;
  run->best_bound = kept->record_bound;
  run->thread_count = 0;
  run->sync_avg = run->wait_avg = 0.0;
}

// A search going on from a kept tree starts from the bound of the nodes it
// holds: the bounds its last run published may lie above them, since that
// run set aside nodes it did not explore (cut-off nodes kept for the pool),
// which this run may explore.
void lower_bound_to_kept_nodes(MipSolveRecord *rec) {
  double b = tree_open_bound(rec->tree);
  if (rec->root_node) b = std::min(b, rec->root_node->bound);
  if (rec->bestbound && b < mipdata_bestbound_min_own(rec->bestbound)) mipdata_bestbound_fill(rec->bestbound, b);
}

// The settings a kept record chose, each taken only while its parameter
// holds its default: after restarts those of the restarts, and the cut
// families of the last processed root.
void adopt_kept_settings(Environment *env, MipDriverRun *run, const MipSolveRecord *kept, bool processed_root) {
  const MipRunSummary &s = kept->summary;
  if (run->restart_count > 0) {
    if (run->bc_timer && !timer_is_running(run->bc_timer)) timer_resume(env, run->bc_timer);
    set_num_if_default(env, run->params, kParamProbe.number, s.probing);
    set_num_if_default(env, run->params, kParamHeurfreq.number, double(s.heur_freq));
    if (kParamHeurfreq.get(env) != -1) set_num_if_default(env, run->params, kParamRinsheur.number, double(s.rins_freq));
    set_num_if_default(env, run->params, kParamReliabilityThreshold.number, double(s.reliability_threshold));
    set_num_if_default(env, run->params, kParamCutpass.number, double(s.cut_passes));
    const int int_nums[10] = {kParamLandpAuto.number, kParamCutFamilyAuto.number, kParamAggcutlim.number,
                              kParamPreslvnd.number, kParamSlackPass.number, kParamDisaggregation.number,
                              kParamComponentsMode.number,
                              kParamStartalg.number, kParamCutTrial.number, kParamCoeredind.number};
    for (int k = 0; k < 10; ++k) set_num_if_default(env, run->params, int_nums[k], s.int_settings[k]);
    const int dbl_nums[4] = {kParamCutsfactor.number, kParamCutRowFactor.number, kParamEffortMultiplier.number,
                             kParamNodePresolveBudgetScale.number};
    for (int k = 0; k < 4; ++k) set_num_if_default(env, run->params, dbl_nums[k], s.real_settings[k]);
  } else if (!processed_root) {
    return;
  }
  const int cut_nums[13] = {kParamCliques.number,  kParamCovers.number,       kParamBqpcuts.number,
                            kParamImplbd.number,   kParamLocalimplbd.number,  kParamFlowcovers.number,
                            kParamMircuts.number,  kParamFlowpaths.number,    kParamGubcovers.number,
                            kParamFraccuts.number, kParamZerohalfcuts.number, kParamMcfcuts.number,
                            kParamLandpcuts.number};
  for (int k = 0; k < 13; ++k) set_num_if_default(env, run->params, cut_nums[k], s.cut_settings[k]);
}

// Repeat mode 4 (a continued search that presolves again at once): the new
// presolve starts over, as a first run.
void clear_carried(MipDriverRun *run) {
  run->carried_nodes = run->carried_iterations = run->carried_open = 0;
  run->carried_tree_bytes = run->carried_log_files = 0;
  run->best_bound = -1e75;
  run->thread_count = 0;
  run->sync_avg = run->wait_avg = 0.0;
  run->repeat_mode = 3;
  run->restart_count = 0;
  run->fixing_fraction = 0.3;
  if (run->dynamic_restarts) run->checkpoint = run->first_checkpoint;
}

}  // namespace

int mip_driver(Environment *env, Problem *orig, Problem **cell, Stopwatch *total_timer, Stopwatch *bc_timer,
               Stopwatch *root_timer, double polish_after_time, double polish_after_dettime, double epint,
               int status) {
  if (!env || !orig || !cell || !*cell) return 1009;
  RandomStateGuard random_state(env);
  // What the phases of this call change for their solves; dropped on every
  // path out.
  ParamRunScope params(env);

  MipDriverRun run{};
  run.env = env;
  run.params = &params;
  mip_settings_read(env, &run.settings);
  run.orig = orig;
  run.cell = cell;
  run.total_timer = total_timer;
  run.bc_timer = bc_timer;
  run.root_timer = root_timer;
  run.polish_after_time = polish_after_time;
  run.polish_after_dettime = polish_after_dettime;
  run.epint = epint;
  run.status = status;
  run.best_bound = -1e75;
  run.fixing_fraction = 0.3;
  run.checkpoint = -1;
  run.user_preind = kParamPreind.get(env);
  run.user_aggind = kParamAggind.get(env);
  Problem *lp = *cell;
  const MipSolveRecord *kept = lp->mip ? lp->mip->solve : nullptr;
  const bool same_search = kept && kept->summary.search_method == kParamMipsearch.get(env);
  // A record of an earlier call that reached its root under this strategy.
  const bool kept_run = same_search && kept->root_intinf_count >= 0;
  const bool processed_root = same_search && kept->counters.nodes_done > 0;
  // A search stopped by a limit left its processed nodes, its tree and the
  // node it was working on: this call goes on from there instead of
  // processing the root again.
  run.continued_root = processed_root && kept_run && kept_nodes_left(kept) && lp->mip->control ? 1 : 0;
  if (kept_run) {
    continue_kept_record(&run, kept);
    adopt_kept_settings(env, &run, kept, processed_root);
  }
  if (kept_run) lower_bound_to_kept_nodes(lp->mip->solve);
  run.is_qp = lp->qp != nullptr;
  const int32_t rows = lp->data ? lp->data->nrows : 0;
  const int32_t cols = lp->data ? lp->data->ncols : 0;

  // The first checkpoint interval.
  run.checkpoint_at_entry = kParamRestartCheckpoint.get(env);
  if (run.checkpoint_at_entry == 0)
    params.set_long(kParamRestartCheckpoint.number,
                    mip_checkpoint_initial(run.settings.threads, rows, cols));
  run.first_checkpoint = kParamRestartCheckpoint.get(env);
  if (kParamHeaderSort.get(env) == 0) params.set_int(kParamHeaderSort.number, -1);
  if (kParamPreind.get(env) == 0) params.set_int(kParamPresolveDominance.number, 0);
  params.set_long(kParamSaveInterval.number, 0);
  params.set_int(kParamRestartRead.number, 0);
  int32_t numerics_analysis = kParamNumericsAnalysis.get(env);
  params.set_int(kParamFinalCheck.number, kParamNumericalemphasis.get(env) ? 0 : (numerics_analysis == -1 ? 3 : 2));

  double restart_bound = 0;
  param_get_dbl(env, kParamBigmIndicatorThreshold.number, &restart_bound);
  // A restart presolves the original problem again; without the represolve
  // phase installed no restart (and no repeat test of the root) may be
  // asked for, since the run could not go on from it.
  MipDriverHooks *hooks = mip_driver_hooks();
  run.restarts_allowed =
      restart_bound > 5e74 && lp != orig && (kParamReduce.get(env) & 1) && hooks->represolve != nullptr;
  run.repeat_mode = kParamPreind.get(env) ? kParamRepeatpresolve.get(env) : 0;
  // Restarts asked for by the tree search itself: the dynamic search only,
  // from a checkpoint interval the user did not switch off.
  run.dynamic_restarts = run.checkpoint_at_entry >= 0 && run.restarts_allowed && kParamMipsearch.get(env) == 2;
  if (!run.dynamic_restarts || run.restart_count > 1) run.checkpoint = -1;
  else if (run.checkpoint <= 0) run.checkpoint = run.first_checkpoint;

  if (run.restarts_allowed && run.repeat_mode != 0) {
    if (kParamAdvind.get(env) == 2 && processed_root) {
      // Advanced start 2 on a search that went past its root: presolve again
      // at once, with the solution found so far.
      run.repeat_mode = 4;
    } else if (run.repeat_mode == -1 && (!lp->mip || !lp->mip->solve || !orig->presolve)) {
      // An automatic repeat mode follows the MIP emphasis.
      const int32_t emphasis = kParamMipemphasis.get(env);
      if (emphasis == 3) run.repeat_mode = 3;
      else if (emphasis == 2) run.repeat_mode = 2;
    }
  }
  run.search_flag = same_search && run.repeat_mode != 4 ? kept->search_flag : 0;
  if (kept_run) {
    // The node log goes on from the stopped search: it knows the incumbent
    // and the nodes carried, and continues the table it printed.
    NodeLogHandle log{lp->mip->solve->node_log, 0};
    mip_nodelog_set_state(&log, lp->mip->solve, 0, 1);
    params.set(kParamAdvind, 1);
  }

  // An optimization asked to leave its search state on the problem for the
  // next one (the node solves of a distributed search): the branching
  // statistics and the root LP's basis.
  const bool keep_state = kParamKeepBranchStatistics.get(env) != 0;
  int st = mip_check_integer_magnitude(env, lp);
  int32_t start_levels[4] = {kParamFlowcovers.get(env), kParamMircuts.get(env), kParamLandpcuts.get(env),
                             kParamFraccuts.get(env)};

  while (st == 0) {
    lp = *cell;
    lp->solstat = 0;
    if (!lp->mip) {
      st = mipdata_create(env, lp);
      if (st) break;
    }
    // Root set-up and processing, then the tree search: each owned by its
    // phase; a run without them decides nothing.
    if (!hooks->root_setup || !hooks->root_run) {
      st = ZRVERR_UNSUPPORTED;
      break;
    }
    // A control record kept from an earlier call runs with this call's
    // settings.
    if (lp->mip->control) {
      st = mip_control_refresh_settings(env, lp, lp->mip->control);
      if (st) break;
    }
    // The root runs without the polish-after times; the user's come back
    // for the tree search.
    if (polish_after_time < 1e75) params.set(kParamPolishaftertime, 1e75);
    if (polish_after_dettime < 1e75) params.set(kParamPolishafterdettime, 1e75);
    st = hooks->root_setup(&run);
    params.set(kParamPolishaftertime, polish_after_time);
    params.set(kParamPolishafterdettime, polish_after_dettime);
    if (st) break;
    MipSolveRecord *rec = lp->mip->solve;
    // The tree search runs with the user's polish-after times.
    if (rec) mip_settings_read(env, &rec->settings);
    if (rec) {
      rec->checkpoint_interval = run.checkpoint;
      // The first node count at which worker 0's restart check looks (none
      // without dynamic restarts: the run records keep their own decay).
      // A kept record goes on without the checkpoint of its earlier run:
      // under a switched-off interval the check would move that checkpoint
      // to the node count less one, and every batch would then stop before
      // its first node, the search neither working nor reading its clock.
      if (run.checkpoint > 0) mipdata_set_checkpoint(env, rec, run.checkpoint);
      else rec->checkpoint_nodes = -1;
      rec->search_flag = run.restart_count > 0 ? 0 : run.search_flag;
    }
    MipControl *control = lp->mip->control;
    // Node LPs: presolve only for the barrier node algorithm or when asked.
    int32_t cold_node_lp = 0;
    param_get_int(env, kParamColdNodeLp.number, &cold_node_lp);
    const int node_presolve = kParamSubalg.get(env) == 4 || (control && control->node_alg == 4) || cold_node_lp != 0;
    params.set(kParamPreind, node_presolve);
    params.set(kParamAggind, node_presolve);
    params.set_int(kParamStartHeuristicLevel.number, -1);
    if (control) {
      if (run.dynamic_restarts && kParamVarsel.get(env) == 0 && control->var_sel == 2) {
        if (run.restart_count == 0) {
          control->var_sel = 4;
        } else if (run.second_restart_flag) {
          control->var_sel = 4;
          run.second_restart_flag = 0;
        }
      }
      if (control->strong_it_lim == 0)
        control->strong_it_lim = mip_strong_branch_limit(control->var_sel, lp->data->nrows, lp->data->ncols, 0);
    }
    if (run.dynamic_restarts && run.restart_count == 0) set_num_if_default(env, run.params, kParamEffortMultiplier.number, 0.25);
    // The control record was made by the root set-up, before the line above:
    // its copy of the base effort factor, which sizes every heuristic's
    // budget (and the copies the auxiliary root threads and tree workers
    // take of it), follows the setting this run searches with.
    if (control) control->heur.base_effort = kParamEffortMultiplier.get(env);
    if (rec) mip_limit_tighten_for_polish(env, rec);
    const int32_t ncols_now = lp->data ? lp->data->ncols : 0;
    if (run.continued_root) {
      run.continued_root = 0;
      if (!hooks->install_root_node || !hooks->tree_search) {
        st = ZRVERR_UNSUPPORTED;
        break;
      }
      st = hooks->install_root_node(env, lp);
      if (st) break;
      if (run.search_flag == 0 && run.repeat_mode > 0 && run.restarts_allowed) {
        // Repeat mode 4: the new presolve comes at once, without a restart
        // counted.
        if (rec) rec->search_flag = 0;
      } else {
        run.search_flag = 1;
        if (rec) rec->search_flag = 1;
        if (bc_timer && !timer_is_running(bc_timer)) timer_resume(env, bc_timer);
        st = hooks->tree_search(env, orig, lp);
        if (st != kRestart) break;
        note_restart(&run, rec);
        st = 0;
      }
    } else {
      // The repeat test of the root: whether presolve is run again before the
      // tree search. Off once a new presolve no longer halves the columns.
      bool test_on = run.restarts_allowed && run.repeat_mode != 0;
      if (run.search_flag && run.prev_root_cols / 2 <= ncols_now) test_on = false;
      const bool fixing_test = test_on && kParamRepeatpresolve.get(env) == -1;
      st = hooks->root_run(&run, run.search_flag && run.repeat_mode == 2 ? 0 : 1, fixing_test);
      if (st) break;
      // The root of this pass is processed: a search that closes from here
      // on proves its incumbent, and the best bound says so.
      if (rec) rec->fresh_root = 0;
      if (test_on && kParamRepeatpresolve.get(env) != -1) run.search_flag = 0;
      if (fixing_test && rec) {
        int64_t fixed = 0;
        if (mip_root_fixing_test(rec->glob_lb, rec->glob_ub, rec->glob_lb ? ncols_now : 0, 0, nullptr, &fixed)) {
          run.search_flag = 0;
          if (run.repeat_mode == -1) run.repeat_mode = 3;
        }
      }
      run.prev_root_cols = ncols_now;
      if (run.search_flag == 0 && run.repeat_mode > 0 && run.restarts_allowed) {
        // Presolve again unless the root already decided the problem.
        const bool decided = !rec || (!rec->root_node && (!rec->tree || tree_open_node_count(rec->tree) == 0));
        run.search_flag = decided ? 1 : 0;
      } else {
        run.search_flag = 1;
      }
      if (rec) rec->search_flag = run.search_flag;
      if (run.search_flag == 0) {
        // A new presolve now, without counting a restart.
      } else {
        run.search_flag = 1;
        if (kParamMipsearch.get(env) == 1 && rec && rec->counters.nodes_done == 0) {
          env->rand_state = int64_t(mip_random_step(uint64_t(env->rand_state)));
          env->rand_seed = env->rand_state;
        }
        // A root that needs branching goes on to the tree search; without
        // one the run decides nothing.
        if (!hooks->tree_search) {
          st = ZRVERR_UNSUPPORTED;
          break;
        }
        if (bc_timer && !timer_is_running(bc_timer)) timer_resume(env, bc_timer);
        st = hooks->tree_search(env, orig, lp);
        if (st != kRestart) break;
        note_restart(&run, rec);
        st = 0;
      }
    }
    if (polish_after_time < 1e75 || polish_after_dettime < 1e75) mip_limit_reset(env);
    if (!hooks->represolve) {
      st = ZRVERR_UNSUPPORTED;
      break;
    }
    const int32_t display = kParamMipdisplay.get(env);
    if (run.repeat_mode == 4) clear_carried(&run);
    else if (run.restart_count > 0) params.set(kParamMipdisplay, 0);  // after a restart it runs quietly
    if (rec) {
      // The record counts the iterations of this run on top of those it was
      // handed; the best bound so far only rises.
      run.carried_iterations += rec->counters.lp_iterations;
      if (rec->bestbound) run.best_bound = std::max(run.best_bound, mipdata_bestbound_get(rec->bestbound));
    }
    // The solutions this run's pool holds go to the user problem's run pool
    // before the working problem is replaced: the new presolve's search
    // starts with an empty pool of its own.
    st = solnpool_carry_reduced_run_pool(env, orig);
    if (st) break;
    // The bases this run counted stay with the user problem while the
    // working problem is replaced; the next run's root set-up takes them up.
    mip_kappa_copy_from(env, orig, lp);
    Problem *reduced = nullptr;
    st = hooks->represolve(&run, &reduced);
    params.set(kParamMipdisplay, display);
    if (st || !reduced) {
      if (presolve_status_is_proof(st)) st = 0;
      *cell = orig;
      break;
    }
    *cell = reduced;
    run.search_flag = 1;
    // Every run keeps its own record, also when the new presolve handed back
    // the problem just searched: the settings after the next restart read
    // only the rounds and bounds of that run. A reduced problem without a
    // solve record gets its record from the root set-up with the record.
    MipSolveRecord *next = reduced->mip ? reduced->mip->solve : nullptr;
    if (next && reduced->data) {
      st = runrec_new_run(env, reduced, next, reduced->data->ncols, reduced->data->nrows);
      if (st) break;
    }
  }

  if (polish_after_time < 1e75 || polish_after_dettime < 1e75) mip_limit_reset(env);
  lp = *cell;
  MipSolveRecord *rec = lp->mip ? lp->mip->solve : nullptr;
  MipControl *ctl = lp->mip ? lp->mip->control : nullptr;
  if (st == 0 || (st > 100 && st < 300 && !err_is_error_code(st))) {
    if ((kParamPolishtime.get(env) > 0 || mipdata_polish_requested(env)) && ctl && rec && rec->tree) {
      if (bc_timer) timer_resume(env, bc_timer);
      st = mip_polish_start(env, orig, lp, rec, st);
      // A parallel polishing search hands the MIP data another control record.
      ctl = lp->mip ? lp->mip->control : nullptr;
    }
  }
  if (bc_timer && timer_is_running(bc_timer)) timer_stop(env, bc_timer);
  // The report counts every cut the run's set took. The snapshot follows
  // the node log's cut summaries during the search, so it is cleared first
  // (and taken again after the report).
  if (ctl && ctl->display != 0 && rec) {
    std::memset(rec->cut_type_counts, 0, sizeof rec->cut_type_counts);
    MipCutStatistics stats;
    mip_cut_statistics_fill(env, rec, start_levels, &stats);
    mip_cut_statistics_print(env, &stats);
  }
  if (rec) mipdata_copy_cut_type_counts(rec);
  // The quality measures and the report read the user problem's account of
  // the bases.
  mip_kappa_copy_from(env, orig, lp);

  MipFinalInput in{};
  in.status = st;
  in.has_incumbent = mip_incumbent_in_either(orig, lp);
  in.search_flag = run.search_flag;
  // The node a stopped search handed back is open as well.
  in.open_nodes = rec && rec->tree ? int(tree_open_node_count(rec->tree)) : 0;
  if (rec && rec->root_node) ++in.open_nodes;
  in.fresh_root = rec ? rec->fresh_root : 0;
  in.populate_phase2 = solnpool_filter_flags(orig) == 2;
  in.pool_gap_set = kParamSolnpoolgap.get(env) < 1e75 || kParamSolnpoolagap.get(env) < 1e75;
  int mip_status = 0;
  const int result = mip_driver_final_status(&in, &mip_status);
  lp->solstat = mip_status;
  // A closed search: the best bound is the incumbent's objective, or none
  // when there is no solution and nothing is left open.
  if (rec && rec->bestbound && in.open_nodes == 0) {
    if ((mip_status == ZRV_MIP_OPTIMAL || mip_status == ZRV_MIP_OPTIMAL_TOLERANCE) && in.has_incumbent && in.fresh_root == 0 &&
        incumbent_exists(rec->incumbent))
      mipdata_bestbound_fill(rec->bestbound, incumbent_get_objective(rec->incumbent));
    else if (mip_status == ZRV_MIP_INFEASIBLE)
      mipdata_bestbound_fill(rec->bestbound, 1e75);
  }
  if (rec && rec->incumbent) incumbent_reset_update_count(rec->incumbent);
  // The branching statistics of the search stay for the problem's next
  // optimization when asked for (in its own columns, also from a search of
  // its presolved problem); without memory it keeps none, which only costs
  // the next search its head start.
  if (keep_state && lp == orig && rec && rec->pseudocosts) (void)branch_pseudocost_keep(env, orig, rec->pseudocosts);
  else if (keep_state && lp && rec && rec->pseudocosts)
    (void)branch_pseudocost_keep_reduced(env, orig, lp, rec->pseudocosts);
  // Likewise the basis of its root LP (noted when the root LP was solved):
  // without memory the problem keeps no start.
  if (keep_state && lp == orig) (void)mip_root_basis_keep(env, orig);
  else if (lp) mip_root_basis_drop(env, lp);
  return result;
}
