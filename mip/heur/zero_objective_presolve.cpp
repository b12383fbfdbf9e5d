// The zero-objective presolved sub-MIP (see zero_objective_presolve.h).
#include "mip/heur/zero_objective_presolve.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "lp/optimizer_entries.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/start_jobs.h"
#include "mip/incumbent/solution_check.h"
#include "mip/run/solve_record.h"
#include "mip/run/submip_params.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "runtime/callbacks.h"
#include "runtime/errors.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kTie = 1e-10;        // an objective coefficient beyond it breaks a tie
constexpr double kFixCap = kHeurIntClamp;  // a fixing value this large undoes every fixing
constexpr int64_t kNever = 9223372036800000000LL;
constexpr int32_t kTag = 1;            // asks the root for a neighbourhood search around the point
constexpr uint64_t kTicksPerEntry = 4;

// Per column: what the analysis decided.
enum Mark : uint8_t {
  MARK_UNDECIDED = 0,
  MARK_LOWER = 1,
  MARK_UPPER = 2,
  MARK_ZERO = 3,
  MARK_PENDING = 254,  // a discrete column with more than one entry, not yet accounted
  MARK_FREE = 255,     // raising (or lowering) it can satisfy each of its rows
};

bool infinite(double b) { return std::fabs(b) >= kInf; }
bool upper_side(char s) { return s == 'L' || s == 'E' || s == 'R'; }
bool lower_side(char s) { return s == 'G' || s == 'E' || s == 'R'; }

// The activity analysis: per row the finite parts of the maximum and the
// minimum activity minus the right-hand side and their infinite
// contributions; the row may sit anywhere in [lo, hi] around its right-hand
// side (0 and 0 but for a ranged row). Rows switched to 'N' are ignored.
struct Analysis {
  const LpData *d;
  const char *types;  // null: every column continuous
  double eps;
  std::vector<char> sense;
  std::vector<double> lo, hi, max_act, min_act;
  std::vector<int32_t> max_inf, min_inf;
  std::vector<uint8_t> mark;
  uint64_t visits = 0;

  bool discrete(int32_t j) const { return types && types[j] != 'C'; }
  int64_t begin(int32_t j) const { return d->matbeg[j]; }
  int64_t end(int32_t j) const { return d->matbeg[j] + d->matcnt[j]; }

  void add(int32_t j) {
    const double l = d->lb[j], u = d->ub[j];
    for (int64_t k = begin(j); k < end(j); ++k) {
      const int32_t r = d->matind[k];
      const double a = d->matval[k];
      const double top = a > 0 ? u : l, bottom = a > 0 ? l : u;
      if (infinite(top)) ++max_inf[r];
      else max_act[r] += a * top;
      if (infinite(bottom)) ++min_inf[r];
      else min_act[r] += a * bottom;
    }
    visits += static_cast<uint64_t>(end(j) - begin(j));
  }

  // Replaces column j's contributions by those of the value v.
  void settle(int32_t j, double v) {
    const double l = d->lb[j], u = d->ub[j];
    for (int64_t k = begin(j); k < end(j); ++k) {
      const int32_t r = d->matind[k];
      const double a = d->matval[k];
      const double top = a > 0 ? u : l, bottom = a > 0 ? l : u;
      if (infinite(top)) --max_inf[r];
      else max_act[r] -= a * top;
      if (infinite(bottom)) --min_inf[r];
      else min_act[r] -= a * bottom;
      max_act[r] += a * v;
      min_act[r] += a * v;
    }
    visits += static_cast<uint64_t>(end(j) - begin(j));
  }

  // The free rule: a column unbounded above without up-locks (or below
  // without down-locks) can satisfy each of its rows alone.
  void mark_if_free(int32_t j) {
    int32_t up = 0, down = 0;
    for (int64_t k = begin(j); k < end(j); ++k) {
      const char s = sense[d->matind[k]];
      const double a = d->matval[k];
      if (upper_side(s)) (a > 0 ? up : down)++;
      if (lower_side(s)) (a > 0 ? down : up)++;
    }
    visits += static_cast<uint64_t>(end(j) - begin(j));
    if (!((d->ub[j] >= kInf && up == 0) || (d->lb[j] <= -kInf && down == 0))) return;
    mark[j] = MARK_FREE;
    for (int64_t k = begin(j); k < end(j); ++k) sense[d->matind[k]] = 'N';
  }

  // A row that no assignment within the accounted bounds can satisfy.
  bool some_row_fails() const {
    for (int32_t r = 0; r < d->nrows; ++r) {
      const char s = sense[r];
      if (upper_side(s) && min_inf[r] == 0 && min_act[r] - hi[r] > eps) return true;
      if (lower_side(s) && max_inf[r] == 0 && max_act[r] - lo[r] < -eps) return true;
    }
    return false;
  }

  // Decides column j by its rows; false when neither bound is safe.
  bool decide(int32_t j) {
    const double l = d->lb[j], u = d->ub[j];
    const bool l_inf = l <= -kInf, u_inf = u >= kInf;
    const double width = (u_inf ? 0.0 : u) - (l_inf ? 0.0 : l);
    const int32_t own_l = l_inf ? 1 : 0, own_u = u_inf ? 1 : 0;
    bool up_blocked = false, down_blocked = false;
    int32_t up = 0, down = 0;
    for (int64_t k = begin(j); k < end(j); ++k) {
      const int32_t r = d->matind[k];
      const double a = d->matval[k];
      const char s = sense[r];
      if (s == 'L' && max_inf[r] == 0 && max_act[r] - hi[r] <= eps) {
        sense[r] = 'N';
        continue;
      }
      if (s == 'G' && min_inf[r] == 0 && min_act[r] - lo[r] >= -eps) {
        sense[r] = 'N';
        continue;
      }
      if (upper_side(s)) {
        const double slack = min_act[r] - hi[r];
        if (a > 0) {
          if (min_inf[r] == own_l && slack + a * width > eps) up_blocked = true;
          else ++up;
        } else {
          if (min_inf[r] == own_u && slack - a * width > eps) down_blocked = true;
          else ++down;
        }
      }
      if (lower_side(s)) {
        const double slack = max_act[r] - lo[r];
        if (a > 0) {
          if (max_inf[r] == own_u && slack - a * width < -eps) down_blocked = true;
          else ++down;
        } else {
          if (max_inf[r] == own_l && slack + a * width < -eps) up_blocked = true;
          else ++up;
        }
      }
    }
    visits += static_cast<uint64_t>(end(j) - begin(j));
    Mark m;
    if (down_blocked) {
      if (up_blocked || u_inf) return false;
      m = MARK_UPPER;
    } else if (up_blocked) {
      if (l_inf) return false;
      m = MARK_LOWER;
    } else {
      if (up == 0 && down == 0) {
        const double c = d->obj[j] * (d->objsense < 0 ? -1.0 : 1.0);
        if (c > kTie) ++up;
        else if (c < -kTie) ++down;
      }
      if (up >= down) m = !l_inf ? MARK_LOWER : !u_inf ? MARK_UPPER : MARK_ZERO;
      else m = !u_inf ? MARK_UPPER : !l_inf ? MARK_LOWER : MARK_ZERO;
    }
    mark[j] = m;
    settle(j, m == MARK_LOWER ? l : m == MARK_UPPER ? u : 0.0);
    return true;
  }
};

// Runs the analysis; true when the marks name a fixing every row survives.
bool analyse(Analysis *A) {
  const LpData *d = A->d;
  const int32_t n = d->ncols;
  int32_t pending_off_zero = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!A->discrete(j) || d->matcnt[j] <= 1) continue;
    A->mark[j] = MARK_PENDING;
    if (d->lb[j] != 0.0) ++pending_off_zero;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (A->mark[j] == MARK_PENDING) continue;
    A->add(j);
    A->mark_if_free(j);
  }
  // Every pending column may sit at 0: when the rest alone can satisfy the
  // rows, all of them go to 0.
  if (pending_off_zero == 0 && !A->some_row_fails()) {
    for (int32_t j = 0; j < n; ++j)
      if (A->mark[j] == MARK_PENDING) A->mark[j] = MARK_LOWER;
    return true;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (A->mark[j] != MARK_PENDING) continue;
    A->mark[j] = MARK_UNDECIDED;
    A->add(j);
    A->mark_if_free(j);
  }
  for (int32_t j = 0; j < n; ++j) {
    if (!A->discrete(j) || A->mark[j] == MARK_FREE || d->matcnt[j] < 2) continue;
    if (!A->decide(j)) return false;
  }
  return !A->some_row_fails();
}

// What the call changes on the problem, put back on every way out: the
// objective, the bounds, the presolve record.
struct ProblemRestore {
  Environment *env;
  Problem *lp;
  std::vector<double> obj, lb, ub;
  bool obj_zeroed = false, fixed = false;

  void objective_back() {
    if (!obj_zeroed) return;
    std::memcpy(lp->data->obj, obj.data(), obj.size() * sizeof(double));
    obj_zeroed = false;
  }
  ~ProblemRestore() {
    objective_back();
    if (fixed) {
      std::memcpy(lp->data->lb, lb.data(), lb.size() * sizeof(double));
      std::memcpy(lp->data->ub, ub.data(), ub.size() * sizeof(double));
    }
    if (lp->presolve) {
      lp->presolve->keep_flag = 0;
      lp->presolve->sync_state = 0;
      presolve_free_data(env, lp);
    }
  }
};

// Fixes the marked columns; a value of 2.1e9 or more undoes every fixing.
void apply_fixings(const Analysis &A, ProblemRestore *keep) {
  LpData *d = keep->lp->data;
  const int32_t n = d->ncols;
  keep->lb.assign(d->lb, d->lb + n);
  keep->ub.assign(d->ub, d->ub + n);
  keep->fixed = true;
  for (int32_t j = 0; j < n; ++j) {
    const uint8_t m = A.mark[j];
    if (m != MARK_LOWER && m != MARK_UPPER && m != MARK_ZERO) continue;
    const double v = m == MARK_LOWER ? keep->lb[j] : m == MARK_UPPER ? keep->ub[j] : 0.0;
    if (std::fabs(v) >= kFixCap) {
      std::memcpy(d->lb, keep->lb.data(), n * sizeof(double));
      std::memcpy(d->ub, keep->ub.data(), n * sizeof(double));
      keep->fixed = false;
      return;
    }
    d->lb[j] = v;
    d->ub[j] = v;
  }
}

int presolve_stop_status(int st) {
  switch (st) {
    case ZRVERR_PRESOLVE_ABORTED: return ZRV_MIP_ABORTED_NO_SOLUTION;
    case ZRVERR_PRESOLVE_TIME_LIMIT: return ZRV_MIP_TIME_LIMIT_NO_SOLUTION;
    case ZRVERR_PRESOLVE_TICK_LIMIT: return ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION;
    default: return 0;
  }
}

// The feasibility sub-MIP on the reduced problem, its point mapped into x.
// *have: a point was read; *at_limit: the search ended at its node limit.
int solve_reduced(Environment *env, Problem *lp, Problem *reduced, int64_t node_limit, std::vector<double> *x,
                  bool *have, bool *at_limit) {
  ParamRunScope scope(env);
  int st = scope.set(kParamNodelim, node_limit);
  if (!st) st = scope.set(kParamMipemphasis, 1);
  if (!st) st = scope.set(kParamNodeFixingSearchFreq, kNever);
  if (!st) st = scope.set(kParamAuxFeasibility, -1);
  if (!st) st = scope.set(kParamMipTeamThreads, 1);
  if (!st) st = scope.set(kParamHeurfreq, int64_t{-1});
  if (!st) st = scope.set(kParamCutup, 1e75);
  if (!st) st = scope.set(kParamCutlo, -1e75);
  if (st) return 0;
  heur_submip_base_params(env, &scope);
  if (entry_mip_optimize(env, reduced, nullptr)) return 0;
  const int stat = reduced->solstat;
  *at_limit = stat == ZRV_MIP_NODE_LIMIT || stat == ZRV_MIP_NODE_LIMIT_NO_SOLUTION;
  if (stat != ZRV_MIP_OPTIMAL && stat != ZRV_MIP_OPTIMAL_TOLERANCE && stat != ZRV_MIP_ITERATION_LIMIT &&
      stat != ZRV_MIP_NODE_LIMIT)
    return 0;
  const int32_t rn = reduced->data ? reduced->data->ncols : 0;
  std::vector<double> rx;
  try {
    rx.assign(static_cast<size_t>(rn > 0 ? rn : 1), 0.0);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  if (rn > 0 && soln_get_x(env, reduced, rx.data(), 0, rn - 1)) return 0;
  if (uncrush_x(env, lp, x->data(), rx.data(), lp->data->ncols)) return 0;
  *have = true;
  return 0;
}

int run(const HeurContext *ctx, int64_t node_limit, bool *at_limit) {
  Environment *env = ctx->env;
  Problem *lp = ctx->mip_problem;
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  const char *types = ctx->search_ctype ? ctx->search_ctype : d->ctype;
  if (types)
    for (int32_t j = 0; j < n; ++j)
      if (types[j] == 'S' || types[j] == 'N') return 0;

  // The problem's own data from here on: the copies kept for the way out
  // are unscaled values.
  lp_unscale(env, lp);
  Analysis A{d, types, kParamEprhs.get(env)};
  ProblemRestore keep{env, lp};
  std::vector<double> x;
  try {
    A.sense.assign(d->sense, d->sense + m);
    A.lo.assign(m, 0.0);
    A.hi.assign(m, 0.0);
    A.max_act.assign(m, 0.0);
    A.min_act.assign(m, 0.0);
    A.max_inf.assign(m, 0);
    A.min_inf.assign(m, 0);
    A.mark.assign(n, MARK_UNDECIDED);
    keep.obj.assign(d->obj, d->obj + n);
    keep.lb.reserve(n);
    keep.ub.reserve(n);
    x.assign(static_cast<size_t>(n > 0 ? n : 1), 0.0);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t r = 0; r < m; ++r) {
    A.max_act[r] = A.min_act[r] = -d->rhs[r];
    if (A.sense[r] == 'R' && d->rngval) {
      const double w = d->rngval[r];
      A.lo[r] = w < 0 ? w : 0.0;
      A.hi[r] = w > 0 ? w : 0.0;
    }
  }

  const bool fixable = analyse(&A);
  tick_add(env_counter(env), kTicksPerEntry * A.visits);
  if (fixable) apply_fixings(A, &keep);

  std::memset(lp->data->obj, 0, static_cast<size_t>(n) * sizeof(double));
  keep.obj_zeroed = true;
  // Nothing the user installed sees the nested runs; no log, no pool.
  CallbacksSetAside quiet(env);
  ParamRunScope settings(env);
  if (settings.set(kParamMipdisplay, 0) || submip_scope_no_solution_pool(env, &settings)) return 0;

  if (int st = ctx->search->mip_presolve(env, lp)) return presolve_stop_status(st);
  // Presolve that left no record reduced nothing we could map back.
  if (!lp->presolve) return 0;
  bool have = false;
  if (Problem *reduced = presolve_reduced(lp)) {
    if (2 * query_count_nonzeros(env, reduced) > query_count_nonzeros(env, lp)) return 0;
    if (int st = solve_reduced(env, lp, reduced, node_limit, &x, &have, at_limit)) return st;
  } else {
    // Every column went: the mapping alone gives the point.
    const double none = 0.0;
    have = uncrush_x(env, lp, x.data(), &none, n) == 0;
  }
  if (!have) return 0;

  settings.end();
  keep.objective_back();
  MipSolveRecord *rec = ctx->solve;
  return mip_offer_checked_point(env, lp, types, x.data(), rec->incumbent, ctx->thread, kTag, rec->pool, nullptr,
                                 nullptr);
}

}  // namespace

int heur_zero_objective_submip(const HeurContext *ctx, int64_t node_limit, int32_t *node_limit_hit) {
  if (node_limit_hit) *node_limit_hit = 0;
  if (!ctx || !ctx->env || !ctx->solve || !lp_is_valid(ctx->mip_problem) || !ctx->mip_problem->data)
    return ZRVERR_NULL_POINTER;
  // Without MIP presolve there is nothing to map back; a record present
  // already belongs to someone else.
  if (!ctx->search || !ctx->search->mip_presolve || ctx->mip_problem->presolve) return 0;
  bool at_limit = false;
  const int st = run(ctx, node_limit, &at_limit);
  if (node_limit_hit) *node_limit_hit = at_limit ? 1 : 0;
  return st;
}

namespace {

// Jobs 1 and 4: one node first; the second, without node limit, is queued
// when the first stopped at its node limit (the out flag).
int zero_objective_job(StartJob *job, int64_t node_limit) {
  if (!job->ctx.search || !job->ctx.search->mip_presolve) return 0;
  if (int st = start_heur_prepare_job(job)) return st;
  return heur_zero_objective_submip(&job->ctx, node_limit, job->out_flag);
}

int one_node_job(StartJob *job) { return zero_objective_job(job, 1); }
int unlimited_job(StartJob *job) { return zero_objective_job(job, kNever); }

const StartJobEntry kOneNode{1, "zero-objective presolved sub-MIP, one node", false, one_node_job};
const StartJobEntry kUnlimited{4, "zero-objective presolved sub-MIP", false, unlimited_job};
const StartJobRegistration registration{&kOneNode, &kUnlimited};

}  // namespace
