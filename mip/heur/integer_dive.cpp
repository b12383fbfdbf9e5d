// Integer diving. The LP solves, basis reads and the objective read go
// through the same entries and checks as a host's calls (the optimizer
// entries of the LP layer after the environment's checks); such a call that
// fails has printed its report, and its status comes back negated. The
// objective and bound edits use the model's own edit operations.
#include "mip/heur/integer_dive.h"

#include <algorithm>
#include <cmath>

#include "lp/optimizer_entries.h"
#include "mip/heur/heuristic_services.h"
#include "mip/lp/lp_solve.h"
#include "mip/lp/tableau_penalties.h"
#include "mip/run/control_record.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/checks.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/ticks.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kNone = 1e75;
constexpr double kTiny = 1e-13;
// The dive's work: the LP work of the run plus this many raw units, and
// never more than kMaxWork units of its own.
constexpr double kExtraWork = 200000000.0;
constexpr double kMaxWork = 9999999999.0;
constexpr int32_t kMaxDepth = 1000;
constexpr double kInfiniteEstimate = 1e20;
constexpr double kBinaryBonus = 1000000.0;
// The progress message every this many ticks.
constexpr double kProgressEvery = -1.0;  // negative: the stopwatch's default of 10000 ticks

// Column statuses of a basis.
constexpr int32_t kAtLower = 0;
constexpr int32_t kAtUpper = 2;
// The objective sense of a minimisation.
constexpr int32_t kMinimise = 1;

double dive_score(const DiveCandidate &c) {
  return std::fabs(c.lowering - c.raising) + (c.binary ? kBinaryBonus : 0.0);
}

double clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

// The report of a failed exported call, negated: it was printed already.
int reported(Environment *env, int st) { return st ? -err_report_env(env, st) : 0; }

// A simplex run through the exported entry. A limit met deep inside the run
// (the dive's budget, a time limit, an abort) may come back as the run's
// status instead of the LP's: it becomes the LP's status, which ends the
// dive as a normal stop, not as a failure.
template <class Entry> int exported_simplex(Environment *env, Problem *lp, Entry entry) {
  int st = env_check(env, lp);
  if (!st) st = entry(env, lp, nullptr);
  if (st == ZRV_STAT_TIME_LIMIT || st == ZRV_STAT_DETTIME_LIMIT || st == ZRV_STAT_ABORTED) {
    lp->solstat = st;
    st = 0;
  }
  return reported(env, st);
}
int exported_primopt(Environment *env, Problem *lp) { return exported_simplex(env, lp, entry_primal_simplex); }
int exported_dualopt(Environment *env, Problem *lp) { return exported_simplex(env, lp, entry_dual_simplex); }
int exported_getbase(Environment *env, Problem *lp, int32_t *cstat) {
  int st = env_check(env, lp);
  Problem *q = lp;
  if (!st) st = env_check_lp_query(env, lp, &q);
  if (!st) st = query_get_base(env, q, cstat, nullptr);
  return reported(env, st);
}
int exported_getobjval(Environment *env, Problem *lp, double *value) {
  int st = env_check(env, lp);
  Problem *q = lp;
  if (!st) st = env_check_lp_query(env, lp, &q);
  if (!st) st = soln_get_objval(env, q, value);
  return reported(env, st);
}

bool optimal_status(const Problem *lp) {
  return lp->solstat == ZRV_STAT_OPTIMAL || lp->solstat == ZRV_STAT_OPTIMAL_INFEAS;
}

// The locks of the solve record, or the dive's own made from the MIP
// problem when the record holds none.
struct Locks {
  VarLocks *own = nullptr;
  const VarLocks *view = nullptr;
  ~Locks() { mipdata_varlocks_free(&own); }
};

struct Dive {
  const HeurContext *ctx;
  Environment *env;
  MipSolveRecord *solve;
  MipControl *control;
  Problem *lp;
  const char *types;  // the search's column types
  int32_t n;
  double tol;
  const VarLocks *locks;
  TickCounter *ticks;
  uint64_t start;  // tick count at the start
  double budget;   // B
  Stopwatch watch;
  bool progress;   // the progress message may be printed
  // Work arrays, n entries each.
  double *x, *pump, *lb, *ub, *frac, *down, *up, *rounded;
  int32_t *cstat, *list;
  // The diving move's candidates and their columns.
  DiveCandidate *cands;
  int32_t *cols;
};

double used(const Dive &D) { return static_cast<double>(D.ticks->count - D.start); }

double fractionality(const Dive &D) {
  int32_t count = 0;
  double sum = 0.0;
  mipdata_count_fractional(D.env, D.lp, D.types, 0, &count, &sum, D.tol, nullptr, nullptr);
  return sum;
}

// The termination test, then the progress message when the test let the
// dive go on.
int checkpoint(Dive &D) {
  if (int st = limit_check_termination(D.env)) return limit_status_to_mip_nosol(st);
  if (D.progress && timer_ticks_since_mark(D.env, &D.watch, kProgressEvery)) {
    Channel *results = nullptr, *log = nullptr;
    env_get_channels(D.env, &results, nullptr, nullptr, &log);
    if (results) {
      msg_printf(results, "Heuristic still looking.\n");
      msg_flush_channel(results);
    }
    if (log) msg_flush_channel(log);
  }
  return 0;
}

int read_point(Dive &D) {
  if (int st = soln_get_x(D.env, D.lp, D.x, 0, D.n - 1)) return st;
  if (int st = query_get_lb(D.env, D.lp, D.lb, 0, D.n - 1)) return st;
  return query_get_ub(D.env, D.lp, D.ub, 0, D.n - 1);
}

// The pumping objective of the current solution and basis.
int install_pump(Dive &D) {
  if (int st = exported_getbase(D.env, D.lp, D.cstat)) return st;
  if (int st = read_point(D)) return st;
  for (int32_t j = 0; j < D.n; ++j) {
    double c = 0.0;
    if (D.types[j] != 'C' && D.ub[j] - D.lb[j] >= 0.5 && !mipdata_varlocks_one_sided(D.locks, j)) {
      if (D.cstat[j] == kAtLower) c = 1.0;
      else if (D.cstat[j] == kAtUpper) c = -1.0;
      else c = D.x[j] < 0.5 * (D.lb[j] + D.ub[j]) ? 1.0 : -1.0;
    }
    D.pump[j] = c;
    D.list[j] = j;
  }
  tick_add(D.ticks, 3 * static_cast<uint64_t>(D.n));
  if (int st = chg_objsen(D.env, D.lp, kMinimise)) return st;
  return chg_obj(D.env, D.lp, D.n, D.list, D.pump);
}

// Sets one bound of column j ('L' or 'U').
int set_bound(Dive &D, int32_t j, char kind, double value) {
  return chg_bds(D.env, D.lp, 1, &j, &kind, &value);
}

// The diving move: bounds from infinite estimates, else a branching on the
// best candidate. *changed when a bound moved.
int diving_move(Dive &D, bool *changed) {
  *changed = false;
  if (int st = checkpoint(D)) return st;
  if (int st = exported_dualopt(D.env, D.lp)) return st;
  if (int st = soln_get_x(D.env, D.lp, D.x, 0, D.n - 1)) return st;
  double z = 0.0;
  if (int st = exported_getobjval(D.env, D.lp, &z)) return st;
  int32_t count = 0;
  double sum = 0.0;
  mipdata_count_fractional(D.env, D.lp, D.types, 0, &count, &sum, D.tol, D.list, D.frac);
  if (count <= 0) return 0;
  branch_tableau_penalties(D.env, D.lp, count, D.list, D.frac, D.down, D.tol, D.up);
  const LpData *d = D.lp->data;
  const double *scale = lp_is_scaled(D.lp) && d->colscale ? d->colscale : nullptr;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = mip_candidate_column(D.lp, D.list[k]);
    D.cols[k] = j;
    D.cands[k] = DiveCandidate{0.0, 0.0, false, true};
    if (j < 0 || j >= D.n) continue;
    // The objective's own share of the estimates goes.
    const double c = D.pump[j] * (scale ? scale[j] : 1.0);
    if (c > 0) D.up[k] -= c;
    else if (c < 0) D.down[k] += c;
    const double base = std::floor(D.x[j] + D.tol);
    if (D.down[k] >= kInfiniteEstimate) {
      if (int st = set_bound(D, j, 'L', base + 1.0)) return st;
      *changed = true;
    }
    if (D.up[k] >= kInfiniteEstimate) {
      if (int st = set_bound(D, j, 'U', base)) return st;
      *changed = true;
    }
    D.cands[k] = DiveCandidate{D.down[k], D.up[k], D.types[j] == 'B', mipdata_varlocks_one_sided(D.locks, j)};
  }
  tick_add(D.ticks, 4 * static_cast<uint64_t>(count));
  int32_t up = 0;
  const int32_t best = heur_dive_choice(D.cands, count, &up);
  if (*changed || best < 0) return 0;
  const int32_t j = D.cols[best];
  const double base = std::floor(D.x[j] + D.tol);
  if (set_bound(D, j, up ? 'L' : 'U', up ? base + 1.0 : base) == 0) *changed = true;
  return 0;
}

// Rounding by the locks: true when every integer column of the point could
// be rounded; the point goes to D.rounded.
bool round_by_locks(Dive &D) {
  for (int32_t j = 0; j < D.n; ++j) {
    const double v = D.x[j];
    D.rounded[j] = v;
    if (D.types[j] == 'C') continue;
    const double base = std::floor(v + D.tol);
    if (!(v > base + D.tol)) continue;
    if (mipdata_varlocks_no_down(D.locks, j) && base >= D.lb[j]) D.rounded[j] = base;
    else if (mipdata_varlocks_no_up(D.locks, j) && base + 1.0 <= D.ub[j]) D.rounded[j] = base + 1.0;
    else return false;
  }
  tick_add(D.ticks, 2 * static_cast<uint64_t>(D.n));
  return true;
}

// The steps of the dive; *have_point when a rounded point was found.
int dive(Dive &D, double f0, bool *have_point) {
  double smoothed = -1.0;
  for (int32_t depth = 0;; ++depth) {
    // Pumping rounds.
    double tau = 10.0;
    const double u = std::max(kTiny, 15.0 / (depth + 14.0));
    bool give_up = false;
    double w = 0.0, t = kTiny;
    for (;;) {
      if (int st = install_pump(D)) return st;
      if (int st = checkpoint(D)) return st;
      if (int st = exported_primopt(D.env, D.lp)) return st;
      const int64_t iterations = query_get_itcnt(D.env, D.lp);
      w = fractionality(D);
      tau *= 0.9;
      const double r = w / (1.0 + tau) / f0;
      const double spent = used(D);
      t = std::max(kTiny, 0.5 / (std::max(1.0, spent) / D.budget));
      const double a = clamp01(r / u - 0.5) + clamp01(r / t - 0.5);
      if (a >= 1.0 || spent > kMaxWork) {
        give_up = true;
        break;
      }
      if (!(optimal_status(D.lp) && iterations >= 1)) break;
    }
    smoothed = smoothed < 0.0 ? w : 0.8 * smoothed + 0.19999999999999996 * w;
    const bool may_dive = !give_up &&
                          !(clamp01(smoothed / f0 / u - 0.5) + clamp01(smoothed / f0 / t - 0.5) >= 1.0) &&
                          !(used(D) > kMaxWork);
    if (!lp_solution_is_optimal(D.lp)) return 0;
    if (int st = read_point(D)) return st;

    bool changed = false;
    if (may_dive) {
      if (int st = diving_move(D, &changed)) return st;
      if (changed) {
        if (int st = checkpoint(D)) return st;
        if (int st = exported_dualopt(D.env, D.lp)) return st;
        if (!lp_solution_is_optimal(D.lp)) return 0;
      }
      if (int st = read_point(D)) return st;
    }
    if (round_by_locks(D)) {
      *have_point = true;
      return 0;
    }
    if (!changed || depth + 1 >= kMaxDepth) return 0;
  }
}

}  // namespace

int32_t heur_dive_choice(const DiveCandidate *cands, int32_t count, int32_t *up) {
  int32_t best = -1;
  double best_score = -1.0;
  if (up) *up = 0;
  for (int32_t k = 0; k < count; ++k) {
    const DiveCandidate &c = cands[k];
    if (c.one_sided) continue;
    const double score = dive_score(c);
    if (score > best_score) {
      best_score = score;
      best = k;
      if (up) *up = c.lowering >= c.raising ? 1 : 0;
    }
  }
  return best;
}

int heur_integer_dive(const HeurContext *ctx, int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  MipControl *control = heur_control(ctx);
  if (!ctx || !ctx->env || !ctx->solve || !control || !control->node_x) return ZRVERR_NULL_POINTER;
  if (!ctx->mip_problem || !ctx->mip_problem->data || !ctx->lp || !ctx->lp->data) return ZRVERR_NO_PROBLEM;
  Environment *env = ctx->env;
  Problem *lp = ctx->lp;
  const LpData *d = ctx->mip_problem->data;
  const int32_t n = d->ncols;
  if (n <= 0) return 0;
  if (lp->data->ncols != n) return ZRVERR_BAD_ARGUMENT;
  if (lp_is_qcp(lp) || !lp_has_basic_solution(lp)) return 0;
  const bool can_pack = ctx->search && ctx->search->pack_node;
  if (ctx->node && !can_pack) return ZRVERR_UNSUPPORTED;
  const char *types = ctx->search_ctype ? ctx->search_ctype : d->ctype;
  if (!types) return 0;

  using Dbl = ScratchArray<double>;
  using Int = ScratchArray<int32_t>;
  Dbl x(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl), pump(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  Dbl lb(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl), ub(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  Dbl frac(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl), down(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  Dbl up(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl), rounded(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  Dbl saved_obj(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  Int cstat(control, n, mip_scratch_get_int, mip_scratch_put_int), list(control, n, mip_scratch_get_int2, mip_scratch_put_int2);
  if (!x.data || !pump.data || !lb.data || !ub.data || !frac.data || !down.data || !up.data || !rounded.data ||
      !saved_obj.data || !cstat.data || !list.data)
    return ZRVERR_NO_MEMORY;
  MemArray<DiveCandidate> cands(n);
  MemArray<int32_t> cand_cols(n);
  if (!cands.data || !cand_cols.data) return ZRVERR_NO_MEMORY;
  Locks locks;
  locks.view = mipdata_slot_view<const VarLocks>(ctx->solve, MIP_SLOT_VARLOCKS);
  if (!locks.view) {
    if (int st = mipdata_varlocks_create(&locks.own, ctx->mip_problem, env_counter(env))) return st;
    locks.view = locks.own;
  }

  // The node LP's solution, fractional enough to dive from.
  double z = kNone;
  if (int st = mip_solve_lp(env, ctx->solve, lp, ctx->mip, ctx->buffer, d->ctype, control->node_alg, nullptr,
                            nullptr, nullptr, &z, x.data))
    return st;
  if (!lp_solution_is_optimal(lp)) return 0;
  Dive D{ctx, env, ctx->solve, control, lp, types, n, control->epint, locks.view, env_counter(env), 0, 0.0,
         Stopwatch{}, false, x.data, pump.data, lb.data, ub.data, frac.data, down.data, up.data, rounded.data,
         cstat.data, list.data, cands.data, cand_cols.data};
  const double f0 = fractionality(D);
  if (!(f0 >= kTiny)) return 0;
  if (ctx->node)
    if (int st = ctx->search->pack_node(env, lp, ctx->mip, d->ctype, ctx->node)) return st;
  // Indicator constraints would join as big-M rows here: a problem carries
  // none in this build, so the node keeps its rows.

  int status = mip_solve_lp(env, ctx->solve, lp, ctx->mip, ctx->buffer, d->ctype, control->node_alg, nullptr,
                            nullptr, nullptr, &z, x.data);
  const int32_t sense = lp->data->objsense;
  if (!status) status = query_get_obj(env, lp, saved_obj.data, 0, n - 1);
  bool have_point = false;
  {
    // The objective limits are lifted for the run's own readers only.
    ParamRunScope limits(env);
    if (!status && lp_solution_is_optimal(lp)) {
      timer_start(env, &D.watch);
      D.progress = ctx->solve->summary.restart_count == 0 && control->display >= 1;
      D.start = D.ticks->count;
      D.budget = static_cast<double>(__atomic_load_n(&ctx->solve->nodelp_ticks, __ATOMIC_RELAXED)) + kExtraWork;
      status = limits.set(kParamObjllim, -kNone);
      if (!status) status = limits.set(kParamObjulim, kNone);
      if (!status) status = dive(D, f0, &have_point);

      // The node LP's own sense and objective (the MIP problem's) back.
      int st = chg_objsen(env, lp, sense);
      for (int32_t j = 0; j < n; ++j) list.data[j] = j;
      if (!st) st = chg_obj(env, lp, n, list.data, saved_obj.data);
      if (!status) status = st;
      if (!status && have_point) {
        int32_t got = 0;
        double value = kNone;
        status = heur_fix_and_solve(ctx, rounded.data, 0, 1, nullptr, 0, nullptr, nullptr, nullptr, &got, nullptr,
                                    &value);
        if (got) {
          if (found) *found = 1;
          if (objective) *objective = value;
        }
      }
    }
    limits.end();
  }
  status = heur_restore_node_lp(ctx, 0, status);
  tick_add(env_counter(env), 4 * static_cast<uint64_t>(n));
  return status;
}

namespace {

int run(const HeurContext *ctx, const HeurMethodRun *, int32_t *found, double *objective) {
  return heur_integer_dive(ctx, found, objective);
}

constexpr HeurMethodEntry kEntry = {MIP_HEUR_INTEGER_DIVE, "integer dive", run};

const HeurMethodRegistration registration{&kEntry};

}  // namespace
