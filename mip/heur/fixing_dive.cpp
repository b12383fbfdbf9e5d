// The restarting fixing dives (method ids 14 to 17): the candidate order
// and targets of each variant, the dives with the failing candidate moved
// to the front after each conflict, and the completion of a successful dive
// by heur_fix_and_solve on the node LP, which is restored afterwards.
#include "mip/heur/fixing_dive.h"

#include <algorithm>
#include <cmath>

#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_services.h"
#include "lp/optimizer_entries.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/solution_check.h"
#include "mip/prop/node_presolve.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/run/working_lp_bounds.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/working/derived_vectors.h"
#include "runtime/errors.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/ticks.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kNone = 1e75;
constexpr double kInfinite = 1e20;
constexpr double kTiny = 1e-10;
constexpr double kReducedCostMin = 1e-6;
constexpr int64_t kKeyNoBounds = 9223372036800000000LL;
constexpr int32_t kRunnerDives = 25;
constexpr int32_t kRunnerConflicts = 100;
// Change events of the node LP.
constexpr int kEventBounds = 4;
constexpr int kEventObjective = 16;

bool finite(double v) { return std::fabs(v) < kInfinite; }
double round_nearest(double v) { return std::floor(v + 0.5); }

// The arrays of one call, in one block.
struct CallArrays {
  MemSlab slab;
  int32_t *order = nullptr;
  double *targets = nullptr;
  FixDiveKeyed *keyed = nullptr;
  double *lower = nullptr, *upper = nullptr;  // columns, then row slacks
  double *dj = nullptr;
  bool allocate(int32_t n, int32_t m) {
    const uint64_t nn = static_cast<uint64_t>(n > 0 ? n : 1);
    const uint64_t nm = nn + static_cast<uint64_t>(m > 0 ? m : 0);
    slab.add(&order, nn);
    slab.add(&targets, nn);
    slab.add(&keyed, nn);
    slab.add(&lower, nm);
    slab.add(&upper, nm);
    slab.add(&dj, nn);
    return slab.allocate();
  }
};

// Feasibility mode's objective: the node LP's objective at zero, the solve
// record's objective row left out of propagation and the objective limits
// lifted for the call's solves; all of it back by restore() or at the end
// of the guard's life, on every path.
class FeasibilityObjective {
 public:
  FeasibilityObjective(Environment *env, Problem *lp, MipSolveRecord *solve) : env_(env), lp_(lp), solve_(solve) {}
  ~FeasibilityObjective() { restore(); }
  FeasibilityObjective(const FeasibilityObjective &) = delete;
  FeasibilityObjective &operator=(const FeasibilityObjective &) = delete;

  int start() {
    const int32_t n = lp_->data->ncols;
    saved_ = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(n > 0 ? n : 1)));
    index_ = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(n > 0 ? n : 1)));
    double *zero = static_cast<double *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(double)));
    int st = saved_ && index_ && zero ? 0 : ZRVERR_NO_MEMORY;
    if (!st) st = query_get_obj(env_, lp_, saved_, 0, n - 1);
    if (!st) {
      for (int32_t j = 0; j < n; ++j) index_[j] = j;
      if ((st = limits_.set(kParamObjllim, -kNone)) || (st = limits_.set(kParamObjulim, kNone))) limits_.end();
    }
    if (!st) {
      active_ = true;
      saved_nnz_ = solve_->rw_obj_nnz;
      solve_->rw_obj_nnz = 0;
      st = chg_obj(env_, lp_, n, index_, zero);
      lp_invalidate_for_change(env_, lp_, kEventObjective);
    }
    mem_free(&zero);
    return st;
  }
  // 0 or the status of putting the objective back.
  int restore() {
    int st = 0;
    if (active_) {
      active_ = false;
      st = chg_obj(env_, lp_, lp_->data->ncols, index_, saved_);
      solve_->rw_obj_nnz = saved_nnz_;
      limits_.end();
      lp_invalidate_for_change(env_, lp_, kEventObjective);
    }
    mem_free(&saved_);
    mem_free(&index_);
    return st;
  }
  bool active() const { return active_; }

 private:
  Environment *env_;
  Problem *lp_;
  MipSolveRecord *solve_;
  ParamRunScope limits_{env_};
  double *saved_ = nullptr;
  int32_t *index_ = nullptr;
  int32_t saved_nnz_ = 0;
  bool active_ = false;
};

// The primal simplex on lp under the dives' own settings (presolve on,
// aggregation automatic, no advanced start, perturbation on, and with
// f > 0 a work limit of f x min(current limit, min(1000, 0.02 x columns))).
// *not_optimal (may be null) 1 when the solve failed or found no optimum.
int primal_solve(Environment *env, Problem *lp, int32_t *not_optimal, double f) {
  int st = 0;
  {
    ParamRunScope scope(env);
    if ((st = scope.set(kParamPreind, 1)) || (st = scope.set(kParamAggind, -1)) || (st = scope.set(kParamAdvind, 0)) ||
        (st = scope.set(kParamPerlim, 1)))
      return st;
    if (f > 0) {
      const double share = std::min(1000.0, 0.02 * lp->data->ncols);
      if ((st = scope.set(kParamDettilim, f * std::min(kParamDettilim.get(env), share)))) return st;
    }
    st = entry_primal_simplex(env, lp, nullptr);
  }
  if (not_optimal && (st || !lp_solution_is_optimal(lp))) *not_optimal = 1;
  return st;
}

struct Dive {
  const HeurContext *ctx;
  const FixDiveCall *call;
  Environment *env;
  MipControl *control;
  const LpData *d;
  const char *stypes;
  int32_t n, m;
  bool has_x;
  CallArrays a;
};

// The node bounds of every column, and with an LP solution the unit range
// around its value for every general-integer column of range 1 or more.
int read_bounds(Dive *v) {
  const HeurContext *ctx = v->ctx;
  if (int st = prop_get_node_bounds(v->env, ctx->solve, ctx->lp, v->control, v->d->ctype, v->control->node_id,
                                    v->a.lower, v->a.upper, 0, v->n - 1, nullptr))
    return st;
  for (int32_t i = 0; i < v->m; ++i) v->a.lower[v->n + i] = -kInfinite, v->a.upper[v->n + i] = kInfinite;
  if (!v->has_x) return 0;
  const double *x = v->control->node_x;
  const double e = v->control->epint;
  for (int32_t j = 0; j < v->n; ++j) {
    double &lb = v->a.lower[j], &ub = v->a.upper[j];
    if (v->stypes[j] != 'I' || !(ub - lb >= 1.0)) continue;
    double t = std::min(std::max(x[j], lb), ub);
    t = std::floor(std::min(std::max(t, -kHeurIntClamp), kHeurIntClamp) + e);
    if (t >= ub) lb = t - 1.0, ub = t;
    else lb = t, ub = t + 1.0;
  }
  tick_add(env_counter(v->env), static_cast<uint64_t>(v->n));
  return 0;
}

bool fixed(const Dive *v, int32_t j) { return !(v->a.upper[j] - v->a.lower[j] > kTiny); }

// Variants -1 to 1: the unfixed integer columns by their lock key, each run
// of equal keys shuffled, with the variant's target.
int32_t lock_candidates(Dive *v) {
  const LpData *d = v->d;
  const int32_t variant = v->call->variant;
  int32_t count = 0;
  for (int32_t j = 0; j < v->n; ++j) {
    if (v->stypes[j] == 'C' || fixed(v, j)) continue;
    int64_t up = 0, down = 0;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      const double a = d->matval[k];
      const char s = d->sense[d->matind[k]];
      if (a == 0.0) continue;
      if (s == 'E' || s == 'R') ++up, ++down;
      else if ((s == 'L') == (a > 0)) ++up;
      else ++down;
    }
    const double lb = v->a.lower[j], ub = v->a.upper[j];
    double prefer;
    int64_t key;
    if (down < up && finite(lb)) prefer = lb, key = -down;
    else if (up < down && finite(ub)) prefer = ub, key = -up;
    else if (!finite(lb)) prefer = finite(ub) ? ub : 0.0, key = finite(ub) ? down : kKeyNoBounds;
    else if (!finite(ub)) prefer = lb, key = up;
    else prefer = d->obj[j] * (d->objsense < 0 ? -1.0 : 1.0) < 0 ? lb : ub, key = -up;
    double target = prefer;
    if (variant == 0) target = finite(lb) ? round_nearest(lb) : finite(ub) ? round_nearest(ub) : 0.0;
    if (variant == 1) target = finite(ub) ? round_nearest(ub) : finite(lb) ? round_nearest(lb) : 0.0;
    v->a.keyed[count++] = {key, j};
    v->a.targets[j] = target;  // by column until the order is settled
  }
  fixdive_sort_candidates(count, v->a.keyed, &v->control->heur_block);
  for (int32_t k = 0; k < count; ++k) v->a.order[k] = v->a.keyed[k].col;
  tick_add(env_counter(v->env), static_cast<uint64_t>(d->matbeg[v->n - 1] + d->matcnt[v->n - 1]) + v->n);
  return count;
}

// Variant 2: the unfixed integer columns with a reduced cost above 1e-6 by
// decreasing reduced cost, then the rest by increasing fractionality; each
// targets the bound nearer to its LP value. Clique candidates come first
// once the solve record carries a clique table; until then there are none.
int lp_candidates(Dive *v, int32_t *count_out) {
  *count_out = 0;
  const HeurContext *ctx = v->ctx;
  if (int st = soln_get_dj(v->env, ctx->lp, v->a.dj, 0, v->n - 1)) return st;
  const double sense = ctx->lp->data->objsense < 0 ? -1.0 : 1.0;
  const double *x = v->control->node_x;
  const double e = v->control->epint;
  int32_t priced = 0, count = 0;
  // The reduced-cost group first, then the rest, each sorted below.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t j = 0; j < v->n; ++j) {
      if (v->stypes[j] == 'C' || fixed(v, j)) continue;
      const bool is_priced = sense * v->a.dj[j] > kReducedCostMin;
      if (is_priced != (pass == 0)) continue;
      v->a.order[count++] = j;
    }
    if (pass == 0) priced = count;
  }
  const double *dj = v->a.dj;
  auto fractionality = [&](int32_t j) {
    const double f = std::fabs(x[j] - std::floor(x[j] + e));
    return std::min(f, 1.0 - f);
  };
  // Ties by column, so that the order never depends on the sort.
  std::sort(v->a.order, v->a.order + priced, [&](int32_t p, int32_t q) {
    return sense * dj[p] != sense * dj[q] ? sense * dj[p] > sense * dj[q] : p < q;
  });
  std::sort(v->a.order + priced, v->a.order + count, [&](int32_t p, int32_t q) {
    const double fp = fractionality(p), fq = fractionality(q);
    return fp != fq ? fp < fq : p < q;
  });
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = v->a.order[k];
    const double lb = v->a.lower[j], ub = v->a.upper[j];
    const double near = x[j] - lb < ub - x[j] ? lb : ub;
    v->a.targets[j] = round_nearest(finite(near) ? near : x[j]);
  }
  tick_add(env_counter(v->env), 4 * static_cast<uint64_t>(v->n));
  *count_out = count;
  return 0;
}

// The targets by position of the candidates (the lists above leave them by
// column).
void targets_by_position(Dive *v, int32_t count) {
  double *by_column = v->a.targets;
  // dj is free once the order is settled: the targets by position go there.
  for (int32_t k = 0; k < count; ++k) v->a.dj[k] = by_column[v->a.order[k]];
  std::swap(v->a.targets, v->a.dj);
}

// A problem the dives leave alone: semi-continuous and semi-integer columns
// would need bounds of their own.
bool has_semi_columns(const LpData *d) {
  if (!d->ctype) return false;
  for (int32_t j = 0; j < d->ncols; ++j)
    if (d->ctype[j] == 'S' || d->ctype[j] == 'N') return true;
  return false;
}

// The completion of a successful dive: the integer columns fixed at the
// dive's values and the rest solved by the shared service; the node LP
// is restored afterwards on every path.
int complete(Dive *v, int32_t *found, double *objective, int32_t *not_optimal) {
  const HeurContext *ctx = v->ctx;
  if (ctx->node) {
    // A node LP that cannot be packed cannot be restored either: no change.
    if (!ctx->search || !ctx->search->pack_node || !ctx->search->node_subproblem) return 0;
    if (int st = ctx->search->pack_node(v->env, ctx->lp, ctx->mip, v->d->ctype, ctx->node)) return st;
  }
  int32_t accepted = 0;
  double z = kNone;
  int status = heur_fix_and_solve(ctx, v->a.lower, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, &accepted, nullptr,
                                  &z);
  if (!status && not_optimal && !lp_solution_is_optimal(ctx->lp)) *not_optimal = 1;
  if (!status && accepted) *found = 1, *objective = z;
  return heur_restore_node_lp(ctx, 0, status);
}

// Feasibility mode's completion: the dive's bounds on the node LP, its LP
// over the continuous columns, and a feasible solution offered to the
// incumbent with its objective on the MIP problem. The caller restores the
// node LP.
int complete_feasibility(Dive *v, FeasibilityObjective *objective_guard, int32_t *found, double *objective,
                         int32_t *not_optimal) {
  const HeurContext *ctx = v->ctx;
  const int32_t n = v->n;
  MemArray<int32_t> index(2 * int64_t{n});
  MemArray<char> letter(2 * int64_t{n});
  MemArray<double> value(2 * int64_t{n});
  if (!index.data || !letter.data || !value.data) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < n; ++j) {
    index.data[2 * j] = index.data[2 * j + 1] = j;
    letter.data[2 * j] = 'L', value.data[2 * j] = v->a.lower[j];
    letter.data[2 * j + 1] = 'U', value.data[2 * j + 1] = v->a.upper[j];
  }
  if (int st = mipdata_chg_bounds_warn(v->env, ctx->lp, 2 * n, index.data, letter.data, value.data, nullptr))
    return st;
  lp_invalidate_for_change(v->env, ctx->lp, kEventBounds);
  if (int st = primal_solve(v->env, ctx->lp, not_optimal, v->call->work_limit ? 2.0 : 0.0)) return st;
  if (ctx->lp->solstat != ZRV_STAT_OPTIMAL) return 0;
  double *x = v->a.dj;  // free once the targets are settled
  if (int st = soln_get_x(v->env, ctx->lp, x, 0, n - 1)) return st;
  if (int st = objective_guard->restore()) return st;
  // The LP keeps the dive's integer values only within its tolerances: the
  // point is checked on the MIP problem before it is offered.
  int feasible = 0;
  if (int st = mipdata_solution_is_feasible(v->env, ctx->mip_problem, v->d->ctype, ctx->solve->sos_data, nullptr, x,
                                            &feasible))
    return st;
  if (!feasible) return 0;
  const double sense = v->d->objsense < 0 ? -1.0 : 1.0;
  const double z = sense * presolve_objval_from_x(ctx->mip_problem, x, env_counter(v->env));
  MipSolveRecord *solve = ctx->solve;
  const int64_t nodes = __atomic_load_n(&solve->counters.nodes_done, __ATOMIC_RELAXED);
  const int64_t plain = __atomic_load_n(&solve->counters.plain_node_counter, __ATOMIC_RELAXED);
  int32_t accepted = 0;
  if (int st = incumbent_update(solve->incumbent, v->env, ctx->mip_problem, solve->pool, ctx->thread,
                                solve->summary.restart_count, z, nodes, nodes + solve->summary.nodes_before_restart,
                                plain, 0, x, 0, n, nullptr, 0, nullptr, nullptr, 0, &accepted))
    return st;
  if (accepted) *found = 1, *objective = z;
  return 0;
}

}  // namespace

void fixdive_sort_candidates(int32_t count, FixDiveKeyed *cand, HeurStatBlock *generator) {
  if (count <= 0) return;
  // Equal keys in column order before the shuffle: the result depends only
  // on the generator's state.
  std::sort(cand, cand + count, [](const FixDiveKeyed &p, const FixDiveKeyed &q) {
    return p.key != q.key ? p.key < q.key : p.col < q.col;
  });
  for (int32_t b = 0; b < count;) {
    int32_t e = b + 1;
    while (e < count && cand[e].key == cand[b].key) ++e;
    const int32_t c = e - b;
    for (int32_t j = 0; j < c && c > 1; ++j) {
      const int32_t p = c - 1 - j;
      const int32_t q = static_cast<int32_t>(heur_random_draw(generator) % static_cast<uint32_t>(c - j));
      std::swap(cand[b + p], cand[b + q]);
    }
    b = e;
  }
}

void fixdive_move_to_front(int32_t *order, double *targets, int32_t k) {
  if (k <= 0) return;
  const int32_t j = order[k];
  const double t = targets[k];
  for (int32_t p = k; p > 0; --p) order[p] = order[p - 1], targets[p] = targets[p - 1];
  order[0] = j;
  targets[0] = t;
}

namespace {
int dive_and_complete(Dive *v, FeasibilityObjective *feasibility, int32_t *found, double *objective,
                      int32_t *not_optimal);
}  // namespace

int heur_fixdive(const HeurContext *ctx, const FixDiveCall *call, int32_t *found, double *objective,
                 int32_t *not_optimal) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (not_optimal) *not_optimal = 0;
  if (!ctx || !call || !found || !objective) return ZRVERR_NULL_POINTER;
  if (!ctx->env) return ZRVERR_NO_ENVIRONMENT;
  if (!ctx->mip_problem || !ctx->mip_problem->data || !ctx->lp || !ctx->lp->data) return ZRVERR_NO_PROBLEM;
  if (!ctx->solve || !ctx->mip || !ctx->mip->control || !ctx->mip->control->node_x) return ZRVERR_NULL_POINTER;
  if (call->variant < -1 || call->variant > 2 || call->dive_limit < 0 || call->conflict_limit < 0)
    return ZRVERR_BAD_ARGUMENT;
  Dive v{};
  v.ctx = ctx;
  v.call = call;
  v.env = ctx->env;
  v.control = ctx->mip->control;
  v.d = ctx->mip_problem->data;
  v.n = v.d->ncols;
  v.m = v.d->nrows;
  v.stypes = ctx->search_ctype ? ctx->search_ctype : v.d->ctype;
  if (ctx->lp->data->ncols < v.n) return ZRVERR_BAD_ARGUMENT;
  HeurNestingGuard nesting(v.control);
  if (v.n == 0 || !v.stypes || !v.d->ctype || !v.d->matbeg || !v.d->matcnt || has_semi_columns(v.d)) return 0;

  if (!call->feasibility) return dive_and_complete(&v, nullptr, found, objective, not_optimal);

  // Feasibility mode changes the node LP: it is packed first and restored
  // at the end, which needs the search's operations at a node.
  if (ctx->node) {
    if (!ctx->search || !ctx->search->pack_node || !ctx->search->node_subproblem) return 0;
    if (int st = ctx->search->pack_node(v.env, ctx->lp, ctx->mip, v.d->ctype, ctx->node)) return st;
  }
  int status = 0;
  {
    FeasibilityObjective guard(v.env, ctx->lp, ctx->solve);
    if (ctx->solve->rw_obj_nnz > 0) status = guard.start();
    bool dive = !status;
    if (dive && call->variant == 2) {
      // Variant 2 is guided by the LP solution under the zero objective.
      int32_t failed = 0;
      status = primal_solve(v.env, ctx->lp, &failed, call->work_limit ? 1.0 : 0.0);
      if (failed && not_optimal) *not_optimal = 1;
      dive = !status && !failed && lp_has_dual_values(ctx->lp);
      if (dive) status = soln_get_x(v.env, ctx->lp, v.control->node_x, 0, v.n - 1);
      v.has_x = dive;
    }
    if (dive && !status) status = dive_and_complete(&v, &guard, found, objective, not_optimal);
    if (int st = guard.restore(); st && !status) status = st;
  }
  return heur_restore_node_lp(ctx, 0, status);
}

namespace {

int dive_and_complete(Dive *vp, FeasibilityObjective *feasibility, int32_t *found, double *objective,
                      int32_t *not_optimal) {
  Dive &v = *vp;
  const HeurContext *ctx = v.ctx;
  const FixDiveCall *call = v.call;
  // Variant 2 needs the node LP's solution with its dual values.
  if (call->variant == 2 && !lp_has_dual_values(ctx->lp)) return 0;
  v.has_x = v.has_x || call->x_current != 0;
  if (!v.has_x && lp_has_solution(ctx->lp)) {
    if (int st = soln_get_x(v.env, ctx->lp, v.control->node_x, 0, v.n - 1)) return st;
    v.has_x = true;
  }
  if (call->variant == 2 && !v.has_x) return 0;
  if (!v.a.allocate(v.n, v.m)) return ZRVERR_NO_MEMORY;

  // The order and targets from the first reading of the bounds.
  if (int st = read_bounds(&v)) return st;
  int32_t count = 0;
  if (call->variant == 2) {
    if (int st = lp_candidates(&v, &count)) return st;
  } else {
    count = lock_candidates(&v);
  }
  targets_by_position(&v, count);
  if (count == 0) return 0;

  // The dives.
  TickCounter *ticks = env_counter(v.env);
  const uint64_t start = ticks->count;
  const double share = std::min(1000.0, 0.02 * v.n) * (call->variant == 2 ? 1.0 : 0.1);
  const uint64_t work_cap = tick_from_dettime(share);
  for (int32_t dive = 0; dive < call->dive_limit; ++dive) {
    if (dive >= 2 && call->work_limit && ticks->count - start > work_cap) return 0;
    if (dive > 0)
      if (int st = read_bounds(&v)) return st;
    int32_t position = FIXDIVE_GIVE_UP;
    if (int st = heur_fixdive_run(v.env, ctx->mip_problem, ctx->mip, ctx->solve, call->conflict_limit, count,
                                  v.a.order, v.a.targets, v.a.lower, v.a.upper, &position))
      return st;
    if (position == FIXDIVE_GIVE_UP) return 0;
    if (position == FIXDIVE_ALL_FIXED)
      return feasibility ? complete_feasibility(&v, feasibility, found, objective, not_optimal)
                         : complete(&v, found, objective, not_optimal);
    fixdive_move_to_front(v.a.order, v.a.targets, position);
  }
  return 0;
}

// The runner's call: at most 25 dives of 100 conflicts, the node LP's
// solution in the control record, no work limit.
int run_fixing_dive(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective) {
  int32_t f = 0;
  double z = kNone;
  const FixDiveCall call{run ? run->variant : 0, kRunnerDives, kRunnerConflicts, 0, 1, 0};
  const int st = heur_fixdive(ctx, &call, &f, &z, nullptr);
  if (found) *found = f;
  if (objective) *objective = z;
  return st;
}

const HeurMethodEntry kEntries[] = {
    {MIP_HEUR_FIX_DIVE_FIRST, "fixing dive by locks", run_fixing_dive},
    {MIP_HEUR_FIX_DIVE_FIRST + 1, "fixing dive down", run_fixing_dive},
    {MIP_HEUR_FIX_DIVE_FIRST + 2, "fixing dive up", run_fixing_dive},
    {MIP_HEUR_FIX_DIVE_LAST, "fixing dive by the LP", run_fixing_dive},
};

const HeurMethodRegistration registration{&kEntries[0], &kEntries[1], &kEntries[2], &kEntries[3]};

}  // namespace
