// The zero-objective clone (see zero_objective_clone.h).
#include "mip/heur/zero_objective_clone.h"

#include <vector>

#include "lp/optimizer_entries.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/submip_watch.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/run/submip_params.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "presolve/working/derived_vectors.h"
#include "runtime/childenv.h"
#include "runtime/errors.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"
#include "solution/soln.h"

namespace {

constexpr double kNone = 1e75;
constexpr int64_t kNodeLimit = 100;
// The tag of an incumbent found here: the node-heuristic driver answers it
// with a neighbourhood search at the root.
constexpr int32_t kTag = 1;

// The child's settings: one thread, 100 nodes, the parent's data check,
// the pump in the tree variant; the start variant further without cut
// passes, substitutions, the packing rows of MIP presolve, random switching
// and slack passes. The common sub-MIP settings come last, so that what the
// variant set away from its default stays.
int child_settings(Environment *env, Environment *child, ParamRunScope *scope, int32_t variant) {
  int st = 0;
  if (!st) st = scope->set(kParamMipTeamThreads, 1);
  if (!st) st = scope->set(kParamThreads, 1);
  if (!st && kParamDatacheck.get(env) != 0) st = scope->set(kParamDatacheck, 1);
  if (!st) st = scope->set(kParamNodelim, kNodeLimit);
  if (!st) st = scope->set(kParamFpheur, variant == ZERO_OBJECTIVE_TREE ? 1 : 0);
  if (!st) st = scope->set(kParamStartalg, 1);
  if (!st && variant == ZERO_OBJECTIVE_START) {
    st = scope->set(kParamCutpass, int64_t{-1});
    if (!st) st = scope->set(kParamSubstitutionModes, 0);
    if (!st) st = scope->set(kParamMipPresolvePackingRows, 0);
    if (!st) st = scope->set(kParamStartHeuristicLevel, -1);
    if (!st) st = scope->set(kParamSlackPass, -1);
  }
  if (st) return st;
  heur_submip_base_params(child, scope);
  // A question of existence keeps no pool of solutions.
  submip_no_solution_pool(child);
  return 0;
}

// The child's point at its own objective: it must hold the lazy rows and
// lie below the cutoff; offered with the run's node counts.
int offer_direct(const HeurContext *ctx, const double *x, int32_t *found, double *objective) {
  Environment *env = ctx->env;
  Problem *mip = ctx->mip_problem;
  MipSolveRecord *rec = ctx->solve;
  IncumbentState *inc = rec->incumbent;
  if (!inc) return 0;
  if (!lazy_rows_hold(mip, x, kParamEprhs.get(env))) return 0;
  const double value = presolve_objval_from_x(mip, x, env_counter(env)) * (mip->data->objsense < 0 ? -1.0 : 1.0);
  if (!(value < incumbent_get_cutoff(env, inc))) return 0;
  const int64_t nodes = solve_read(rec->counters.nodes_done);
  const int64_t plain = solve_read(rec->counters.plain_node_counter);
  int32_t accepted = 0;
  if (int st = incumbent_update(inc, env, mip, rec->pool, ctx->thread, rec->summary.restart_count, value, nodes,
                                nodes + rec->summary.nodes_before_restart, plain, kTag, x, 0, mip->data->ncols,
                                nullptr, 0, nullptr, nullptr, 0, &accepted))
    return st;
  if (accepted) *found = 1, *objective = value;
  return 0;
}

// The child's point through the working LP: the node packed first (its
// failure ends the call), the integer columns fixed and the rest solved,
// the node restored afterwards.
int offer_through_lp(const HeurContext *ctx, const double *x, int32_t *found, double *objective) {
  if (int st = heur_pack_node(ctx)) return st;
  int st = heur_fix_and_solve(ctx, x, 0, kTag, nullptr, 0, nullptr, nullptr, nullptr, found, nullptr, objective);
  if (!st && *found && ctx->node && ctx->open_nodes >= 0 && ctx->search && ctx->search->incumbent_line) {
    MipControl *control = heur_control(ctx);
    st = ctx->search->incumbent_line(ctx->env, ctx->solve, control, ctx->lp, *objective, ctx->open_nodes,
                                     solve_read(ctx->solve->counters.lp_iterations) + ctx->pending_iterations, ctx->thread);
  }
  if (!ctx->node) return st;
  return heur_restore_node_lp(ctx, 0, st);
}

int clone_and_solve(const HeurContext *ctx, int32_t variant, int32_t direct, int32_t *found, double *objective) {
  Environment *env = ctx->env;
  Problem *mip = ctx->mip_problem;
  const int32_t n = mip->data->ncols;
  int st = 0;
  ClonedEnv child(env, &st);
  if (!child.env) return st ? st : ZRVERR_NO_MEMORY;
  heur_submip_watch_attach(child.env);
  ParamRunScope scope(child.env);
  if ((st = child_settings(env, child.env, &scope, variant))) return st;

  OwnedProblem owned(child.env, lp_clone_full(child.env, mip, &st));
  Problem *clone = owned.lp;
  if (!clone) return st ? st : ZRVERR_NO_MEMORY;

  std::vector<double> x;
  std::vector<int32_t> all;
  try {
    x.assign(static_cast<size_t>(n > 0 ? n : 1), 0.0);
    all.resize(static_cast<size_t>(n > 0 ? n : 1));
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < n; ++j) all[static_cast<size_t>(j)] = j;
  if (n > 0 && (st = chg_obj(child.env, clone, n, all.data(), x.data()))) return st;

  if ((st = entry_mip_optimize(child.env, clone, nullptr))) return st;
  // A solution found at a limit, or optimal only within the gap, was not
  // proven by the search: only a proven optimum of the zero objective.
  if (clone->solstat != ZRV_MIP_OPTIMAL) return 0;
  if (n > 0 && (st = soln_get_x(child.env, clone, x.data(), 0, n - 1))) return st;
  return direct ? offer_direct(ctx, x.data(), found, objective) : offer_through_lp(ctx, x.data(), found, objective);
}

}  // namespace

int heur_zero_objective_clone_applies(Environment *env, Problem *mip_problem, const MipControl *control) {
  if (!env || !lp_is_valid(mip_problem) || !mip_problem->data) return 0;
  if (lp_is_qcp(mip_problem)) return 0;
  if (mipdata_sos_count(env, mip_problem) > 0) return 0;
  if (lazy_count(mip_problem) > 0) return 0;
  if (control && (control->incumbent_cb || control->lazy_cb)) return 0;
  return 1;
}

int heur_zero_objective_clone(const HeurContext *ctx, int32_t variant, int32_t direct, int32_t *found,
                              double *objective) {
  int32_t got = 0;
  double value = kNone;
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (heur_check_context(ctx)) return 0;
  MipControl *control = heur_control(ctx);
  HeurNestingGuard nesting(control);
  const int st = clone_and_solve(ctx, variant, direct, &got, &value);
  // Whatever else failed leaves nothing behind and nothing found.
  if (st == ZRVERR_NO_MEMORY) return st;
  if (st) got = 0;
  if (found) *found = got;
  if (objective) *objective = got ? value : kNone;
  return 0;
}

int heur_zero_objective_clone_tree(const HeurContext *ctx) {
  return heur_zero_objective_clone(ctx, ZERO_OBJECTIVE_TREE, 0, nullptr, nullptr);
}
