#include "mip/search/root/root_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mip/incumbent/solution_acceptance.h"
#include "mip/run/best_bound.h"
#include "mip/branch/ordered_partition_rows.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/branch/pseudocost_keep.h"
#include "mip/branch/set_measures.h"
#include "mip/data/column_classes.h"
#include "mip/heur/before_lp.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/heur/heuristic_table.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/solution_check.h"
#include "mip/run/condition_statistics.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/incumbent/reduced_cost_fixing.h"
#include "mip/pool/solution_pool.h"
#include "mip/prop/implied_integers.h"
#include "mip/prop/run_lattice.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/search/callbacks/callback_calls.h"
#include "mip/search/callbacks/lazy_separation.h"
#include "mip/lp/cut_pool.h"
#include "mip/search/mip_driver.h"
#include "mip/data/column_class_fill.h"
#include "mip/search/mip_optimize.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/node_log.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "mip/search/root/auxiliary_root_threads.h"
#include "mip/search/root/unbounded_root.h"
#include "mip/search/stop_tests.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/errors.h"
#include "runtime/mt/team.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {

constexpr double kRootInfinity = 1e37;
// A root LP objective of this size or more is no bound (not solved to optimality).
constexpr double kNoRootBound = 1e75;

MipRootSetupHooks g_root_hooks{};

// The step between the objective values integer-feasible points can take,
// stored in the incumbent state, where it rounds every cutoff down to the
// last attainable value below it: with integer costs on integer columns a
// node whose bound exceeds z - 1 cannot hold a better point than z. Binary,
// integer and semi-integer columns take integer values; continuous and
// semi-continuous ones (any value of their range) have no step. The lattice
// of values is stored in the state's internal minimising sense: for a
// maximisation the values are the negated objective, constant included.
int store_objective_step(Environment *env, Problem *lp, MipSolveRecord *rec) {
  IncumbentState *inc = rec->incumbent;
  if (!inc || !lp->data) return 0;
  const int32_t n = lp->data->ncols;
  const char *ctype = lp->data->ctype;
  const uint64_t room = n > 0 ? uint64_t(n) : 1;
  double *steps = static_cast<double *>(mem_calloc(2 * room, sizeof(double)));
  if (!steps) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; ctype && j < n; ++j)
    steps[j] = ctype[j] == 'B' || ctype[j] == 'I' || ctype[j] == 'N' ? 1.0 : 0.0;
  tick_add(lp_ticks(env), uint64_t(n) + 1);
  double step = 0.0, residue = 0.0;
  const int st = mipdata_objective_step(env, lp, steps, steps + room, &step, &residue);
  mem_free(&steps);
  if (st) return st;
  if (!(step > 1e-10)) return 0;
  // Attainable user values: offset + residue + step k; the state rounds
  // internal values on step_offset + objective_constant + step i.
  const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
  const double base = sense * (lp->data->objoffset + residue);
  incumbent_set_objective_step(inc, step, mipdata_fmod_tol(base - inc->objective_constant, step));
  incumbent_refresh_cutoff(env, inc, INCUMBENT_NONE);
  return 0;
}

// Any numeric parameter as a 64-bit integer (0 when unknown).
int64_t param_as_long(Environment *env, int num) {
  int32_t i = 0;
  if (param_get_int(env, num, &i) == 0) return i;
  int64_t l = 0;
  if (param_get_long(env, num, &l) == 0) return l;
  double d = 0;
  if (param_get_dbl(env, num, &d) == 0) return d < 0 ? int64_t(std::floor(d)) : int64_t(d);
  return 0;
}
double param_as_dbl(Environment *env, int num) {
  double d = 0;
  if (param_get_dbl(env, num, &d) == 0) return d;
  return double(param_as_long(env, num));
}

// The root-time parameters and cut-family settings the driver re-applies on
// a restart.
void store_param_snapshot(Environment *env, MipRunSummary *s) {
  s->search_method = kParamMipsearch.get(env);
  s->probing = kParamProbe.get(env);
  s->heur_freq = kParamHeurfreq.get(env);
  s->rins_freq = kParamRinsheur.get(env);
  s->reliability_threshold = param_as_long(env, kParamReliabilityThreshold.number);
  s->cut_passes = kParamCutpass.get(env);
  const int int_nums[10] = {kParamLandpAuto.number, kParamCutFamilyAuto.number, kParamAggcutlim.number,
                            kParamPreslvnd.number, kParamSlackPass.number, kParamDisaggregation.number,
                            kParamComponentsMode.number,
                            kParamStartalg.number, kParamCutTrial.number, kParamCoeredind.number};
  for (int k = 0; k < 10; ++k) s->int_settings[k] = int32_t(param_as_long(env, int_nums[k]));
  const int dbl_nums[4] = {kParamCutsfactor.number, kParamCutRowFactor.number, kParamEffortMultiplier.number,
                           kParamNodePresolveBudgetScale.number};
  for (int k = 0; k < 4; ++k) s->real_settings[k] = param_as_dbl(env, dbl_nums[k]);
  const int cut_nums[13] = {kParamCliques.number,    kParamCovers.number,      kParamBqpcuts.number,
                            kParamImplbd.number,     kParamLocalimplbd.number, kParamFlowcovers.number,
                            kParamMircuts.number,    kParamFlowpaths.number,   kParamGubcovers.number,
                            kParamFraccuts.number,   kParamZerohalfcuts.number, kParamMcfcuts.number,
                            kParamLandpcuts.number};
  for (int k = 0; k < 13; ++k) s->cut_settings[k] = int32_t(param_as_long(env, cut_nums[k]));
}

// On resume every family whose parameter is -1 is off in the record.
void resume_cut_levels(Environment *env, MipCutLevels *c) {
  struct Family {
    int num;
    int32_t *level;
  };
  const Family families[] = {
      {kParamCliques.number, &c->cliques},        {kParamCovers.number, &c->covers},
      {kParamBqpcuts.number, &c->bqp_cuts},       {kParamImplbd.number, &c->implied_bounds},
      {kParamLocalimplbd.number, &c->local_implied}, {kParamFlowcovers.number, &c->flow_covers},
      {kParamMircuts.number, &c->mir},            {kParamFlowpaths.number, &c->flow_paths},
      {kParamGubcovers.number, &c->gub_covers},   {kParamFraccuts.number, &c->gomory},
      {kParamZerohalfcuts.number, &c->zero_half}, {kParamMcfcuts.number, &c->mcf},
      {kParamLandpcuts.number, &c->lift_project}, {kParamLocalCoverCuts.number, &c->local_covers},
      {kParamTightenCuts.number, &c->tightening},                    {kParamDisjcuts.number, &c->disjunctive},
  };
  for (const Family &f : families)
    if (param_as_long(env, f.num) == -1) *f.level = -1;
}

double current_cutoff(Environment *env, MipSolveRecord *rec) {
  return rec->incumbent ? incumbent_get_cutoff(env, rec->incumbent) : 1e75;
}

int32_t ranged_rows(const Problem *lp) {
  int32_t n = 0;
  if (lp->data->sense)
    for (int32_t i = 0; i < lp->data->nrows; ++i) n += lp->data->sense[i] == 'R';
  return n;
}

// What the tree search needs of the root: the column classes that node
// packing reads, filled from the problem's root bounds, and the pseudo-cost
// table of the run for the problem's column count when the problem has
// integer columns or a quadratic record, whose products the tree branches
// on (a table of another size is made anew). A new table starts from kept
// (statistics an earlier optimization left) when it has the column count.
int ensure_search_records(Environment *env, Problem *lp, MipSolveRecord *rec, PseudoCostTable *kept) {
  const LpData *d = lp->data;
  if (!d || !d->ctype) return 0;
  if (lp->mip->col_classes) mipdata_colclass_free(&lp->mip->col_classes);
  if (int st = mipdata_colclass_create(lp)) return st;
  if (int st = mip_colclass_fill(env, lp, lp->mip->col_classes)) return st;
  // The rules that read the table also branch on sets and on the columns of
  // violated products.
  bool integer = (d->sos && d->sos->count > 0) || lp_qp_extra_record(lp) != 0;
  for (int32_t j = 0; j < d->ncols && !integer; ++j) integer = d->ctype[j] != 'C';
  if (!integer) return 0;
  if (rec->pseudocosts && branch_pseudocost_count(rec->pseudocosts) != d->ncols)
    branch_pseudocost_free(&rec->pseudocosts);
  if (rec->pseudocosts) return 0;
  if (kept && branch_pseudocost_count(kept) == d->ncols)
    return branch_pseudocost_clone_n(env, &rec->pseudocosts, d->ncols, kept);
  return branch_pseudocost_create_n(env, &rec->pseudocosts, d->ncols);
}

// The per-set gains of the run, for the problem's sets (a record made for
// other sets is made anew): the node LP's measures read the sets from it.
int ensure_set_gains(Environment *env, Problem *lp, MipSolveRecord *rec) {
  const SosStore *sets = lp->data->sos;
  const int32_t n = sets ? sets->count : 0;
  if (const SosBranchData *had = rec->sos_data) {
    const int64_t m = n > 0 ? sets->begins[n] : 0;
    const bool same = had->count == n && had->members == m &&
                      (n == 0 || (std::memcmp(had->types, sets->types, size_t(n)) == 0 &&
                                  std::memcmp(had->begins, sets->begins, sizeof(int64_t) * size_t(n + 1)) == 0 &&
                                  std::memcmp(had->cols, sets->members, sizeof(int32_t) * size_t(m)) == 0));
    if (!same) branch_sos_data_free(&rec->sos_data);
  }
  if (rec->sos_data || n <= 0) return 0;
  int st = 0;
  rec->sos_data = branch_sos_data_create(env, lp, &st);
  return st;
}

// The statuses of a search with nothing left to explore.
bool search_exhausted_status(int status) {
  return status == ZRV_MIP_OPTIMAL || status == ZRV_MIP_OPTIMAL_TOLERANCE || status == ZRV_MIP_INFEASIBLE ||
         status == ZRV_MIP_ENUMERATED || status == ZRV_MIP_ENUMERATED_POOL_TOLERANCE;
}

// The MIP starts whose processing waited for the root (lazy rows or
// callbacks that judge solutions), now that its relaxation is solved: each
// is tried by the start search and the repair sub-MIP on the root's LP. A
// solution they bring lowers the run's cutoff.
int run_delayed_starts(Environment *env, MipDriverRun *run, Problem *lp, MipSolveRecord *rec, int32_t display) {
  if (!rec->starts_delayed || rec->repair_start_count <= 0 || !lp->mip->control) return 0;
  Problem *node_lp = lp->node ? lp->node : lp;
  MipLpContext buffer;
  mip_cb_context_init(&buffer, env, run->orig ? run->orig : lp, lp, rec, node_lp, lp->mip, 0);
  HeurContext ctx;
  heur_context_init(&ctx, mip_heur_search_ops(), env, rec, lp, node_lp, lp->mip, &buffer, rec->root_node);
  ctx.open_nodes = 1;
  int32_t found = 0;
  double value = 1e75;
  int st = heur_delayed_mip_starts(&ctx, &found, &value);
  if (err_is_error_code(st)) return st;
  if (display != 0) {
    NodeLogHandle handle{rec->node_log, 0};
    mip_nodelog_message(env, rec->node_log ? &handle : nullptr,
                        found ? "Delayed MIP starts produced solution.\n" : "Delayed MIP starts found nothing.\n");
  }
  if (!st && found) mip_cutoff_to_objlimit(env, run->params, lp, rec);
  return st;
}

// The user problem's incumbents reach a working problem of its own (a
// reduced problem, whose record starts empty): its history, newest first, then its incumbent, each carried over
// and offered to the working problem's incumbent. What does not improve on
// the incumbent enters the history; what cannot be carried over (a point the
// new presolve's reductions exclude) is passed over.
int take_user_incumbents(Environment *env, Problem *orig, Problem *lp, MipSolveRecord *rec) {
  if (!orig || orig == lp || !orig->mip || !orig->mip->solve || !orig->data || !rec->incumbent) return 0;
  IncumbentState *user = orig->mip->solve->incumbent;
  if (!user || !incumbent_exists(user) || incumbent_x_is_stale(user)) return 0;
  const LpData *d = orig->data;
  const int32_t n = d->ncols_total > d->ncols ? d->ncols_total : d->ncols;
  std::vector<double> x(static_cast<size_t>(n > 0 ? n : 1), 0.0);
  const int32_t pass = rec->summary.restart_count;
  auto offer = [&](double objective) {
    const int st = mip_offer_original_solution(env, orig, lp, 0, pass, nullptr, 0, -1, -1, objective, x.data());
    // A point the working problem cannot take is not a failure of the run.
    return st < 0 ? 0 : st;
  };
  const int32_t count = incumbent_history_count(user);
  if (count > 0 && incumbent_history_capacity(rec->incumbent) < count) {
    if (int st = incumbent_resize_history(env, rec->incumbent, count)) return st;
  }
  for (int32_t i = 0; i < count; ++i) {
    double objective = 0;
    if (incumbent_copy_history_entry(env, user, i, x.data(), &objective)) continue;
    if (int st = offer(objective)) return st;
  }
  if (incumbent_copy_x(env, user, x.data()) != 0) return 0;
  return offer(incumbent_get_objective(user));
}

void free_root_node(Environment *env, MipSolveRecord *rec) {
  if (!rec->root_node) return;
  if (rec->run_record) mip_stats_node_done(env, rec->run_record, rec->root_node, 4);
  mip_node_free(env, &rec->root_node);
}

// The lazy-constraint loop on an integral root LP: the lazy pool and the
// user's callbacks see its point, the rows they find go on the root LP,
// which is solved and classified again. *objective and *iterations follow
// the LP's solves.
int root_lazy_rows(Environment *env, Problem *orig, Problem *lp, MipSolveRecord *rec, double cutoff,
                   double *objective, int64_t *iterations) {
  Problem *node_lp = lp->node ? lp->node : lp;
  MipLpContext ctx;
  mip_cb_context_init(&ctx, env, orig ? orig : lp, lp, rec, node_lp, lp->mip, 0);
  int32_t outcome = 0;
  int64_t ticks = 0;
  LazyNodeCall call{.env = env,
                    .solve = rec,
                    .mip_problem = lp,
                    .node_lp = node_lp,
                    .mip = lp->mip,
                    .ctx = &ctx,
                    .user = orig,
                    .node = rec->root_node,
                    .ctype = lp->data->ctype,
                    .cutoff = cutoff,
                    .sos = rec->sos_data,
                    .ind = lp_indicator_data(lp),
                    .thread = 0,
                    .iterations = iterations,
                    .ticks = &ticks,
                    .objective = objective,
                    .outcome = &outcome,
                    .found = nullptr,
                    .active_position = nullptr};
  int st = lazy_separate_node(&call);
  mipdata_lpctx_free_buffer(&ctx);
  // Rows a loop in save mode took out again wait in the thread's new-cut
  // pool; the root's processing puts them on the LP.
  if (st == kLazyRowsPending) st = 0;
  return st;
}

}  // namespace

MipRootSetupHooks *mip_root_setup_hooks() { return &g_root_hooks; }

void mip_root_setup_install() { mip_driver_hooks()->root_setup = mip_root_setup; }

void mip_root_setup_report(Environment *env, int32_t display, int32_t restart_count, int32_t threads,
                           int32_t parallel_mode) {
  if (!env || display <= 0 || restart_count != 0) return;
  Channel *out = env->chan_results;
  switch (kParamMipemphasis.get(env)) {
    case 1: msg_printf(out, "MIP emphasis: integer feasibility.\n"); break;
    case 2: msg_printf(out, "MIP emphasis: optimality.\n"); break;
    case 3: msg_printf(out, "MIP emphasis: best bound.\n"); break;
    case 4: msg_printf(out, "MIP emphasis: hidden feasible solutions.\n"); break;
    default: msg_printf(out, "MIP emphasis: balance optimality and feasibility.\n"); break;
  }
  if (kParamMipsearch.get(env) == 1) msg_printf(out, "MIP search method: traditional branch-and-cut.\n");
  else msg_printf(out, "MIP search method: dynamic search.\n");
  if (threads <= 1) msg_printf(out, "Parallel mode: none, using 1 thread.\n");
  else if (parallel_mode == -1) msg_printf(out, "Parallel mode: opportunistic, using up to %d threads.\n", threads);
  else msg_printf(out, "Parallel mode: deterministic, using up to %d threads.\n", threads);
}

int mip_root_lp_decide(const RootLpDecision *in, double *root_bound) {
  switch (in->lp_code) {
    case ZRV_STAT_OPTIMAL: return 0;
    case ZRV_STAT_UNBOUNDED:
    case ZRV_STAT_INF_OR_UNBD:
      if (in->lp_code == ZRV_STAT_UNBOUNDED && in->has_lazy && !in->basic_or_primal) {
        *root_bound = -kRootInfinity;
        return 1261;
      }
      *root_bound = -kRootInfinity;
      if (in->has_indicators) return 0;
      return in->lp_code == ZRV_STAT_INF_OR_UNBD ? ZRV_MIP_INF_OR_UNBD : ZRV_MIP_UNBOUNDED;
    case ZRV_STAT_INFEASIBLE:
    case ZRV_STAT_OBJECTIVE_LIMIT:
      *root_bound = kRootInfinity;
      return in->has_incumbent ? ZRV_MIP_OPTIMAL : ZRV_MIP_INFEASIBLE;
    default: return 3019;
  }
}

int32_t mip_root_history_size(Environment *env, int32_t current) {
  if (param_as_long(env, kParamPolishHeuristicFreq.number) >= 0 || kParamPolishtime.get(env) > 0 || mipdata_polish_requested(env)) return 9;
  if (param_as_long(env, kParamShortIncumbentHistory.number) >= 0) return 3;
  return current;
}

void mip_root_estimate_rates(MipSolveRecord *rec, double cutoff, double bound, int32_t n, double s) {
  if (!rec || n <= 0 || !(s > 0)) return;
  if (cutoff < 1e74) {
    rec->root_estimate_rates[0] = std::fabs(cutoff - bound) / s;
    rec->root_estimate_rates[1] = std::fabs(cutoff - bound) / n;
    rec->estimate_reference = cutoff;
  } else {
    rec->root_estimate_rates[0] = 0.25 * std::fabs(bound) / s;
    rec->estimate_reference = bound + 0.25 * std::fabs(bound);
  }
}

int mip_root_setup(MipDriverRun *run) {
  if (!run || !run->env || !run->cell || !*run->cell) return 1009;
  Environment *env = run->env;
  Problem *lp = *run->cell;
  if (!lp->mip || !lp->data) return 1009;

  // Step 1: what the clean-up puts back.
  const int32_t display = kParamMipdisplay.get(env);
  const int64_t display_copy = param_as_long(env, kParamFinalCheck.number);
  const int32_t parallel_mode = run->settings.parallel_mode;
  const int32_t threads = run->settings.threads;
  const int resume = run->continued_root ? 1 : 0;

  int st = mipdata_solve_state_setup(env, lp, 0, 1, nullptr);
  MipSolveRecord *rec = st ? nullptr : lp->mip->solve;
  if (!st && !rec) st = 1004;
  int root_solved = 0;
  int accepted = 0;
  int task_signalled = 0;
  int32_t root_outcome = 3;

  if (!st && !rec->run_record) st = runrec_new_run(env, lp, rec, lp->data->ncols, lp->data->nrows);
  if (!st) {
    mip_cutoff_to_objlimit(env, run->params, lp, rec);
    // The bases of earlier runs (before a new presolve) are counted on the
    // user problem: the working problem goes on from that count.
    mip_kappa_copy_from(env, lp, run->orig);
    st = mipdata_search_setup(env, lp, rec);
    // The search set-up made the lattice from the column types; what
    // presolve proved about the presolved columns joins it.
    if (!st) st = mip_run_lattice_push_presolve(env, lp, rec);
    // Set-partitioning rows whose columns chain are put in chain order once
    // per pass; a resumed root keeps the order it has.
    if (!st && !resume) st = mip_order_partition_rows(env, lp, rec);
  }
  if (!st) st = ensure_set_gains(env, lp, rec);
  if (!st) {
    // Values carried from earlier passes and the parameter snapshot.
    rec->summary.restart_count = run->restart_count;
    rec->run_number = run->restart_count;
    rec->summary.nodes_before_restart = run->carried_nodes;
    rec->node_offset = run->carried_nodes;
    rec->iter_offset = run->carried_iterations;
    rec->carried_tree_bytes = run->carried_tree_bytes;
    rec->record_bound = run->best_bound;
    rec->fixing_fraction = run->fixing_fraction;
    rec->sync_avg = run->sync_avg;
    rec->wait_avg = run->wait_avg;
    store_param_snapshot(env, &rec->summary);
    // The root's heuristics draw from the run's generator and list counters.
    heur_statblock_to_control(rec, lp->mip->control);
    if (rec->incumbent) {
      const int32_t size = mip_root_history_size(env, incumbent_history_capacity(rec->incumbent));
      if (size > incumbent_history_capacity(rec->incumbent)) st = incumbent_resize_history(env, rec->incumbent, size);
      if (!st && resume) incumbent_reset_update_count(rec->incumbent);
    }
    // A run on a reduced problem starts from the user problem's incumbents:
    // those the preparation of the presolved problem found on the reduced
    // problems it replaced, and after a new presolve those of the runs
    // before it, which the driver carried to the user problem. (The
    // heuristics before the root LP skip their jobs when the user problem
    // holds an incumbent, so a run that left it out would start from none.)
    if (!st && !resume) {
      st = take_user_incumbents(env, run->orig, lp, rec);
      if (!st) mip_cutoff_to_objlimit(env, run->params, lp, rec);
    }
  }
  if (!st) {
    if (!resume) rec->fresh_root = 1;
    // A search that is over already (the solution limit reached by the
    // starts, populate's limit, a proven optimum), else a stop decided before
    // the root (the status handed in), ends the run or lets polishing start.
    int done = mip_search_done_status(env, lp, rec, kParamIntsollim.get(env));
    // The bound the first phase of populate left was made under its
    // incumbent's cutoff: the second phase, which looks past that cutoff,
    // is not decided by it before its root is solved again.
    if (!resume && solnpool_filter_flags(run->orig) == 2 && search_exhausted_status(done)) done = 0;
    const int code = done ? done : run->status;
    if (code) st = mip_early_stop_check(env, run->params, lp, code, run->polish_after_time, run->polish_after_dettime);
  }
  // Columns whose integrality follows from the model, before the counts of
  // integer and binary columns (a presolved problem may gain some).
  if (!st && !resume) {
    int32_t implied = 0;
    st = implied_int_root_pass(env, lp, rec, &implied);
    if (!st && implied > 0 && display >= 2)
      msg_printf(env->chan_results, "Implied integer columns detected: %d.\n", implied);
  }
  // Integer columns (implied ones included) on integer progressions; a
  // resumed root's lattice was made anew by the search set-up as well.
  if (!st) mip_run_lattice_normalize(env, lp, rec);
  if (!st && !resume) mipdata_count_int_bin(env, lp, rec);

  // The root relaxation task.
  RootRelaxRequest req{};
  if (!st) {
    MipRootSetupHooks *h = mip_root_setup_hooks();
    if (!h->root_relaxation || !h->node_lp_outcome) st = ZRVERR_UNSUPPORTED;
    if (!st) {
      req.run_timer = run->total_timer;
      req.work = lp;
      req.mip = lp->mip;
      req.rec = rec;
      req.epint = run->epint;
      req.user = run->orig;
      req.restart_count = run->restart_count;
      req.resume = resume;
      req.sos = lp->data->sos && lp->data->sos->count > 0 ? lp->data->sos : nullptr;
      req.internal_cols = lp->data->ncols + ranged_rows(lp);
      req.indicator_count = lp_has_indicators(lp) ? 1 : 0;
      req.ncols = lp->data->ncols;
      req.prep_timer = run->root_timer;
      req.thread_count = threads;
      req.parallel_mode = parallel_mode;
      req.display = display;
      req.polish_time = run->polish_after_time;
      req.polish_dettime = run->polish_after_dettime;
      req.params = run->params;
      req.objective = -1e75;
      // The heuristics before the root LP run on the first pass of a fresh
      // solve; the start heuristics may run the root relaxation task beside
      // their threads, else it runs here. A status that ends the search
      // (a solution limit reached before the root LP, a heuristic thread's
      // finish) passes the polishing test.
      BeforeLpRoot root{};
      if (!resume && run->restart_count == 0) {
        root.run = [](Environment *e, void *request) {
          mip_root_setup_hooks()->root_relaxation(e, static_cast<RootRelaxRequest *>(request));
        };
        root.request = &req;
        root.context = &req.heur;
        root.status = &req.status;
        root.threads = mip_aux_thread_count(env, lp, kParamStartalg.get(env), 0);
        HeuristicCall call{HEUR_BEFORE_ROOT_LP, env, run->orig, lp, rec, lp->node ? lp->node : lp, lp->mip,
                           nullptr, 0, lp->mip ? lp->mip->control : nullptr, nullptr, 0};
        call.search_ops = mip_heur_search_ops();
        call.root = &root;
        call.run_timer = run->total_timer;
        call.params = run->params;
        int32_t found = 0;
        double value = 1e75;
        st = mip_heuristics_run(&call, &found, &value);
        if (st && !err_is_error_code(st))
          st = mip_early_stop_check(env, run->params, lp, st, run->polish_after_time, run->polish_after_dettime);
      }
      if (!st && !root.ran) h->root_relaxation(env, &req);
      if (!st) st = req.status;
      task_signalled = st == 9034 || root.interrupted;
    }
  }
  run->params->set_int(kParamFinalCheck.number, int32_t(display_copy));

  if (!st && resume) {
    resume_cut_levels(env, &rec->cut);
  } else if (!st) {
    // The root LP's work is the run's first root round: its bound (when the
    // LP gave one) is where the root started, which the restart test and the
    // settings after a restart measure the later bounds against.
    if (std::fabs(req.objective) < kNoRootBound)
      runrec_root_round(env, rec->run_record, rec->counters.lp_iterations, 0, req.objective);
    if (run->total_timer)
      runrec_set_times(rec->run_record, kRunTimesRelaxation, timer_elapsed_seconds(env, run->total_timer),
                       timer_elapsed_ticks(env, run->total_timer));
    // The root LP outcome.
    double root_bound = req.objective;
    int32_t code = req.lp_status[0] ? req.lp_status[0] : req.lp_status[1];
    // Lazy rows, or rows a callback adds, may bound an unbounded root.
    void **cb = env_mip_callback_words(env);
    const int model_lazy = (lp->data->lazy_cons && lp->data->lazy_cons->count > 0) ||
                           cutpool_live_count(rec->lazy_cut_pool) > 0;
    const int has_lazy = model_lazy || (cb && (cb[CB_MIP_LAZY] || cb[CB_MIP_CUT]));
    const bool user_cuts = cutpool_live_count(rec->user_cut_pool) > 0;
    if (code == ZRV_STAT_UNBOUNDED && req.basic_or_primal && (has_lazy || user_cuts)) {
      // The lazy rows the LP's ray breaks (the model's, and those the
      // callback adds when shown the ray) go on the LP, which is solved
      // again.
      int64_t iterations = 0;
      st = mip_lazy_unbounded_root(env, run->orig, lp, rec, &code, &root_bound, &iterations);
      req.iterations += iterations;
      req.lp_status[0] = 0;
      req.lp_status[1] = code;
      if (code == ZRV_STAT_UNBOUNDED) root_bound = -1e37;
      else if (code == ZRV_STAT_OPTIMAL) req.objective = root_bound;
    }
    // An optimum with residues after unscaling counts as one, as the root
    // relaxation took it: its point is only branched on, and every point
    // the search accepts is checked on the model's own rows.
    const bool optimal = code == ZRV_STAT_OPTIMAL || code == ZRV_STAT_OPTIMAL_INFEAS;
    if (!st && kParamIntegerFixingGate.get(env) == 0 && !optimal) {
      if (req.lp_status[0] && err_is_error_code(req.lp_status[0])) {
        st = req.lp_status[0];
      } else {
        RootLpDecision d{};
        d.lp_code = code;
        d.basic_or_primal = req.basic_or_primal;
        d.has_lazy = has_lazy;
        d.has_indicators = req.indicator_count > 0;
        d.has_incumbent = rec->incumbent && incumbent_exists(rec->incumbent);
        st = mip_root_lp_decide(&d, &root_bound);
        if (st == 1261) {
          msg_printf(env->chan_error, "\nA basic solution is required to apply lazy constraints to an\n");
          msg_printf(env->chan_error, "unbounded root problem.\n");
        }
        if (st == 3019) mip_lpstat_set(&rec->lp_status, code, -1);
        if (st && st != 3019) rec->root_lp_objective = root_bound;
      }
    }
    if (!st) {
      root_solved = 1;
      rec->root_lp_objective = root_bound;
      rec->root_relax_objective = root_bound;
      // Nodes a kept tree still holds bound the search as the root does.
      if (rec->bestbound)
        mipdata_bestbound_fill(rec->bestbound, std::min(root_bound, tree_open_bound(rec->tree)));
      const double cutoff = current_cutoff(env, rec);
      int32_t outcome = 3, count = 0;
      double sum = 0;
      st = mip_root_setup_hooks()->node_lp_outcome(env, lp, cutoff, &outcome, &count, &sum);
      if (!st && outcome == 0 && lp->mip && lp->mip->control) {
        // An integral root meets the lazy constraints and the user's
        // callbacks first; the LP they leave is classified again.
        Problem *node_lp = lp->node ? lp->node : lp;
        const int32_t rows = node_lp->data->nrows;
        const int64_t it0 = req.iterations;
        double obj = root_bound;
        st = root_lazy_rows(env, run->orig, lp, rec, cutoff, &obj, &req.iterations);
        rec->counters.lp_iterations += req.iterations - it0;
        const int32_t after = node_lp->solstat;
        if (!st && (node_lp->data->nrows != rows || req.iterations != it0)) {
          if (after == ZRV_STAT_OPTIMAL || after == ZRV_STAT_OPTIMAL_INFEAS) {
            root_bound = obj;
            rec->root_lp_objective = root_bound;
            rec->root_relax_objective = root_bound;
            if (rec->bestbound)
              mipdata_bestbound_fill(rec->bestbound, std::min(root_bound, tree_open_bound(rec->tree)));
            st = mip_root_setup_hooks()->node_lp_outcome(env, lp, cutoff, &outcome, &count, &sum);
          } else if (after == ZRV_STAT_INFEASIBLE || after == ZRV_STAT_OBJECTIVE_LIMIT ||
                     after == ZRV_STAT_DUAL_OBJECTIVE_LIMIT) {
            rec->root_lp_objective = 1e37;
            st = rec->incumbent && incumbent_exists(rec->incumbent) ? ZRV_MIP_OPTIMAL : ZRV_MIP_INFEASIBLE;
          } else {
            mip_lpstat_set(&rec->lp_status, after, -1);
            st = ZRVERR_SUBPROBLEM_FAILED;
          }
        }
      }
      if (!st && outcome == 3) {
        const int32_t nsos = lp->data->sos ? lp->data->sos->count : 0;
        count = (rec->nint > 0 ? rec->nint : 0) + (rec->nbin > 0 ? rec->nbin : 0) + nsos;
        sum = 0.5 * count;
      }
      if (!st) {
        rec->root_intinf_count = count;
        rec->root_intinf_sum = sum;
        root_outcome = outcome;
      }
      // Reduced-cost fixing with the root LP on the global bounds (nothing
      // before the run's bound records exist).
      if (!st && mipdata_rc_fixing_on(env) && lp->mip && lp->mip->control)
        st = mipdata_rc_fixing_root(env, lp, lp->node ? lp->node : lp, rec, lp->mip->control);
      BbNode *node = rec->root_node;
      if (!st && node) {
        node->bound = root_bound;
        node->objective = root_bound;
        node->infeas_count = count;
        node->infeas_sum = sum;
        node->estimate_gain = kRootInfinity;
        node->packed_rows = lp->node && lp->node->data ? lp->node->data->nrows : lp->data->nrows;
      }
      // An integral root the lazy rows cut off is not taken: their rows wait
      // in the thread's new-cut pool, and the root's processing puts them
      // on the LP.
      if (!st && outcome == 0) {
        MipControl *control = lp->mip->control;
        int32_t ok = 0, accept_status = 0;
        MipLpContext cbctx;
        mip_cb_context_init(&cbctx, env, run->orig ? run->orig : lp, lp, rec, lp->node ? lp->node : lp, lp->mip, 0);
        if (control && rec->incumbent)
          st = incumbent_accept(rec, rec->incumbent, lp, control, rec->pool, 0, root_bound, run->restart_count,
                                rec->counters.nodes_done, 0, rec->counters.plain_node_counter, &cbctx, nullptr,
                                nullptr, 0, 0, env, lp->node, node, &ok, nullptr, &accept_status);
        accepted = ok;
        // A point the root stays open for (a repaired point worse than the
        // root LP) does not decide the run.
        if (!st && ok && accept_status != ACCEPT_KEEP_OPEN && kParamKeepCutoffNodes.get(env) <= 1 && kParamPruneWithIncumbent.get(env) != 0) {
          st = ZRV_MIP_OPTIMAL;
          free_root_node(env, rec);
        }
      }
      if (!st) mip_root_estimate_rates(rec, cutoff, root_bound, count, sum);
    }
  }

  // Common tail.
  if (!st) {
    mipdata_cut_limits(env, lp, rec);
    if (rec->incumbent) {
      // While the incumbent prunes the tree, every later fall of its cutoff
      // fixes, in the run's global bounds, the columns whose root bound has
      // reached it.
      if (kParamPruneWithIncumbent.get(env) != 0) incumbent_set_fixing_problem(rec->incumbent, lp, 0);
      incumbent_set_solve_record(rec->incumbent, rec);
    }
    st = store_objective_step(env, lp, rec);
  }
  if (!st) {
    mip_cutoff_to_objlimit(env, run->params, lp, rec);
    // Statistics an earlier optimization of this same problem kept (a
    // presolved problem reads them through the presolve maps; without
    // memory for that it starts empty).
    PseudoCostTable *kept = nullptr, *mapped = nullptr;
    if (kParamKeepBranchStatistics.get(env) != 0) {
      if (run->orig == lp) kept = branch_pseudocost_kept(lp);
      else if (!branch_pseudocost_kept_reduced(env, run->orig, lp, &mapped)) kept = mapped;
    }
    st = ensure_search_records(env, lp, rec, kept);
    branch_pseudocost_free(&mapped);
  }
  if (!st && !resume) st = run_delayed_starts(env, run, lp, rec, display);

  // Clean-up: the root's node-log line, then the root node when the root
  // decided the run or never evaluated it.
  MipControl *control = lp->mip->control;
  if (rec && control && rec->node_log && !task_signalled && !resume && !err_is_error_code(st) && st != 1811 &&
      (run->restart_count == 0 || accepted || root_solved)) {
    NodeLogHandle handle{rec->node_log, 0};
    const int has_inc = rec->incumbent && incumbent_exists(rec->incumbent);
    const double best_integer = has_inc ? incumbent_get_objective(rec->incumbent) : 1e75;
    const double best_bound = rec->root_node ? rec->root_node->bound : rec->root_lp_objective;
    mip_nodelog_root_line(env, &handle, rec, lp, control, rec->root_node, rec->root_lp_objective,
                          std::max(rec->record_bound, best_bound), best_integer, 'N', root_outcome, has_inc,
                          rec->cut_type_counts, rec->root_node ? 1 : 0, rec->counters.lp_iterations,
                          rec->root_intinf_count, accepted, 0, 1);
  }
  if (rec && rec->root_node && rec->root_node->infeas_count < 0) free_root_node(env, rec);
  if (rec && (st == ZRV_MIP_OPTIMAL || st == ZRV_MIP_INFEASIBLE || st == ZRV_MIP_UNBOUNDED || st == ZRV_MIP_INF_OR_UNBD)) free_root_node(env, rec);
  run->params->set_int(kParamFinalCheck.number, int32_t(display_copy));
  run->params->set(kParamMipdisplay, display);
  return st;
}
