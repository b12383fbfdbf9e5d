// Root processing (see root_processing.h).
#include "mip/search/root/root_processing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/incumbent/solution_acceptance.h"
#include "mip/run/best_bound.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/lp_outcome.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/column_dominance.h"
#include "mip/prop/conflict_store.h"
#include "mip/heur/heuristic_table.h"
#include "mip/presolve/independent_components.h"
#include "mip/prop/implication_table.h"
#include "mip/run/shared_slots.h"
#include "mip/incumbent/reduced_cost_fixing.h"
#include "mip/search/callbacks/callback_calls.h"
#include "mip/search/callbacks/lazy_separation.h"
#include "mip/search/mip_driver.h"
#include "mip/search/stop_tests.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/node_log.h"
#include "mip/search/nodes/run_records.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "solution/query.h"
#include "solution/soln.h"
#include "mip/lp/node_cut_loop.h"
#include "mip/search/root/root_bound_strengthening.h"
#include "mip/search/root/root_cut_loop.h"
#include "mip/search/root/root_relaxation.h"
#include "mip/search/root/root_setup.h"
#include "mip/search/root/root_symmetry.h"
#include "mip/search/root/root_submip_watch.h"
#include "mip/search/root/auxiliary_root_threads.h"
#include "mip/search/root/auxiliary_root_exchange.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "mip/run/working_lp_bounds.h"

namespace {

constexpr int64_t kMainLoopInterval = 100000000;

MipRootPhaseHooks g_phases{};

// The thirteen automatic cut-family parameters in the run summary's order.
const ParamKey<int32_t> *const kFamilyParams[13] = {
    &kParamCliques,   &kParamCovers,    &kParamBqpcuts,   &kParamImplbd,       &kParamLocalimplbd,
    &kParamFlowcovers, &kParamMircuts,  &kParamFlowpaths, &kParamGubcovers,    &kParamFraccuts,
    &kParamZerohalfcuts, &kParamMcfcuts, &kParamLandpcuts};
constexpr int kFracIndex = 9;

int32_t hidden_int(Environment *env, int num, int32_t fallback) {
  int32_t v = fallback;
  if (param_get_int(env, num, &v) != 0) return fallback;
  return v;
}

// Every cut-family level is off, no cut callback is set and the user-cut
// pool holds no live cut: the root cut loop has nothing to do.
bool all_cut_families_off(const MipSolveRecord *solve, const MipControl *control) {
  const MipCutLevels &c = solve->cut;
  const int32_t levels[] = {c.covers,    c.bqp_cuts,      c.cliques,     c.flow_covers, c.flow_paths,
                            c.implied_bounds, c.local_implied, c.gub_covers, c.gomory,  c.mir,
                            c.local_covers, c.tightening,  c.objective_disjunction, c.zero_half, c.mcf,
                            c.lift_project, c.proof_level};
  for (int32_t v : levels)
    if (v >= 0) return false;
  if (c.disjunctive >= 1) return false;
  if (control && (control->cut_cb || control->usercut_cb)) return false;
  if (solve->user_cut_pool && cutpool_live_count(solve->user_cut_pool) > 0) return false;
  return true;
}

// A family whose parameter is 1 separates at the root only: its level for
// the tree becomes -1.
void root_only_families_off(Environment *env, MipSolveRecord *solve) {
  MipCutLevels &c = solve->cut;
  struct {
    const ParamKey<int32_t> *param;
    int32_t *level;
  } const rows[] = {{&kParamGubcovers, &c.gub_covers}, {&kParamCovers, &c.covers},
                    {&kParamCliques, &c.cliques},     {&kParamImplbd, &c.implied_bounds},
                    {&kParamFlowcovers, &c.flow_covers}, {&kParamFlowpaths, &c.flow_paths},
                    {&kParamZerohalfcuts, &c.zero_half}, {&kParamMcfcuts, &c.mcf},
                    {&kParamLandpcuts, &c.lift_project}};
  for (const auto &r : rows)
    if (r.param->get(env) == 1) *r.level = -1;
  if (hidden_int(env, kParamTightenCuts.number, 0) == 1) c.tightening = -1;
}

// Counts the root node as done (kind) and frees it.
void root_node_release(Environment *env, MipSolveRecord *solve, MipControl *control, int kind) {
  if (!solve->root_node) return;
  if (solve->run_record) mip_stats_node_done(env, solve->run_record, solve->root_node, kind);
  if (control && control->current_node == solve->root_node) mip_control_set_current_node(control, nullptr);
  mip_node_free(env, &solve->root_node);
  solve->root_node = nullptr;
}

double active_cutoff(Environment *env, MipSolveRecord *solve) {
  return solve->incumbent ? incumbent_get_cutoff(env, solve->incumbent) : 1e75;
}

double lp_cutoff(MipSolveRecord *solve) {
  return solve->incumbent ? incumbent_get_lp_cutoff(solve->incumbent) : 1e75;
}

bool has_incumbent(const MipSolveRecord *solve) {
  return solve->incumbent && incumbent_exists(solve->incumbent);
}

// Components are split off unless switched off, the run keeps the search
// whole for the pool's gap enumeration or moves slack rows to the lazy
// pool, dual reductions are not allowed, or the MIP has quadratic terms.
bool components_allowed(Environment *env, Problem *lp, const MipSolveRecord *solve) {
  const int32_t reduce = kParamReduce.get(env);
  return kParamComponentsMode.get(env) != -1 && kParamPoolGapSearch.get(env) == 0 &&
         kParamLazySlackRows.get(env) == 0 && (reduce == 2 || reduce == 3) && solve->no_quad && !lp_has_qobj(lp);
}

// Counter units the run has worked so far.
uint64_t run_work_done(Environment *env, const MipSolveRecord *solve) {
  const uint64_t now = lp_ticks(env)->count, start = static_cast<uint64_t>(solve->start_ticks);
  return now > start ? now - start : 0;
}

// The status a decided root hands to the driver.
int decided_status(const MipSolveRecord *solve) { return has_incumbent(solve) ? ZRV_MIP_OPTIMAL : ZRV_MIP_INFEASIBLE; }

}  // namespace

MipRootPhaseHooks *mip_root_phase_hooks() { return &g_phases; }

int mip_root_bigm_detect(const MipBigMInput *in, int32_t *found) {
  *found = 0;
  const int32_t n = in->ncols, m = in->nrows;
  const char *ct = in->ctype;
  if (m == 0 || !ct) return 0;
  int64_t nonbinary = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (ct[j] == 'I' || ct[j] == 'N') return 0;
    if (ct[j] != 'B') ++nonbinary;
  }
  if (!(in->infeas_count > 500 && 2 * int64_t(in->infeas_count) < nonbinary)) return 0;
  int64_t nb = 0, nk = 0, t = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!in->col_basic[j]) continue;
    if (ct[j] == 'B') ++nb;
    else if (ct[j] == 'C') ++nk;
    else return 0;
  }
  for (int32_t i = 0; i < m; ++i) t += in->row_tight[i] != 0;
  if (!(2 * nb < t && 2 * nb < nk)) return 0;
  try {
    // Entries of the tight rows, row by row in column order.
    std::vector<int32_t> start(m + 1, 0);
    for (int32_t j = 0; j < n; ++j)
      for (int64_t q = in->matbeg[j]; q < in->matbeg[j] + in->matcnt[j]; ++q)
        if (in->row_tight[in->matind[q]]) ++start[in->matind[q] + 1];
    for (int32_t i = 0; i < m; ++i) start[i + 1] += start[i];
    std::vector<int32_t> rcol(start[m]), fill(start.begin(), start.end() - 1);
    std::vector<double> rval(start[m]);
    for (int32_t j = 0; j < n; ++j)
      for (int64_t q = in->matbeg[j]; q < in->matbeg[j] + in->matcnt[j]; ++q) {
        const int32_t i = in->matind[q];
        if (in->row_tight[i]) rcol[fill[i]] = j, rval[fill[i]] = in->matval[q], ++fill[i];
      }
    int64_t J = 0, P = 0, M = 0, K = 0;
    std::vector<char> marked(n, 0), cont_only(m, 0);
    for (int32_t i = 0; i < m; ++i) {
      const int32_t b = start[i], e = start[i + 1];
      if (e == b) continue;
      ++J;
      if (e - b == 2 && ct[rcol[b]] == 'B' && ct[rcol[b + 1]] == 'C') {
        ++P;
        if (std::fabs(rval[b]) >= 1000 * std::fabs(rval[b + 1])) marked[rcol[b + 1]] = 1, ++M;
        continue;
      }
      bool all_c = true;
      for (int32_t q = b; q < e; ++q) all_c = all_c && ct[rcol[q]] == 'C';
      if (all_c) cont_only[i] = 1, ++K;
    }
    if (!(J > 0 && 10 * (P + K) > 9 * J && 5 * M > 2 * J && 10 * M > 9 * P)) return 0;
    // A continuous-only tight row with a fractional right-hand side that
    // holds a marked column of large range.
    for (int32_t i = 0; i < m; ++i) {
      if (!cont_only[i]) continue;
      const double r = in->rhs[i];
      if (!(r - std::floor(r + 1e-10) > 1e-10)) continue;
      for (int32_t q = start[i]; q < start[i + 1]; ++q) {
        const int32_t j = rcol[q];
        if (marked[j] && std::fabs((in->ub[j] - in->lb[j]) * rval[q] / r) >= 1000) {
          *found = 1;
          return 0;
        }
      }
    }
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}

void mip_root_automatic_families_off(Environment *env, MipSolveRecord *solve) {
  // The levels are worked out with the families at -1 (so the emphasis
  // rules apply as for a user's -1), then every parameter is put back.
  int32_t saved[13], fam[13];
  for (int i = 0; i < 13; ++i) saved[i] = fam[i] = kFamilyParams[i]->get(env);
  const int64_t fracpass = kParamFracpass.get(env);
  for (int i = 0; i < 13; ++i) {
    if (fam[i] != 0) continue;
    if (i == kFracIndex && fracpass > 0) continue;
    fam[i] = -1;
  }
  for (int i = 0; i < 13; ++i) kFamilyParams[i]->set(env, fam[i]);
  mipdata_cut_levels_from_params(env, &solve->cut);
  for (int i = 0; i < 13; ++i) kFamilyParams[i]->set(env, saved[i]);
  for (int i = 0; i < 13; ++i) solve->summary.cut_settings[i] = fam[i];
}

int mip_root_bigm_test(Environment *env, Problem *lp, Problem *node_lp, MipSolveRecord *solve, int32_t *switched) {
  if (switched) *switched = 0;
  if (!env || !lp || !node_lp || !node_lp->data || !solve) return ZRVERR_NULL_POINTER;
  if (solve->summary.restart_count > 0 || kParamMipemphasis.get(env) == 3) return 0;
  int32_t fam[13];
  for (int i = 0; i < 13; ++i) fam[i] = kFamilyParams[i]->get(env);
  bool automatic = fam[kFracIndex] == 0 && kParamFracpass.get(env) < 1;
  bool any_on = false;
  for (int i = 0; i < 13; ++i) {
    if (i != kFracIndex && fam[i] == 0) automatic = true;
    if (fam[i] != -1) any_on = true;
  }
  if (!automatic || !any_on || kParamCutpass.get(env) == -1) return 0;
  const LpData *d = node_lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  // The node LP carries no type letters of its own: the working problem's.
  const char *ctype = d->ctype ? d->ctype : (lp->data && lp->data->ncols == n ? lp->data->ctype : nullptr);
  if (m == 0 || !ctype || solve->root_intinf_count <= 500) return 0;
  int32_t found = 0;
  try {
    std::vector<int32_t> cstat, rstat;
    std::vector<double> x(n), slack(m);
    std::vector<char> basic(n, 0), tight(m, 0);
    const bool with_basis = lp_has_basis(node_lp);
    if (with_basis) {
      cstat.resize(n), rstat.resize(m);
      if (query_get_base(env, node_lp, cstat.data(), rstat.data()) != 0) return 0;
    }
    int stat = 0;
    if (soln_extract(env, node_lp, &stat, nullptr, x.data(), nullptr, slack.data(), nullptr, 0, m - 1, 0, n - 1) != 0)
      return 0;
    const double eps = 10 * kParamEprhs.get(env);
    for (int32_t j = 0; j < n; ++j)
      basic[j] = with_basis ? cstat[j] == 1 : (x[j] > d->lb[j] + eps && x[j] < d->ub[j] - eps);
    for (int32_t i = 0; i < m; ++i) {
      if (d->sense[i] == 'E') tight[i] = 1;
      else if (with_basis) tight[i] = rstat[i] != 1;
      else if (d->sense[i] == 'L') tight[i] = slack[i] <= eps;
      else if (d->sense[i] == 'G') tight[i] = slack[i] >= -eps;
    }
    const MipBigMInput in{n,        m,         ctype, d->lb,         d->ub,        d->matbeg,
                          d->matcnt, d->matind, d->matval, d->sense,    d->rhs,       basic.data(),
                          tight.data(), solve->root_intinf_count};
    const int st = mip_root_bigm_detect(&in, &found);
    if (st) return st;
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  if (!found) return 0;
  mip_root_automatic_families_off(env, solve);
  if (switched) *switched = 1;
  return 0;
}

int mip_root_sync_bounds(Environment *env, Problem *lp, MipSolveRecord *solve, MipLpContext *ctx, AuxRootSet *aux,
                         AuxLoopTask *participant, int *solved_in_exchange) {
  if (solved_in_exchange) *solved_in_exchange = 0;
  if (!env || !lp || !solve) return ZRVERR_NULL_POINTER;
  int st = 0;
  if (participant) st = sync_exchange(env, participant->shared, solve, lp, ctx, participant->options);
  else if (aux) st = sync_exchange(env, aux->shared, solve, lp, ctx, aux->main_options);
  else return 0;
  if (st) return st;
  Problem *node_lp = lp->node ? lp->node : lp;
  if (solved_in_exchange) *solved_in_exchange = lp_solution_is_optimal(node_lp);
  if (!solve->glob_lb || !solve->glob_ub || !node_lp->data || !lp->data) return 0;
  return mipdata_set_lp_bounds(env, node_lp, std::min(node_lp->data->nrows, lp->data->nrows), solve->glob_lb,
                               solve->glob_ub, nullptr);
}

namespace {

// Lets the root node be processed under a node limit of 0: the limit reads
// 1 while the scope lives and 0 again after it.
struct RootNodeLimitScope {
  explicit RootNodeLimitScope(MipControl *c) : control(c->node_limit == 0 ? c : nullptr) {
    if (control) control->node_limit = 1;
  }
  ~RootNodeLimitScope() {
    if (control) control->node_limit = 0;
  }
  RootNodeLimitScope(const RootNodeLimitScope &) = delete;
  RootNodeLimitScope &operator=(const RootNodeLimitScope &) = delete;
  MipControl *control;
};

// The pass the root heuristics after a cut loop are told: not the loop's
// first, so the pump waits for a root without cuts.
constexpr int64_t kLoopRanPass = 2100000000;

// Solves the root LP (the node LP of lp) with the node algorithm into the
// control record's node solution and objective.
int solve_root_lp(Environment *env, Problem *lp, MipLpContext *cbctx) {
  MipData *mip = lp->mip;
  MipControl *control = mip->control;
  int64_t iters = 0;
  double obj = control->node_obj;
  int st = mip_solve_lp(env, mip->solve, lp->node ? lp->node : lp, mip, cbctx, nullptr, control->node_alg, nullptr,
                        &iters, nullptr, &obj, control->node_x);
  if (st == 0) control->node_obj = obj;
  return st;
}

// Solves the root LP again and classifies it, so that the heuristics see
// its solution and fractional count.
int root_lp_again(Environment *env, Problem *lp, MipLpContext *cbctx) {
  MipData *mip = lp->mip;
  MipSolveRecord *solve = mip->solve;
  Problem *node_lp = lp->node ? lp->node : lp;
  if (int st = solve_root_lp(env, lp, cbctx)) return st;
  if (node_lp->solstat != ZRV_STAT_OPTIMAL) return 0;
  int32_t outcome = MIP_NODE_LP_NOT_SOLVED;
  return mip_node_lp_outcome(env, solve, node_lp, mip, nullptr, lp->data->ctype, active_cutoff(env, solve), nullptr,
                             lp_indicator_data(lp), &outcome);
}

// The root's point of call of the heuristic table (timing): the root node
// on the node LP, with the root's solve context cbctx and the search's
// operations search.
HeuristicCall root_heuristic_call(Environment *env, Problem *orig, Problem *lp, MipLpContext *cbctx, uint32_t timing,
                                  const HeurSearchOps *search) {
  MipData *mip = lp->mip;
  HeuristicCall call{timing, env, orig ? orig : lp, lp, mip->solve, lp->node ? lp->node : lp, mip, lp->data->ctype, 0,
                     mip->control, mip->solve->root_node, 0};
  call.search_ops = search;
  call.buffer = cbctx;
  call.at_root = 1;
  return call;
}

// Walks the root heuristics of one timing (lists: which method lists the
// root asks for). A solution one brings writes its node-log line.
int root_heuristics(Environment *env, Problem *orig, Problem *lp, MipLpContext *cbctx, uint32_t timing, int64_t pass,
                    int32_t lists, int32_t sub_mips = -1) {
  HeuristicCall call = root_heuristic_call(env, orig, lp, cbctx, timing, mip_heur_search_ops_caller_logs());
  call.pass = pass;
  call.root_lists = lists;
  call.sub_mip_entries = sub_mips;
  int32_t found = 0;
  double value = 1e75;
  const int st = mip_heuristics_run(&call, &found, &value);
  MipSolveRecord *solve = call.solve;
  if (st || !found || !solve->node_log || call.control->display == 0) return st;
  NodeLogHandle handle{solve->node_log, 0};
  return mip_nodelog_incumbent_line(env, &handle, solve, call.control, call.node_lp, value, 0,
                                    solve->counters.lp_iterations, 1);
}

}  // namespace

namespace {

// Moves the slack rows of the root LP into the lazy pool and solves the LP
// again.
int move_slack_rows(Environment *env, Problem *orig, Problem *lp, MipLpContext *cbctx) {
  MipSolveRecord *solve = lp->mip->solve;
  MipControl *control = lp->mip->control;
  Problem *node_lp = lp->node ? lp->node : lp;
  int64_t iterations = 0, ticks = 0;
  double obj = control->node_obj;
  int32_t outcome = 3;
  LazyNodeCall call{.env = env,
                    .solve = solve,
                    .mip_problem = lp,
                    .node_lp = node_lp,
                    .mip = lp->mip,
                    .ctx = cbctx,
                    .user = orig,
                    .node = solve->root_node,
                    .ctype = lp->data->ctype,
                    .cutoff = 1e75,
                    .sos = solve->sos_data,
                    .ind = lp_indicator_data(lp),
                    .thread = 0,
                    .iterations = &iterations,
                    .ticks = &ticks,
                    .objective = &obj,
                    .outcome = &outcome,
                    .found = nullptr,
                    .active_position = nullptr};
  const int st = lazy_move_slack_rows(&call);
  solve->counters.lp_iterations += iterations;
  return st;
}

}  // namespace

int mip_root_process(Environment *env, Problem *orig, Problem *lp, int32_t cut_loop, int32_t repeat_allowed,
                     int32_t *repeat_flag) {
  if (repeat_flag) *repeat_flag = 0;
  if (!env || !lp || !lp->mip || !lp->mip->solve || !lp->mip->control) return ZRVERR_NULL_POINTER;
  MipData *mip = lp->mip;
  MipSolveRecord *solve = mip->solve;
  MipControl *control = mip->control;
  Problem *node_lp = lp->node ? lp->node : lp;
  MipLpContext cbctx;
  mip_cb_context_init(&cbctx, env, orig ? orig : lp, lp, solve, node_lp, mip, 0);
  // A node limit of 0 stops the search before its first branching, not the
  // root: the cut loop, the heuristics and the root's reductions all run on
  // the root node, and the run's limit check after the processing reports
  // the node limit.
  RootNodeLimitScope node_limit_scope(control);

  // 1. Display level: capped at 3 on a restart with more than one thread.
  const int32_t display = kParamMipdisplay.get(env);
  const int32_t control_display = control->display;
  ParamRunScope quiet(env);
  if (solve->summary.restart_count > 0 && solve->thread_count > 1 && display > 3) {
    quiet.set(kParamMipdisplay, 3);
    control->display = std::min(control->display, 3);
  }

  int st = 0;
  AuxRootSet *aux = nullptr;
  const bool had_root = solve->root_node != nullptr;
  if (solve->root_node) {
    // 2. The root node is current; its LP (already solved by the set-up
    // unless something changed) is solved again when needed.
    mip_control_set_current_node(control, solve->root_node);
    st = solve_root_lp(env, lp, &cbctx);
    // The LP-based heuristics once on the first root LP, when the run asks
    // for them there.
    if (st == 0 && control->heur.integer_fixing_gate && control->heur_freq != -1)
      st = root_heuristics(env, orig, lp, &cbctx, HEUR_ROOT_LP, 0, 2);
    if (st == 0 && node_lp->solstat == ZRV_STAT_OPTIMAL) {
      if (hidden_int(env, kParamBigmTest.number, 1)) st = mip_root_bigm_test(env, lp, node_lp, solve, nullptr);
      // 3. Whether the root cut loop runs.
      const bool run_loop = cut_loop && solve->cut_pools && !all_cut_families_off(solve, control);
      // 4. The auxiliary root threads beside it.
      if (st == 0) st = mip_aux_root_threads(env, orig, lp, run_loop ? 1 : 0, &aux);
      // 5. The loop; the main side exchanges at most every 1e8 tick units meanwhile.
      if (st == 0 && run_loop && g_phases.root_loop) {
        if (aux) sync_options_set_interval(aux->main_options, kMainLoopInterval);
        st = g_phases.root_loop(env, orig, lp, aux, repeat_allowed, repeat_flag);
        if (aux) sync_options_set_interval(aux->main_options, 0);
        // A failed loop whose root the incumbent now cuts off: the root is
        // done; 101, 103 and errors still end the processing.
        if (st != 0 && solve->root_node && lp_cutoff(solve) <= control->node_obj) {
          root_node_release(env, solve, control, 1);
          if (st != ZRV_MIP_OPTIMAL && st != ZRV_MIP_INFEASIBLE && !err_is_error_code(st)) st = 0;
        }
      }
      if (st == 0) {
        const int lim = mip_check_limits(env, lp, solve, control, nullptr, -1, 0.0);
        if (lim > 0) st = lim;
      }
      // 6. Families kept for the root only.
      if (st == 0) root_only_families_off(env, solve);
      // Rows of the model the root LP leaves slack move to the lazy pool
      // (hidden 2057): the tree's LPs carry them only where a point breaks
      // them.
      if (st == 0 && solve->root_node && kParamLazySlackRows.get(env) == 1 && node_lp->solstat == ZRV_STAT_OPTIMAL)
        st = move_slack_rows(env, orig, lp, &cbctx);
      // The root heuristics on the LP after the cuts: the method lists
      // (without their randomised part when a repeated presolve follows),
      // then the neighbourhood searches. A root the LP no longer solves, or
      // that the incumbent now cuts off, finishes the processing.
      bool finished = false;
      auto cut_off = [&](double bound) {
        if (!solve->root_node || lp_cutoff(solve) > bound) return false;
        root_node_release(env, solve, control, 1);
        return true;
      };
      if (st == 0 && solve->root_node) {
        if (control->heur_freq != -1) st = root_lp_again(env, lp, &cbctx);
        const int64_t pass = run_loop ? kLoopRanPass : 0;
        const int32_t lists = repeat_flag && *repeat_flag ? 1 : 2;
        if (st == 0) st = root_heuristics(env, orig, lp, &cbctx, HEUR_ROOT, pass, lists, 0);
        if (st == 0) finished = node_lp->solstat != ZRV_STAT_OPTIMAL || cut_off(control->node_obj);
        // What the auxiliary threads found so far comes in before the
        // neighbourhood searches: their incumbent is the searches' cutoff,
        // or cuts the root off, and their bounds narrow the searches.
        if (st == 0 && !finished && aux) {
          st = mip_root_sync_bounds(env, lp, solve, nullptr, aux, nullptr, nullptr);
          // A bound the auxiliary threads proved (a tree task that closed
          // its tree pushes its cutoff) cuts the root off like its own LP
          // bound, before the limits: the search then ends through its done
          // test, which reads a bound at the rounded cutoff as optimal.
          if (st == 0) {
            const double proved = solve->bestbound ? mipdata_bestbound_get(solve->bestbound) : -1e75;
            finished = cut_off(std::max(control->node_obj, proved));
          }
          if (st == 0 && !finished) {
            const int lim = mip_check_limits(env, lp, solve, control, nullptr, -1, 0.0);
            if (lim > 0) st = lim;
          }
          if (st == 0 && !finished && node_lp->solstat != ZRV_STAT_OPTIMAL) {
            st = root_lp_again(env, lp, &cbctx);
            if (st == 0) finished = node_lp->solstat != ZRV_STAT_OPTIMAL || cut_off(control->node_obj);
          }
        }
        if (st == 0 && !finished) {
          // The searches' sub-MIPs watch the auxiliary threads (see
          // root_submip_watch.h); a shared solution that cuts the root off
          // ends them and is decided on just below.
          const double root_bound = node_lp->solstat == ZRV_STAT_OPTIMAL ? control->node_obj : -1e75;
          RootSubmipWatchScope watch(env, lp, solve, aux, root_bound);
          st = root_heuristics(env, orig, lp, &cbctx, HEUR_ROOT, pass, lists, 1);
          if (st == 0) st = watch.status();
          if (st == 0) finished = node_lp->solstat != ZRV_STAT_OPTIMAL || cut_off(control->node_obj);
        }
      }
      if (!finished) {
        // 7. Independent components settled apart from the search; an
        // infeasible one ends the search (101 or 103), like a limit.
        if (st == 0 && components_allowed(env, lp, solve)) {
          // The root's context for the solutions the components' sub-MIPs
          // offer, and its node log for the progress lines.
          HeuristicCall heur = root_heuristic_call(env, orig, lp, &cbctx, HEUR_NODE, mip_heur_search_ops());
          NodeLogHandle progress{solve->node_log, 0};
          int32_t incomplete = 0;
          st = mip_components(env, lp, solve, control, &heur, solve->node_log ? &progress : nullptr,
                              kParamComponentsMode.get(env), run_work_done(env, solve), &incomplete);
          if (st == 0) {
            const int lim = mip_check_limits(env, lp, solve, control, nullptr, -1, 0.0);
            if (lim > 0) st = lim;
          }
        }
        // What the auxiliary threads found comes in here.
        if (st == 0) st = mip_root_sync_bounds(env, lp, solve, nullptr, aux, nullptr, nullptr);
        // Symmetry: the patterns, their fixing, the tree's block-fixing
        // mode and probing on symmetric orbits; moved bounds are solved
        // again.
        if (st == 0) {
          int32_t moved = 0;
          st = mip_root_symmetry(env, lp, node_lp, solve, control, &moved);
          if (st == 0 && moved) st = root_lp_again(env, lp, &cbctx);
        }
        // The root's implications are complete: duplicates no longer merge,
        // and a link map without a link goes.
        if (st == 0)
          if (ImplicationTable *impl = impl_table_of(solve))
            impl_table_finish_root(impl, lp_ticks(env));
        // 9. Before the branching pre-selection the auxiliary threads end.
        if (st == 0 && (control->var_sel == 2 || control->var_sel == 3) && lp_has_basis(node_lp) &&
            !(repeat_flag && *repeat_flag))
          st = mip_aux_threads_end(env, lp, nullptr, &aux);
        // The row ranges over the root bounds, read by every later
        // propagation of the run.
        if (st == 0) st = prop_build_row_nogoods(env, lp, solve, control);
        // 10. Reduced-cost fixing on the global bounds (an LP the
        // pre-selection left without an optimal basis is skipped), then bound
        // strengthening from the rows and the cutoff.
        if (st == 0 && mipdata_rc_fixing_on(env)) st = mipdata_rc_fixing_root(env, lp, node_lp, solve, control);
        if (st == 0 && kParamBndstrenind.get(env) != 0) st = mip_root_bound_strengthen(env, lp, solve, nullptr);
        // 11. Dominated columns, fixed later on the down branches of the
        // columns that dominate them.
        if (st == 0) st = dom_root_detect(env, lp, solve, control);
      }
    }
  }
  // 12. Finish: the auxiliary threads end (their status counts when the
  // processing's is 0).
  if (aux) {
    const int ast = mip_aux_threads_end(env, lp, nullptr, &aux);
    if (st == 0) st = ast;
  }

  // 12. Finish: classify the root LP under the current cutoff.
  bool decided = false;
  if (solve->root_node) {
    int32_t outcome = MIP_NODE_LP_NOT_SOLVED;
    const int cst = mip_node_lp_outcome(env, solve, node_lp, mip, nullptr, lp->data->ctype, active_cutoff(env, solve),
                                        nullptr, lp_indicator_data(lp), &outcome);
    if (cst == 0 && outcome == MIP_NODE_LP_INTEGRAL && st == 0 && solve->incumbent && control->node_x) {
      // An integral root is the answer: it becomes the incumbent and the
      // root is done.
      int32_t accepted = 0, accept_status = 0;
      st = incumbent_accept(solve, solve->incumbent, lp, control, solve->pool, 0, control->node_obj, 0, 0, 0, 0,
                            &cbctx, nullptr, nullptr, 0, 0, env, node_lp, solve->root_node, &accepted, nullptr,
                            &accept_status);
      // A point the root stays open for (a repaired point worse than the
      // root LP) does not decide the root.
      if (st == 0 && accepted && accept_status != ACCEPT_KEEP_OPEN) {
        root_node_release(env, solve, control, 1);
        decided = true;
      }
    } else if (st == 0 && cst == 0 && outcome == MIP_NODE_LP_CUTOFF &&
               hidden_int(env, kParamKeepCutoffNodes.number, 0) <= 1) {
      // Only a processing that ran to its end decides the root: one stopped
      // by a limit (a solution limit reached by a heuristic's point, a time
      // limit) may leave the node LP holding that heuristic's fixed problem,
      // whose objective is the point's and no bound of the root. Taken as the
      // root's, it cut the root off and gave the run a best bound at a
      // solution worse than the optimum.
      root_node_release(env, solve, control, 1);
      decided = true;
    } else if (st == 0 && cst == 0 && outcome == MIP_NODE_LP_INFEASIBLE) {
      root_node_release(env, solve, control, 4);
      decided = true;
    } else if (cst != 0 && st == 0) {
      st = cst;
    }
    // A decided root leaves no node open: the best bound is the incumbent's
    // value (the bound queries cap it there), not the bound of the root's
    // last cut pass.
    if (decided && solve->bestbound) mipdata_bestbound_fill(solve->bestbound, 1e75);
    if (decided && solve->node_log && control->display != 0) {
      const double best = has_incumbent(solve) ? incumbent_get_objective(solve->incumbent) : 1e75;
      NodeLogHandle handle{solve->node_log, 0};
      mip_nodelog_root_line(env, &handle, solve, lp, control, nullptr, control->node_obj, best, best, 'N', 2,
                            has_incumbent(solve), nullptr, 0, solve->counters.lp_iterations, 0, 0, 0, 1);
    }
  }
  mip_control_set_current_node(control, solve->root_node);
  quiet.end();
  control->display = control_display;
  // Past the root nobody reads which row clauses a probe hit twice.
  if (control->conflicts_sync) conflict_store_drop_probe_queue(control->conflicts_sync);
  // A root that is gone was decided here: the search is over, and no node
  // is left open, wherever the root was released (the loop's cut-off root
  // and the heuristics' incumbent included).
  if (st == 0 && had_root && !solve->root_node) {
    if (solve->bestbound) mipdata_bestbound_fill(solve->bestbound, 1e75);
    st = decided_status(solve);
  }
  return st;
}

int mip_root_run(MipDriverRun *run, int32_t first, int32_t fixing_test) {
  (void)first;
  if (!run || !run->env || !run->cell || !*run->cell) return ZRVERR_NULL_POINTER;
  Environment *env = run->env;
  Problem *lp = *run->cell;
  int32_t repeat = 0;
  int st = mip_root_process(env, run->orig, lp, 1, fixing_test, &repeat);
  if (st == 0 && repeat) run->search_flag = 0;
  if (st == 0 && lp->mip && lp->mip->solve && lp->mip->control) {
    const int lim = mip_check_limits(env, lp, lp->mip->solve, lp->mip->control, nullptr, -1, 0.0);
    if (lim > 0) st = lim;
  }
  return st;
}

void mip_root_install_driver_hooks(int (*root_setup)(MipDriverRun *run)) {
  MipDriverHooks *h = mip_driver_hooks();
  if (root_setup) h->root_setup = root_setup;
  h->root_run = mip_root_run;
}

namespace {

// The root phases of a MIP run as the driver, the root set-up and the cut
// loops reach them: installed once when the library loads.

double run_cutoff(Environment *env, MipSolveRecord *solve) {
  return solve && solve->incumbent ? incumbent_get_cutoff(env, solve->incumbent) : 1e75;
}

// The set-up's classification of the working problem's node LP.
int setup_outcome(Environment *env, Problem *work, double cutoff, int32_t *outcome, int32_t *count, double *sum) {
  if (!work || !work->mip || !work->mip->control) return ZRVERR_NULL_POINTER;
  MipData *mip = work->mip;
  Problem *node_lp = work->node ? work->node : work;
  const int st = mip_node_lp_outcome(env, mip->solve, node_lp, mip, nullptr, work->data->ctype, cutoff,
                                     mip->solve ? mip->solve->sos_data : nullptr, lp_indicator_data(work), outcome);
  if (st) return st;
  if (count) *count = mip->control->infeas_total;
  if (sum) *sum = mip->control->infeas_sum;
  return 0;
}

// The root relaxation task run for the set-up: the set-up's request is
// handed over field by field and the results come back the same way.
void root_relaxation(Environment *env, RootRelaxRequest *req) {
  RootRelaxTaskRequest t{};
  t.heur_context = req->heur;
  t.run_timer = req->run_timer;
  t.work = req->work;
  t.mip = req->mip;
  t.solve = req->rec;
  t.epint = req->epint;
  t.user = req->user;
  t.restart_count = req->restart_count;
  t.resume = req->resume;
  t.sos = const_cast<SosStore *>(req->sos);
  t.internal_cols = req->internal_cols;
  t.indicators = const_cast<IndicatorData *>(lp_indicator_data(req->work));
  t.ncols = req->ncols;
  t.preproc_timer = req->prep_timer;
  t.cb_context = nullptr;
  t.threads = req->thread_count;
  t.parallel_mode = req->parallel_mode;
  t.display = req->display;
  t.polish_time = req->polish_time;
  t.polish_dettime = req->polish_dettime;
  t.params = req->params;
  mip_root_relaxation(env, &t);
  req->status = t.status;
  const Problem *node = req->work && req->work->node ? req->work->node : req->work;
  req->lp_status[0] = t.lp_status.code;
  req->lp_status[1] = node ? node->solstat : 0;
  req->iterations = t.iterations;
  req->second_work = t.work2;
  req->objective = t.lp_objective;
  req->basic_or_primal = node && lp_has_basis(node) ? 1 : 0;
}

// The node cut loop's classification under the run's cutoff.
int cut_loop_outcome(Environment *env, MipSolveRecord *solve, Problem *lp, MipData *mip, MipLpContext *ctx,
                     int32_t *outcome) {
  // The node LP is a plain copy: the indicator table is the searched
  // problem's (a worker's copy carries its own copy of it).
  const Problem *owner = ctx ? (ctx->work_problem ? ctx->work_problem : ctx->problem) : nullptr;
  return mip_node_lp_outcome(env, solve, lp, mip, ctx, nullptr, run_cutoff(env, solve),
                             solve ? solve->sos_data : nullptr, owner ? lp_indicator_data(owner) : nullptr, outcome);
}

// The root cut-and-heuristic loop on the solve record's root node.
int root_loop(Environment *env, Problem *orig, Problem *lp, AuxRootSet *aux, int32_t repeat_allowed,
              int32_t *repeat_flag) {
  MipSolveRecord *solve = lp->mip->solve;
  Problem *node_lp = lp->node ? lp->node : lp;
  int represolve = 0;
  const int st = mip_root_loop(env, orig, lp, node_lp, aux, nullptr, 1, nullptr, &solve->root_node, &represolve,
                               nullptr);
  if (repeat_flag && repeat_allowed) *repeat_flag = represolve;
  return st;
}

// The root node the root processing leaves in MipSolveRecord::root_node is
// a component of the record: the record frees it. A worker copy has none.
const MipSolveComponentOps kRootNodeComponent = {
    .name = "root node",
    .order = 60,
    .release = [](Environment *env, MipSolveRecord *rec, void *, TickCounter *) {
      if (rec->root_node) mip_node_free(env, &rec->root_node);
    },
};

struct InstallRootPhases {
  InstallRootPhases() {
    mip_root_setup_install();
    mip_solve_component_register(&kRootNodeComponent);
    mip_root_install_driver_hooks(nullptr);
    mip_root_setup_hooks()->root_relaxation = root_relaxation;
    mip_root_setup_hooks()->node_lp_outcome = setup_outcome;
    mip_node_cut_hooks.classify = cut_loop_outcome;
    mip_root_phase_hooks()->root_loop = root_loop;
  }
} install_root_phases;

}  // namespace
