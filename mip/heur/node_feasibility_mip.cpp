// The node problem solved as a feasibility MIP (method id 28); see
// node_feasibility_mip.h.
#include "mip/heur/node_feasibility_mip.h"

#include "lp/optimizer_entries.h"
#include "mip/heur/heuristic_services.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "mip/run/submip_build.h"
#include "mip/run/submip_params.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"
#include "solution/soln.h"

namespace {

constexpr double kNone = 1e75;
constexpr int64_t kNeverNodeFixing = 9223372036800000000LL;

// The run's settings for the nested search, in scope on the calling
// environment: no advanced start, presolve on, the sub-MIP node limit,
// feasibility first, no node-fixing or optimal-face search and no nested
// node MIP, no RINS, no polishing, one thread, no cutoffs, no solution
// pool and no incumbent files.
int nested_settings(Environment *env, ParamRunScope *scope, const MipControl *control) {
  int st = scope->set(kParamScrind, 0);
  if (!st) st = scope->set(kParamIntsolfileprefix, "");
  if (!st) st = scope->set(kParamAdvind, 0);
  if (!st) st = scope->set(kParamPreind, 1);
  if (!st) st = scope->set(kParamNodelim, control->submip_node_lim);
  if (!st) st = scope->set(kParamMipemphasis, 1);
  if (!st) st = scope->set(kParamNodeFixingSearchFreq, kNeverNodeFixing);
  if (!st) st = scope->set(kParamPolishtime, 0.0);
  if (!st) st = scope->set(kParamAuxFeasibility, -1);
  if (!st) st = scope->set(kParamHeuristicMethod32, 0);
  if (!st) st = scope->set(kParamRinsheur, int64_t{-1});
  if (!st) st = scope->set(kParamMipTeamThreads, 1);
  if (!st) st = scope->set(kParamThreads, 1);
  if (!st) st = scope->set(kParamSolnpoolcapacity, 0);
  if (!st) st = scope->set(kParamCutup, kNone);
  if (!st) st = scope->set(kParamCutlo, -kNone);
  if (!st) st = submip_short_search_checkpoint(env, scope);
  return st;
}

// The zero-objective sub-MIP on the calling environment and its solution,
// carried into point (fixed columns at their working bound). *solved when
// point holds one.
int search(const HeurContext *ctx, MipControl *control, double *point, bool *solved) {
  *solved = false;
  Environment *env = ctx->env;
  Problem *lp = ctx->lp;
  const int32_t n = ctx->mip_problem->data->ncols, ncols = lp->data->ncols;
  if (int st = lp_flush_pending(env, lp)) return st;
  ScratchArray<int32_t> colmap(control, ncols, mip_scratch_get_int, mip_scratch_put_int);
  if (!colmap.data) return ZRVERR_NO_MEMORY;
  HeurWorkingColumns cols;
  if (int st = heur_working_columns(ctx, &cols)) return st;

  ParamRunScope scope(env);
  if (int st = nested_settings(env, &scope, control)) return st;
  // A presolved form of the node problem (saved switch 2) has no owner in
  // this build: the search always runs on the node problem itself.

  // The problem lives in the calling environment: a zero objective, the
  // working bounds, fixed columns folded away.
  Problem *sub = nullptr;
  int infeasible = 0;
  int32_t kept = 0;
  int st = heur_submip_build(env, env, lp, lp, &sub, nullptr, control->epint, nullptr, cols.ctype, nullptr, cols.lb,
                             cols.ub, nullptr, nullptr, 0, 1, 1, colmap.data, &kept, nullptr, &infeasible);
  struct FreeSub {
    Environment *env;
    Problem **p;
    ~FreeSub() {
      if (*p) lp_free(env, p);
    }
  } free_sub{env, &sub};
  if (st || infeasible || !sub) return st;
  {
    CallbacksSetAside callbacks(env);
    StdChannelsMuted quiet(env);
    st = entry_mip_optimize(env, sub, nullptr);
  }
  if (st && err_is_error_code(st)) return st;
  if (!node_mip_takes_status(sub->solstat)) return 0;
  const int32_t sn = sub->data->ncols;
  ScratchArray<double> subx(control, sn, mip_scratch_get_dbl, mip_scratch_put_dbl);
  if (!subx.data) return ZRVERR_NO_MEMORY;
  if (sn > 0 && (st = soln_get_x(env, sub, subx.data, 0, sn - 1))) return st;
  for (int32_t j = 0; j < n; ++j) point[j] = colmap.data[j] >= 0 ? subx.data[colmap.data[j]] : cols.lb[j];
  *solved = true;
  return 0;
}

}  // namespace

bool node_mip_takes_status(int status) {
  return status == ZRV_MIP_OPTIMAL || status == ZRV_MIP_OPTIMAL_TOLERANCE || status == ZRV_MIP_NODE_LIMIT ||
         status == ZRV_MIP_ITERATION_LIMIT;
}

int heur_node_mip_solve(const HeurContext *ctx, int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (!found || !objective) return ZRVERR_NULL_POINTER;
  if (int st = heur_check_context(ctx)) return st;
  // The sub-MIP builder carries no quadratic or indicator parts.
  if (lp_is_qcp(ctx->mip_problem) || lp_has_indicators(ctx->mip_problem)) return 0;
  MipControl *control = heur_control(ctx);
  HeurNestingGuard nesting(control);
  Environment *env = ctx->env;
  const int32_t n = ctx->mip_problem->data->ncols;

  double z = 0.0;
  if (int st = mip_solve_lp(env, ctx->solve, ctx->lp, ctx->mip, ctx->buffer, ctx->mip_problem->data->ctype,
                            control->node_alg, nullptr, nullptr, nullptr, &z, control->node_x))
    return st;
  if (ctx->lp->solstat != ZRV_STAT_OPTIMAL) return 0;
  if (int st = heur_pack_node(ctx)) return st;

  int status = 0;
  {
    ScratchArray<double> point(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
    bool solved = false;
    status = point.data ? search(ctx, control, point.data, &solved) : ZRVERR_NO_MEMORY;
    if (!status && solved)
      status = heur_fix_and_solve(ctx, point.data, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, found, nullptr,
                                  objective);
  }
  tick_add(env_counter(env), static_cast<uint64_t>(n) + 1);
  if (!*found) *objective = kNone;
  return heur_restore_node_lp(ctx, 0, status);
}

namespace {

int run(const HeurContext *ctx, const HeurMethodRun *, int32_t *found, double *objective) {
  return heur_node_mip_solve(ctx, found, objective);
}

const HeurMethodEntry kNodeMipEntry{MIP_HEUR_NODE_SUBMIP, "node feasibility MIP", run};

const HeurMethodRegistration registration{&kNodeMipEntry};

}  // namespace
