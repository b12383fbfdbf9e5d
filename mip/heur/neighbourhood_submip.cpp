// The neighbourhood sub-MIP solve shared by the neighbourhood searches, the
// crossovers and the completion of MIP starts: clip the caller's bounds to
// the node, build the smaller MIP on a child environment of its own, solve
// it in short passes that each stop at a new solution, carry every good
// solution back into the working LP and offer the re-solved LP as
// incumbent. The parent's parameters, callbacks and log are never touched:
// every setting of the sub-MIP lives in a run scope on the child, and the
// child (with the sub-problem) goes on every path.
#include "mip/heur/neighbourhood_submip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lp/optimizer_entries.h"
#include "mip/data/result_queries.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/submip_indicators.h"
#include "mip/heur/submip_watch.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/best_bound.h"
#include "mip/run/control_record.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "mip/run/submip_build.h"
#include "mip/run/submip_params.h"
#include "mip/run/working_lp_bounds.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "runtime/channel.h"
#include "runtime/childenv.h"
#include "runtime/errors.h"
#include "runtime/core.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kNone = 1e75;
constexpr int32_t kMaxPasses = 50;
constexpr int64_t kNoIterationLimit = 9223372036800000000;
// Below the cutoff by at least this much for a sub-MIP solution to be
// carried back.
constexpr double kCutoffSlack = 1e-10;
constexpr uint64_t kMillionTicks = 1000000;
constexpr uint64_t kTickCap = 1000000000;

bool has_solution(int status) {
  return status == ZRV_MIP_OPTIMAL || status == ZRV_MIP_OPTIMAL_TOLERANCE || status == ZRV_MIP_SOLUTION_LIMIT;
}
bool signalled(int status) { return status == ZRVERR_MT_SIGNALLED || status == -ZRVERR_MT_SIGNALLED; }

double heuristic_cutoff(const HeurContext *ctx) {
  return ctx->solve->incumbent ? incumbent_heuristic_cutoff(ctx->solve->incumbent) : kNone;
}

// The sub-problem, freed on its child before the child goes.
struct SubProblem {
  Environment *child = nullptr;
  Problem *lp = nullptr;
  ~SubProblem() {
    if (lp) lp_free(child, &lp);
  }
};

// The node limit and the deterministic time limit of the sub-MIP. The
// optimal-face search gets a work limit from the root LP's work, a tenth of
// the nodes and half the work once the search has moved the bound.
void submip_limits(const HeurContext *ctx, int32_t kind, int64_t *nodes, double *dettime) {
  const MipControl *control = ctx->mip->control;
  const MipSolveRecord *solve = ctx->solve;
  *nodes = kind == HEUR_SUBMIP_RANDOM_FIXING || kind == HEUR_SUBMIP_SOLUTION_CROSSOVER ? control->submip_node_lim
                                                                                        : control->submip_node_lim2;
  *dettime = kNone;
  if (kind != HEUR_SUBMIP_OPTIMAL_FACE) return;
  const uint64_t root = solve->root_snap_ticks > 0 ? static_cast<uint64_t>(solve->root_snap_ticks) : 0;
  const double W = tick_to_dettime(root), M = tick_to_dettime(kMillionTicks);
  const double B = solve->bestbound ? mipdata_bestbound_get(solve->bestbound) : -kNone;
  if (B > solve->root_lp_objective + 1e-6) {
    *nodes /= 10;
    *dettime = 0.1 * W + 100.0 * M;
  } else {
    *dettime = 0.2 * W + 200.0 * M + tick_to_dettime(std::min(root, kTickCap));
  }
}

// The child's settings: quiet, one solution per pass, the limits, the
// common sub-MIP damping, and what the kind asks for.
int child_settings(Environment *env, Environment *child, ParamRunScope *scope, int32_t kind, int64_t nodes,
                   double dettime, double int_tol) {
  int st = scope->set(kParamScrind, 0);
  msg_set_log_file(child, nullptr);
  if (!st) st = scope->set(kParamIntsollim, int64_t{1});
  if (!st) st = scope->set(kParamNodelim, nodes);
  if (!st) st = scope->set(kParamDettilim, dettime);
  if (st) return st;
  heur_submip_base_params(child, scope);
  if (kParamDatacheck.get(env) != 0 && (st = scope->set(kParamDatacheck, 1))) return st;
  if ((st = scope->set(kParamMipkappastats, -1))) return st;
  if (kind == HEUR_SUBMIP_INTEGRAL_LP || kind == HEUR_SUBMIP_START_COMPLETION || kind == HEUR_SUBMIP_OPTIMAL_FACE)
    if ((st = scope->set(kParamMipemphasis, 1))) return st;
  if (kind == HEUR_SUBMIP_OPTIMAL_FACE) {
    if (!st) st = scope->set(kParamCutpass, int64_t{-1});
    if (!st) st = scope->set(kParamProbe, -1);
    if (!st) st = scope->set(kParamRepeatpresolve, 0);
    if (!st) st = scope->set(kParamSlackPass, -1);
  }
  if (kind == HEUR_SUBMIP_START_COMPLETION) {
    if (!st) st = scope->set(kParamEpint, int_tol);
    if (!st) st = scope->set(kParamEprhs, kParamEprhs.get(env));
  }
  if (st) return st;
  submip_no_solution_pool(child);
  return 0;
}

// The state of one call.
struct SubmipCall {
  const HeurContext *ctx;
  HeurSubmipRequest *req;
  int32_t n;            // MIP columns
  int32_t lp_cols;      // working LP columns (at least n)
  double *lower;        // lp_cols + rows: clipped columns, then the node's row bounds
  double *upper;
  const char *ctype;    // lp_cols
  int32_t *colmap;      // lp_cols: sub-MIP column or -1
  int32_t found = 0;
  double accepted = kNone;
};

// A sub-MIP solution x (indexed by sub-MIP column) into the working LP: the
// clipped bounds, every integer column fixed at its value, set members at
// zero kept there, and the bounds switched-on indicators imply.
int transfer(SubmipCall *c, const double *x) {
  const HeurContext *ctx = c->ctx;
  Environment *env = ctx->env;
  Problem *lp = ctx->lp;
  const int32_t kind = c->req->kind;
  const bool exact = kind == HEUR_SUBMIP_START_COMPLETION;
  const double *wlb = heur_work_lb(ctx), *wub = heur_work_ub(ctx);
  const double int_tol = ctx->mip->control->epint;
  const int32_t nrows = std::min(lp->data->nrows, ctx->mip_problem->data->nrows);
  if (int st = mipdata_set_lp_bounds(env, lp, nrows, c->lower, c->upper, nullptr)) return st;

  MemArray<int32_t> index(2 * int64_t{c->n} + 2);
  MemArray<char> letter(2 * int64_t{c->n} + 2);
  MemArray<double> value(2 * int64_t{c->n} + 2);
  if (!index.data || !letter.data || !value.data) return ZRVERR_NO_MEMORY;
  int32_t count = 0;
  auto change = [&](int32_t j, char l, double v) {
    index.data[count] = j, letter.data[count] = l, value.data[count++] = v;
  };
  auto flush = [&]() {
    const int st = count > 0 ? mipdata_chg_bounds_warn(env, lp, count, index.data, letter.data, value.data, nullptr) : 0;
    count = 0;
    return st;
  };
  for (int32_t j = 0; j < c->n; ++j) {
    if (c->ctype[j] == 'C' || c->colmap[j] < 0) continue;
    change(j, 'B', heur_submip_fix_value(kind, x[c->colmap[j]], wlb[j], wub[j]));
  }
  if (int st = flush()) return st;
  const SosStore *sos = ctx->mip_problem->data->sos;
  for (int32_t s = 0; sos && s < sos->count; ++s)
    for (int64_t k = sos->begins[s]; k < sos->begins[s + 1]; ++k) {
      const int32_t j = sos->members[k];
      if (j < 0 || j >= c->n || c->ctype[j] != 'C' || c->colmap[j] < 0) continue;
      const double v = x[c->colmap[j]];
      if (std::fabs(v) < int_tol) change(j, 'B', exact ? v : 0.0);
      if (count >= c->n) {
        if (int st = flush()) return st;
      }
    }
  if (int st = flush()) return st;

  // An entry switched on by x bounds its target in the working LP.
  auto switch_on = [&](int32_t z, int32_t y, bool negated, char sense, double b) -> int {
    if (y < 0 || y >= c->n || z >= c->n) return 0;
    if (z >= 0) {
      const bool on = c->colmap[z] >= 0 ? (negated ? x[c->colmap[z]] < 0.5 : x[c->colmap[z]] > 0.5)
                                        : (negated ? c->upper[z] < 0.5 : c->lower[z] > 0.5);
      if (!on) return 0;
    }
    double l = 0.0, u = 0.0;
    if (int st = query_get_lb(env, lp, &l, y, y)) return st;
    if (int st = query_get_ub(env, lp, &u, y, y)) return st;
    if ((sense == 'L' || sense == 'E') && c->upper[y] > b && u > b) {
      if (b >= l)
        change(y, 'U', b);
      else
        change(y, 'B', exact ? l : b);
    }
    if ((sense == 'G' || sense == 'E') && b > c->lower[y] && b > l) {
      if (u >= b)
        change(y, 'L', b);
      else
        change(y, 'B', exact ? u : b);
    }
    return flush();
  };
  const SubmipIndicators *ind = c->req->indicators;
  for (int32_t i = 0; ind && i < ind->count; ++i) {
    if (ind->indicator_col[i] < 0) continue;
    if (int st = switch_on(ind->indicator_col[i], ind->col[i], ind->active[i] < 0, ind->sense[i], ind->rhs[i]))
      return st;
  }
  const IndicatorData *table = lp_indicator_data(ctx->mip_problem);
  for (int32_t k = 0; table && k < table->count; ++k) {
    const int32_t state = table->state[k];
    if (state == IND_STATE_DROPPED) continue;
    const int32_t z = state == IND_STATE_ALWAYS_ACTIVE ? -1 : table->binary_col[k];
    if (int st = switch_on(z, table->target_col[k], state == IND_STATE_ACTIVE_ON_ZERO, table->sense[k],
                           table->rhs[k]))
      return st;
  }
  return 0;
}

// The working LP solved and its solution offered as incumbent. A nonzero
// return ends the call: an error, or the status the search ends with.
int accept(SubmipCall *c) {
  const HeurContext *ctx = c->ctx;
  Environment *env = ctx->env;
  MipControl *control = ctx->mip->control;
  double z = kNone;
  {
    // The final check of the LP's solution is the acceptance's business.
    ParamRunScope quiet(env);
    if (int st = quiet.set(kParamFinalCheck, 0)) return st;
    if (int st = mip_solve_lp(env, ctx->solve, ctx->lp, ctx->mip, ctx->buffer, ctx->mip_problem->data->ctype,
                              control->node_alg, nullptr, nullptr, nullptr, &z, control->node_x))
      return st;
  }
  int32_t got = 0;
  double value = kNone;
  if (ctx->lp->solstat == ZRV_STAT_OPTIMAL && z < heuristic_cutoff(ctx)) {
    const int32_t improve = c->req->kind != HEUR_SUBMIP_START_COMPLETION;
    if (int st = heur_accept_lp_solution(ctx, 0, 0, &z, &got, nullptr, &value, improve)) return st;
  }
  if (got) {
    if (ctx->thread_count > 1 && ctx->solve->incumbent)
      incumbent_merge_thread(ctx->solve->incumbent, env, ctx->thread);
    c->found = 1;
    c->accepted = value;
    return heur_search_done_status(ctx, control->sol_limit);
  }
  if (control->heur.done_test_always) return heur_search_done_status(ctx, control->sol_limit);
  return 0;
}

// The column count of the sub-MIP as its search saw it: the presolved
// problem's when one was kept.
int32_t searched_columns(Environment *child, Problem *sub) {
  Problem *red = nullptr;
  if (presolve_get_redlp(child, sub, &red) == 0 && red && red->data) return red->data->ncols;
  return sub->data->ncols;
}

int64_t submip_nodes(const Problem *sub) {
  const MipSolveRecord *r = sub->mip ? sub->mip->solve : nullptr;
  return r ? mipdata_node_total(r) : 0;
}

int solve_in_passes(SubmipCall *c, Environment *child, ParamRunScope *scope, Problem *sub, int64_t node_limit,
                    int32_t *t, int32_t *status, double *sub_objective, int32_t *too_large) {
  const HeurContext *ctx = c->ctx;
  const int32_t kind = c->req->kind;
  const double sense = sub->data->objsense < 0 ? -1.0 : 1.0;
  const int32_t subcols = sub->data->ncols;
  MemArray<double> x(subcols);
  if (!x.data) return ZRVERR_NO_MEMORY;
  bool early = false;
  for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
    early = pass == 0 && *t > c->req->column_limit;
    int st = scope->set(kParamMipIterationLimit, early ? int64_t{0} : kNoIterationLimit);
    if (!st && pass > 0) st = scope->set(kParamNodelim, std::max<int64_t>(node_limit - submip_nodes(sub), 0));
    if (st) return st;
    const double cutoff = heur_submip_cutoff(ctx, kind, kParamEpagap.get(child));
    if (cutoff < kNone) {
      st = sense > 0 ? scope->set(kParamCutup, cutoff) : scope->set(kParamCutlo, -cutoff);
      if (st) return st;
    }
    st = entry_mip_optimize(child, sub, nullptr);
    if (signalled(st)) return st;
    if (st && err_is_error_code(st)) return st;
    *status = sub->solstat;
    *t = searched_columns(child, sub);
    if (has_solution(*status) && mipdata_find_incumbent(sub)) {
      double obj = kNone;
      if ((st = mipdata_read_incumbent_solution(child, sub, &obj, x.data, nullptr, 0, -1, 0, subcols - 1))) return st;
      *sub_objective = sense * obj;
      if (c->req->solution)
        for (int32_t j = 0; j < c->n; ++j)
          if (c->ctype[j] != 'C') c->req->solution[j] = c->colmap[j] >= 0 ? x.data[c->colmap[j]] : c->lower[j];
      if (kind == HEUR_SUBMIP_OPTIMAL_FACE || !(*sub_objective > heuristic_cutoff(ctx) - kCutoffSlack)) {
        if ((st = transfer(c, x.data)) || (st = accept(c))) return st;
      }
    }
    if (*t > c->req->column_limit) {
      *too_large = 1;
      return 0;
    }
    if (early) {
      if (*status == ZRV_MIP_ITERATION_LIMIT || *status == ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION) continue;
      return 0;
    }
    if (*status != ZRV_MIP_SOLUTION_LIMIT || kind == HEUR_SUBMIP_START_COMPLETION) return 0;
  }
  return 0;
}

int32_t outcome_of(int32_t status, int32_t found, int32_t set) {
  if (status == ZRV_MIP_OPTIMAL || status == ZRV_MIP_OPTIMAL_TOLERANCE) return HEUR_SUBMIP_COMPLETE;
  if (found) return HEUR_SUBMIP_IMPROVED;
  if (status == ZRV_MIP_INFEASIBLE) return HEUR_SUBMIP_INFEASIBLE;
  if (status == ZRV_MIP_INF_OR_UNBD) return HEUR_SUBMIP_BOUNDS_INFEASIBLE;
  if (set) return set;
  return HEUR_SUBMIP_LIMIT;
}

}  // namespace

double heur_submip_fix_value(int32_t kind, double x, double lb, double ub) {
  if (kind == HEUR_SUBMIP_START_COMPLETION) return x;
  return std::min(std::max(std::floor(x + 0.5), lb), ub);
}

double heur_submip_cutoff(const HeurContext *ctx, int32_t kind, double abs_gap) {
  if (kind == HEUR_SUBMIP_SOLUTION_CROSSOVER || kind == HEUR_SUBMIP_OPTIMAL_FACE) return kNone;
  double c = heuristic_cutoff(ctx);
  const IncumbentState *inc = ctx->solve->incumbent;
  if (c < kNone && inc && incumbent_exists(inc)) {
    const double z = incumbent_get_objective(inc);
    if (kind == HEUR_SUBMIP_RANDOM_FIXING)
      c = z;
    else
      c = std::min(c, z - std::max(abs_gap, 2e-10 * std::fabs(z) + 1e-9));
  }
  return c;
}

int heur_submip_solve(const HeurContext *ctx, HeurSubmipRequest *req, int32_t *found, double *objective,
                      int32_t *submip_status, int32_t *outcome) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (submip_status) *submip_status = -1;
  if (outcome) *outcome = HEUR_SUBMIP_NOT_RUN;
  if (int st = heur_check_context(ctx)) return st;
  if (!req || !req->lower || !req->upper) return ZRVERR_NULL_POINTER;
  if (req->kind < HEUR_SUBMIP_RINS || req->kind > HEUR_SUBMIP_OPTIMAL_FACE) return ZRVERR_BAD_ARGUMENT;
  Environment *env = ctx->env;
  Problem *lp = ctx->lp;
  // A working problem that keeps quadratic constraints (the cone nodes of
  // a MIQCP) has no sub-MIP: a copy of it would be a MIQCP without the
  // search that holds its cones.
  if (lp_is_qcp(lp)) return 0;
  MipControl *control = ctx->mip->control;
  HeurNestingGuard nesting(control);
  const int32_t n = ctx->mip_problem->data->ncols;
  const int32_t lp_cols = lp->data->ncols;
  const int32_t rows = ctx->mip_problem->data->nrows;
  const double *wlb = heur_work_lb(ctx), *wub = heur_work_ub(ctx);
  if (!wlb || !wub) return ZRVERR_NULL_POINTER;

  int64_t node_limit = 0;
  double dettime = kNone;
  submip_limits(ctx, req->kind, &node_limit, &dettime);

  // The bounds clipped to the node.
  for (int32_t j = 0; j < n; ++j) {
    const double l = req->lower[j], u = req->upper[j];
    req->lower[j] = std::min(std::max(wlb[j], l), wub[j]);
    req->upper[j] = std::min(std::max(wlb[j], u), wub[j]);
    if (l > wub[j] || wlb[j] > u || wlb[j] > wub[j]) {
      if (submip_status) *submip_status = ZRV_MIP_INFEASIBLE;
      if (outcome) *outcome = HEUR_SUBMIP_BOUNDS_INFEASIBLE;
      return 0;
    }
  }

  int st = 0;
  ClonedEnv child(env, &st);
  if (!child.env) return st ? st : ZRVERR_NO_MEMORY;
  heur_submip_watch_attach(child.env);
  ParamRunScope scope(child.env);
  if ((st = child_settings(env, child.env, &scope, req->kind, node_limit, dettime, control->epint))) return st;

  // The source's arrays: the clipped bounds over the MIP's columns, the
  // working LP's own beyond them, then the node's row bounds; the MIP's
  // types, continuous beyond them.
  lp_unscale(env, lp);
  const int64_t full = int64_t{lp_cols} + rows;
  MemArray<double> lower(full), upper(full);
  MemArray<char> types(lp_cols);
  ScratchArray<int32_t> colmap(control, lp_cols, mip_scratch_get_int, mip_scratch_put_int);
  if (!lower.data || !upper.data || !types.data || !colmap.data) return ZRVERR_NO_MEMORY;
  const char *ptypes = ctx->mip_problem->data->ctype;
  for (int32_t j = 0; j < lp_cols; ++j) {
    lower.data[j] = j < n ? req->lower[j] : lp->data->lb[j];
    upper.data[j] = j < n ? req->upper[j] : lp->data->ub[j];
    types.data[j] = j < n && ptypes ? ptypes[j] : 'C';
    colmap.data[j] = -1;
  }
  for (int32_t i = 0; i < rows; ++i) lower.data[lp_cols + i] = wlb[n + i], upper.data[lp_cols + i] = wub[n + i];

  SubProblem sub{child.env, nullptr};
  int infeasible = 0;
  int32_t kept = 0;
  const bool face = req->kind == HEUR_SUBMIP_OPTIMAL_FACE;
  // The MIP's indicator table: its fixings go into the bounds first, the
  // entries left open become the sub-MIP's own table.
  const IndicatorData *table = lp_indicator_data(ctx->mip_problem);
  const double eprhs = kParamEprhs.get(env);
  if ((st = heur_submip_indicator_bounds(table, n, lower.data, upper.data, eprhs, &infeasible))) return st;
  if (!infeasible) {
    st = heur_submip_build(env, child.env, ctx->mip_problem, lp, &sub.lp, ctx->mip_problem->data->sos,
                           control->epint, req->indicators, types.data, face ? nullptr : lp->data->obj, lower.data,
                           upper.data, req->sense, nullptr, 0, face ? 1 : 0, 0, colmap.data, &kept,
                           nullptr, &infeasible);
    if (st) return st;
  }
  if (!infeasible &&
      (st = heur_submip_indicator_table(child.env, table, sub.lp, n, colmap.data, lower.data, upper.data, eprhs,
                                        &infeasible)))
    return st;
  int32_t t = sub.lp ? sub.lp->data->ncols : 0;

  SubmipCall call{ctx, req, n, lp_cols, lower.data, upper.data, types.data, colmap.data};
  int32_t status = -1, too_large = 0;
  double sub_objective = kNone, lp_objective = kNone;
  int result = 0;
  int32_t set_outcome = 0;
  if (infeasible) {
    set_outcome = t > req->column_limit ? HEUR_SUBMIP_TOO_LARGE : HEUR_SUBMIP_BOUNDS_INFEASIBLE;
  } else if (!sub.lp) {
    // Every column is fixed: the bounds go straight into the working LP.
    status = ZRV_MIP_OPTIMAL;
    const int32_t nrows = std::min(lp->data->nrows, rows);
    result = mipdata_set_lp_bounds(env, lp, nrows, lower.data, upper.data, nullptr);
    if (!result) result = accept(&call);
    if (!result && lp->solstat == ZRV_STAT_OPTIMAL && soln_get_objval(env, lp, &lp_objective) == 0 &&
        lp->data->objsense < 0)
      lp_objective = -lp_objective;
  } else {
    result = solve_in_passes(&call, child.env, &scope, sub.lp, node_limit, &t, &status, &sub_objective, &too_large);
  }

  if (found) *found = call.found;
  if (objective) *objective = call.found ? call.accepted : sub.lp ? sub_objective : lp_objective;
  if (submip_status) *submip_status = status;
  if (too_large) set_outcome = HEUR_SUBMIP_TOO_LARGE;
  if (outcome) *outcome = outcome_of(status, call.found, set_outcome);
  if (result && err_is_error_code(result) && !signalled(result) && outcome) *outcome = HEUR_SUBMIP_NOT_RUN;
  if (!result && !face) lp_unscale(env, lp);
  return result;
}
