// The root relaxation task: records, node-LP pricing, set checks at the
// root, the set-up report, the root node and the root LP solve.
#include "mip/search/root/root_relaxation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "factor/lu_factor.h"
#include "mip/branch/quadbranch.h"
#include "mip/ext/mipquad.h"
#include "mip/ext/mipquad_kkt.h"
#include "mip/cuts/enumcover.h"
#include "mip/cuts/gen_gub_cover.h"
#include "mip/cuts/row_pairs.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/lp_solve.h"
#include "mip/lp/root_basis_keep.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/heur/before_lp.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/prop/binary_row_knapsacks.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/gub_links.h"
#include "mip/prop/probing_row_lifting.h"
#include "mip/search/root/root_clique_sequence.h"
#include "mip/search/root/root_row_tightening.h"
#include "mip/run/row_copy.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/root/root_setup.h"
#include "mip/search/nodes/run_records.h"
#include "mip/run/solve_record.h"
#include "mip/data/working_copies.h"
#include "model/edit.h"
#include "mip/lp/extra_rows_load.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {

// Hidden parameters read or written here.

bool is_optimal(int s) { return s == ZRV_STAT_OPTIMAL || s == ZRV_STAT_OPTIMAL_INFEAS; }

bool has_lazy_constraints(Environment *env, const RootRelaxTaskRequest *req, const MipControl *control) {
  for (const Problem *p : {req->work, req->user})
    if (p && p->data && p->data->lazy_cons && p->data->lazy_cons->count > 0) return true;
  void **cb = env_mip_callback_words(env);
  return control->lazy_cb || (cb && cb[CB_MIP_LAZY]);
}

// The re-check flag: an integral LP solution is solved again with its
// integer columns fixed before it is taken, when the LP's feasibility
// tolerance is looser than the integrality tolerance (the continuous part
// could otherwise carry a violation the integers would hide) and when the
// node or root LPs are solved by the barrier without crossover. With lazy
// constraints the first case is only warned about: their rows are checked
// on the solution as it is.
void set_cleanup_resolve(Environment *env, const RootRelaxTaskRequest *req, MipControl *control) {
  control->cleanup_resolve = 0;
  if (kParamEprhs.get(env) > control->epint) {
    if (!has_lazy_constraints(env, req, control)) {
      control->cleanup_resolve = 1;
    } else if (req->restart_count == 0) {
      msg_printf(env->chan_warning,
                 "Warning: Lazy constraints are present for the setting with smaller integrality\n"
                 "    tolerance than feasibility tolerance.\n");
    }
  }
  const bool barrier = control->node_alg == MIP_LP_ALG_BARRIER || kParamStartalg.get(env) == MIP_LP_ALG_BARRIER;
  if (barrier && kParamBarcrossalg.get(env) == -1) control->cleanup_resolve = 1;
}
// An outcome the root set-up turns into a MIP answer by itself.
bool is_decided(int s) {
  return s == ZRV_STAT_INFEASIBLE || s == ZRV_STAT_UNBOUNDED || s == ZRV_STAT_INF_OR_UNBD ||
         s == ZRV_STAT_OBJECTIVE_LIMIT || s == ZRV_STAT_PRIMAL_OBJECTIVE_LIMIT || s == ZRV_STAT_DUAL_OBJECTIVE_LIMIT;
}

// Relaxation presolve for the root LP: the control record's switch, or when
// automatic (-1) on exactly when ten times the integer columns exceed the
// columns.
bool relax_presolve_on(const MipControl *control, const LpData *d) {
  if (control->relax_presolve != -1) return control->relax_presolve != 0;
  return 10LL * d->nint > d->ncols;
}

int rows_changed(Environment *env, Problem *work, MipSolveRecord *solve, MipControl *control);

// Root row tightening of a presolved working problem with the root bounds
// of its record. When it changed the rows, the slacks are classified again
// and the node problem is made anew from the tightened rows. 0, 103 (integer
// infeasible) or the status of the tightening or of the new node problem.
int tighten_root_rows(Environment *env, Problem *work, MipSolveRecord *solve, MipControl *control) {
  if (!lp_origin_holds_presolve(work)) return 0;
  if (lp_is_scaled(work)) lp_unscale(env, work);
  const LpData *d = work->data;
  const std::vector<char> sense(d->sense, d->sense + d->nrows);
  const std::vector<double> rhs(d->rhs, d->rhs + d->nrows);
  const std::vector<int32_t> counts(d->matcnt, d->matcnt + d->ncols);
  if (int st = mipdata_root_tighten_rows(env, work, solve)) return st;
  if (std::equal(sense.begin(), sense.end(), d->sense) && std::equal(rhs.begin(), rhs.end(), d->rhs) &&
      std::equal(counts.begin(), counts.end(), d->matcnt))
    return 0;
  return rows_changed(env, work, solve, control);
}

// Rows of the working problem were rewritten in place: what was solved or
// factored on them goes, the slacks are classified again and the node
// problem is made anew. The MIP's own records stay (a model-change event
// would free the solve record the run is working with). GUB links belong to
// the row copy they were found on, which the rewrite rebuilt: they are found
// The root bounds of the columns in quadratic terms (LP over the rows) on
// a linearised objective: the original columns' bounds tighten on the node
// problem (the rows imply them, so every cut made from them is valid for
// the whole MIP), and the auxiliary columns take the bounds
// of their squares and products over the tightened box, so that the
// McCormick cuts start from the tightest box. A bounding that cannot
// finish, or finds the relaxation empty or unbounded, leaves the bounds as
// they were: the root LP then decides.
int bound_quadratic_columns(Environment *env, Problem *work) {
  Problem *node = work->node;
  const MipQuadRecord *r = node && lp_qp_extra_record(node) ? mipquad_record(node) : nullptr;
  if (!r || !r->companion || node->data->ncols != work->data->ncols) return 0;
  const int32_t n = node->data->ncols;
  std::vector<double> lo(node->data->lb, node->data->lb + n), up(node->data->ub, node->data->ub + n);
  int outcome = 0;
  const int st = mipquad_root_bounds(env, node, lo.data(), up.data(), &outcome, work->data->ctype);
  if (st || outcome != MIPQUAD_ROOT_BOUNDED) return st == ZRVERR_NO_MEMORY ? st : 0;
  for (int32_t k = 0; k < r->square_count; ++k) {
    const int32_t j = r->square_src[k], a = r->square_aux[k];
    double sl = 0, su = 0;
    mipquad_square_bounds(lo[j], up[j], &sl, &su);
    lo[a] = std::max(lo[a], sl), up[a] = std::min(up[a], su);
  }
  for (int32_t j = 0; j < r->orig_cols && r->entry_total > 0; ++j)
    for (int64_t e = r->entry_begin[j]; e < r->entry_begin[j] + r->entry_count[j]; ++e) {
      const int32_t i = r->entry_row[e], a = r->entry_aux[e];
      if (a < 0 || i <= j) continue;
      double pl = 0, pu = 0;
      mipquad_product_bounds(lo[i], up[i], lo[j], up[j], &pl, &pu);
      lo[a] = std::max(lo[a], pl), up[a] = std::min(up[a], pu);
    }
  std::vector<int32_t> idx;
  std::vector<char> kind;
  std::vector<double> val;
  for (int32_t j = 0; j < n; ++j) {
    // Never past the other bound: a bound that crosses is the root LP's to find.
    if (lo[j] > node->data->lb[j] && lo[j] <= node->data->ub[j]) idx.push_back(j), kind.push_back('L'), val.push_back(lo[j]);
    if (up[j] < node->data->ub[j] && up[j] >= node->data->lb[j]) idx.push_back(j), kind.push_back('U'), val.push_back(up[j]);
  }
  if (idx.empty()) return 0;
  if (int s2 = chg_bds(env, node, static_cast<int64_t>(idx.size()), idx.data(), kind.data(), val.data())) return s2;
  return lp_flush_pending(env, node);
}

// again on the new one. So do the clause rows, the restricted matrix and the
// row ranges propagation reads: made from the rows before the rewrite, they
// would propagate an emptied row's old entries against its new right-hand
// side of 0, or a tightened row's old side, and cut off feasible points.
int rows_changed(Environment *env, Problem *work, MipSolveRecord *solve, MipControl *control) {
  if (int st = prop_build_row_nogoods(env, work, solve, control)) return st;
  lp_clear_status(work);
  lp_free_solution(work);
  lp_factor_free(work);
  lp_reset_unit_equality(work);
  lp_mark_ineq_stale(work);
  mip_slack_classify(work, solve, lp_ticks(env));
  if (!gub_link_set_of(solve))
    if (int st = gub_link_detect(env, work, solve)) return st;
  return mipquad_create_node_problem(env, work);
}

// The rows of a presolved working problem lifted by the implications the
// clique work and probing found on their slacks; the node problem follows
// when a row changed.
int lift_root_rows(Environment *env, Problem *work, MipSolveRecord *solve, MipControl *control) {
  if (!lp_origin_holds_presolve(work)) return 0;
  if (lp_is_scaled(work)) lp_unscale(env, work);
  const LpData *d = work->data;
  const std::vector<double> rhs(d->rhs, d->rhs + d->nrows);
  const std::vector<int32_t> counts(d->matcnt, d->matcnt + d->ncols);
  const int32_t *ind = d->matind;
  if (int st = mip_lift_rows_by_probing(env, work, solve)) return st;
  // A merge installs new coefficient arrays (allocated while the old ones
  // were still held, so never at the old address).
  if (d->matind == ind && std::equal(rhs.begin(), rhs.end(), d->rhs) &&
      std::equal(counts.begin(), counts.end(), d->matcnt))
    return 0;
  return rows_changed(env, work, solve, control);
}

// The node LP takes the column bounds the implication and clique work
// tightened in the root bounds (fixed binaries, continuous bounds from the
// mixed rows), so that the LP and the root bounds every later step reads
// agree; its rows stay as they were made.
int load_root_bound_tightenings(Environment *env, Problem *node, const MipSolveRecord *solve) {
  if (!solve->glob_lb || !solve->glob_ub || !node->data) return 0;
  const LpData *d = node->data;
  const int32_t n = std::min(d->ncols, solve->ncols);
  std::vector<int32_t> index;
  std::vector<char> side;
  std::vector<double> value;
  for (int32_t j = 0; j < n; ++j) {
    if (solve->glob_lb[j] > d->lb[j]) index.push_back(j), side.push_back('L'), value.push_back(solve->glob_lb[j]);
    if (solve->glob_ub[j] < d->ub[j]) index.push_back(j), side.push_back('U'), value.push_back(solve->glob_ub[j]);
  }
  if (index.empty()) return 0;
  return mipdata_apply_bound_changes(env, node, static_cast<int32_t>(index.size()), index.data(), side.data(),
                                     value.data(), nullptr);
}

// Fresh flag words for the rows; unless cuts are off, the knapsack sides of
// the rows when a cover family may separate them, and the maximal subsets
// of the small ones. Prints their count from MIP display level 2 on.
int classify_knapsack_rows(Environment *env, Problem *work, MipSolveRecord *solve, MipControl *control) {
  if (int st = dom_row_flags_init(env, work, solve)) return st;
  if (kParamCutpass.get(env) < 0 || (solve->cut.covers == -1 && solve->cut.local_covers == -1)) return 0;
  KnapsackRowCounts counts{};
  if (int st = dom_classify_rows(env, work, solve, control, &counts)) return st;
  if (control->display >= 2 && counts.sides > 0)
    msg_printf(env->chan_results, "Knapsack row sides: %lld (small %lld).\n", static_cast<long long>(counts.sides),
               static_cast<long long>(counts.small));
  // The small sides' maximal feasible subsets for the exact cover cuts.
  const int32_t mark_size = kParamKnapsackMarkSize.get(env);
  if (mark_size > 0 && counts.small > 0 && counts.small <= INT32_MAX)
    return enumcover_build(env, work, solve, control, static_cast<int32_t>(counts.small), counts.small_items,
                           mark_size);
  return 0;
}

// The row sides with clique structure for the GUB cover family; the run's
// GUB cover level goes off when no side has any.
int mark_gub_rows(Environment *env, Problem *work, MipSolveRecord *solve) {
  if (kParamCutpass.get(env) < 0 || solve->cut.gub_covers < 0) return 0;
  int32_t marked = 0;
  if (int st = gub_cover_mark_rows(env, work, solve, &marked)) return st;
  if (marked == 0) solve->cut.gub_covers = -1;
  return 0;
}

// The root LP solve with the settings that hold for it alone.
int solve_root_lp(Environment *env, RootRelaxTaskRequest *req, Problem *node, MipLpContext *ctx, double *obj) {
  MipControl *control = req->mip->control;
  ParamRunScope lp_only(env);
  const int32_t alg = control->node_alg;
  if (control->primal_pricing_free && alg != 1) lp_only.set(kParamPpriind, 0);
  if (control->dual_pricing_free && alg != 0 && alg != 2) lp_only.set(kParamDpriind, 0);
  // The standard barrier for a root LP; a root relaxation that keeps the
  // cones (MIQCP strategy 1) keeps the automatic start, which the standard
  // one stalls against on badly scaled cones.
  if (kParamBaralg.get(env) == 0 && !lp_is_qcp(node)) lp_only.set(kParamBaralg, 3);
  if (kParamMipdisplay.get(env) >= 4) lp_only.set(kParamMipdisplay, 5);
  int64_t iterations = 0, ticks = 0;
  const char *ctype = req->work->data->ctype;
  const int st = mip_solve_lp(env, req->solve, node, req->mip, ctx, ctype, kParamStartalg.get(env), &req->lp_status,
                              &iterations, &ticks, obj, nullptr);
  req->iterations += iterations;
  req->work2 += ticks;
  req->solve->counters.lp_iterations += iterations;
  return st;
}

// The task's steps; the request's out fields are filled by the caller.
int run_task(Environment *env, RootRelaxTaskRequest *req) {
  Problem *work = req->work;
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(work) || !work->data) return ZRVERR_NO_PROBLEM;
  if (!req->mip) req->mip = work->mip;
  if (!req->mip || req->mip != work->mip) return ZRVERR_NULL_POINTER;
  if (!req->solve) req->solve = req->mip->solve;
  if (!req->solve) return ZRVERR_NULL_POINTER;

  // Records of the run.
  if (!work->node) {
    if (int st = mipquad_create_node_problem(env, work)) return st;
    if (int st = bound_quadratic_columns(env, work)) return st;
  }
  if (!req->mip->control) {
    if (int st = mip_control_create(env, work)) return st;
  }
  MipControl *control = req->mip->control;
  Problem *node = work->node;
  if (req->run_timer) control->timer = *req->run_timer;
  // Row slacks get their types and root upper bounds.
  mip_slack_classify(work, req->solve, lp_ticks(env));

  // The values the root sets for the rest of the driver call.
  ParamRunScope task_params(req->params ? nullptr : env);
  ParamRunScope *params = req->params ? req->params : &task_params;
  // A restart runs quiet; the display level comes back at the end.
  ParamRunScope quiet(env);
  const int32_t display_at_start = kParamMipdisplay.get(env);
  if (req->restart_count > 0 && display_at_start != 1) {
    quiet.set(kParamMipdisplay, 0);
    control->display = 0;
  }
  if (req->epint > 0) control->epint = req->epint;
  set_cleanup_resolve(env, req, control);

  const int32_t rows = work->data->nrows;
  const int32_t internal_cols = req->internal_cols > 0 ? req->internal_cols : work->data->ncols;
  mip_root_choose_pricing(env, params, req->mip, internal_cols, rows);

  // The row ranges (and the restricted matrix) propagation reads.
  if (int st = prop_build_row_nogoods(env, work, req->solve, control)) return st;
  // The row pairs of the cover and clique work, made before the clique
  // table; a resumed root keeps those of its first pass.
  if (!req->resume) {
    if (!aggpairs_wanted(env, req->solve)) aggpairs_clear(req->solve);
    else if (int st = aggpairs_build(env, work, req->solve)) return st;
  }
  // Implications and cliques; a resumed root keeps the tables of its first
  // pass.
  if (!req->resume) {
    RootCliqueRequest cliques{work, req->solve, internal_cols, req->restart_count, control->display,
                              req->preproc_timer, control};
    if (int st = mip_root_clique_sequence(env, &cliques)) return st;
    if (req->solve->probing_level > 1) {
      if (int st = lift_root_rows(env, work, req->solve, control)) return st;
    }
  }
  // Rows tightened once per pass; a resumed root keeps the rows (and the
  // node LP with its cuts) of its first pass.
  if (!req->resume) {
    if (int st = tighten_root_rows(env, work, req->solve, control)) return st;
    node = work->node;
    if (int st = load_root_bound_tightenings(env, node, req->solve)) return st;
  }
  // Flag words of the rows and, for the cover separators, the rows that are
  // binary knapsacks; a resumed root keeps those of its first pass.
  if (!req->resume || !req->solve->row_flags) {
    if (int st = classify_knapsack_rows(env, work, req->solve, control)) return st;
    if (int st = mark_gub_rows(env, work, req->solve)) return st;
  }
  if (!req->resume && req->sos) {
    if (int st = mip_root_sos_fix(env, node, req->sos, kParamEpint.get(env))) return st;
  }

  // The model's user cuts, and unless the root resumes its lazy
  // constraints, into the run's pools over the columns searched: a restart
  // carries them into its new reduced problem.
  if (int st = extrarows_load_pools(env, req->user ? req->user : work, work, req->resume ? 0 : 1)) return st;

  MipLpContext own_ctx{};
  MipLpContext *ctx = req->cb_context;
  if (!ctx) {
    mipdata_lpctx_init(&own_ctx, work, work, req->solve, env, node, req->mip, work->data->ctype, req->sos, 0, 0);
    ctx = &own_ctx;
  }

  if (req->restart_count > 0) control->display = std::min(display_at_start, 3);
  else mip_root_setup_report(env, control->display, 0, req->threads, req->parallel_mode);

  Stopwatch root_timer;
  timer_init(&root_timer);
  bool timed = false;
  if (!req->resume) {
    BbNode *root = node_create();
    if (!root) return ZRVERR_NO_MEMORY;
    root->infeas_count = -1;
    // The run records count every node record from its creation on, so
    // that their open count stays created minus finished.
    if (req->solve->root_node) {
      mip_stats_node_done(env, req->solve->run_record, req->solve->root_node, 4);
      mip_node_free(env, &req->solve->root_node);
    }
    req->solve->root_node = root;
    runrec_node_added(env, req->solve->run_record, root, 0);
    mip_control_set_current_node(control, root);
    params->set(kParamFinalCheck, 0);
    if (control->display >= 2 && req->restart_count == 0) {
      timer_start(env, &root_timer);
      timed = true;
    }
    if (!relax_presolve_on(control, work->data)) {
      params->set(kParamPreind, 0);
      params->set(kParamAggind, 0);
    }
    // Cuts found before the root (thread 0's new cuts) join the shared pool
    // and become rows of the root LP; with a linearised objective the
    // McCormick cuts of every term at the root's bounds are among them.
    if (CutPoolSet *cuts = req->solve->cut_pools) {
      if (const MipQuadRecord *r = lp_qp_extra_record(node) ? mipquad_record(node) : nullptr) {
        const LpData *nd = node->data;
        if (int st = mip_quad_root_cuts(env, r, nd->obj, nd->objsense < 0 ? -1 : 1, nd->lb, nd->ub, nullptr,
                                        cutpool_set_get_pool(cuts, 0)))
          return st;
      }
      int32_t position = 0;  // the root LP takes the whole active list
      if (int st = cutpool_set_merge_thread(env, cuts, 0, &position, nullptr)) return st;
      if (int st = cutpool_set_add_rows_to_lp(env, node, cuts, 0)) return st;
    }
  }

  int64_t budget = 0;
  if (param_get_long(env, kParamMipIterationLimit.number, &budget) == 0 && budget < 1) return ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION;

  double obj = 0;
  int st = solve_root_lp(env, req, node, ctx, &obj);
  if (ctx == &own_ctx) mipdata_lpctx_free_buffer(&own_ctx);
  if (st == 0) {
    const int s = node->solstat;
    if (is_optimal(s)) req->lp_objective = obj;
    else if (!is_decided(s)) st = ZRVERR_SUBPROBLEM_FAILED;
  }
  // The work of the search up to its first root relaxation, kept for the
  // callers that size their own work by it (the root ticks query).
  if (st == 0 && !req->resume && req->restart_count == 0 && req->solve) {
    MipSolveRecord *rec = req->solve;
    rec->root_snap_ticks = static_cast<int64_t>(env_counter(env)->count) - rec->start_ticks;
    rec->root_snap_seconds = timer_wall_seconds() - rec->start_time;
    // The optimal basis before any cut row, for the problem's next
    // optimization when it keeps its search state.
    if (kParamKeepBranchStatistics.get(env) != 0 && is_optimal(node->solstat)) mip_root_basis_note(work, node);
  }
  if (timed && st != ZRVERR_MT_SIGNALLED) {
    timer_stop(env, &root_timer);
    msg_printf(env->chan_results, "Root relaxation solution time = %.2f sec. (%.2f ticks)\n",
               timer_elapsed_seconds(env, &root_timer), timer_elapsed_ticks(env, &root_timer));
  }
  return st;
}

}  // namespace

void mip_root_choose_pricing(Environment *env, ParamRunScope *params, MipData *mip, int32_t internal_cols,
                             int32_t rows) {
  if (!env || !params || !mip || !mip->control) return;
  MipControl *control = mip->control;
  const int32_t alg = control->node_alg;
  const bool wide = int64_t(internal_cols) > 10LL * rows;
  if (control->primal_pricing_free) {
    if (wide) {
      params->set(kParamPpriind, 2);
      control->primal_pricing_free = 0;
    } else {
      params->set(kParamPpriind, alg == 1 ? 2 : 3);
    }
  }
  if (control->dual_pricing_free) {
    if (wide) {
      params->set(kParamDpriind, 2);
      control->dual_pricing_free = 0;
      if (control->display > 2 && alg != 4) msg_printf(env->chan_results, "Dual steepest-edge pricing selected.\n");
    } else {
      params->set(kParamDpriind, alg == 0 || alg == 2 ? 2 : 4);
    }
  }
}

int mip_root_sos_fix(Environment *env, Problem *lp, const SosStore *sos, double epint) {
  if (!sos || sos->count <= 0) return 0;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (!lp->data) return ZRVERR_NO_PROBLEM;
  const double t = std::max(1e-10, epint);
  const double *lb = lp->data->lb, *ub = lp->data->ub;
  const int32_t ncols = lp->data->ncols;
  std::vector<int32_t> fix;
  for (int32_t s = 0; s < sos->count; ++s) {
    const int64_t b = sos->begins[s], e = sos->begins[s + 1];
    int64_t first = -1, second = -1, forced = 0;
    for (int64_t k = b; k < e; ++k) {
      const int32_t j = sos->members[k];
      if (j < 0 || j >= ncols) return ZRVERR_INDEX_RANGE;
      if (lb[j] > t || ub[j] < -t) {
        if (forced == 0) first = k;
        else second = k;
        ++forced;
      }
    }
    if (forced == 0) continue;
    // Positions (k) that may stay nonzero.
    int64_t keep_lo = first, keep_hi = first;
    if (sos->types[s] == '1') {
      if (forced > 1) return ZRV_MIP_INFEASIBLE;
    } else {
      if (forced > 2 || (forced == 2 && second != first + 1)) return ZRV_MIP_INFEASIBLE;
      if (forced == 2) keep_hi = second;
      else {
        keep_lo = std::max(b, first - 1);
        keep_hi = std::min(e - 1, first + 1);
      }
    }
    for (int64_t k = b; k < e; ++k)
      if (k < keep_lo || k > keep_hi) fix.push_back(sos->members[k]);
  }
  if (fix.empty()) return 0;
  std::vector<int32_t> idx;
  std::vector<char> kinds;
  for (int32_t j : fix) {
    idx.push_back(j);
    kinds.push_back('B');
  }
  std::vector<double> zeros(idx.size(), 0.0);
  return chg_bds(env, lp, int64_t(idx.size()), idx.data(), kinds.data(), zeros.data());
}

void mip_root_relaxation(Environment *env, RootRelaxTaskRequest *req) {
  if (!req) return;
  req->iterations = 0;
  req->work2 = 0;
  req->lp_objective = -1e75;
  mip_lpstat_reset(&req->lp_status);
  // The start heuristics beside the task begin with it and are stopped
  // when it ends, whichever way it ends.
  before_lp_start_signal(env, req->heur_context, 1);
  req->status = run_task(env, req);
  before_lp_root_claim(env, req->heur_context);
}

int root_relaxation_with_heuristics(Environment *env, RootRelaxTaskRequest *req) {
  if (!req) return ZRVERR_NULL_POINTER;
  req->heur_context = nullptr;
  mip_root_relaxation(env, req);
  return req->status;
}
