// The solution crossover (id 30): an elite of up to 19 known solutions,
// sorted by objective, from the incumbent and its history or else from the
// run's solution pool, and three kinds of sub-MIP built from it, every new
// solution joining the elite:
//   1. up to ten random fixings of a share of the integer columns at the
//      best member (the share adapts like that of the random-fixing search),
//   2. once, with three members or more, the box the members span, of whose
//      agreeing columns a few are freed at random,
//   3. up to forty random pairs of members, most of whose agreeing columns
//      are fixed.
// The sub-MIPs are solved by the neighbourhood sub-MIP solve (crossover
// kind: no cutoff); the node is packed first and restored on every path.
#include "mip/heur/solution_crossover.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/data/mip_data.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/heur/neighbourhood_submip.h"
#include "mip/heur/rins_family.h"
#include "mip/incumbent/incumbent.h"
#include "mip/pool/solution_pool.h"
#include "mip/run/best_bound.h"
#include "mip/run/control_record.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"

namespace {

constexpr double kNone = 1e75;
constexpr int32_t kNoColumnLimit = 2100000000;
constexpr double kDuplicateTolerance = 1e-5;
constexpr double kGapTolerance = 1e-10;
constexpr int32_t kRandomRounds = 10;
constexpr int32_t kPairRounds = 40;
// Every tenth random round fixes a tenth more, up to 95%.
constexpr double kLastRoundExtra = 0.1;
constexpr double kLastRoundShareCap = 0.95;
// The random rounds stop once a third of the ticks to the deadline are used.
constexpr uint64_t kRandomRoundTickShare = 3;
// Shares of agreeing columns: the box keeps nine tenths fixed, a pair eight
// tenths, both at least five columns free.
constexpr int32_t kKeepFree = 5;

bool is_integer(char t) { return t != 'C'; }
double rounded(double v) { return std::floor(v + 0.5); }

const char *ctype_of(const HeurContext *ctx) {
  return ctx->search_ctype ? ctx->search_ctype : ctx->mip_problem->data->ctype;
}

// The twenty vectors of the elite in one allocation.
struct EliteStore {
  HeurElite elite;
  double *block = nullptr;
  ~EliteStore() { mem_free(&block); }
  int make(int32_t n) {
    const uint64_t per = static_cast<uint64_t>(n > 0 ? n : 1);
    block = static_cast<double *>(mem_alloc(sizeof(double) * per * kEliteSlots));
    if (!block) return ZRVERR_NO_MEMORY;
    elite.ncols = n;
    for (int32_t s = 0; s < kEliteSlots; ++s) {
      elite.x[s] = block + per * static_cast<uint64_t>(s);
      elite.objective[s] = kNone;
    }
    return 0;
  }
};

// The pool's solutions, the latest first, at most max of them, when the
// MIP has no quadratic or general constraints; a pool over other columns
// (which would need mapping) ends the filling.
int pool_solutions(const HeurContext *ctx, HeurElite *e, int32_t max, int32_t *count) {
  *count = 0;
  Problem *mip = ctx->mip_problem;
  SolutionPool *pool = ctx->solve->pool;
  if (!pool || lp_is_qcp(mip) || lp_has_general_constraints(mip)) return 0;
  if (int st = lock_rw_read(ctx->env, &pool->lock)) return st;
  const int32_t n = e->ncols;
  if (pool->ncols == n) {
    // The pool keeps objectives in the problem's own sense.
    const double sense = pool->objsense < 0 ? -1.0 : 1.0;
    for (int32_t i = pool->count - 1; i >= 0 && *count < max; --i) {
      const double *s = pool->solutions[i];
      std::memcpy(e->x[*count], s, sizeof(double) * static_cast<size_t>(n));
      e->objective[*count] = s[n] * sense;
      ++*count;
    }
    tick_add(env_counter(ctx->env), static_cast<uint64_t>(*count) * static_cast<uint64_t>(n));
  }
  lock_rw_unlock(&pool->lock);
  return 0;
}

struct Crossover {
  const HeurContext *ctx;
  MipControl *control;
  const char *ctype;
  const double *work_lb;
  const double *work_ub;
  double tol;  // ZRV_PARAM_EPRHS: how far a fixing may lie beyond the bounds
  int32_t n;
  HeurElite *e;
  double *lo;
  double *up;
  int32_t *found;
  double *objective;

  HeurStatBlock *generator() const { return &control->heur_block; }

  void start_from_work() {
    std::memcpy(lo, work_lb, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(up, work_ub, sizeof(double) * static_cast<size_t>(n));
  }
  bool unfixed(int32_t j) const { return is_integer(ctype[j]) && work_ub[j] - work_lb[j] > 0.5; }

  // The termination limits (a status ends the method) and the gap: false
  // when the best bound has reached the incumbent.
  int check(bool *go_on) const {
    *go_on = false;
    if (int st = limit_check_termination(ctx->env)) return limit_status_to_mip_nosol(st);
    IncumbentState *inc = ctx->solve->incumbent;
    const double z = inc && incumbent_exists(inc) ? incumbent_get_objective(inc) : kNone;
    const double bound = ctx->solve->bestbound ? mipdata_bestbound_get(ctx->solve->bestbound) : BESTBOUND_NONE;
    *go_on = !(bound + kGapTolerance > z);
    return 0;
  }

  // The neighbourhood [lo, up] solved into the scratch slot, whose integer
  // values start at lo (what a neighbourhood that fixes everything gives).
  int solve(int32_t *submip_status, int32_t *outcome) {
    const int32_t c = e->count;
    std::memcpy(e->x[c], lo, sizeof(double) * static_cast<size_t>(n));
    e->objective[c] = kNone;
    HeurSubmipRequest req{HEUR_SUBMIP_SOLUTION_CROSSOVER, kNoColumnLimit, lo, up, nullptr, e->x[c]};
    int32_t got = 0;
    double value = kNone;
    *submip_status = -1;
    *outcome = HEUR_SUBMIP_NOT_RUN;
    const int st = heur_submip_solve(ctx, &req, &got, &value, submip_status, outcome);
    if (st) return st;
    e->objective[c] = value;
    if (got) {
      *found = 1;
      *objective = value;
    }
    return 0;
  }

  static bool aborted(int32_t submip_status) {
    return submip_status == ZRV_MIP_ABORTED || submip_status == ZRV_MIP_ABORTED_NO_SOLUTION;
  }

  // Phase 1: random fixings around the best member.
  int random_rounds(uint64_t start, uint64_t deadline) {
    for (int32_t i = 0; i < kRandomRounds; ++i) {
      bool go_on = false;
      if (int st = check(&go_on)) return st;
      if (!go_on) return 0;
      const double stored = control->heur_weight[MIP_HEUR_SOLUTION_CROSSOVER];
      const double f = i % 10 == 9 ? std::min(kLastRoundShareCap, stored + kLastRoundExtra) : stored;
      start_from_work();
      int32_t m = 0;
      for (int32_t j = 0; j < n; ++j) m += is_integer(ctype[j]) && up[j] - lo[j] > 0.5;
      int32_t k_left = static_cast<int32_t>(std::floor(m * f)), m_left = m;
      const double *v = e->x[0];
      for (int32_t j = 0; j < n; ++j) {
        if (!is_integer(ctype[j]) || !(up[j] - lo[j] > 0.5)) continue;
        if (heur_choose_next(generator(), &k_left, &m_left) && !heur_fix_column(rounded(v[j]), tol, &lo[j], &up[j]))
          return 0;
      }
      tick_add(env_counter(ctx->env), 2 * static_cast<uint64_t>(n));
      int32_t status = -1, outcome = 0;
      if (int st = solve(&status, &outcome)) return st;
      if (f == stored)
        rins_adapt_share(outcome, &control->heur_weight[MIP_HEUR_SOLUTION_CROSSOVER],
                         &control->heur_step[MIP_HEUR_SOLUTION_CROSSOVER]);
      if (aborted(status)) return 0;
      heur_elite_insert(e, ctype, env_counter(ctx->env));
      const uint64_t now = env_counter(ctx->env)->count;
      if (deadline != TICK_NO_LIMIT && deadline > start && now - start > (deadline - start) / kRandomRoundTickShare)
        return 0;
    }
    return 0;
  }

  // Phase 2: the box the members span, with a few of its agreeing columns
  // freed. *stop: a sub-MIP ended by an abort ends the method.
  int box_round(bool *stop) {
    *stop = false;
    if (e->count < 3) return 0;
    bool go_on = false;
    if (int st = check(&go_on)) return st;
    if (!go_on) return 0;
    start_from_work();
    const double *v0 = e->x[0];
    for (int32_t j = 0; j < n; ++j)
      if (is_integer(ctype[j]) && !heur_fix_column(rounded(v0[j]), tol, &lo[j], &up[j])) return 0;
    for (int32_t s = 1; s <= e->count - 2; ++s) {
      const double *v = e->x[s];
      for (int32_t j = 0; j < n; ++j) {
        if (!is_integer(ctype[j])) continue;
        if (v[j] < lo[j] - 0.5) lo[j] = rounded(v[j]);
        if (v[j] > up[j] + 0.5) up[j] = rounded(v[j]);
      }
    }
    int32_t a = 0;
    for (int32_t j = 0; j < n; ++j) a += unfixed(j) && up[j] - lo[j] < 0.5;
    int32_t u_left = heur_crossover_box_frees(a), a_left = a;
    for (int32_t j = 0; j < n; ++j) {
      if (!unfixed(j) || !(up[j] - lo[j] < 0.5)) continue;
      if (heur_choose_next(generator(), &u_left, &a_left)) {
        lo[j] = work_lb[j];
        up[j] = work_ub[j];
      }
    }
    tick_add(env_counter(ctx->env), static_cast<uint64_t>(e->count + 2) * static_cast<uint64_t>(n));
    int32_t status = -1, outcome = 0;
    if (int st = solve(&status, &outcome)) return st;
    if (aborted(status)) {
      *stop = true;
      return 0;
    }
    heur_elite_insert(e, ctype, env_counter(ctx->env));
    return 0;
  }

  // Phase 3: random pairs of members, most of their agreeing columns fixed
  // at the lower-ranked one's values; a conflicting fixing skips the pair.
  int pair_rounds() {
    for (int32_t i = 0; i < kPairRounds && e->count >= 2; ++i) {
      bool go_on = false;
      if (int st = check(&go_on)) return st;
      if (!go_on) return 0;
      int32_t p = 0, q = 0;
      heur_crossover_pair(generator(), e->count, &p, &q);
      const double *vp = e->x[p], *vq = e->x[q];
      start_from_work();
      int32_t a = 0;
      for (int32_t j = 0; j < n; ++j) a += unfixed(j) && std::fabs(vp[j] - vq[j]) < 0.5;
      int32_t k_left = heur_crossover_pair_fixes(a), a_left = a;
      bool conflict = false;
      for (int32_t j = 0; j < n && !conflict; ++j) {
        if (!unfixed(j) || !(std::fabs(vp[j] - vq[j]) < 0.5)) continue;
        if (heur_choose_next(generator(), &k_left, &a_left))
          conflict = !heur_fix_column(rounded(vq[j]), tol, &lo[j], &up[j]);
      }
      tick_add(env_counter(ctx->env), 3 * static_cast<uint64_t>(n));
      if (conflict) continue;
      int32_t status = -1, outcome = 0;
      if (int st = solve(&status, &outcome)) return st;
      if (aborted(status)) return 0;
      heur_elite_insert(e, ctype, env_counter(ctx->env));
    }
    return 0;
  }
};

int run_solution_crossover(const HeurContext *ctx, const HeurMethodRun *, int32_t *found, double *objective) {
  *found = 0;
  *objective = kNone;
  if (int st = heur_check_context(ctx)) return st;
  MipControl *control = heur_control(ctx);
  HeurNestingGuard nesting(control);
  Environment *env = ctx->env;
  MipSolveRecord *solve = ctx->solve;
  // Where the crossover ran last, for the spacing of its schedule.
  control->crossover_nodes = __atomic_load_n(&solve->counters.nodes_done, __ATOMIC_RELAXED);
  control->crossover_plain_nodes = __atomic_load_n(&solve->counters.plain_node_counter, __ATOMIC_RELAXED);
  const uint64_t start = env_counter(env)->count;
  const uint64_t deadline = limit_get_tick_deadline(env);
  const int32_t n = ctx->mip_problem->data->ncols;

  if (int st = heur_pack_node(ctx)) return st;
  int status = 0;
  {
    EliteStore store;
    ScratchArray<double> lo(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
    ScratchArray<double> up(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
    status = store.make(n);
    if (!status && (!lo.data || !up.data)) status = ZRVERR_NO_MEMORY;
    HeurElite *e = &store.elite;
    int32_t c = 0;
    if (!status) {
      IncumbentState *inc = solve->incumbent;
      if (inc && (incumbent_has_x(inc) || incumbent_history_count(inc) > 0))
        status = heur_crossover_known_solutions(ctx, e->x, e->objective, kEliteStart, &c);
      else
        status = pool_solutions(ctx, e, kEliteStart, &c);
    }
    e->count = c;
    if (!status && c > 0) {
      Crossover x{ctx, control, ctype_of(ctx), heur_work_lb(ctx), heur_work_ub(ctx), kParamEprhs.get(env),
                  n, e, lo.data, up.data, found, objective};
      status = x.random_rounds(start, deadline);
      bool stop = false;
      if (!status) status = x.box_round(&stop);
      if (!status && !stop) status = x.pair_rounds();
    }
  }
  return heur_restore_node_lp(ctx, 0, status);
}

const HeurMethodEntry kSolutionCrossover{MIP_HEUR_SOLUTION_CROSSOVER, "solution crossover", run_solution_crossover};
const HeurMethodRegistration registration{&kSolutionCrossover};

}  // namespace

void heur_elite_insert(HeurElite *e, const char *ctype, TickCounter *ticks) {
  const int32_t c = e->count;
  const double b = e->objective[c];
  if (b >= kNone) return;
  const double d = std::fabs(b) + 1.0;
  const int32_t n = e->ncols;
  int32_t after = -1;  // the member the new one goes behind
  uint64_t work = 0;
  for (int32_t m = c - 1; m >= 0; --m) {
    if (e->objective[m] < b - kDuplicateTolerance * d) {
      after = m;
      break;
    }
    if (e->objective[m] >= b + kDuplicateTolerance * d) continue;
    bool differs = false;
    for (int32_t j = 0; j < n && !differs; ++j)
      differs = is_integer(ctype[j]) && std::fabs(e->x[m][j] - e->x[c][j]) > 0.5;
    work += static_cast<uint64_t>(n);
    if (!differs) {
      e->objective[c] = kNone;
      if (ticks) tick_add(ticks, work + 1);
      return;
    }
  }
  for (int32_t s = c; s > after + 1; --s) {
    std::swap(e->x[s], e->x[s - 1]);
    std::swap(e->objective[s], e->objective[s - 1]);
  }
  if (e->objective[c] < kNone && c < kEliteMembers) e->count = c + 1;
  if (ticks) tick_add(ticks, work + static_cast<uint64_t>(c) + 1);
}

int32_t heur_crossover_box_frees(int32_t a) { return a - std::max(0, std::min(9 * a / 10, a - kKeepFree)); }

int32_t heur_crossover_pair_fixes(int32_t a) { return std::max(0, std::min(8 * a / 10, a - kKeepFree)); }

void heur_crossover_pair(HeurStatBlock *generator, int32_t count, int32_t *p, int32_t *q) {
  const uint32_t r1 = heur_random_draw(generator);
  const uint32_t r2 = heur_random_draw(generator);
  *p = static_cast<int32_t>(r1 % static_cast<uint32_t>(count - 1)) + 1;
  *q = static_cast<int32_t>(r2 % static_cast<uint32_t>(*p));
}

int heur_crossover_known_solutions(const HeurContext *ctx, double *const *x, double *objective, int32_t max,
                                   int32_t *count) {
  *count = 0;
  IncumbentState *inc = ctx->solve ? ctx->solve->incumbent : nullptr;
  if (!inc) return 0;
  Environment *env = ctx->env;
  if (incumbent_has_x(inc) && max > 0) {
    if (int st = incumbent_copy_out(env, inc, &objective[0], x[0], nullptr, nullptr, nullptr, nullptr)) return st;
    *count = 1;
  }
  const int32_t history = incumbent_history_count(inc);
  for (int32_t i = 0; i < history && *count < max; ++i) {
    if (int st = incumbent_copy_history_entry(env, inc, i, x[*count], &objective[*count])) return st;
    ++*count;
  }
  return 0;
}
