// Local branching (method id 29); see local_branching.h.
#include "mip/heur/local_branching.h"

#include <algorithm>
#include <cstring>

#include "lp/optimizer_entries.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/submip_indicators.h"
#include "mip/heur/submip_watch.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "mip/run/submip_build.h"
#include "mip/run/submip_params.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/childenv.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"
#include "solution/soln.h"

namespace {

constexpr double kNone = 1e75;
constexpr double kFreeWidth = 1e-10;   // a binary narrower than this is fixed
constexpr double kCutoffMargin = 1e-10;
constexpr int32_t kMaxRounds = 20;
constexpr int32_t kSmallestHalved = 5;  // k at or below this is not halved

// The sub-MIP's passes end at each new solution.
bool found_status(int s) {
  return s == ZRV_MIP_OPTIMAL || s == ZRV_MIP_OPTIMAL_TOLERANCE || s == ZRV_MIP_SOLUTION_LIMIT;
}

// Nodes the sub-MIP processed over all its passes.
int64_t submip_nodes(const Problem *sub) {
  const MipSolveRecord *r = sub && sub->mip ? sub->mip->solve : nullptr;
  return r ? mipdata_node_total(r) : 0;
}

// What one call holds: the child environment (freed last), its settings,
// the sub-MIP and the map of the working LP's columns into it.
struct Search {
  const HeurContext *ctx;
  MipControl *control;
  Environment *env;
  int32_t n;        // columns of the MIP
  int32_t ncols;    // columns of the working LP
  int32_t base_rows = 0;  // the sub-MIP's rows without the local-branching row
  Problem *sub = nullptr;
  ScratchArray<int32_t> colmap;
  // The value of every MIP column the sub-MIP lost: its working lower bound,
  // tightened by the fixings the indicator table implies.
  MemArray<double> fixed_at;
  explicit Search(const HeurContext *c, MipControl *ctl)
      : ctx(c), control(ctl), env(c->env), n(c->mip_problem->data->ncols), ncols(c->lp->data->ncols),
        colmap(ctl, c->lp->data->ncols, mip_scratch_get_int, mip_scratch_put_int), fixed_at(n) {}
};

// The sub-MIP on child: the working LP's rows and objective over the working
// bounds with the problem's column types; columns the bounds fix leave it.
// *none when nothing is left to search.
int build_submip(Search *s, Environment *child, bool *none) {
  *none = false;
  const HeurContext *ctx = s->ctx;
  Problem *lp = ctx->lp;
  if (!s->colmap.data || !s->fixed_at.data) return ZRVERR_NO_MEMORY;
  if (int st = lp_flush_pending(s->env, lp)) return st;
  HeurWorkingColumns cols;
  if (int st = heur_working_columns(ctx, &cols)) return st;
  const LpData *d = lp->data;
  const SosStore *sos = s->ncols == s->n ? ctx->mip_problem->data->sos : nullptr;
  int infeasible = 0;
  int32_t kept = 0;
  // The indicator table's fixings tighten the bounds; its open entries
  // become the sub-MIP's own table.
  const IndicatorData *table = lp_indicator_data(ctx->mip_problem);
  const double eprhs = kParamEprhs.get(s->env);
  if (int st = heur_submip_indicator_bounds(table, s->n, cols.lb, cols.ub, eprhs, &infeasible)) return st;
  for (int32_t j = 0; j < s->n; ++j) s->fixed_at.data[j] = cols.lb[j];
  if (!infeasible) {
    int st = heur_submip_build(s->env, child, lp, lp, &s->sub, sos, s->control->epint, nullptr, cols.ctype, d->obj,
                               cols.lb, cols.ub, nullptr, nullptr, 0, 1, 1, s->colmap.data, &kept, nullptr,
                               &infeasible);
    if (!st && !infeasible)
      st = heur_submip_indicator_table(child, table, s->sub, s->n, s->colmap.data, cols.lb, cols.ub, eprhs,
                                       &infeasible);
    if (st) {
      if (s->sub) lp_free(child, &s->sub);
      return st;
    }
  }
  if (infeasible || !s->sub) {
    if (s->sub) lp_free(child, &s->sub);
    *none = true;
    return 0;
  }
  s->base_rows = s->sub->data->nrows;
  return 0;
}

// One round's row around the incumbent, replacing the last round's.
int install_row(Search *s, Environment *child, int32_t k) {
  Problem *sub = s->sub;
  if (sub->data->nrows > s->base_rows)
    if (int st = chg_del_rows(child, sub, s->base_rows, sub->data->nrows - 1)) return st;
  const int32_t n = s->n;
  ScratchArray<int32_t> ind(s->control, n, mip_scratch_get_int2, mip_scratch_put_int2);
  ScratchArray<double> val(s->control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  ScratchArray<double> x(s->control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  if (!ind.data || !val.data || !x.data) return ZRVERR_NO_MEMORY;
  // Without a vector the row is built around zero (no binary differs).
  std::fill(x.data, x.data + n, 0.0);
  incumbent_copy_x_or_history(s->env, s->ctx->solve->incumbent, x.data);
  double rhs = 0.0;
  const int32_t count =
      local_branching_row(n, s->ctx->mip_problem->data->ctype, heur_work_lb(s->ctx), heur_work_ub(s->ctx), x.data,
                          s->colmap.data, s->control->epint, k, ind.data, val.data, &rhs);
  tick_add(env_counter(s->env), 3 * static_cast<uint64_t>(n) + 1);
  const char sense = 'L';
  const int64_t beg = 0;
  return chg_add_rows(child, sub, 0, 1, count, &rhs, &sense, &beg, ind.data, val.data, nullptr, nullptr);
}

// The sub-MIP's passes of one round; *status the last sub-MIP status,
// *improved when the incumbent took a solution (its value into *objective).
int solve_round(Search *s, Environment *child, ParamRunScope *scope, double *x, double *subx, int *status,
                bool *improved, double *objective) {
  const HeurContext *ctx = s->ctx;
  Problem *sub = s->sub;
  // The sub-MIP keeps the working LP's sense; values and cutoffs are
  // compared in the minimising form.
  const int32_t sense = sub->data->objsense;
  const int64_t limit = s->control->submip_node_lim;
  *status = -1;
  if (int st = scope->set(kParamNodelim, limit)) return st;
  heur_submip_base_params(child, scope);
  const int64_t start = submip_nodes(sub);
  for (int pass = 0;; ++pass) {
    const int64_t used = submip_nodes(sub) - start;
    if (pass > 0)
      if (int st = scope->set(kParamNodelim, std::max<int64_t>(limit - used, 0))) return st;
    const double cutoff = incumbent_heuristic_cutoff(ctx->solve->incumbent);
    if (int st = sense == 1 ? scope->set(kParamCutup, cutoff) : scope->set(kParamCutlo, -cutoff)) return st;
    const int run = entry_mip_optimize(child, sub, nullptr);
    if (run && err_is_error_code(run)) return run;
    *status = sub->solstat;
    if (!found_status(*status)) return 0;
    double value = 0.0;
    if (int st = soln_get_objval(child, sub, &value)) return st;
    value *= sense;
    bool taken = false;
    if (value <= cutoff - kCutoffMargin) {
      const int32_t sn = sub->data->ncols;
      if (sn > 0)
        if (int st = soln_get_x(child, sub, subx, 0, sn - 1)) return st;
      for (int32_t j = 0; j < s->n; ++j)
        x[j] = s->colmap.data[j] >= 0 ? subx[s->colmap.data[j]] : s->fixed_at.data[j];
      int32_t got = 0;
      double accepted = kNone;
      if (int st = heur_fix_and_solve(ctx, x, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, &got, nullptr, &accepted))
        return st;
      if (got) {
        taken = true;
        *improved = true;
        *objective = accepted;
      }
    }
    if (taken || s->control->heur.done_test_always)
      if (int st = heur_search_done_status(ctx, s->control->sol_limit)) return st;
    if (*status != ZRV_MIP_SOLUTION_LIMIT) return 0;
    // A pass that found nothing new and processed no node would repeat.
    if (!taken && submip_nodes(sub) - start == used) return 0;
  }
}

int rounds(Search *s, int32_t *found, double *objective, int32_t *done) {
  int st = 0;
  ClonedEnv child(s->env, &st);
  if (!child.env) return st ? st : ZRVERR_NO_MEMORY;
  heur_submip_watch_attach(child.env);
  ParamRunScope scope(child.env);
  if (!st) st = scope.set(kParamScrind, 0);
  if (!st) st = scope.set(kParamIntsollim, int64_t{1});
  if (!st) st = scope.set(kParamMipkappastats, -1);
  if (!st) st = scope.set(kParamThreads, 1);
  if (!st) st = msg_set_log_file(child.env, nullptr);
  if (st) return st;
  submip_no_solution_pool(child.env);

  bool none = false;
  st = build_submip(s, child.env, &none);
  struct FreeSub {
    Environment *env;
    Problem **p;
    ~FreeSub() {
      if (*p) lp_free(env, p);
    }
  } free_sub{child.env, &s->sub};
  if (st || none) return st;

  ScratchArray<double> x(s->control, s->n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  ScratchArray<double> subx(s->control, s->ncols, mip_scratch_get_dbl, mip_scratch_put_dbl);
  if (!x.data || !subx.data) return ZRVERR_NO_MEMORY;
  const int32_t start = std::max(s->control->heur.local_branching_size, 1);
  int32_t k = start;
  while (*done < kMaxRounds) {
    if ((st = install_row(s, child.env, k))) return st;
    int status = -1;
    bool improved = false;
    st = solve_round(s, child.env, &scope, x.data, subx.data, &status, &improved, objective);
    if (improved) *found = 1;
    ++*done;
    if (st) return st;
    k = local_branching_next_k(k, start, status, improved);
    if (k <= 0) break;
  }
  return 0;
}

}  // namespace

int32_t local_branching_next_k(int32_t k, int32_t start, int32_t status, bool improved) {
  if ((status == ZRV_MIP_NODE_LIMIT_NO_SOLUTION || status == ZRV_MIP_ITERATION_LIMIT_NO_SOLUTION) &&
      k > kSmallestHalved)
    return k / 2;
  return improved ? start : 0;
}

int32_t local_branching_row(int32_t n, const char *ctype, const double *lb, const double *ub, const double *x,
                            const int32_t *colmap, double int_tol, int32_t k, int32_t *ind, double *val,
                            double *rhs) {
  int32_t count = 0, flipped = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (ctype[j] != 'B' || !(ub[j] - lb[j] > kFreeWidth) || colmap[j] < 0) continue;
    ind[count] = colmap[j];
    if (x[j] < int_tol) {
      val[count] = 1.0;
    } else {
      val[count] = -1.0;
      ++flipped;
    }
    ++count;
  }
  *rhs = static_cast<double>(k) - flipped;
  return count;
}

int mip_local_branching(const HeurContext *ctx, int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (!found || !objective) return ZRVERR_NULL_POINTER;
  if (int st = heur_check_context(ctx)) return st;
  MipControl *control = heur_control(ctx);
  HeurNestingGuard nesting(control);
  Environment *env = ctx->env;
  const LpData *md = ctx->mip_problem->data;
  const int32_t n = md->ncols;
  int32_t binaries = 0;
  for (int32_t j = 0; j < n; ++j) binaries += md->ctype && md->ctype[j] == 'B';
  if (binaries == 0) return 0;
  if (!ctx->solve->incumbent) return 0;

  double z = 0.0;
  if (int st = mip_solve_lp(env, ctx->solve, ctx->lp, ctx->mip, ctx->buffer, md->ctype, control->node_alg, nullptr,
                            nullptr, nullptr, &z, control->node_x))
    return st;
  if (ctx->lp->solstat != ZRV_STAT_OPTIMAL) return 0;
  if (int st = heur_pack_node(ctx)) return st;

  Search s(ctx, control);
  int32_t done = 0;
  int status = rounds(&s, found, objective, &done);
  tick_add(env_counter(env), static_cast<uint64_t>(n) + (done > 0 && !status ? static_cast<uint64_t>(done) + 2 : 1));
  if (!*found) *objective = kNone;
  return heur_restore_node_lp(ctx, 0, status);
}

namespace {

int run(const HeurContext *ctx, const HeurMethodRun *, int32_t *found, double *objective) {
  return mip_local_branching(ctx, found, objective);
}

const HeurMethodEntry kLocalBranchingEntry{MIP_HEUR_LOCAL_BRANCHING, "local branching", run};

const HeurMethodRegistration registration{&kLocalBranchingEntry};

}  // namespace
