// The MIP optimize entry.
#include "mip/search/mip_optimize.h"

#include <cmath>
#include <cstring>

#include "lp/optimizer_entries.h"
#include "mip/ext/ind_propagation.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/trivial_solutions.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/pool/solution_pool.h"
#include "mip/presolve/mip_presolve.h"
#include "mip/lp/extra_rows_load.h"
#include "mip/presolve/restrict_for_lazy.h"
#include "mip/search/mip_driver.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/polishing_start.h"
#include "mip/search/presolve_preparation.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "mip/run/reference_point_check.h"
#include "mip/run/retained_starts.h"
#include "mip/run/solve_record.h"
#include "mip/search/start_processing.h"
#include "mip/search/node_log.h"
#include "mip/search/stop_tests.h"
#include "mip/data/mip_starts.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/qpdata.h"
#include "mip/search/cone_branch_and_cut.h"
#include "mip/search/miqcp_search.h"
#include "mip/search/miqp_epigraph.h"
#include "mip/search/miqp_search.h"
#include "presolve/driver/presolve.h"
#include "qp/qpqrychg.h"
#include "presolve/postsolve/unpresolve.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/mt/team.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/util.h"

namespace {

// Parts of a model whose search owners are not in this build: special
// ordered sets while no set measure is installed (no set branching, no set
// check of a candidate). The root would take their relaxation for the
// model and could report a point that breaks a set.
bool holds_parts_without_search(const Problem *lp, bool branch_and_cut_qp) {
  const LpData *d = lp->data;
  // Indicator constraints reach the search as the single-column table, which
  // it honours; constraints of the general-constraint store and
  // semi-continuous or semi-integer columns reach it only as rows, columns
  // and table entries of presolve's linearised copy (the entry refuses them
  // without a presolve record).
  // Quadratic constraints or a quadratic objective beside parts their
  // searches do not read: solving without them would answer another model.
  // Quadratic constraints in the epigraph form are searched as the MIQP they
  // stand for, any other convex MIQCP by the cone search.
  if (lp_is_qcp(lp)) return !miqp_epigraph_takes(lp) && !miqcp_search_takes(lp);
  // A convex MIQP goes to the branch and cut, which also reads special
  // ordered sets beside node QPs; indicator, general and lazy constraints,
  // user cuts and semi-continuous columns beside a quadratic objective are
  // still refused there.
  if (qp_entry_count(lp) > 0 && !miqp_search_takes(lp)) {
    if (!branch_and_cut_qp) return true;
    if (lp_has_general_constraints(lp) || lp_has_indicators(lp) || lazy_count(lp) > 0 || usercut_count(lp) > 0)
      return true;
    if (d->ctype)
      for (int32_t j = 0; j < d->ncols; ++j)
        if (d->ctype[j] != 'C' && d->ctype[j] != 'B' && d->ctype[j] != 'I') return true;
  }
  return d->sos && d->sos->count > 0 && !branch_sos_infeasibility_hook;
}

// A factorization of Q or a QP solve before the search may stop at a limit
// with the LP's stop status: the run ends with the MIP status of that
// limit.
int mip_status_of_lp_stop(const Problem *lp, int status) {
  const bool have = mipdata_has_incumbent(lp) != 0;
  if (status == ZRV_STAT_TIME_LIMIT) return have ? ZRV_MIP_TIME_LIMIT : ZRV_MIP_TIME_LIMIT_NO_SOLUTION;
  if (status == ZRV_STAT_DETTIME_LIMIT) return have ? ZRV_MIP_DETTIME_LIMIT : ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION;
  if (status == ZRV_STAT_ABORTED) return have ? ZRV_MIP_ABORTED : ZRV_MIP_ABORTED_NO_SOLUTION;
  return status;
}

// A stop status whose solution form does not match what the run holds: a
// solution that came in after the status was settled (the auxiliary root
// threads hand theirs over as they end, after a limit stopped the root's
// loop) makes the "no solution" form the one with a solution, and the
// other way round.
int mip_stop_status_matching_incumbent(const Problem *lp, int status) {
  return mipdata_has_incumbent(lp) ? mip_stop_status_with_solution(status) : mip_stop_status_without_solution(status);
}

bool has_semicontinuous(const Problem *lp) {
  const LpData *d = lp->data;
  if (!d->ctype || !lp_is_mip(lp)) return false;
  for (int32_t j = 0; j < d->ncols; ++j)
    if (d->ctype[j] == 'S' || d->ctype[j] == 'N') return true;
  return false;
}
// What the points tried at the entry use of the search: its done test and
// the found line (there is no node or node LP yet).
constexpr HeurSearchOps kEntryPointOps = {nullptr, nullptr, nullptr, mip_search_done_status, nullptr,
                                          mip_log_found_incumbent_at, nullptr};
constexpr int kInvalidateSolution = 53;
constexpr double kIntegerLimit = 2100000000.0;
constexpr double kRunPolishAfter = 1e75;

// The display switches the run turns off, in the order of the save slots.
constexpr int kDisplayParams[5] = {kParamPresolveDisplay.number, ZRV_PARAM_SIMDISPLAY, ZRV_PARAM_BARDISPLAY,
                                   ZRV_PARAM_NETDISPLAY,
                                   ZRV_PARAM_SIFTDISPLAY};

int32_t *display_slots(Environment *env) {
  return reinterpret_cast<int32_t *>(param_block_ptr(env, PARAM_BLOCK_MIP) + PARAM_MIP_DISPLAY_SAVE);
}

// The MIP driver on the problem in *cell (the problem itself, or its
// reduced problem) for the user's problem orig. Its phases (root, tree
// search) answer 1811 while they are not installed, so no solution is ever
// claimed for a search that did not run.
int driver_search(Environment *env, Problem *orig, Problem **cell, Stopwatch *total, Stopwatch *bc, Stopwatch *root,
                  double polish_time, double polish_dettime, double epint, int status) {
  // The searched problem's indicator table gets the lists the search reads.
  if (int st = ind_search_prepare(env, *cell)) return st;
  return mip_driver(env, orig, cell, total, bc, root, polish_time, polish_dettime, epint, status);
}

bool is_integer_type(char t) { return t == 'I' || t == 'B'; }

// Everything the entry changes for the run, put back in a fixed order by
// close() (or the destructor) on every path out.
struct EntryGuard {
  Environment *env;
  Problem *lp;
  // The run's integrality tolerance, dropped before the closing steps.
  ParamRunScope epint{env};
  // Every other value the run sets for itself.
  ParamRunScope params{env};
  // Values as the run found them.
  int32_t reduce_at_entry = kParamReduce.get(env);
  int32_t prelinear_at_entry = kParamPrelinear.get(env);
  MipDisplaySave display{};
  int64_t rand_state;
  // Original bound arrays while clamped copies stand in for them.
  double *orig_lb = nullptr;
  double *orig_ub = nullptr;
  bool closed = false;
  // The run reached its starts: when it ends they are its solutions.
  bool reached_starts = false;
  // The pool steps begun for this run, ended by the closing steps.
  PoolRunSteps pool_steps{};
  // The search's tree went with a node-file failure.
  bool tree_torn_down = false;

  EntryGuard(Environment *e, Problem *p) : env(e), lp(p), rand_state(e->rand_state) {
    env->rand_state = env->rand_seed;
    mip_save_display_params(env, &params, &display);
  }
  ~EntryGuard() { close(); }

  void close() {
    if (closed) return;
    closed = true;
    epint.end();
    params.end();
    mip_restore_display_params(env, &display);
    // A kept search record and its incumbent read the settings as they are
    // again, not as this run set them.
    if (lp && lp->mip && lp->mip->solve) mip_settings_read(env, &lp->mip->solve->settings);
    if (lp && lp->mip && lp->mip->solve && lp->mip->solve->incumbent)
      incumbent_refresh_settings(lp->mip->solve->incumbent, env);
    env->rand_state = rand_state;
    restore_bounds();
  }

  void restore_bounds() {
    if (!orig_lb) return;
    LpData *d = lp->data;
    std::free(d->lb);
    std::free(d->ub);
    d->lb = orig_lb;
    d->ub = orig_ub;
    orig_lb = orig_ub = nullptr;
  }
};

// Binary columns with bounds beyond [-0.5, 1.5] run on clamped copies of the
// bound arrays; the originals come back when the guard closes.
int clamp_binary_bounds(EntryGuard *g) {
  LpData *d = g->lp->data;
  if (!d->ctype) return 0;
  const int32_t n = d->ncols;
  int32_t first = -1;
  for (int32_t j = 0; j < n && first < 0; ++j)
    if (d->ctype[j] == 'B' && (d->lb[j] < 0.0 || d->ub[j] > 1.0)) first = j;
  if (first < 0) return 0;
  const int32_t internal = d->ncols_total > n ? d->ncols_total : n;
  int32_t cap = lp_column_capacity(d);
  if (cap < internal) cap = internal;
  double *lb = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(cap > 0 ? cap : 1)));
  double *ub = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(cap > 0 ? cap : 1)));
  if (!lb || !ub) {
    std::free(lb);
    std::free(ub);
    return ZRVERR_NO_MEMORY;
  }
  std::memcpy(lb, d->lb, sizeof(double) * static_cast<size_t>(internal));
  std::memcpy(ub, d->ub, sizeof(double) * static_cast<size_t>(internal));
  for (int32_t j = first; j < n; ++j) {
    if (d->ctype[j] != 'B') continue;
    if (lb[j] < -0.5) lb[j] = -0.5;
    if (ub[j] > 1.5) ub[j] = 1.5;
  }
  g->orig_lb = d->lb;
  g->orig_ub = d->ub;
  d->lb = lb;
  d->ub = ub;
  tick_add(lp_ticks(g->env), static_cast<uint64_t>(n) + 1);
  return 0;
}

// How the search treats solutions for the pool, from the pool intensity and
// the populate phase: above 1 cut-off nodes are kept, above 2 the incumbent
// no longer prunes, and the second phase of populate enumerates solutions
// within the pool gaps (2113) whatever the optimality gap says (2115).
void apply_pool_intensity(Environment *env, ParamRunScope *params, Problem *lp) {
  PoolFilterSet *f = solnpool_get_filters(lp, nullptr);
  if (!f) {
    params->set(kParamPruneWithIncumbent, 1);
    params->set(kParamPoolGapSearch, 0);
    params->set(kParamIgnoreGap, 0);
    return;
  }
  int32_t intensity = kParamSolnpoolintensity.get(env);
  if (intensity == 0 && f->populate_phase == 0) {
    intensity = 1;
    params->set(kParamSolnpoolintensity, 1);
  }
  if (intensity > 1) params->set(kParamKeepCutoffNodes, 2);
  if (intensity > 2) params->set(kParamPruneWithIncumbent, 0);
  if (intensity == 4) params->set(kParamReduce, 1);
  if (f->populate_phase == 2) {
    params->set(kParamPruneWithIncumbent, 0);
    params->set(kParamPoolGapSearch, 1);
    if (intensity != 4) params->set(kParamIgnoreGap, 1);
  }
  if (kParamIgnoreGap.get(env) != 0) {
    params->set(kParamPruneWithIncumbent, 0);
    if (kParamPoolGapSearch.get(env) == 0) params->set(kParamPoolGapSearch, 1);
  }
  // A search made for fewer pool solutions is not continued.
  if (f->last_phase != -1 && f->last_intensity < intensity) lp_invalidate_for_change(env, lp, kInvalidateSolution);
}

// A priority order of the ZRV_PARAM_MIPORDTYPE kind when the problem holds
// none; *made tells the caller to free it at the end.
int make_priority_order(Environment *env, Problem *lp, bool *made) {
  *made = false;
  const int type = param_int(env, ZRV_PARAM_MIPORDTYPE);
  if (type <= 0 || lp->mip->order) return 0;
  PriorityOrder *order = nullptr;
  int status = mipdata_order_create_empty(&order);
  if (status) return status;
  status = mip_gen_priority_order(env, lp, type, &order->count, &order->columns, &order->priorities,
                                  &order->directions);
  if (status) {
    mipdata_order_free(&order);
    return status;
  }
  lp->mip->order = order;
  *made = true;
  return 0;
}

// Control callbacks other than the informational one.
bool control_callbacks(Environment *env) { return env_has_mip_callbacks(env) != 0; }

// A node-file failure of the search.
bool node_file_failure(int status) {
  const int a = std::abs(status);
  return a == 1801 || a == 1802 || a == 1803 || a == ZRVERR_MIP_NO_MEMORY;
}

// Releases the tree and the root node the search left behind on lp; true
// when there was a tree.
bool release_search_tree(Environment *env, Problem *lp) {
  MipSolveRecord *rec = lp->mip ? lp->mip->solve : nullptr;
  const bool had_tree = rec && rec->tree;
  if (rec) {
    tree_release(env, &rec->tree);
    if (rec->root_node) mip_node_free(env, &rec->root_node);
  }
  return had_tree;
}

// The same on the problem the user optimizes, recording 116 (with an
// incumbent) or 117.
bool node_file_teardown(Environment *env, Problem *lp) {
  const bool had_tree = release_search_tree(env, lp);
  lp->solstat = mipdata_has_incumbent(lp) ? ZRV_MIP_ERROR_NO_TREE : ZRV_MIP_ERROR_NO_SOLUTION_NO_TREE;
  return had_tree;
}

// Whether this call may presolve: not when the problem holds a presolve
// record already, presolve is off, or an advanced start goes on from the
// problem's basis.
bool presolve_allowed(Environment *env, const Problem *lp) {
  if (lp->presolve || param_int(env, ZRV_PARAM_PREIND) == 0) return false;
  return !(param_int(env, ZRV_PARAM_ADVIND) != 0 && lp_has_basis(lp));
}

// The repeat-presolve mode of the call: 0 with presolve off; else
// ZRV_PARAM_REPEATPRESOLVE, whose automatic value follows the MIP emphasis.
int32_t repeat_presolve_mode(Environment *env) {
  if (param_int(env, ZRV_PARAM_PREIND) == 0) return 0;
  const int32_t mode = kParamRepeatpresolve.get(env);
  if (mode != -1) return mode;
  const int32_t emphasis = kParamMipemphasis.get(env);
  return emphasis == 3 ? 3 : emphasis == 2 ? 2 : -1;
}

// MIP presolve of the problem before its search: with presolve allowed the
// preparation of a presolved MIP (which presolves) or a plain presolve;
// without it, a presolve that only builds the reduced problem when parts of
// the problem need one (ranged-row columns, general constraints,
// semi-continuous columns), or a full one for a quadratically constrained
// problem. Presolve's messages follow the user's switch (hidden parameter
// 1043), which the run keeps in its first display slot while it silences
// the parameter for the node LPs. run_params: the run's own values, handed
// to the preparation.
int run_mip_presolve(Environment *env, Problem *lp, Stopwatch *total, Stopwatch *root, ParamRunScope *run_params) {
  // Populate collects its solutions in the pool of the problem it searches;
  // those of a reduced problem's search would not reach the given one.
  if (PoolFilterSet *f = solnpool_get_filters(lp, nullptr); f && f->populate_phase != 0) return 0;
  // Presolve cannot carry the cones of a cone form through its reductions
  // yet: the form is searched as it is.
  if (cone_bc_is_cone_form(lp)) return 0;
  // Control callbacks are shown the search's problem, so it is presolved
  // only where the search cannot take the problem itself: general
  // constraints reach it through the linearised copy of a presolve without
  // reductions, whose points the callbacks see mapped back.
  if (control_callbacks(env))
    return !lp->presolve && lp_has_genconstr_or_semicont(lp, lp_ticks(env)) ? mip_presolve(env, lp, 2) : 0;
  ParamRunScope messages(env);
  messages.set(kParamPresolveDisplay, display_slots(env)[0]);
  if (presolve_allowed(env, lp)) {
    const int32_t repeat = repeat_presolve_mode(env);
    if (repeat != 0 && kParamBigmIndicatorThreshold.get(env) > 5e74 && !lp_is_qcp(lp) && (kParamReduce.get(env) & 1))
      return presolve_mip_prepare(env, lp, 0, kParamProbe.get(env), root, total, 0.1, 0.1, run_params);
    const bool keep = repeat > 0 || kParamMipemphasis.get(env) == 3 || kParamProbe.get(env) >= 2 ||
                      kParamRestartCheckpoint.get(env) >= 0;
    return mip_presolve(env, lp, keep ? 1 : 0);
  }
  if (lp->presolve) return 0;
  const LpData *d = lp->data;
  if (d->ncols_total > d->ncols || lp_has_genconstr_or_semicont(lp, lp_ticks(env))) return mip_presolve(env, lp, 2);
  if (lp_is_qcp(lp)) return mip_presolve(env, lp, 1);
  return 0;
}

// Whether the reduced problem misses special ordered sets that presolve
// keeps (members of the given problem's sets stay in it): searched without
// them, it would answer for another model.
bool reduced_lacks_sets(const Problem *lp) {
  const PresolveData *pd = lp->presolve;
  const SosStore *sos = lp->data->sos;
  if (!pd || !pd->reduced || !sos || sos->count == 0) return false;
  int32_t kept = 0;
  for (int32_t k = 0; pd->sos_status && k < pd->sos_count; ++k) kept += pd->sos_status[k] >= 0;
  const SosStore *carried = pd->reduced->data ? pd->reduced->data->sos : nullptr;
  return (carried ? carried->count : 0) < kept;
}

// Whether presolve's outcome leaves out the model's lazy rows: the reduced
// problem does not carry them (they are not mapped onto its columns), so a
// search of its columns, or presolve's own verdict of unboundedness, would
// answer for a model without them. A reduced problem without columns is kept:
// its one point is mapped back and checked against the lazy rows.
bool presolve_misses_lazy_rows(const Problem *lp, int status) {
  if (lazy_count(lp) <= 0) return false;
  if (status == ZRVERR_PRESOLVE_UNBOUNDED || status == ZRVERR_PRESOLVE_INF_OR_UNBD) return true;
  const PresolveData *pd = lp->presolve;
  if (status != 0 || !pd || !pd->reduced) return false;
  const Problem *cell = pd->reduced;
  return lazy_count(cell) <= 0 && cell->data && cell->data->ncols > 0;
}

// The search on the reduced problem and the result mapped back: the
// provisional MIP status of the reduced problem under the reductions, the
// solution unpresolved into lp, the presolve data released once nothing
// more can come of them. Returns the status; *mip_status is the MIP status
// of lp.
int presolved_search(Environment *env, Problem *lp, Stopwatch *total, Stopwatch *bc, Stopwatch *root,
                     double polish_time, double polish_dettime, double epint, int status, int *mip_status) {
  PresolveData *pd = lp->presolve;
  Problem *cell = pd->reduced;
  const int32_t reduce = pd->reduce;
  int provisional = ZRV_MIP_OPTIMAL;
  if (cell) {
    lp_unscale(env, cell);
    if (IncumbentState *inc = mipdata_problem_incumbent(cell)) incumbent_refresh_settings(inc, env);
    const int st = mip_entry_search(env, lp, &cell, total, bc, root, polish_time, polish_dettime, epint, status);
    if (cell && cell != lp && cell->mip && cell->mip->solve && lp->mip && lp->mip->solve)
      lp->mip->solve->fresh_root = cell->mip->solve->fresh_root;
    if (status == 0 || (!err_is_error_code(status) && err_is_error_code(st))) status = st;
    // The reduced search's pool members go to lp's run pool, mapped to its
    // columns, before the reduced problem may be released.
    if (lp->presolve && lp->presolve->reduced == cell)
      if (int carried = solnpool_carry_reduced_run_pool(env, lp); carried && status == 0) status = carried;
    if (!cell || cell == lp) {
      // The driver's new presolve left no reduced problem.
      if (status) return status;
      provisional = lp->solstat;
    } else {
      provisional = mip_status_under_reductions(cell->solstat, reduce);
      if (node_file_failure(st)) {
        release_search_tree(env, cell);
        provisional = ZRV_MIP_ERROR_NO_SOLUTION_NO_TREE;
      }
    }
  } else {
    // Presolve solved the problem.
    status = 0;
  }
  if (!lp->presolve) {
    // The driver's new presolve failed or proved the problem settled and
    // released the record: the run ended on lp itself, whose MIP status and
    // incumbent (the runs' incumbents were carried to it) stand.
    *mip_status = lp->solstat;
    return status;
  }
  *mip_status = provisional;
  // The mapping's messages follow the user's presolve switch, as presolve's do.
  ParamRunScope messages(env);
  messages.set(kParamPresolveDisplay, display_slots(env)[0]);
  const int unpresolved = unpresolve_solution(env, lp, 2);
  messages.end();
  if (unpresolved) {
    const bool proof = unpresolved == ZRVERR_PRESOLVE_INFEASIBLE || unpresolved == ZRVERR_PRESOLVE_UNBOUNDED ||
                       unpresolved == ZRVERR_PRESOLVE_INF_OR_UNBD;
    *mip_status = proof ? 0 : ZRV_MIP_ERROR;
    return unpresolved;
  }
  if (!lp->presolve->reduced) *mip_status = ZRV_MIP_OPTIMAL;
  if (*mip_status == ZRV_MIP_ERROR_NO_SOLUTION_NO_TREE && mipdata_has_incumbent(lp)) *mip_status = ZRV_MIP_ERROR_NO_TREE;
  // The reduced problem and its search are kept for a later call unless the
  // outcome is settled (and a kept search could not enumerate further).
  const bool settled = !lp->presolve->reduced || (mip_stat_is_final(*mip_status) &&
                                                  kParamPruneWithIncumbent.get(env) == 1 &&
                                                  kParamKeepCutoffNodes.get(env) == 0);
  if (settled && !lp->presolve->active) {
    // The run records of the reduced problem stay readable on the problem.
    runrec_list_move(lp, lp->presolve->reduced);
    presolve_free_data(env, lp);
  }
  return status;
}

// The checks and the preparation before the search; the status to close
// with (0 when the search ran or was not needed).
int entry_body(Environment *env, Problem *lp, EntryGuard *g, Stopwatch *total, Stopwatch *bc, Stopwatch *root,
               bool *made_order) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // The point a checking build compares node presolve and the cuts with.
  refpoint_use_file(kParamReferencePointFile.get(env));

  const double user_polish_time = param_dbl(env, ZRV_PARAM_POLISHAFTERTIME);
  const double user_polish_dettime = param_dbl(env, ZRV_PARAM_POLISHAFTERDETTIME);
  const double user_epint = param_dbl(env, ZRV_PARAM_EPINT);

  // Search strategy: control callbacks need the traditional search.
  const int32_t search = param_int(env, ZRV_PARAM_MIPSEARCH);
  if (search == 0) {
    if (!control_callbacks(env) || kParamDynamicWithCallbacks.get(env) == 1) {
      g->params.set(kParamMipsearch, 2);
    } else {
      msg_printf(env->chan_warning, "Warning: Control callbacks may disable some MIP features.\n");
      g->params.set(kParamMipsearch, 1);
    }
  } else if (search == 2 && control_callbacks(env)) {
    return ZRVERR_DYNAMIC_SEARCH_CALLBACKS;
  }
  mippre_restrict_for_lazy(env, &g->params, lp, g->reduce_at_entry, g->prelinear_at_entry);

  int status = lp_flush_pending(env, lp);
  if (status) return status;
  lp_unscale(env, lp);

  if (user_polish_time < kRunPolishAfter) g->params.set(kParamPolishaftertime, kRunPolishAfter);
  if (user_polish_dettime < kRunPolishAfter) g->params.set(kParamPolishafterdettime, kRunPolishAfter);

  if (param_int(env, ZRV_PARAM_CLOCKTYPE) == 0) {
    status = g->params.set(kParamClocktype, timer_uses_cpu_clock(env) ? 1 : 2);
    if (status) return status;
  }

  const int32_t target = param_int(env, ZRV_PARAM_OPTIMALITYTARGET);
  const bool mip = lp_is_mip(lp) != 0;
  if (!mip && lp_is_qp(lp) && target == 3) {
    // The global QP search runs as an MIQP search.
    msg_printf(env->chan_warning, "Warning: global optimality target changes problem type to MIQP.\n");
    if (int st = qp_change_problem_type(env, lp, PROBTYPE_MIQP)) return st;
  }
  if (target == 2) {
    msg_printf(env->chan_warning,
               "Warning: Value ZRV_OPTIMALITYTARGET_FIRSTORDER for ZRVPARAM_OptimalityTarget is only available for "
               "continuous QP.\n");
    return ZRVERR_NOT_FOR_MIP;
  }
  if (target == 3 && (!lp_is_qp(lp) || lp_is_qcp(lp)))
    msg_printf(env->chan_warning,
               "Warning: Value ZRV_OPTIMALITYTARGET_OPTIMALGLOBAL for ZRVPARAM_OptimalityTarget is only available "
               "for QP and MIQP.\n");
  if (!mip && !lp->data->ctype) return ZRVERR_NOT_MIP;
  // A convex MIQP is searched by the branch and cut over node QPs.
  // So is one whose nonconvex terms are linearised by the MIP's quadratic
  // record: the node problems carry its convex part only.
  bool branch_and_cut_qp = lp_qp_extra_record(lp) != 0;
  if (!branch_and_cut_qp && qp_entry_count(lp) > 0 && !lp_is_qcp(lp) && target != 3) {
    status = miqp_objective_convex(env, lp, &branch_and_cut_qp);
    // The factorization polls the limits: one met there ends the run.
    if (const int stop = mip_status_of_lp_stop(lp, status); stop != status) {
      lp->solstat = stop;
      return 0;
    }
    if (status) return status;
  }
  if (holds_parts_without_search(lp, branch_and_cut_qp)) return ZRVERR_UNSUPPORTED;

  // Without advanced starts nothing of an earlier run is used: no kept
  // search is continued and no remembered status answered. The second
  // phase of populate continues the search of its first phase.
  if (param_int(env, ZRV_PARAM_ADVIND) == 0 && solnpool_filter_flags(lp) != 2)
    lp_invalidate_for_change(env, lp, kInvalidateSolution);

  // A relaxation status or a node-file failure of an earlier run: the
  // solution data are dropped and the problem is solved again (the disk or
  // memory the node files lacked may have been freed since).
  if ((lp->solstat >= ZRV_MIP_RELAXED_SUM_FEASIBLE && lp->solstat <= ZRV_MIP_RELAXATION_ABORTED) ||
      lp->solstat == ZRV_MIP_ERROR_NO_TREE || lp->solstat == ZRV_MIP_ERROR_NO_SOLUTION_NO_TREE)
    lp_invalidate_for_change(env, lp, kInvalidateSolution);

  if (lp->mip && lp->mip->solve && lp->mip->solve->ending_status) {
    lp->solstat = lp->mip->solve->ending_status;
    return 0;
  }
  // A search of an earlier call that this call cannot go on with starts
  // again: its node LP holds the bounds of the last node it processed and
  // its tree the nodes of a state that is gone, from which a new root would
  // be decided. Its solutions come back as starts. The second phase of
  // populate goes on with what its first phase left.
  // A stopped presolved search is kept on the reduced problem (its tree and
  // control state live there; the given problem's record holds its counts
  // only), so that problem's search is the one judged. A stale one drops the
  // presolve record with it, and the next presolve starts afresh.
  if (solnpool_filter_flags(lp) != 2) {
    Problem *reduced = lp->presolve ? lp->presolve->reduced : nullptr;
    if (reduced && reduced != lp && reduced->mip && reduced->mip->solve) {
      if (mip_kept_search_is_stale(env, reduced)) {
        presolve_free_data(env, lp);
        lp_invalidate_for_change(env, lp, kInvalidateSolution);
      }
    } else if (mip_kept_search_is_stale(env, lp)) {
      lp_invalidate_for_change(env, lp, kInvalidateSolution);
    }
  }
  if (!lp->mip) {
    status = mipdata_create(env, lp);
    if (status || !lp->mip) {
      lp->solstat = 0;
      return status ? status : ZRVERR_NO_MEMORY;
    }
  }
  lp->mip->thread_count = team_size(env);

  if (user_epint < 1e-10) g->epint.set(kParamEpint, 1e-9);

  status = clamp_binary_bounds(g);
  if (status) return status;

  // A kept record means this run continues an earlier one: the starts that
  // run left behind are then not evaluated again.
  const int continuation = lp->mip->solve ? 1 : 0;
  status = solnpool_run_begin(env, lp, &g->pool_steps);
  if (status) return status;
  apply_pool_intensity(env, &g->params, lp);
  MipSolveRecord *earlier = lp->mip->solve;
  status = mipdata_solve_state_setup(env, lp, 0, 1, nullptr);
  if (status) return status;
  // A kept record's incumbent takes the gaps and switches of this run (the
  // second phase of populate enumerates where the first one pruned).
  if (earlier && lp->mip->solve == earlier && earlier->incumbent) incumbent_refresh_settings(earlier->incumbent, env);
  status = solnpool_run_started(env, lp, &g->pool_steps);
  if (status) return status;
  // Run records of a search that never reached its root are stale: the
  // first run of this call starts a new list. So is a control record kept
  // from a dropped run (a model change or an invalidation frees the solve
  // record only): its node state, sequence numbers and conflict mirror
  // belonged to that run, and a search reusing them claimed wrong optima.
  if (lp->mip->solve && lp->mip->solve->root_intinf_count < 0) {
    runrec_list_free(lp);
    mip_control_free(&lp->mip->control, lp->data->ncols, lp_ticks(env));
  }

  status = mip_warn_bound_infeasibility(env, lp, param_dbl(env, ZRV_PARAM_EPINT));
  if (status == ZRVERR_CONTRADICTORY_BOUNDS) {
    lp->solstat = ZRV_MIP_INFEASIBLE;
    return 0;
  }
  if (status) return status;

  if (param_int(env, ZRV_PARAM_SUBALG) == 4 && param_int(env, ZRV_PARAM_BARCROSSALG) == -1 &&
      param_int(env, ZRV_PARAM_BARALG) == 3)
    msg_printf(env->chan_warning,
               "Warning:  Barrier algorithm is set to 3 and MIP subproblems are\n"
               "          being solved by barrier without crossover.  The ability\n"
               "          to detect infeasibility is improved by setting the\n"
               "          barrier crossover choice to 0, 1 or 2.\n");
  if (lp_is_qp(lp) && param_int(env, ZRV_PARAM_SUBALG) == 3) {
    msg_printf(env->chan_error, "MIQP subproblems can not be solved using the ");
    msg_printf(env->chan_error, "hybrid network optimizer.\n");
    return ZRVERR_NOT_FOR_QP;
  }
  if (lp_is_qcp(lp)) {
    int32_t start = param_int(env, ZRV_PARAM_STARTALG), sub = param_int(env, ZRV_PARAM_SUBALG);
    const int32_t cross = param_int(env, ZRV_PARAM_BARCROSSALG);
    if (((start ? start : 4) == 4 || (sub ? sub : 4) == 4) && cross != 0 && cross != -1) {
      msg_printf(env->chan_error, "Crossover not available for QCP solvers.\n");
      return ZRVERR_NOT_FOR_QCP;
    }
    if (start != 0 || sub != 0) {
      msg_printf(env->chan_error, "MIQCP root and subproblem settings must be automatic.\n");
      return ZRVERR_NOT_FOR_QCP;
    }
    if (param_int(env, ZRV_PARAM_FPHEUR) > 0) {
      msg_printf(env->chan_warning, "Warning: Feasibility pump heuristic not available for ");
      msg_printf(env->chan_warning, "MIQCP. Proceeding without.\n");
    }
  }

  // A quadratic objective, or quadratic constraints in the epigraph form,
  // are searched over node QPs; other quadratic constraints over linear
  // nodes with cone cuts or over cone nodes. None of them calls a control
  // callback, so a run that sets one is refused rather than run without it.
  // The cone form such a model is searched through is the branch and
  // cut's own problem, with its cones in the run's record.
  if (((qp_entry_count(lp) > 0 && !branch_and_cut_qp) || lp_is_qcp(lp)) && !cone_bc_is_cone_form(lp)) {
    if (control_callbacks(env)) return ZRVERR_UNSUPPORTED;
    if (cone_bc_takes(env, lp)) return cone_bc_search(env, lp, total);
    if (lp_is_qcp(lp) && !miqp_epigraph_takes(lp)) return miqcp_search(env, lp, total);
    return lp_is_qcp(lp) ? miqp_epigraph_search(env, lp, total) : miqp_search(env, lp, total);
  }

  status = cone_bc_install(env, lp);
  if (status) return status;
  status = make_priority_order(env, lp, made_order);
  if (status) return status;

  status = mip_check_integer_magnitude(env, lp);
  if (status) return status;

  lp_unscale(env, lp);

  g->reached_starts = true;
  // The starts an earlier run kept for repair belong to that run; this run
  // keeps those its own processing leaves.
  mipstart_free_retained(lp->mip->solve);
  if (param_int(env, ZRV_PARAM_ADVIND) != 0 && mipstart_set_of(lp)) {
    status = mip_start_process(env, lp, total, continuation, nullptr, 1, param_dbl(env, ZRV_PARAM_EPINT));
    if (err_is_error_code(status)) return status;
    const int replaced = mipstart_from_previous_solutions(env, lp);
    if (replaced) return replaced;
    // A limit reached while the starts were evaluated ends the run.
    if (status) {
      lp->solstat = status;
      return 0;
    }
  }

  // A new run tries the obvious points before presolve; a run continuing a
  // kept record has been through them.
  if (!continuation) {
    HeurContext points{};
    heur_context_init(&points, &kEntryPointOps, env, lp->mip->solve, lp, nullptr, nullptr, nullptr, nullptr);
    status = heur_trivial_solutions(&points, total);
    if (err_is_error_code(status)) return status;
    if (status) {
      const int stop = mip_early_stop_check(env, &g->params, lp, status, user_polish_time, user_polish_dettime);
      if (stop) {
        lp->solstat = stop;
        return 0;
      }
    }
  }

  // MIP presolve, then the search on the reduced problem (or on the problem
  // itself when presolve kept none).
  status = run_mip_presolve(env, lp, total, root, &g->params);
  if (status == 0 && reduced_lacks_sets(lp)) presolve_free_data(env, lp);
  // The reduced problem takes the lazy rows as its own, carried into its
  // columns: its search honours them as a search of the given problem would.
  int64_t uncarried = 0;
  if (status == 0 && presolve_misses_lazy_rows(lp, status))
    if (int st = extrarows_carry_lazy_rows(env, lp, lp->presolve->reduced, &uncarried)) return st;
  if (presolve_misses_lazy_rows(lp, status)) {
    // Rows presolve cannot express: the given problem is searched with its
    // lazy rows instead, unless it holds parts only presolve's copy reads.
    if (uncarried > 0 && (lp_has_general_constraints(lp) || has_semicontinuous(lp)))
      return ZRVERR_CANNOT_CRUSH_FORM;
    if (lp->presolve) presolve_free_data(env, lp);
    status = 0;
  }
  const MipAfterPresolve next =
      mip_after_presolve_action(status, lp->presolve != nullptr, lp->presolve && lp->presolve->reduced);
  if (next == MIP_AFTER_PRESOLVE_CLOSE) return status;
  if (next == MIP_AFTER_PRESOLVE_EARLY_STOP)
    status = mip_early_stop_check(env, &g->params, lp, status, user_polish_time, user_polish_dettime);

  if (!lp->presolve) {
    // Without a presolve record the search would run on the problem itself,
    // whose general constraints and semi-continuous columns it does not read.
    if (lp_has_general_constraints(lp) || has_semicontinuous(lp)) return ZRVERR_UNSUPPORTED;
    Problem *cell = lp;
    status = mip_entry_search(env, lp, &cell, total, bc, root, user_polish_time, user_polish_dettime, user_epint,
                              status);
    if (node_file_failure(status)) g->tree_torn_down = node_file_teardown(env, lp);
    return status;
  }
  int mip_status = 0;
  status = presolved_search(env, lp, total, bc, root, user_polish_time, user_polish_dettime, user_epint, status,
                            &mip_status);
  lp->solstat = mip_status;
  return status;
}

}  // namespace

MipEntrySearch mip_entry_search = driver_search;

int mip_stat_is_final(int status) {
  return status == ZRV_MIP_OPTIMAL || status == ZRV_MIP_INFEASIBLE || status == ZRV_MIP_OPTIMAL_INFEAS ||
                 status == ZRV_MIP_UNBOUNDED || status == ZRV_MIP_INF_OR_UNBD
             ? 1
             : 0;
}

void mip_save_display_params(Environment *env, ParamRunScope *params, MipDisplaySave *save) {
  int32_t *slot = display_slots(env);
  for (int i = 0; i < 5; ++i) {
    save->value[i] = slot[i];
    slot[i] = param_int(env, kDisplayParams[i]);
    params->set_int(kDisplayParams[i], 0);
  }
}

int32_t mip_saved_display_value(Environment *env, int slot) {
  return slot >= 0 && slot < 5 ? display_slots(env)[slot] : 0;
}

void mip_restore_display_params(Environment *env, const MipDisplaySave *save) {
  int32_t *slot = display_slots(env);
  for (int i = 0; i < 5; ++i) slot[i] = save->value[i];
}

int mip_warn_bound_infeasibility(Environment *env, Problem *lp, double tol) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  for (int32_t j = 0; j < n; ++j) {
    const char t = d->ctype ? d->ctype[j] : 'C';
    const double lb = d->lb[j], ub = d->ub[j];
    bool bad = false;
    if (t == 'S' || t == 'N') continue;
    if (is_integer_type(t) && lb > -1e20 && ub < 1e20 && std::fabs(ub - lb) <= 1e-10) {
      const double frac = ub - std::floor(ub);
      bad = frac > tol && frac < 1.0 - tol;
      if (t == 'B') bad = bad || ub > 1.0 + tol || ub < -tol;
    } else {
      bad = lb - ub > 1e-10;
      if (t == 'B') bad = bad || lb > 1.0 + tol || ub < -tol;
    }
    if (!bad) continue;
    if (param_int(env, ZRV_PARAM_MIPDISPLAY) != 0)
      msg_printf(env->chan_warning, "Warning:  Bound infeasibility column '%s'.\n",
                 util_col_name(env, d->colname, n, j));
    return ZRVERR_CONTRADICTORY_BOUNDS;
  }
  tick_add(lp_ticks(env), 5 * static_cast<uint64_t>(n) + 1);
  return 0;
}

int mip_check_integer_magnitude(Environment *env, Problem *lp) {
  const LpData *d = lp->data;
  if (!d->ctype) return 0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (!is_integer_type(d->ctype[j]) && d->ctype[j] != 'N') continue;
    double bound = 0.0;
    if (d->lb[j] > kIntegerLimit) bound = d->lb[j];
    else if (d->ub[j] < -kIntegerLimit) bound = d->ub[j];
    else continue;
    msg_printf(env->chan_error, "ZARNO Error  3018: Magnitude of variable %.255s: %g exceeds\ninteger limit %d.\n",
               util_col_name(env, d->colname, d->ncols, j), bound, static_cast<int>(kIntegerLimit));
    return -3018;
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(d->ncols) + 1);
  return 0;
}

int mip_early_stop_check(Environment *env, ParamRunScope *params, Problem *lp, int code, double polish_time,
                         double polish_dettime) {
  params->set(kParamPolishaftertime, polish_time);
  params->set(kParamPolishafterdettime, polish_dettime);
  bool go_on = false, polish_test = false;
  switch (code) {
    case ZRV_MIP_OPTIMAL_TOLERANCE:
      if (const MipSettings *run = lp && lp->mip && lp->mip->solve ? &lp->mip->solve->settings : nullptr) {
        go_on = run->polish_after_abs_gap > run->abs_gap || run->polish_after_rel_gap > run->rel_gap;
      } else {
        go_on = kParamPolishafterepagap.get(env) > kParamEpagap.get(env) ||
                kParamPolishafterepgap.get(env) > kParamEpgap.get(env);
      }
      polish_test = !go_on;
      break;
    case ZRV_MIP_SOLUTION_LIMIT:
      go_on = param_long(env, ZRV_PARAM_POLISHAFTERINTSOL) < param_long(env, ZRV_PARAM_INTSOLLIM);
      polish_test = !go_on;
      break;
    case ZRV_MIP_NODE_LIMIT: case ZRV_MIP_NODE_LIMIT_NO_SOLUTION:
      go_on = param_long(env, ZRV_PARAM_POLISHAFTERNODE) < param_long(env, ZRV_PARAM_NODELIM);
      polish_test = !go_on;
      break;
    case ZRV_MIP_TIME_LIMIT: case ZRV_MIP_TIME_LIMIT_NO_SOLUTION:
      go_on = param_dbl(env, ZRV_PARAM_TILIM) > polish_time;
      polish_test = !go_on;
      break;
    case ZRV_MIP_DETTIME_LIMIT: case ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION:
      go_on = param_dbl(env, ZRV_PARAM_DETTILIM) > polish_dettime;
      polish_test = !go_on;
      break;
    case ZRV_MIP_ERROR:
    case ZRV_MIP_ERROR_NO_SOLUTION:
    case ZRV_MIP_ABORTED:
    case ZRV_MIP_ABORTED_NO_SOLUTION:
    case ZRV_MIP_ITERATION_LIMIT:
    case ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION: polish_test = true; break;
    default: break;
  }
  if (polish_test) go_on = param_dbl(env, ZRV_PARAM_POLISHTIME) > 0.0;
  params->set(kParamPolishaftertime, kRunPolishAfter);
  params->set(kParamPolishafterdettime, kRunPolishAfter);
  if (!go_on) return code;
  lp->solstat = code;
  return 0;
}

MipAfterPresolve mip_after_presolve_action(int status, int has_presolve_record, int has_reduced_problem) {
  if (status == 0) return MIP_AFTER_PRESOLVE_SEARCH;
  if (err_is_error_code(status) || !has_presolve_record || !has_reduced_problem) return MIP_AFTER_PRESOLVE_CLOSE;
  return MIP_AFTER_PRESOLVE_EARLY_STOP;
}

int mip_status_under_reductions(int provisional, int reduce) {
  if (provisional == ZRV_MIP_INFEASIBLE && reduce > 1) return ZRV_MIP_INF_OR_UNBD;
  if (provisional == ZRV_MIP_UNBOUNDED && (reduce & 1)) return ZRV_MIP_INF_OR_UNBD;
  return provisional;
}

namespace {
constexpr int kStopStatusForms[][2] = {
    {ZRV_MIP_NODE_LIMIT, ZRV_MIP_NODE_LIMIT_NO_SOLUTION},     {ZRV_MIP_TIME_LIMIT, ZRV_MIP_TIME_LIMIT_NO_SOLUTION},
    {ZRV_MIP_ERROR, ZRV_MIP_ERROR_NO_SOLUTION},               {ZRV_MIP_MEMORY_LIMIT, ZRV_MIP_MEMORY_LIMIT_NO_SOLUTION},
    {ZRV_MIP_ABORTED, ZRV_MIP_ABORTED_NO_SOLUTION},           {ZRV_MIP_DETTIME_LIMIT, ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION},
    {ZRV_MIP_ITERATION_LIMIT, ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION}};
}  // namespace

int mip_stop_status_without_solution(int status) {
  for (const auto &form : kStopStatusForms)
    if (status == form[0]) return form[1];
  return status;
}

int mip_stop_status_with_solution(int status) {
  for (const auto &form : kStopStatusForms)
    if (status == form[1]) return form[0];
  return status;
}

int mip_settle_final_status(Problem *lp, int status, TickCounter *ticks) {
  if (lp->solstat == ZRV_MIP_INF_OR_UNBD && mipdata_has_incumbent(lp)) lp->solstat = ZRV_MIP_UNBOUNDED;
  if (status != 0) return presolve_mip_status_from_error(lp, status, ticks);
  if (lp->solstat == ZRV_MIP_INF_OR_UNBD) return presolve_mip_status_from_error(lp, ZRVERR_PRESOLVE_INF_OR_UNBD, ticks);
  return 0;
}

int mip_optimize_entry(Environment *env, Problem *lp, Stopwatch *start_sw, Stopwatch *outer_sw) {
  if (!env) return 1002;
  Stopwatch total{}, report{}, bc{}, root{};
  timer_start(env, &total);
  if (start_sw) timer_add_elapsed(env, &total, start_sw);
  timer_start(env, &report);
  timer_clear(&bc);
  timer_clear(&root);

  EntryGuard guard(env, lp);
  bool made_order = false;
  int status = entry_body(env, lp, &guard, &total, &bc, &root, &made_order);

  // Closing steps.
  if (status == ZRVERR_MIP_NO_MEMORY) status = ZRVERR_NO_MEMORY;
  else if (status == -ZRVERR_MIP_NO_MEMORY) status = -ZRVERR_NO_MEMORY;
  if (made_order && lp_is_valid(lp) && lp->mip) mipdata_order_free(&lp->mip->order);
  // Every solution the run kept goes to the problem pool, the final
  // incumbent at its front.
  const int pool_status =
      solnpool_run_end(env, lp, &guard.pool_steps, param_int(env, ZRV_PARAM_SOLNPOOLINTENSITY));
  if (!status) status = pool_status;
  // The run's solutions become the problem's starts; out of memory, the
  // starts go instead.
  if (guard.reached_starts && lp_is_valid(lp) && lp->mip) {
    if (std::abs(status) == ZRVERR_NO_MEMORY) {
      if (lp->mip->starts)
        msg_printf(env->chan_warning, "Warning:  MIP starts freed: not enough memory to keep them.\n");
      mipstart_free_all(&lp->mip->starts);
    } else if (int st = mipstart_from_previous_solutions(env, lp); st && !status) {
      status = st;
    }
  }
  guard.epint.end();
  if (lp_is_valid(lp) && lp->mip) {
    status = mip_settle_final_status(lp, status, lp_ticks(env));
    MipSolveRecord *rec = lp->mip->solve;
    if (rec && status == 0 && mip_stat_is_final(lp->solstat)) rec->ending_status = lp->solstat;
    if (std::abs(status) == ZRVERR_NO_MEMORY && ((rec && rec->tree) || guard.tree_torn_down))
      msg_printf(env->chan_error, param_int(env, ZRV_PARAM_NODEFILEIND) > 1
                                      ? "\nConsider decreasing WorkMem parameter value to reduce memory usage.\n"
                                      : "\nConsider using ZARNO node files to reduce memory usage.\n");
  }
  if (outer_sw) timer_add_elapsed(env, outer_sw, &bc);
  else if (lp_is_valid(lp) && lp->mip && param_int(env, ZRV_PARAM_MIPDISPLAY) > 1)
    mip_time_report(env, lp, &report, &bc, 0);
  guard.close();
  // A limit met inside a QP solve before the search classified it leaves
  // the LP's stop status: the MIP status of that limit.
  if (lp_is_valid(lp) && lp->mip)
    lp->solstat = mip_stop_status_matching_incumbent(lp, mip_status_of_lp_stop(lp, lp->solstat));
  return status;
}

namespace {
struct InstallEntry {
  InstallEntry() {
    entry_mip_optimize_hook = [](Environment *env, Problem *lp, Stopwatch *sw) {
      return mip_optimize_entry(env, lp, sw, nullptr);
    };
    // The node LPs show their logs at the display levels the run saved
    // when it switched them off (the simplex, barrier, network and sifting
    // displays, after the general switch in the first slot).
    mip_lp_solve_hooks.saved_sub_displays = [](Environment *env, int32_t out[4]) {
      const int32_t *slot = display_slots(env);
      for (int i = 0; i < 4; ++i) out[i] = slot[i + 1];
    };
  }
} install_entry;
}  // namespace
