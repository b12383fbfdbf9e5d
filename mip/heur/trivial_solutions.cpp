// The trivial start points and the violation shift (see
// trivial_solutions.h).
#include "mip/heur/trivial_solutions.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/set_partition.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/solution_check.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/sort.h"

namespace {

constexpr double kInfBound = 1e20;
constexpr double kBoundTol = 1e-13;
constexpr double kSameShift = 1e-10;
constexpr double kSignTol = 1e-6;
constexpr int32_t kMaxPasses = 5;

bool has_incumbent(const HeurContext *ctx) {
  return ctx->solve->incumbent && incumbent_exists(ctx->solve->incumbent);
}

// Without a ctype array the whole problem counts as continuous.
bool integer_column(const LpData *d, int32_t j) {
  const char t = d->ctype ? d->ctype[j] : 'C';
  return t == 'B' || t == 'I';
}

// Whether row i with residual r (activity minus right-hand side) is broken.
bool violated(char sense, double r, double eps) {
  if (sense == 'L') return r > eps;
  if (sense == 'G') return r < -eps;
  return std::fabs(r) > eps;
}

// The residuals and the count of violated rows as columns move.
struct Residuals {
  // broken equals the number of violated rows only while r changes through shift_column; writing r
  // directly after the setup would leave the count stale.
  const LpData *d;
  double eps;
  std::vector<double> r;
  int32_t broken = 0;

  void shift_column(int32_t j, double by) {
    const int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
    for (int64_t k = beg; k < end; ++k) {
      const int32_t i = d->matind[k];
      // The row's old state must be taken out before r changes and its new state added afterwards.
      // An 'L' row at residual 2 with coefficient 3 goes to -1 under a shift of -1, so broken
      // falls by one.
      broken -= violated(d->sense[i], r[i], eps);
      r[i] += d->matval[k] * by;
      broken += violated(d->sense[i], r[i], eps);
    }
  }
};

// The best move of column j from x by the sweep over its breakpoints: the
// shift and its change in violated rows (m + 1 when there is none).
struct Move {
  double shift = 0.0;
  // Distance to the breakpoint, not to the rounded shift: an integer column sent from breakpoint
  // 1.4 to shift 2 keeps 1.4 here. Ties are decided on this value.
  double magnitude = 0.0;
  int64_t count;
};

// Each breakpoint is the shift that makes a row tight, signed -1 if the row becomes satisfied
// there and +1 if it breaks beyond. With x = 0 in 0..10 and the rows x >= 1 and x <= 3, the sweep
// meets 1 and then 3, both with count -1; pass 0 takes shift 1, later passes take 3. Counts are
// relative to the far left of the sweep, so they compare moves of one column but are not totals of
// violated rows.
Move best_move(const LpData *d, const Residuals &res, int32_t j, double x, int32_t pass, std::vector<double> *at,
               std::vector<int32_t> *sign, TickCounter *ticks, uint64_t *work) {
  Move best;
  best.count = static_cast<int64_t>(d->nrows) + 1;
  const double lb = d->lb[j], ub = d->ub[j];
  const int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
  int32_t nb = 0;
  for (int64_t k = beg; k < end; ++k) {
    const double a = d->matval[k];
    if (a == 0.0) continue;
    const int32_t i = d->matind[k];
    const double t = -res.r[i] / a;
    // A row whose breakpoint lies outside the column's range keeps its state for every allowed
    // shift, so leaving it out does not alter the comparison.
    if (x + t < lb - kBoundTol || x + t > ub + kBoundTol) continue;
    const char s = d->sense[i];
    if (s == 'L' || s == 'G') {
      (*at)[nb] = t;
      (*sign)[nb++] = (s == 'L') == (a > 0) ? 1 : -1;
    } else {
      (*at)[nb] = t;
      (*sign)[nb++] = -1;
      (*at)[nb] = t;
      (*sign)[nb++] = 1;
    }
  }
  *work += 2 * static_cast<uint64_t>(end - beg) + 1;
  if (nb == 0) return best;
  sort_dbl_int_asc(nb, at->data(), sign->data(), ticks);

  const bool integer = integer_column(d, j);
  int64_t c = 0;
  for (int32_t g = 0; g < nb;) {
    const double v = (*at)[g];
    int32_t minus = 0, plus = 0, h = g;
    for (; h < nb && (*at)[h] - v <= kSameShift; ++h) (*sign)[h] < 0 ? ++minus : ++plus;
    // Rows satisfied from here on are counted before the candidate and rows that break only beyond
    // it afterwards, since at the breakpoint itself both kinds hold. An equality row enters with
    // both signs and so gains only at its own point.
    c -= minus;
    // The tolerance keeps a breakpoint a hair below 3 from being floored to 2; it is taken as the
    // integral shift 3.
    const double f = std::floor(v + kSameShift);
    const bool integral = v - f <= kSameShift;
    double w = 0.0;
    int64_t count = 0;
    bool candidate = false;
    if (!integer || integral) {
      w = integral ? f : v;
      count = c;
      candidate = true;
    } else if (h == nb || (*at)[h] > f + 1.0 + kSameShift) {
      // An integer column passes the breakpoint to the next integer,
      // inside its bounds and before any later breakpoint.
      w = f + 1.0;
      // The integer lies past this group, so the rows that break beyond the group already count.
      // From 1.4 the shift is 2 if the next breakpoint is 2.5; if it is 1.8, that later group
      // proposes 2 instead.
      count = c + plus;
      candidate = x + w <= ub + kBoundTol;
    }
    if (candidate) {
      const double mag = std::fabs(v);
      // Equal counts go to the nearest breakpoint in pass 0 and to the farthest one later, which
      // lets later passes leave a point where the small moves have stalled.
      const bool better = count < best.count ||
                          (count == best.count && (pass == 0 ? mag < best.magnitude : mag > best.magnitude));
      if (better) best = Move{w, mag, count};
    }
    c += plus;
    g = h;
  }
  *work += 3 * static_cast<uint64_t>(nb);
  return best;
}

// Starts from the residuals of the zero vector, moves columns one at a time to the shift best_move
// picks, and offers the point only when no row is left violated. Running out of passes or progress
// returns 0 without an offer.
int violation_shift(const HeurContext *ctx, const Stopwatch *watch) {
  Environment *env = ctx->env;
  const LpData *d = ctx->mip_problem->data;
  TickCounter *ticks = env_counter(env);
  const int32_t m = d->nrows, n = d->ncols;
  Residuals res{d, kParamEprhs.get(env), std::vector<double>(static_cast<size_t>(m)), 0};
  for (int32_t i = 0; i < m; ++i) {
    res.r[i] = -d->rhs[i];
    res.broken += violated(d->sense[i], res.r[i], res.eps);
  }
  // The start: each column at the value of its range nearest to 0.
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  int32_t longest = 0;
  for (int32_t j = 0; j < n; ++j) {
    longest = std::max(longest, d->matcnt[j]);
    const double lb = d->lb[j], ub = d->ub[j];
    // A column whose range contains 0 stays there, and the residuals already account for that.
    // Otherwise the range 2..5 starts at 2 and -5..-2 at -2, while crossed bounds end the search
    // without a point.
    if (lb <= kBoundTol && ub >= -kBoundTol) continue;
    if (lb > ub + kBoundTol) return 0;
    x[j] = std::fabs(ub) < std::fabs(lb) ? ub : lb;
    res.shift_column(j, x[j]);
  }
  tick_add(ticks, 3 * static_cast<uint64_t>(n) + static_cast<uint64_t>(m));

  // An equality entry yields two breakpoints, so twice the longest column is enough for each
  // sweep.
  std::vector<double> at(2 * static_cast<size_t>(longest));
  std::vector<int32_t> sign(2 * static_cast<size_t>(longest));
  uint64_t work = 0;
  for (int32_t pass = 0; pass < kMaxPasses && res.broken > 0; ++pass) {
    if (int st = limit_check_termination(env)) return limit_status_to_mip_nosol(st);
    const int32_t before = res.broken;
    for (int32_t j = 0; j < n && res.broken > 0; ++j) {
      if (d->ub[j] - d->lb[j] <= kBoundTol) continue;
      const Move move = best_move(d, res, j, x[j], pass, &at, &sign, ticks, &work);
      if (std::fabs(move.shift) > kBoundTol) {
        x[j] += move.shift;
        res.shift_column(j, move.shift);
        work += 2 * static_cast<uint64_t>(d->matcnt[j]);
      }
      if (int st = heur_charge_batch(env, ticks, &work)) return st;
    }
    // Pass 0 is exempt because the next pass breaks ties the other way and may still make
    // progress.
    if (pass > 0 && res.broken >= before) break;
  }
  tick_add(ticks, work);
  if (res.broken > 0) return 0;
  return heur_offer_direct(ctx, x.data(), watch, nullptr, nullptr);
}

// Whether the points may be tried at all.
bool trivial_points_allowed(const HeurContext *ctx) {
  Environment *env = ctx->env;
  Problem *lp = ctx->mip_problem;
  if (kParamHeurfreq.get(env) < 0 || kParamRootStartHeuristic.get(env) != 1) return false;
  if (lp->presolve || has_incumbent(ctx) || lp_is_qcp(lp)) return false;
  // The point check does not judge indicator and general constraints
  // (their owner is not in this build): a point could break them.
  if (lp_has_indicators(lp) || lp_has_general_constraints(lp)) return false;
  return !mip_points_need_search_check(env, lp);
}

// Offers the plain vectors first, then tries the violation shift, and finishes with the greedy set
// partition whether or not an incumbent was found. A nonzero status from an earlier step ends the
// sequence.
int trivial_solutions(const HeurContext *ctx, const Stopwatch *watch) {
  const LpData *d = ctx->mip_problem->data;
  const int32_t n = d->ncols;
  bool lb_finite = true, ub_finite = true, zero_inside = true, lb_nonneg = true, ub_nonpos = true;
  // The early exit can leave lb_nonneg and ub_nonpos judged on part of the columns. They are read
  // only while zero_inside holds, and in that case the loop has covered them all.
  for (int32_t j = 0; j < n && (lb_finite || ub_finite || zero_inside); ++j) {
    const double lb = d->lb[j], ub = d->ub[j];
    lb_finite = lb_finite && std::fabs(lb) < kInfBound;
    ub_finite = ub_finite && std::fabs(ub) < kInfBound;
    zero_inside = zero_inside && lb <= 0.0 && ub >= 0.0;
    lb_nonneg = lb_nonneg && lb >= -kSignTol;
    ub_nonpos = ub_nonpos && ub <= kSignTol;
  }
  tick_add(env_counter(ctx->env), 2 * static_cast<uint64_t>(n) + 1);

  // Where every bound on one side is 0 the zero vector is that side's
  // bound vector, offered below.
  if (zero_inside && !lb_nonneg && !ub_nonpos) {
    const std::vector<double> zero(static_cast<size_t>(n), 0.0);
    if (int st = heur_offer_direct(ctx, zero.data(), watch, nullptr, nullptr)) return st;
  }
  if (lb_finite)
    if (int st = heur_offer_direct(ctx, d->lb, watch, nullptr, nullptr)) return st;
  if (ub_finite)
    if (int st = heur_offer_direct(ctx, d->ub, watch, nullptr, nullptr)) return st;

  // Asked again here because one of the offers above may have produced an incumbent, which makes
  // the more costly repair unnecessary.
  if (!has_incumbent(ctx))
    if (int st = violation_shift(ctx, watch)) return st;
  return heur_greedy_set_partition(ctx, 1, SET_PARTITION_COST_PER_ROW, watch, nullptr, nullptr);
}

bool usable(const HeurContext *ctx) {
  return ctx && ctx->env && ctx->solve && ctx->mip_problem && ctx->mip_problem->data;
}

}  // namespace

// The usable check must come first, as trivial_points_allowed dereferences the context. The
// vectors used below can throw, and the catch turns that into a status code.
int heur_trivial_solutions(const HeurContext *ctx, const Stopwatch *watch) {
  if (!usable(ctx)) return ZRVERR_NULL_POINTER;
  if (!trivial_points_allowed(ctx)) return 0;
  try {
    return trivial_solutions(ctx, watch);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

// Unlike heur_trivial_solutions this entry does not consult trivial_points_allowed, so parameters,
// an existing incumbent and indicator constraints are left to the caller.
int heur_violation_shift(const HeurContext *ctx, const Stopwatch *watch) {
  if (!usable(ctx)) return ZRVERR_NULL_POINTER;
  try {
    return violation_shift(ctx, watch);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}
