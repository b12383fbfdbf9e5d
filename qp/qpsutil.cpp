// The ratio test's candidates and selection of the quadratic simplex
// (qp/qpsutil.h).
#include "qp/qpsutil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/problem.h"
#include "qp/qpsplx.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/minselect.h"
#include "runtime/param_access.h"
#include "runtime/util.h"
#include "simplex/safeguards/perturbation.h"
#include "simplex/safeguards/tolerance_ladders.h"

namespace {

constexpr uint64_t kAlign = 16;
// Rounds up to the next multiple of kAlign, so that each array carved from one block starts
// aligned: 20 bytes become 32, while 32 stays 32.
uint64_t rounded(uint64_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

bool finite_lower(double v) { return v > -LP_INFBOUND; }
bool finite_upper(double v) { return v < LP_INFBOUND; }

}  // namespace

// Header and the three candidate arrays share one block, so a single free releases everything and
// none of the array pointers may be freed or replaced on its own. A row count of zero or less
// still gets one entry per array. Of the settings only pivot_tol is given here; qp_ratio_select
// and qp_ratio_test also read harris_tol, which the caller has to set before either runs.
RatioWork *qp_ratio_work_alloc(int32_t rows, int *status) {
  const uint64_t n = static_cast<uint64_t>(rows > 0 ? rows : 1);
  uint64_t bytes = 0;
  // The list of element sizes and counts here has to match the carving below; an array added in
  // one place and not in the other would run past the block.
  if (!mem_sizeof_arrays(&bytes, 4, sizeof(RatioWork), uint64_t{1}, sizeof(int32_t), n, sizeof(double), n,
                         sizeof(double), n)) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  auto *block = static_cast<unsigned char *>(mem_calloc(1, bytes));
  if (!block) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  auto *rw = reinterpret_cast<RatioWork *>(block);
  // The offsets advance by rounded sizes. With 5 rows cand_pos takes 20 bytes, and cand_step
  // starts 32 bytes after it.
  uint64_t at = rounded(sizeof(RatioWork));
  rw->cand_pos = reinterpret_cast<int32_t *>(block + at);
  at += rounded(sizeof(int32_t) * n);
  rw->cand_step = reinterpret_cast<double *>(block + at);
  at += rounded(sizeof(double) * n);
  rw->cand_alpha = reinterpret_cast<double *>(block + at);
  rw->pivot_tol = kQpPivotTol;
  if (status) *status = 0;
  return rw;
}

void qp_ratio_work_free(RatioWork **rw) {
  if (rw) mem_free(rw);
}

// The view borrows the solution's arrays and is valid only as long as they are. Without a solution
// all four pointers are null; qp_ratio_select copes with a null head, but qp_ratio_candidates
// reads x and the bounds unchecked as soon as alpha has an entry.
QpBasisView qp_basis_view(const Problem *kkt) {
  const SolutionRecord *s = kkt ? kkt->solution : nullptr;
  if (!s) return QpBasisView{.x = nullptr, .lower = nullptr, .upper = nullptr, .head = nullptr};
  return QpBasisView{.x = s->basic_x, .lower = s->basic_lower, .upper = s->basic_upper, .head = s->head};
}

// Collects the basic positions that can block a step t along which x_p changes by -direction * t *
// a. A position is listed only if the bound it moves toward is finite and its entry is larger than
// kQpAlphaZero in magnitude. Any direction other than 1 or -1 leaves an empty list. The arrays
// hold one entry per row, so alpha must name each position at most once.
int32_t qp_ratio_candidates(int direction, const PackedSparseVector *alpha, const QpBasisView *b, RatioWork *rw,
                            double *max_alpha, TickCounter *ticks) {
  int32_t len = 0;
  double largest = 0.0;
  if (direction == 1 || direction == -1) {
    for (int32_t k = 0; k < alpha->count; ++k) {
      const int32_t p = alpha->indices[k];
      const double a = alpha->values[k];
      const double lo = b->lower[p], up = b->upper[p], x = b->x[p];
      double step;
      if (a > kQpAlphaZero) {
        // Direction +1 takes x_p down toward its lower bound, -1 up toward its upper one.
        if (direction > 0 ? !finite_lower(lo) : !finite_upper(up)) continue;
        // With x = 3, lo = 1 and a = 2, direction +1 gives a step of 1. The step is negative when
        // x already lies beyond the bound (x = 0 gives -0.5); it is kept signed because
        // qp_ratio_test uses the sign to decide whether to shift.
        step = direction > 0 ? (x - lo) / a : (up - x) / a;
      } else if (a < -kQpAlphaZero) {
        // A negative entry turns the movement round: direction +1 now raises x_p toward its upper
        // bound. Numerator and divisor are then both negative for a feasible x, so x = 3, up = 7
        // and a = -2 give a step of 2.
        if (direction > 0 ? !finite_upper(up) : !finite_lower(lo)) continue;
        step = direction > 0 ? (x - up) / a : (lo - x) / a;
      } else {
        continue;
      }
      rw->cand_pos[len] = p;
      rw->cand_step[len] = step;
      rw->cand_alpha[len] = std::fabs(a);
      if (rw->cand_alpha[len] > largest) largest = rw->cand_alpha[len];
      ++len;
    }
    tick_add(ticks, static_cast<uint64_t>(alpha->count));
  }
  rw->len = len;
  if (max_alpha) *max_alpha = largest;
  return len;
}

// A Harris test in two passes: the first finds the longest step that violates no bound by more
// than d, the second takes the best pivot among the candidates met by then. With d = 0.001,
// candidates (step 1, alpha 0.01) and (step 1.05, alpha 1) allow 1.1 and 1.051, so both qualify
// and, at equal column counts, the second wins; the first then passes its bound by only 0.0005.
// Answers an index into the candidate list, not a basis position, or -1.
int32_t qp_ratio_select(const RatioWork *rw, const QpBasisView *b, double *harris_bound, int32_t key_pos,
                        TickCounter *ticks, double step_limit) {
  const double d = rw->harris_tol;
  double bound = HUGE_VAL, largest = 0.0;
  for (int32_t k = 0; k < rw->len; ++k) {
    const double h = rw->cand_step[k] + d / rw->cand_alpha[k];
    if (h < bound) bound = h;
    if (rw->cand_alpha[k] > largest) largest = rw->cand_alpha[k];
  }
  // The bound is negative when some position is already outside by more than the tolerance.
  // Raising it to zero keeps every candidate with a step of zero or less eligible, so that a good
  // pivot can still be chosen among them.
  const double harris = bound > 0.0 ? bound : 0.0;
  if (harris_bound) *harris_bound = harris;
  // Candidates beyond the caller's own limit plus d are of no use, since the entering variable
  // stops first. This is why -1 can come back from a list that is not empty.
  const double cap = d + step_limit < harris ? d + step_limit : harris;
  tick_add(ticks, 2 * static_cast<uint64_t>(rw->len));
  int32_t best = -1;
  // Starting below zero lets a candidate of weight zero be chosen as well. The comparison is
  // strict, so the earliest of equal weights wins.
  double best_weight = -1.0;
  for (int32_t k = 0; k < rw->len; ++k) {
    if (rw->cand_step[k] > cap) continue;
    const double a = rw->cand_alpha[k];
    // The complement leaves at once when its pivot is acceptable beside the largest.
    if (rw->cand_pos[k] == key_pos && a >= rw->pivot_tol && a >= rw->pivot_tol * largest) return k;
    const int32_t col = b->head ? b->head[rw->cand_pos[k]] : -1;
    // The pivot size is multiplied by the column's count, so that among pivots of similar size the
    // column with more entries leaves the basis. Without a header or counts the pivot size decides
    // alone.
    const double count = col >= 0 && rw->col_nnz ? static_cast<double>(rw->col_nnz[col]) : 1.0;
    const double w = a * count;
    if (w > best_weight) best = k, best_weight = w;
  }
  return best;
}

// ---------------------------------------------------------------------------
// Single-position shifts.

namespace {

constexpr double kShiftFactor = 10.0;      // a shift is at least this many shift tolerances
constexpr double kShiftCountedMax = 1000;  // a counted shift beyond this is not made
constexpr double kShiftRandomSpread = 0.2;  // quiet shifts grow by up to this fraction
// What qp_shift_cost_of_position puts in *value when it refuses a counted shift for its size.
constexpr double kHintTooLarge = 10.0;
// The statuses are those of a pair's primal column. They also fix the sign its dual value must
// have: not negative at the lower bound, not positive at the upper one, zero when free.
constexpr int32_t kStatusLower = 0;
constexpr int32_t kStatusUpper = 2;
constexpr int32_t kStatusFree = 3;
constexpr int32_t kClassFixed = 2;
constexpr double kAlphaSignificant = 1e-9;  // e1 of the ratio test
constexpr double kAlphaRelative = 1e-13;    // e2 of the ratio test
constexpr double kHarrisSlack = 10.0;       // steps and losses within this many Harris tolerances are fine
constexpr double kLossMax = 1e-6;           // the largest objective loss a step may make
constexpr double kLossSuspect = 100.0;      // a loss this large sends the test to the whole column
constexpr double kAlphaSmall = 0.1;         // a pivot below this sends the test to the whole column
constexpr double kMeasuredWeightFrom = 100;  // factorization ticks per factor entry beyond which they weigh
constexpr double kMaxRefactorWeight = 2000;  // the largest weight of a factorization in solves

double counted_max(const QpTableau *t) { return t->shift_max > 0.0 ? t->shift_max : kShiftCountedMax; }

// The size of a shift in the given mode; false when a counted one is too
// large.
bool shift_amount(QpTableau *t, double violation, int mode, double *amount) {
  // The amount is the violation, but at least ten shift tolerances: with tol_c = 1e-6 a violation
  // of 3e-4 is moved by 3e-4, and none at all by 1e-5. A quiet shift is then stretched at random
  // by up to a fifth, which keeps positions from meeting their bounds at the same step.
  double a = kShiftFactor * t->tol_c;
  if (violation > a) a = violation;
  if (mode == kQpShiftQuiet) {
    a *= 1.0 + kShiftRandomSpread * rand_next_double(t->env);
  } else {
    // The refusal comes before the count goes up, so that perturb->shifts counts shifts allowed by
    // size. Quiet shifts have no upper limit and are not counted.
    if (a > counted_max(t)) return false;
    ++t->perturb->shifts;
  }
  *amount = a;
  return true;
}

// A scan of the sparse column. Zero is the answer both for an absent entry and for a negative
// position, so a basis_pos of a nonbasic column can be passed directly.
double entry_at(const PackedSparseVector *alpha, int32_t pos) {
  if (pos < 0) return 0.0;
  for (int32_t k = 0; k < alpha->count; ++k)
    if (alpha->indices[k] == pos) return alpha->values[k];
  return 0.0;
}

}  // namespace

// Widens the working bound that the primal column basic at pos violates. The bound exists twice,
// by position and by column, and both copies move by the same amount, since pricing reads one and
// the ratio test the other. Answers 0 without a change if the position holds no pair's primal
// column or the shift is refused.
int qp_shift_bound_of_position(QpTableau *t, int32_t pos, int mode) {
  const int32_t k = t->head[pos];
  if (k < 0 || k >= t->pair_count) return 0;
  const double x = t->x[pos], lo = t->lower[pos], up = t->upper[pos];
  double violation = 0.0;
  if (finite_lower(lo) && x < lo) violation = lo - x;
  else if (finite_upper(up) && x > up) violation = x - up;
  double amount;
  if (!shift_amount(t, violation, mode, &amount)) return 0;
  // With lo = 2 and x = 1.5 a counted shift puts the lower bound at exactly 1.5, while a quiet one
  // goes a little further. A value within its bounds ends in the other branch and has its upper
  // bound moved out by the smallest amount.
  if (lo > x) {
    t->lower[pos] -= amount;
    t->lb[k] -= amount;
  } else {
    t->upper[pos] += amount;
    t->ub[k] += amount;
  }
  // Clears a fixed mark, since the bounds have just moved apart; price_key passes over columns
  // whose class is not zero.
  if (t->col_class) t->col_class[k] = 0;
  return 1;
}

// Makes the dual value at pos feasible by changing the linear term of its pair. On success the
// answer is 1 and *value is the new term. On 0 nothing has changed, and *value is the hint, zero
// for a free column whose dual is already zero, or kHintTooLarge.
int qp_shift_cost_of_position(QpTableau *t, int32_t pos, int mode, double hint, double *value) {
  *value = hint;
  const int32_t k = t->head[pos];
  if (k < t->dual_offset || k >= t->dual_offset + t->pair_count) return 0;
  const int32_t j = k - t->dual_offset;
  const int32_t row = t->orig_rows + j;
  const double d = t->x[pos];
  const int32_t s = t->status[j];
  if (s != kStatusLower && s != kStatusUpper && s != kStatusFree) return 0;
  if (s == kStatusFree && d == 0.0) {
    *value = 0.0;
    return 0;
  }
  // Both signs of d are treated alike: a dual of the right sign is moved further to its feasible
  // side by its own size, so callers that want only infeasible ones moved have to test first, as
  // qp_shift_costs does.
  double amount = kShiftFactor * t->tol_c;
  if (std::fabs(d) > amount) amount = std::fabs(d);
  if (mode != kQpShiftQuiet && amount > counted_max(t)) {
    *value = kHintTooLarge;
    return 0;
  }
  if (s == kStatusFree) {
    // A free partner: the dual value goes to zero.
    t->by_row[row] -= d;
    t->x[pos] = 0.0;
  } else {
    if (mode == kQpShiftQuiet) amount *= 1.0 + kShiftRandomSpread * rand_next_double(t->env);
    // Term and dual value move together, which keeps the pair's row of the KKT system satisfied
    // without a new solve. At the lower bound, d = -0.3 with a counted shift raises the term by
    // 0.3 and brings the dual to zero.
    if (s == kStatusLower) {
      t->by_row[row] += amount;
      t->x[pos] += amount;
      if (t->obj_constant) *t->obj_constant -= 0.5 * amount * t->lb[j];
    } else {
      t->by_row[row] -= amount;
      t->x[pos] -= amount;
      if (t->obj_constant) *t->obj_constant += 0.5 * amount * t->ub[j];
    }
  }
  if (mode != kQpShiftQuiet) ++t->perturb->shifts;
  *value = t->by_row[row];
  return 1;
}

// ---------------------------------------------------------------------------
// The ratio test.

double qp_step_objective_change(double m, double l, int s, double t, double g) {
  // The factor one half averages the slope between the start and the end of the step. With m = -1,
  // l = -2, s = 1 and g = -3 the slope g - l * s * t reaches zero at t = 1.5, and the change there
  // is 1.5 * (-3 + 1.5) = -2.25.
  return -m * s * t * (g - 0.5 * l * s * t);
}

// Finds what stops the entering column e: a basic position, or its own limit c (kQpNoStep if it
// has none). The outcome is left in rw, with leaving_pos -1 for the own limit; the status tells
// whether to pivot, refactorize or declare the problem unbounded. The test may shift bounds or
// costs of blocking positions for good, but the bound it moves at the entering complement is only
// borrowed and goes back on each way out.
int qp_ratio_test(RatioWork *rw, QpTableau *t, int direction, const PackedSparseVector *alpha, int32_t e, double g,
                  double c, TickCounter *ticks) {
  double e1 = kAlphaSignificant, e2 = kAlphaRelative;
  // A feasibility tolerance looser than eprhs loosens the pivot thresholds in the same ratio: 1e-5
  // against 1e-6 raises e1 from 1e-9 to 1e-8.
  if (t->feas_tol > t->eprhs && t->eprhs > 0) {
    e1 *= t->feas_tol / t->eprhs;
    e2 *= t->feas_tol / t->eprhs;
  }
  // While force_pair names a pair, complementarity is broken there: both its columns may be basic.
  // The slope and curvature then come from its two entries instead of from the entering
  // complement.
  const bool broken = t->force_pair >= 0;
  const bool primal_entering = e < t->pair_count;
  double m, l;
  int32_t key;
  // The position bound moved for the test and its saved value.
  double *held_bound = nullptr;
  double held_value = 0.0;
  if (!broken) {
    const int32_t u = t->entering_pos;
    const double au = entry_at(alpha, u);
    // m and l feed qp_step_objective_change: l is the rate at which the slope changes along the
    // step. In the primal case it is the complement's own entry; otherwise that entry becomes the
    // factor m and the curvature is -1.
    if (!t->primal_type || t->from_pending) {
      m = au, l = -1.0;
    } else {
      m = -1.0, l = au;
    }
    key = u;
    if (u >= 0 && au != 0.0 && !t->from_pending) {
      // The complement at U stops where it turns feasible: a dual column at
      // 0, a primal column at its violated bound.
      const double xu = t->x[u];
      double target;
      if (primal_entering) {
        // A dual at -4 gets an upper bound of 0 for the test. With entry -2 and direction +1 it is
        // then met at step 2, where the complement has become feasible and further movement would
        // gain nothing.
        held_bound = xu < 0 ? &t->upper[u] : &t->lower[u];
        target = 0.0;
      } else {
        // The column sits outside its working bounds here. The violated bound becomes its far
        // limit, so that a column below its lower bound blocks on arriving there and not at its
        // upper bound.
        const int32_t k = t->head[u];
        const bool below = xu < t->lb[k];
        held_bound = below ? &t->upper[u] : &t->lower[u];
        target = below ? t->lb[k] : t->ub[k];
      }
      held_value = *held_bound;
      *held_bound = target;
    }
  } else {
    const int32_t j = t->force_pair;
    const int32_t pj = t->basis_pos[j], pd = t->basis_pos[t->dual_offset + j];
    m = entry_at(alpha, pj);
    l = entry_at(alpha, pd);
    // The key position is the one qp_ratio_select takes at once if its pivot is acceptable. For
    // the primal type this is the dual of the broken pair, unless its entry is zero.
    key = t->primal_type ? (l != 0.0 ? pd : pj) : pj;
    // Without a direction from the caller, the pair's primal is sent toward a finite bound: m > 0
    // with a finite lower bound gives +1, which lowers it.
    if (!t->primal_type && direction == 0 && pj >= 0)
      direction = (m > 0 && finite_lower(t->lower[pj])) || (m < 0 && finite_upper(t->upper[pj])) ? 1 : -1;
  }
  // Every return after the bound was borrowed has to pass here, directly or through
  // finish_own_limit; otherwise the position would keep an artificial bound in later iterations.
  auto restore = [&] {
    if (held_bound) *held_bound = held_value;
  };
  // The primal type wants the objective to fall and the dual type wants it to rise, so a loss is a
  // change of the wrong sign and is positive in both cases.
  auto loss_of = [&](double f) { return t->primal_type ? f : -f; };
  auto finish_own_limit = [&](int status) {
    rw->leaving_pos = -1;
    rw->step = c;
    rw->obj_change = std::isfinite(c) && c < kQpNoStep ? qp_step_objective_change(m, l, direction, c, g) * t->scale_a
                                                     : kQpNoStep;
    // The status the entering column gets if it runs to its own limit: free if it has no finite
    // bound in the KKT problem, otherwise the bound on the side it moves to. For an entry from the
    // pending list the sides are exchanged.
    const bool bounded = finite_lower(t->kkt_lb[e]) || finite_upper(t->kkt_ub[e]);
    rw->leaving_status = !bounded ? kStatusFree
                         : ((direction > 0 && !t->from_pending) || (direction < 0 && t->from_pending)) ? kStatusUpper
                                                                                                        : kStatusLower;
    restore();
    return status;
  };
  rw->harris_bound = 0.0;
  rw->max_alpha = 0.0;

  if (direction == 0 && !broken) {
    // No direction may be the result of accumulated update errors, so a fresh factor is asked for
    // first. If the factor has no updates, the test ends with no leaving position and an unlimited
    // step.
    if (t->lu_updates > 0) {
      restore();
      return kQpRatioRefactor;
    }
    direction = 1;
    c = kQpNoStep;
    const int st = finish_own_limit(kQpRatioOk);
    rw->obj_change = kQpNoStep;
    return st;
  }
  const bool limited = c < kQpNoStep;
  const QpBasisView b{.x = t->x, .lower = t->lower, .upper = t->upper, .head = t->head};
  double largest = 0.0;
  qp_ratio_candidates(direction, alpha, &b, rw, &largest, ticks);
  rw->max_alpha = largest;
  // No entry is large enough to pivot on. Then only the entering column's own limit can stop the
  // step, and without one the problem counts as unbounded.
  if (largest < e1) return finish_own_limit(limited ? kQpRatioOk : kQpRatioUnbounded);

  const double d = rw->harris_tol;
  int32_t k = -1;
  double step = 0.0, loss = 0.0;
  // Each pass either accepts or shifts one candidate; a candidate is shifted
  // at most once per side, so the passes are bounded.
  const int32_t passes = 2 * rw->len + 1;
  for (int32_t pass = 0;; ++pass) {
    double harris = 0.0;
    k = qp_ratio_select(rw, &b, &harris, key, ticks, c);
    rw->harris_bound = harris;
    // Candidates exist, but all are met later than c, so the entering column reaches its own limit
    // first.
    if (k < 0) return finish_own_limit(kQpRatioOk);
    const int32_t p = rw->cand_pos[k];
    // The own limit also wins when it lies below the Harris bound. The key position is exempt,
    // because its leaving ends the complementary step and takes precedence.
    if (p != key && c < harris) return finish_own_limit(kQpRatioOk);
    step = rw->cand_step[k];
    loss = loss_of(qp_step_objective_change(m, l, direction, step, g));
    const int32_t col = t->head[p];
    // These conditions end the shifting, not the test: the selected candidate is kept as it is,
    // and the quality check below decides whether it can be used. A fixed column is not shifted,
    // which would give it room it does not have.
    if (pass >= passes || !perturb_shifts_allowed(t->perturb) ||
        (t->col_class && col >= 0 && t->col_class[col] == kClassFixed))
      break;
    // Accepted without a shift: the step is at most slightly negative, and the objective loses no
    // more than ten Harris tolerances and no more than 1e-6.
    if (step >= -kHarrisSlack * d && loss <= kHarrisSlack * d && loss <= kLossMax) break;
    const double xp = t->x[p];
    const bool below = finite_lower(t->lower[p]) && xp < t->lower[p];
    const bool above = !below && finite_upper(t->upper[p]) && xp > t->upper[p];
    // The value lies within its bounds, so moving a bound or a cost would not improve the step.
    if (!below && !above) break;
    // Phase 1 shifts quietly because qp_choose_phase removes such changes itself on entering phase
    // 2. In phase 2 they are counted, so that the record shows the working problem differs from
    // the KKT problem.
    const int mode = t->phase == 1 ? kQpShiftQuiet : kQpShiftCounted;
    int shifted = 0;
    if (t->primal_type) {
      shifted = col >= 0 && col < t->pair_count ? qp_shift_bound_of_position(t, p, mode) : 0;
    } else {
      double v;
      // A cost shift moves x[p] itself and leaves the position's bounds alone, while a bound shift
      // does the reverse. The new step is therefore taken from the current x[p] and not from the
      // value read before.
      shifted = qp_shift_cost_of_position(t, p, mode, 0.0, &v);
    }
    if (!shifted) break;
    // The candidate reaches its moved bound at a new step.
    rw->cand_step[k] = below ? (t->x[p] - t->lower[p]) / rw->cand_alpha[k]
                             : (t->upper[p] - t->x[p]) / rw->cand_alpha[k];
  }

  const int32_t p = rw->cand_pos[k];
  const double a = rw->cand_alpha[k];
  int status = kQpRatioOk;
  // A huge loss or a small pivot makes the candidates doubtful, so their largest entry is compared
  // with the whole column, including entries that could not block. If it is 2e-9 beside an entry
  // of 1e5, the ratio 2e-14 is below e2 and the candidates count as rounding noise.
  if (loss > kLossSuspect || a < kAlphaSmall || largest < kAlphaSmall) {
    double column_max = 0.0;
    for (int32_t q = 0; q < alpha->count; ++q) column_max = std::fmax(column_max, std::fabs(alpha->values[q]));
    if (column_max > 0 && largest / column_max < e2) status = kQpRatioUnbounded;
  }
  // The conditions are written as one negated conjunction, so that a NaN in the step or the loss
  // also leads to a refactorization. The fields of rw are filled in either case.
  if (status == kQpRatioOk &&
      !(a >= rw->pivot_tol && a / largest >= rw->pivot_tol && loss <= kLossMax && loss <= kHarrisSlack * d &&
        step >= -kHarrisSlack * d))
    status = kQpRatioRefactor;
  rw->leaving_pos = p;
  rw->step = step;
  rw->obj_change = qp_step_objective_change(m, l, direction, step, g) * t->scale_a;
  const int32_t col = t->head[p];
  // A dual column has no bounds of its own to rest on, so it leaves as free.
  if (col >= t->dual_offset) {
    rw->leaving_status = kStatusFree;
  } else {
    // A positive product means that the value falls along the step. For the primal type it
    // therefore leaves at its lower bound; for the dual type the sides are exchanged.
    const double v = direction * entry_at(alpha, p);
    rw->leaving_status = (v > 0 && t->primal_type) || (v <= 0 && !t->primal_type) ? kStatusLower : kStatusUpper;
  }
  restore();
  return status;
}

// ---------------------------------------------------------------------------
// The entering pair and the branching estimate.

double qp_entering_violation(const QpTableau *t, int32_t e, int32_t u, int *direction) {
  // Gives the direction in which e should enter and how far its complement at position u is from
  // feasible. A direction of 0 means that none could be derived; qp_ratio_test then picks one
  // itself or asks for a fresh factor. During a broken pair the violation stays 0 and only the
  // direction counts.
  int dir = 0;
  double v = 0.0;
  const bool dual_entering = e >= t->dual_offset;
  if (t->force_pair >= 0) {
    if (!dual_entering) {
      dir = t->status[e] == kStatusLower ? 1 : t->status[e] == kStatusUpper ? -1 : 0;
    } else {
      dir = t->status[e - t->dual_offset] == kStatusLower ? 1 : -1;
    }
  } else if (t->from_pending) {
    if (t->primal_type) {
      const int32_t j = dual_entering ? e - t->dual_offset : e;
      // The entry restores a shifted cost, so the distance is the gap between the KKT value and
      // the working one. With 5 in the KKT problem and 3 at work the violation is 2 and the
      // direction -1.
      const double diff = t->kkt_rhs[t->orig_rows + j] - t->by_row[t->orig_rows + j];
      dir = diff > 0 ? -1 : 1;
      v = diff > 0 ? diff : -diff;
    } else {
      const double x = u >= 0 ? t->x[u] : 0.0;
      dir = t->status[e] != kStatusLower ? -1 : 1;
      v = dir < 0 ? x : -x;
    }
  } else if (t->primal_type) {
    const double x = u >= 0 ? t->x[u] : 0.0;
    const int32_t s = t->status[e];
    // A free column moves against the sign of its dual. At the lower bound x = -0.2 gives
    // direction +1 and a violation of 0.2; a dual of the right sign gives a negative result.
    dir = s == kStatusLower ? 1 : s == kStatusUpper ? -1 : (x > 0 ? -1 : 1);
    v = dir < 0 ? x : -x;
  } else if (u >= 0) {
    const int32_t k = t->head[u];
    const double x = t->x[u];
    if (finite_lower(t->lb[k]) && x < t->lb[k]) {
      dir = 1, v = t->lb[k] - x;
    } else if (finite_upper(t->ub[k]) && x > t->ub[k]) {
      dir = -1, v = x - t->ub[k];
    }
  }
  if (direction) *direction = dir;
  return v;
}

// Estimates the objective change of one dual step that drives the primal column of dual_col toward
// target, without changing the basis. The target stands in for one of the column's position bounds
// during the ratio test and is taken out again afterwards. Nothing found to block leaves the
// answer at kQpNoStep.
double qp_branch_estimate(RatioWork *rw, QpTableau *t, int direction, const PackedSparseVector *alpha,
                          int32_t dual_col, double target, TickCounter *ticks) {
  const int32_t j = dual_col - t->dual_offset;
  const int32_t q = j >= 0 && j < t->pair_count ? t->basis_pos[j] : -1;
  const double g = entry_at(alpha, q);
  double *held = nullptr, saved = 0.0;
  if (q >= 0 && g != 0.0) {
    held = direction < 0 ? &t->lower[q] : &t->upper[q];
    saved = *held;
    *held = target;
  }
  double e1 = kAlphaSignificant;
  if (t->feas_tol > t->eprhs && t->eprhs > 0) e1 *= t->feas_tol / t->eprhs;
  const QpBasisView b{.x = t->x, .lower = t->lower, .upper = t->upper, .head = t->head};
  double largest = 0.0, estimate = kQpNoStep;
  qp_ratio_candidates(direction, alpha, &b, rw, &largest, ticks);
  if (largest >= e1) {
    double harris = 0.0;
    const int32_t k = qp_ratio_select(rw, &b, &harris, q, ticks, kQpNoStep);
    if (k >= 0) {
      const double step = rw->cand_step[k];
      const double xq = q >= 0 ? t->x[q] : 0.0;
      // With x_q = 2.5, target 3, g = -0.5 and direction +1 the column arrives at step 1, which
      // gives 0.5 - 0.25 = 0.25. If another position blocks at 0.4, the result is 0.4 * (0.5 -
      // 0.1) = 0.16. A negative step counts as no change.
      estimate = step < 0 ? 0.0 : direction * step * (target - xq + 0.5 * g * direction * step);
    }
  }
  if (held) *held = saved;
  return estimate;
}

// ---------------------------------------------------------------------------
// Removal of perturbations and shifts.

namespace {

constexpr double kRestoreTol = 1e-13;  // a working value this close to the KKT value is back
constexpr double kFixedWidth = 1e-10;  // working bounds closer than this make a column fixed
constexpr int32_t kStatusBasic = 1;
constexpr int kUnboundedStatus = 2;    // the KKT problem's solution status of an unbounded solve

// Only sets the fixed class and does not clear it; clearing is left to qp_shift_bound_of_position.
void class_fixed_test(QpTableau *t, int32_t j) {
  if (t->col_class && t->ub[j] - t->lb[j] < kFixedWidth) t->col_class[j] = kClassFixed;
}

// Has an effect only for a counted removal. If there were only shifts and no perturbation, the
// shift tolerance is tightened first, so that a repeat of the same trouble is met with smaller
// shifts. tol_c exists in the work record and in the tableau, and both have to change together
// because the shift routines read the tableau's.
void restore_start(QpSimplexWork *w, QpTableau *t, int mode, int solution_status) {
  PerturbationRecord *rec = &w->perturb;
  if (mode != kQpShiftCounted) return;
  if (t->env && kParamSimdisplay.get(t->env) != 0) {
    if (rec->active) msg_printf(t->env->chan_results, "%s", "Removing perturbation.\n");
    else msg_printf(t->env->chan_results, "Removing shift (%lld).\n", static_cast<long long>(rec->shifts));
  }
  if (!rec->active) {
    splx_tighten_tolerance(&w->tol_b);
    w->tol_c = w->tol_b;
    t->tol_c = w->tol_c;
    // Shifts that ended in an unbounded solve are not tried again.
    if (solution_status == kUnboundedStatus) rec->shift_enabled = 0;
  }
}

void restore_finish(QpSimplexWork *w, int mode) {
  if (mode == kQpShiftCounted) {
    w->perturb.active = 0;
    w->perturb.shifts = 0;
  }
  w->perturb.shift_limit = SPLX_NO_LIMIT;
  w->reset_mark = 0;
}

}  // namespace

// Returns the working bounds to those of the KKT problem without moving any nonbasic value, since
// that would change all basic values. A column resting on a moved bound keeps it and is marked
// instead, and the position of its basic dual goes on the pending list, from which qp_price takes
// it ahead of other candidates.
void qp_restore_bounds(QpSimplexWork *w, QpTableau *t, int mode, int solution_status, TickCounter *ticks) {
  restore_start(w, t, mode, solution_status);
  const int32_t p = t->pair_count;
  if (t->force_pair < 0) {
    for (int32_t j = 0; j < p; ++j) {
      const int32_t s = t->status[j];
      // A basic column rests on neither bound, so both go back. A nonbasic one gets back only the
      // bound it does not rest on.
      if (s == kStatusBasic) t->lb[j] = t->kkt_lb[j], t->ub[j] = t->kkt_ub[j];
      else if (s == kStatusLower) t->ub[j] = t->kkt_ub[j];
      else if (s == kStatusUpper) t->lb[j] = t->kkt_lb[j];
      class_fixed_test(t, j);
    }
    // A column sitting on a moved bound keeps it and is offered to pricing.
    auto moved = [&](int32_t j) {
      // Only bounds moved outward count. A column at a working lower bound of -0.3 whose KKT bound
      // is 0 qualifies; a difference of up to 1e-13 does not.
      return (t->status[j] == kStatusLower && t->lb[j] < t->kkt_lb[j] - kRestoreTol) ||
             (t->status[j] == kStatusUpper && t->ub[j] > t->kkt_ub[j] + kRestoreTol);
    };
    int32_t first = 0;
    while (first < p && !moved(first)) ++first;
    if (first < p) {
      std::memset(w->mark_a, 0, static_cast<size_t>(p));
      int32_t count = 0;
      for (int32_t j = first; j < p; ++j) {
        if (!moved(j)) continue;
        w->mark_a[j] = 1;
        ++count;
        if (t->status[j] == kStatusLower && std::fabs(t->ub[j] - t->kkt_ub[j]) > kRestoreTol) t->ub[j] = t->kkt_ub[j];
        if (t->status[j] == kStatusUpper && std::fabs(t->lb[j] - t->kkt_lb[j]) > kRestoreTol) t->lb[j] = t->kkt_lb[j];
        class_fixed_test(t, j);
      }
      w->list_b_count = count;
      int32_t listed = 0;
      for (int32_t pos = 0; pos < t->rows; ++pos) {
        // The list holds basis positions and not columns. Pivots may put another column at a
        // listed position before its turn, which is why take_pending checks header and mark again.
        const int32_t k = t->head[pos] - t->dual_offset;
        if (k >= 0 && k < p && w->mark_a[k]) w->pending[listed++] = pos;
      }
    }
  } else {
    for (int32_t j = 0; j < p; ++j) {
      t->lb[j] = t->kkt_lb[j];
      class_fixed_test(t, j);
    }
  }
  tick_add(ticks, static_cast<uint64_t>(2 * p + t->rows));
  restore_finish(w, mode);
}

// The counterpart of qp_restore_bounds for the linear terms. Where the dual is basic, the change
// can be absorbed by its value at once. Where it is nonbasic, the term stays shifted and the
// position of the pair's basic primal goes on the pending list for primal pricing.
void qp_restore_costs(QpSimplexWork *w, QpTableau *t, int mode, int solution_status, TickCounter *ticks) {
  restore_start(w, t, mode, solution_status);
  const int32_t p = t->pair_count, d = t->dual_offset, m = t->orig_rows;
  auto differs = [&](int32_t j) { return std::fabs(t->by_row[m + j] - t->kkt_rhs[m + j]) > kRestoreTol; };
  for (int32_t pos = 0; pos < t->rows; ++pos) {
    const int32_t j = t->head[pos] - d;
    if (j < 0 || j >= p || !differs(j)) continue;
    // The value takes up exactly the difference of the term: going from a working 5.3 back to 5
    // lowers the dual by 0.3. The value has to be changed before the term, whose old content the
    // difference needs.
    t->x[pos] += t->kkt_rhs[m + j] - t->by_row[m + j];
    t->by_row[m + j] = t->kkt_rhs[m + j];
  }
  auto nonbasic_dual = [&](int32_t j) { return t->basis_pos[d + j] < 0; };
  if (t->force_pair < 0) {
    int32_t first = 0;
    while (first < p && !(nonbasic_dual(first) && differs(first))) ++first;
    if (first < p) {
      std::memset(w->mark_b, 0, static_cast<size_t>(p));
      int32_t count = 0;
      for (int32_t j = first; j < p; ++j)
        if (nonbasic_dual(j) && differs(j)) w->mark_b[j] = 1, ++count;
      w->list_a_count = count;
      int32_t listed = 0;
      for (int32_t pos = 0; pos < t->rows; ++pos) {
        const int32_t k = t->head[pos];
        if (k >= 0 && k < p && w->mark_b[k]) w->pending[listed++] = pos;
      }
    }
  } else {
    // With a broken pair no pending list is built, and the terms of the nonbasic duals are put
    // back directly.
    for (int32_t j = 0; j < p; ++j)
      if (nonbasic_dual(j)) t->by_row[m + j] = t->kkt_rhs[m + j];
  }
  if (t->obj_constant) *t->obj_constant = w->perturb.restore_correction;
  tick_add(ticks, static_cast<uint64_t>(2 * p + 2 * t->rows));
  restore_finish(w, mode);
}

// ---------------------------------------------------------------------------
// Perturbation.

namespace {

constexpr double kPerturbQuiet = 1e-6;      // size of a quiet perturbation, and the cap of a restart
constexpr double kPerturbRestartShrink = 10;  // each restart uses a tenth of the previous size
constexpr double kPerturbTolRatio = 100;    // tolerances stay this far below the perturbation

// Answers the size of the perturbation. A quiet one has a fixed size and leaves the record alone.
// A counted one uses the recorded magnitude the first time; each restart takes a tenth of it, at
// most 1e-6, so 1e-5 is followed by 1e-6 and then 1e-7.
double perturb_start(QpSimplexWork *w, QpTableau *t, int mode) {
  if (mode != kQpShiftCounted) return kPerturbQuiet;
  PerturbationRecord *rec = &w->perturb;
  double e = rec->magnitude;
  if (rec->starts++ > 0) {
    e = std::fmin(kPerturbQuiet, rec->magnitude / kPerturbRestartShrink);
    rec->magnitude = e;
  }
  // The shift tolerances have to stay well below the perturbation, or they would swallow it: a
  // size of 1e-6 with tol_c = 1e-6 brings both tolerances down to 1e-8.
  if (e < kPerturbTolRatio * w->tol_c) {
    w->tol_b = w->tol_c = e / kPerturbTolRatio;
    t->tol_c = w->tol_c;
  }
  rec->active = 1;
  rec->shift_limit = SPLX_NO_LIMIT;
  if (t->env && kParamSimdisplay.get(t->env) != 0)
    msg_printf(t->env->chan_results, "%s", rec->starts == 1 ? "Perturbation started.\n" : "Reperturbation started.\n");
  return e;
}

// Moves the cost of primal column j (its dual column basic at pos) by h
// toward the side its bound asks for.
void move_cost(QpTableau *t, int32_t j, int32_t pos, double h) {
  const int32_t row = t->orig_rows + j;
  // The direction takes the dual further into its feasible side, so a perturbation does not make a
  // feasible dual infeasible. As in the shifts, term and value move by the same h.
  if (t->status[j] == kStatusUpper) {
    t->by_row[row] -= h;
    t->x[pos] -= h;
    if (t->obj_constant) *t->obj_constant += 0.5 * h * t->ub[j];
  } else {
    t->by_row[row] += h;
    t->x[pos] += h;
    if (t->obj_constant) *t->obj_constant -= 0.5 * h * t->lb[j];
  }
}

}  // namespace

// Only basic columns are touched, since moving the bound under a nonbasic one would change the
// solution, and bounds move only outward. The copies by position in lower and upper stay as they
// are; the ratio test sees the new bounds once qp_set_basic_bounds_primal has copied them.
void qp_perturb_bounds(QpSimplexWork *w, QpTableau *t, int mode, TickCounter *ticks) {
  const double e = perturb_start(w, t, mode);
  for (int32_t j = 0; j < t->pair_count; ++j) {
    if (t->status[j] != kStatusBasic) continue;
    if (finite_lower(t->lb[j])) t->lb[j] -= rand_next_double(t->env) * e;
    if (finite_upper(t->ub[j])) t->ub[j] += rand_next_double(t->env) * e;
  }
  tick_add(ticks, static_cast<uint64_t>(t->pair_count));
}

void qp_perturb_costs(QpSimplexWork *w, QpTableau *t, int mode, TickCounter *ticks) {
  const double e = perturb_start(w, t, mode);
  for (int32_t j = 0; j < t->pair_count; ++j) {
    const int32_t pos = t->basis_pos[t->dual_offset + j];
    // Needs a basic dual to absorb the change and a column at a bound. A free column is left out,
    // because its dual has to be zero and has no feasible side.
    if (pos < 0 || (t->status[j] != kStatusLower && t->status[j] != kStatusUpper)) continue;
    move_cost(t, j, pos, rand_next_double(t->env) * e);
  }
  tick_add(ticks, static_cast<uint64_t>(t->pair_count));
}

// Perturbs a single column, and each of its bounds only while it still equals the KKT bound, so
// that repeated calls do not widen it again and again.
void qp_perturb_bounds_of_column(QpTableau *t, int32_t j) {
  if (j < 0 || j >= t->pair_count) return;
  const double e = t->perturb->magnitude;
  if (finite_lower(t->kkt_lb[j]) && t->lb[j] == t->kkt_lb[j]) t->lb[j] -= rand_next_double(t->env) * e;
  if (finite_upper(t->kkt_ub[j]) && t->ub[j] == t->kkt_ub[j]) t->ub[j] += rand_next_double(t->env) * e;
}

// Unlike the version for a column's bounds this one does not test for an earlier perturbation, so
// repeated calls for the same position add up.
void qp_perturb_cost_of_position(QpTableau *t, int32_t pos) {
  const int32_t j = t->head[pos] - t->dual_offset;
  if (j < 0 || j >= t->pair_count) return;
  if (t->status[j] != kStatusLower && t->status[j] != kStatusUpper) return;
  move_cost(t, j, pos, rand_next_double(t->env) * t->perturb->magnitude);
}

// ---------------------------------------------------------------------------
// Shifting of the whole basis.

void qp_shift_bounds(QpTableau *t, int mode, TickCounter *ticks) {
  // The permission is asked once for the whole sweep. Quiet shifts do not depend on it.
  if (mode == kQpShiftCounted && !perturb_shifts_allowed(t->perturb)) return;
  for (int32_t pos = 0; pos < t->rows; ++pos) {
    const int32_t k = t->head[pos];
    if (k < 0 || k >= t->pair_count) continue;
    const double x = t->x[pos], lo = t->lower[pos], up = t->upper[pos];
    // Violations within tol_c are left alone, and qp_shift_bound_of_position works out the exact
    // amount for the rest.
    const bool violated = (finite_lower(lo) && lo - t->tol_c > x) || (finite_upper(up) && x > up + t->tol_c);
    if (violated) qp_shift_bound_of_position(t, pos, mode);
  }
  tick_add(ticks, static_cast<uint64_t>(t->rows));
}

void qp_shift_costs(QpTableau *t, int mode, TickCounter *ticks) {
  if (mode == kQpShiftCounted && !perturb_shifts_allowed(t->perturb)) return;
  for (int32_t pos = 0; pos < t->rows; ++pos) {
    const int32_t j = t->head[pos] - t->dual_offset;
    if (j < 0 || j >= t->pair_count) continue;
    const double d = t->x[pos];
    const int32_t s = t->status[j];
    const bool infeasible = (s == kStatusLower && d < -t->tol_c) || (s == kStatusUpper && d > t->tol_c) ||
                            (s == kStatusFree && std::fabs(d) > t->tol_c);
    double v;
    if (infeasible) qp_shift_cost_of_position(t, pos, mode, 0.0, &v);
  }
  tick_add(ticks, static_cast<uint64_t>(t->rows));
}

// ---------------------------------------------------------------------------
// Pricing.

namespace {

constexpr double kFreeTakenFactor = 10.0;  // a free column beyond this many tolerances enters first

// The key of pair j is its violation with the sign reversed, so the smallest key is the most
// attractive, and kQpKeyNone marks a pair that cannot enter. In the primal type the violation is
// that of the basic dual, in the dual type that of the basic primal against its bounds: lb = 1 and
// x = 0.7 give -0.3.
double price_key(const QpTableau *t, int32_t j) {
  const double tol = t->feas_tol;
  const int32_t d = t->dual_offset + j;
  if (t->primal_type) {
    const int32_t pos = t->basis_pos[d];
    if ((t->col_class && t->col_class[j] != 0) || pos < 0) return kQpKeyNone;
    const double v = t->x[pos];
    switch (t->status[j]) {
      case kStatusLower:
        return v;
      case kStatusUpper:
        return -v;
      case kStatusFree:
        // A free column with a clearly nonzero dual gets the lowest key of all and so enters
        // first.
        return -std::fabs(v) < -kFreeTakenFactor * tol ? -kQpKeyNone : -std::fabs(v);
      default:
        return kQpKeyNone;
    }
  }
  const int32_t pos = t->basis_pos[j];
  // The broken pair is not priced; qp_price finishes it by its own rule.
  if (pos < 0 || (t->col_class && t->col_class[d] != 0) || j == t->force_pair) return kQpKeyNone;
  const double x = t->x[pos];
  if (finite_lower(t->lb[j]) && t->lb[j] > x) return x - t->lb[j];
  if (finite_upper(t->ub[j]) && t->ub[j] < x) return t->ub[j] - x;
  return kQpKeyNone;
}

// The selector is told which entries of dj changed, by the list the caller left in by_pair_b. The
// new keys must already be in dj.
void hand_to_selector(QpSimplexWork *w, int32_t count, TickCounter *ticks) {
  if (count > 0) heap_minsel_update(&w->heap, w->dj, count, w->by_pair_b, ticks);
}

// Walks the pending list backwards for an entry still marked; entries passed
// over leave the count. The position taken, or -1.
int32_t take_pending(QpSimplexWork *w, const QpTableau *t, int32_t *count, bool primal) {
  // An entry that still holds is returned without being removed: the count stays, and the next
  // call meets it again until its mark is gone or another column stands at its position.
  while (*count > 0) {
    const int32_t pos = w->pending[*count - 1];
    const int32_t k = pos >= 0 && pos < t->rows ? t->head[pos] : -1;
    if (primal ? (k >= 0 && k < t->pair_count && w->mark_b[k])
               : (k >= t->dual_offset && k < t->dual_offset + t->pair_count && w->mark_a[k - t->dual_offset]))
      return pos;
    --*count;
  }
  return -1;
}

}  // namespace

void qp_price_init(QpSimplexWork *w, QpTableau *t, TickCounter *ticks) {
  for (int32_t j = 0; j < t->pair_count; ++j) w->dj[j] = price_key(t, j);
  if (!t->primal_type && t->force_pair >= 0) w->dj[t->force_pair] = kQpKeyNone;
  // All keys are new, so the order kept by the heap no longer means anything.
  heap_minsel_invalidate(&w->heap);
  tick_add(ticks, static_cast<uint64_t>(t->pair_count));
}

// Recomputes the keys of pairs whose basic value may have changed. In the primal type these are
// the positions holding duals, in the dual type those holding primals; other positions carry no
// key and are passed over.
void qp_price_update_positions(QpSimplexWork *w, QpTableau *t, int32_t count, const int32_t *positions,
                               TickCounter *ticks) {
  int32_t changed = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t pos = positions[i];
    if (pos < 0 || pos >= t->rows) continue;
    const int32_t k = t->head[pos];
    int32_t j = -1;
    if (t->primal_type && k >= t->dual_offset && k < t->dual_offset + t->pair_count) j = k - t->dual_offset;
    if (!t->primal_type && k >= 0 && k < t->pair_count) j = k;
    if (j < 0) continue;
    w->dj[j] = price_key(t, j);
    w->by_pair_b[changed++] = j;
  }
  hand_to_selector(w, changed, ticks);
}

// Here the columns are named directly, and the side is the opposite of qp_price_update_positions:
// a primal column in the primal type, a dual one in the dual type. When such a column enters or
// leaves the basis, its complement may have changed places too, which decides whether the pair has
// a key at all.
void qp_price_update_columns(QpSimplexWork *w, QpTableau *t, int32_t count, const int32_t *columns,
                             TickCounter *ticks) {
  int32_t changed = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t k = columns[i];
    int32_t j = -1;
    if (t->primal_type && k >= 0 && k < t->pair_count) j = k;
    if (!t->primal_type && k >= t->dual_offset && k < t->dual_offset + t->pair_count) j = k - t->dual_offset;
    if (j < 0) continue;
    w->dj[j] = price_key(t, j);
    w->by_pair_b[changed++] = j;
  }
  hand_to_selector(w, changed, ticks);
}

// Chooses the entering column in a fixed order: first what a broken pair demands, then the pending
// list left by a restore, then the largest violation. entering_pos is the position of the chosen
// column's complement, which qp_ratio_test relies on. Answers false if nothing violates its
// condition by more than the feasibility tolerance.
bool qp_price(QpSimplexWork *w, QpTableau *t, int32_t *entering, int *objective_stale, TickCounter *ticks) {
  const double tol = t->feas_tol;
  const int32_t p = t->pair_count, d = t->dual_offset;
  w->from_pending = t->from_pending = 0;
  *entering = -1;
  if (objective_stale) *objective_stale = 0;
  if (t->force_pair >= 0) {
    w->entering_pos = -1;
    if (w->last_leaving < 0) {
      // Nothing has left yet since the pair was broken, so the pair with neither column basic is
      // looked up and one of its columns enters, the dual one for the primal type.
      for (int32_t j = 0; j < p; ++j)
        if (t->basis_pos[j] < 0 && t->basis_pos[d + j] < 0) {
          *entering = t->primal_type ? d + j : j;
          break;
        }
    } else {
      *entering = w->last_leaving < d ? d + w->last_leaving : w->last_leaving - d;
    }
    return *entering >= 0;
  }
  if (t->primal_type) {
    if (w->list_a_count > 0) {
      const int32_t pos = take_pending(w, t, &w->list_a_count, true);
      if (pos >= 0) {
        *entering = d + t->head[pos];
        w->entering_pos = pos;
        w->from_pending = t->from_pending = 1;
        return true;
      }
      // The list has run out. qp_objective_value adds a correction for pending entries, so an
      // objective computed while there were some has to be computed anew.
      if (objective_stale) *objective_stale = 1;
    }
    // Below 1 the heap answers from the keys kept up to date in dj; from 1 on the positions are
    // scanned afresh and dj is not read.
    if (w->price_mode < 1) {
      const int32_t j = heap_minsel_select(&w->heap, w->dj, ticks);
      if (j < 0 || w->dj[j] >= -tol) return false;
      *entering = j;
      w->entering_pos = t->basis_pos[d + j];
      return true;
    }
    // Starting at the tolerance means that only violations above it can win.
    double best = tol;
    for (int32_t pos = 0; pos < t->rows; ++pos) {
      const int32_t j = t->head[pos] - d;
      if (j < 0 || j >= p || (t->col_class && t->col_class[j] != 0)) continue;
      const double v = t->x[pos];
      double u;
      const int32_t s = t->status[j];
      if (s == kStatusLower) u = -v;
      else if (s == kStatusUpper) u = v;
      else if (s == kStatusFree) u = std::fabs(v);
      else continue;
      // Stops the scan at the first free column that is clearly infeasible, in keeping with the
      // lowest key such a column gets in price_key.
      if (s == kStatusFree && u > kFreeTakenFactor * tol) {
        *entering = j;
        w->entering_pos = pos;
        break;
      }
      if (u > best) best = u, *entering = j, w->entering_pos = pos;
    }
    tick_add(ticks, static_cast<uint64_t>(t->rows));
    return *entering >= 0;
  }
  // For the dual type the pending entries are positions of duals whose primal rests on a moved
  // bound, so the primal column is the one that enters.
  if (w->list_b_count > 0) {
    const int32_t pos = take_pending(w, t, &w->list_b_count, false);
    if (pos >= 0) {
      *entering = t->head[pos] - d;
      w->entering_pos = pos;
      w->from_pending = t->from_pending = 1;
      return true;
    }
  }
  if (w->price_mode >= 1) {
    double best = tol;
    for (int32_t pos = 0; pos < t->rows; ++pos) {
      const int32_t k = t->head[pos];
      if (k < 0 || k >= p || (t->col_class && t->col_class[d + k] != 0)) continue;
      const double x = t->x[pos];
      double v = 0.0;
      if (finite_lower(t->lb[k]) && t->lb[k] - x > tol) v = t->lb[k] - x;
      else if (finite_upper(t->ub[k]) && x - t->ub[k] > tol) v = x - t->ub[k];
      if (v > best) best = v, *entering = d + k, w->entering_pos = pos;
    }
    tick_add(ticks, static_cast<uint64_t>(t->rows));
    return *entering >= 0;
  }
  const int32_t j = heap_minsel_select(&w->heap, w->dj, ticks);
  if (j < 0 || w->dj[j] >= -tol) return false;
  *entering = d + j;
  w->entering_pos = t->basis_pos[j];
  return true;
}

// ---------------------------------------------------------------------------
// Objective, position bounds and the phase.

namespace {
constexpr int32_t kClassDropped = 32;
constexpr int kPhase1 = 1;
constexpr int kPhase2 = 2;
}  // namespace

// Uses the optimality conditions to avoid multiplying by the quadratic matrix: where they hold,
// x'Qx equals the dual products minus c'x, so the objective is half the sum of c'x, right-hand
// side times row duals, and bounds times bound duals. The result is right only as far as the basic
// values satisfy the KKT rows.
double qp_objective_value(const QpSimplexWork *w, const QpTableau *t, int objsen, TickCounter *ticks) {
  const int32_t m = t->orig_rows, p = t->pair_count, d = t->dual_offset;
  double sum = 0.0;
  for (int32_t pos = 0; pos < t->rows; ++pos) {
    const int32_t k = t->head[pos];
    const double x = t->x[pos];
    if (k >= 0 && k < p) {
      sum += x * t->by_row[m + k];
    } else if (k >= p && k < d) {
      sum += x * t->by_row[k - p];
    } else if (k >= d && k < d + p) {
      const int32_t j = k - d;
      if (t->status[j] == kStatusLower) sum += x * t->lb[j];
      else if (t->status[j] == kStatusUpper) sum += x * t->ub[j];
    }
  }
  for (int32_t j = 0; j < p; ++j) {
    // A primal column at a bound is not among the positions, so its cost term is added here; its
    // dual term came from the loop above if that dual is basic.
    if (t->status[j] == kStatusLower) sum += t->lb[j] * t->by_row[m + j];
    else if (t->status[j] == kStatusUpper) sum += t->ub[j] * t->by_row[m + j];
  }
  if (t->force_pair >= 0) {
    // For the broken pair the product of primal and dual is not zero and no bound accounts for it,
    // so it is added as it stands.
    const int32_t pj = t->basis_pos[t->force_pair], pd = t->basis_pos[d + t->force_pair];
    if (pj >= 0 && pd >= 0) sum += t->x[pd] * t->x[pj];
  }
  if (w && w->pending && w->mark_b)
    for (int32_t i = 0; i < w->list_a_count; ++i) {
      const int32_t pos = w->pending[i];
      const int32_t k = pos >= 0 && pos < t->rows ? t->head[pos] : -1;
      // These basic primals still have a shifted cost. The factor 2 cancels the half below, so the
      // full difference between KKT term and working term is counted.
      if (k >= 0 && k < p && w->mark_b[k]) sum += 2.0 * t->x[pos] * (t->kkt_rhs[m + k] - t->by_row[m + k]);
    }
  tick_add(ticks, static_cast<uint64_t>(t->rows + p));
  const double constant = t->obj_constant ? *t->obj_constant : 0.0;
  return (objsen * 0.5 * sum + constant) * t->scale_a;
}

// Copies the bounds of the basic columns to their positions for the primal type; it has to run
// again whenever lb or ub change. The range is inclusive and cut off at the last row.
void qp_set_basic_bounds_primal(QpTableau *t, int32_t first, int32_t last, TickCounter *ticks) {
  const int32_t p = t->pair_count, d = t->dual_offset;
  for (int32_t pos = first; pos <= last && pos < t->rows; ++pos) {
    const int32_t k = t->head[pos];
    double lo = t->lb[k], up = t->ub[k];
    if (k < p && t->col_class && t->col_class[d + k] == kClassDropped) {
      lo = -LP_INFBOUND, up = LP_INFBOUND;
    } else if (t->force_pair >= 0 && k == d + t->force_pair) {
      // The dual of a broken pair is allowed to move only on its present side of zero, so the
      // ratio test stops it on reaching zero, where the pair is complementary again.
      if (t->x[pos] >= 0) lo = 0.0, up = LP_INFBOUND;
      else lo = -LP_INFBOUND, up = 0.0;
    }
    t->lower[pos] = lo, t->upper[pos] = up;
  }
  tick_add(ticks, static_cast<uint64_t>(last - first + 1 > 0 ? last - first + 1 : 0));
}

// In the dual type the basic duals are bounded by their sign and the basic primals mostly not at
// all. Duals of fixed columns may have either sign and so do not block.
void qp_set_basic_bounds_dual(QpTableau *t, int32_t first, int32_t last, TickCounter *ticks) {
  const int32_t p = t->pair_count, d = t->dual_offset;
  for (int32_t pos = first; pos <= last && pos < t->rows; ++pos) {
    const int32_t k = t->head[pos];
    double lo = -LP_INFBOUND, up = LP_INFBOUND;
    if (k >= d && k < d + p) {
      const int32_t j = k - d;
      const int32_t cls = t->col_class ? t->col_class[j] : 0;
      if (cls != kClassFixed && cls != kClassDropped) {
        switch (t->status[j]) {
          case kStatusLower:
            lo = 0.0;
            break;
          case kStatusUpper:
            up = 0.0;
            break;
          case kStatusFree:
            lo = up = 0.0;
            break;
          case kStatusBasic: {
            const int32_t pj = t->basis_pos[j];
            const double xj = pj >= 0 ? t->x[pj] : 0.0;
            // Both columns of the pair are basic, so the nearer bound decides the sign: with
            // bounds 0 and 10 and x = 2 the sum 10 exceeds 4, the lower bound is nearer and the
            // dual must not be negative.
            if (t->lb[j] + t->ub[j] > 2 * xj) lo = 0.0;
            else up = 0.0;
            break;
          }
          default:
            break;
        }
      }
    } else if (k >= 0 && k < p && t->basis_pos[d + k] >= 0) {
      // The broken pair's primal is pushed to the nearer far side of its bounds.
      if (t->lb[k] + t->ub[k] > 2 * t->x[pos]) up = t->lb[k];
      else lo = t->ub[k];
    }
    t->lower[pos] = lo, t->upper[pos] = up;
  }
  tick_add(ticks, static_cast<uint64_t>(last - first + 1 > 0 ? last - first + 1 : 0));
}

// Tests the condition that the method keeps in phase 2: signs of the basic duals for the dual
// method, bounds of the basic primals for the primal one. Pending entries of the matching kind
// mean that shifts are not fully removed, so the answer is then no whatever the values are.
bool qp_is_phase2_feasible(const QpSimplexWork *w, const QpTableau *t, int method, double tol, TickCounter *ticks) {
  const int32_t p = t->pair_count, d = t->dual_offset;
  auto cls = [&](int32_t k) { return t->col_class ? t->col_class[k] : 0; };
  tick_add(ticks, static_cast<uint64_t>(t->rows));
  if (method == kQpMethodDual) {
    if (w->list_a_count > 0) return false;
    for (int32_t pos = 0; pos < t->rows; ++pos) {
      const int32_t j = t->head[pos] - d;
      if (j < 0 || j >= p || cls(j) != 0 || cls(d + j) != 0) continue;
      const double v = t->x[pos];
      const int32_t s = t->status[j];
      if ((s == kStatusLower && v < -tol) || (s == kStatusUpper && v > tol) || (s == kStatusFree && std::fabs(v) > tol))
        return false;
    }
    // Phase 1 may not end while the broken pair still has a nonzero dual.
    if (w->phase == kPhase1 && t->force_pair >= 0) {
      const int32_t pd = t->basis_pos[d + t->force_pair];
      if (pd >= 0 && std::fabs(t->x[pd]) > tol) return false;
    }
    return true;
  }
  if (w->list_b_count > 0) return false;
  for (int32_t pos = 0; pos < t->rows; ++pos) {
    const int32_t k = t->head[pos];
    if (k < 0 || k >= p || cls(k) > kClassFixed || cls(d + k) != 0) continue;
    const double x = t->x[pos];
    if ((finite_lower(t->lb[k]) && t->lb[k] - x > tol) || (finite_upper(t->ub[k]) && x - t->ub[k] > tol)) return false;
  }
  return true;
}

// Each method runs its phase 1 with the other type of simplex: the dual method is of primal type
// until its duals are feasible, then of dual type. Sets phase, type and position bounds together,
// because pricing and the ratio test read all three, and answers the objective of the resulting
// working problem.
double qp_choose_phase(QpSimplexWork *w, QpTableau *t, int method, int objsen, int no_tightening, double tol,
                       TickCounter *ticks) {
  const int32_t last = t->rows - 1;
  const bool dual = method == kQpMethodDual;
  if (qp_is_phase2_feasible(w, t, method, tol, ticks)) {
    if (w->phase == kPhase1) {
      // The quiet shifts and perturbations of phase 1 are removed before the position bounds are
      // set, since those are copied from the restored values.
      if (dual) qp_restore_bounds(w, t, kQpShiftQuiet, 0, ticks);
      else qp_restore_costs(w, t, kQpShiftQuiet, 0, ticks);
    }
    w->phase = t->phase = kPhase2;
    t->primal_type = dual ? 0 : 1;
    if (dual) qp_set_basic_bounds_dual(t, 0, last, ticks);
    else qp_set_basic_bounds_primal(t, 0, last, ticks);
  } else {
    // Feasibility that was reached has been lost again, so the tolerances are tightened before
    // phase 1 is repeated.
    if (w->phase == kPhase2 && !no_tightening) {
      ++w->tighten_count;
      splx_tighten_tolerance_steps(&w->tol_b);
      w->tol_c = t->tol_c = w->tol_b;
    }
    w->phase = t->phase = kPhase1;
    t->primal_type = dual ? 1 : 0;
    if (dual) {
      // The order matters: qp_shift_bounds compares with the bounds by position and moves them, so
      // they have to be current first. The same holds for the dual case below.
      qp_set_basic_bounds_primal(t, 0, last, ticks);
      qp_shift_bounds(t, kQpShiftQuiet, ticks);
    } else {
      qp_set_basic_bounds_dual(t, 0, last, ticks);
      qp_shift_costs(t, kQpShiftQuiet, ticks);
    }
  }
  return qp_objective_value(w, t, objsen, ticks);
}

// ---------------------------------------------------------------------------
// The final check.

namespace {
constexpr int kStatusOptimal = 1;
constexpr int kStatusOptimalInfeasible = 5;  // optimal with unscaled infeasibilities
}  // namespace

// Measures against the bounds of the KKT problem and not the working ones, so that remaining
// shifts and perturbations show up as infeasibility.
QpFinalMeasures qp_final_measures(const QpTableau *t, const double *colscale, TickCounter *ticks) {
  QpFinalMeasures f{.primal_scaled = 0, .primal_unscaled = 0, .dual_scaled = 0, .dual_unscaled = 0};
  const int32_t p = t->pair_count, d = t->dual_offset;
  for (int32_t pos = 0; pos < t->rows; ++pos) {
    const int32_t k = t->head[pos];
    const double x = t->x[pos];
    double v = 0.0;
    bool primal = false;
    if (k >= 0 && k < p) {
      primal = true;
      if (finite_lower(t->kkt_lb[k])) v = std::fmax(v, t->kkt_lb[k] - x);
      if (finite_upper(t->kkt_ub[k])) v = std::fmax(v, x - t->kkt_ub[k]);
    } else if (k >= d && k < d + p) {
      const int32_t j = k - d;
      // A fixed column is optimal with a dual of either sign.
      if (t->kkt_ub[j] - t->kkt_lb[j] < kFixedWidth) continue;
      v = t->status[j] == kStatusLower ? -x : t->status[j] == kStatusUpper ? x : std::fabs(x);
    } else {
      continue;
    }
    // The scale belongs to the KKT column, primal or dual. A violation of 1e-6 with scale 0.5
    // counts as 1e-6 unscaled and 2e-6 scaled; a zero scale leaves it as it is.
    const double s = colscale ? colscale[k] : 1.0;
    double &unscaled = primal ? f.primal_unscaled : f.dual_unscaled;
    double &scaled = primal ? f.primal_scaled : f.dual_scaled;
    unscaled = std::fmax(unscaled, v);
    scaled = std::fmax(scaled, colscale && s != 0.0 ? v / s : v);
  }
  tick_add(ticks, static_cast<uint64_t>(t->rows));
  return f;
}

int qp_check_final_infeasibility(const QpTableau *t, const double *colscale, int solution_status, double eprhs,
                                 TickCounter *ticks) {
  // Only an optimal status is ever replaced; every other one passes through without measuring.
  if (solution_status != kStatusOptimal) return solution_status;
  const QpFinalMeasures f = qp_final_measures(t, colscale, ticks);
  if (f.primal_scaled > eprhs || f.primal_unscaled > eprhs || f.dual_scaled > eprhs || f.dual_unscaled > eprhs)
    return kStatusOptimalInfeasible;
  return solution_status;
}

// ---------------------------------------------------------------------------
// The stall monitor.

namespace {
constexpr double kStallReferenceGap = 1e-10;  // the reference sits this far on the far side of the objective
constexpr double kStallExpectedFactor = 10.0;  // drift allowance: this many error rates per iteration
constexpr double kStallLimitShare = 0.01;      // an objective limit in the way moves by this share of |objective|
constexpr double kStallLimitGrowth = 2;        // the wait grows this much after repeated perturbations
}  // namespace

void qp_stall_reset(QpSimplexWork *w, const QpTableau *t, int64_t iterations, double objective, int objsen) {
  StallMonitor &s = w->stall;
  s.phase_seen = w->phase;
  s.progress_iter = iterations;
  // Compares in the minimizing sense. The primal type has to fall and the dual type to rise by
  // more than 1e-10 from here before it counts as progress, so rounding noise does not restart the
  // wait.
  s.reference = objsen * objective + (t->primal_type ? -kStallReferenceGap : kStallReferenceGap);
}

// Watches for iterations without progress and reacts in steps: in phase 1 a quiet perturbation, in
// phase 2 a counted perturbation first and, if that is already active, tighter and counted shifts.
// Only the counted perturbation answers kQpStallPrepare; everything else answers kQpStallNothing,
// even when bounds or costs were changed.
int qp_stall_check(QpSimplexWork *w, QpTableau *t, int method, int objsen, int64_t iterations,
                   const QpLastPivot *last, double *objective, double *objective_limit, TickCounter *ticks) {
  StallMonitor &s = w->stall;
  const bool primal = t->primal_type != 0;
  const int64_t span = iterations - s.start_iter;
  auto progressed = [&](double f, double allowance) {
    return primal ? f < s.reference - allowance : f > s.reference + allowance;
  };
  auto reset = [&] { qp_stall_reset(w, t, iterations, *objective, objsen); };
  // Recomputes the objective and the drift rate; true on progress.
  auto recompute = [&] {
    const double fresh = qp_objective_value(w, t, objsen, ticks);
    // The difference between the carried objective and a fresh one, spread over the iterations:
    // 100 against 100.002 after 50 iterations gives 4e-5 per iteration.
    if (span > 0) s.error_rate = std::fabs(fresh - *objective) / static_cast<double>(span);
    *objective = fresh;
    return progressed(objsen * fresh, 0.0);
  };
  // Once per interval, on its last iteration: with 100 these are the spans 99, 199 and so on.
  // Progress found here starts the wait anew before any reaction is considered.
  if (s.check_interval > 0 && span % s.check_interval == s.check_interval - 1 && recompute()) {
    reset();
    return kQpStallNothing;
  }
  // Objectives of different phases cannot be compared, so a new phase starts with a new reference.
  if (s.phase_seen != w->phase) {
    reset();
    return kQpStallNothing;
  }
  if (last && last->basis_changed) {
    // Fixed is judged by the KKT bounds, since shifts may have opened the working ones.
    auto fixed = [&](int32_t k) { return k >= 0 && t->kkt_ub[k] - t->kkt_lb[k] < kFixedWidth; };
    const int32_t e = last->entering;
    const int32_t pair = e >= t->dual_offset ? e - t->dual_offset : e;
    if ((last->leaving >= 0 && last->leaving < t->dual_offset && fixed(last->leaving)) ||
        (pair >= 0 && pair < t->pair_count && fixed(pair))) {
      s.progress_iter = iterations;  // a pivot on a fixed column is progress; the reference stays
      return kQpStallNothing;
    }
  }
  // No perturbation while a pair is broken; otherwise the wait has to exceed stall_limit
  // iterations.
  if (t->force_pair >= 0 || iterations <= s.progress_iter + s.stall_limit) return kQpStallNothing;
  if (w->phase == kPhase1) {
    if (primal) qp_perturb_bounds(w, t, kQpShiftQuiet, ticks);
    else qp_perturb_costs(w, t, kQpShiftQuiet, ticks);
    reset();
    return kQpStallNothing;
  }
  const double f = objsen * *objective;
  const double expected = static_cast<double>(span) * kStallExpectedFactor * s.error_rate;
  if (!w->perturb.active) {
    // The carried objective must beat the reference by more than the drift it may have gathered.
    // Only if it fails is the exact value computed, which needs no such allowance.
    if (progressed(f, expected) || (span > 0 && recompute())) {
      reset();
      return kQpStallNothing;
    }
    const double room = kStallLimitShare * std::fabs(*objective);
    if (method == kQpMethodDual) {
      // The perturbation changes the objective and could push it over a nearby limit that the
      // unperturbed problem respects. With limit 100 and objective 99.5 the room is 0.995, so the
      // limit moves to 100.995.
      if (objective_limit && *objective_limit - room < objsen * *objective) *objective_limit += room;
      qp_perturb_costs(w, t, kQpShiftCounted, ticks);
    } else {
      if (objective_limit && *objective_limit + room < objsen * *objective) *objective_limit -= room;
      qp_perturb_bounds(w, t, kQpShiftCounted, ticks);
    }
    // Repeated perturbations that have shrunk to 1e-6 or less achieve little, so each further one
    // doubles the wait for the next.
    if (w->perturb.starts > 1 && w->perturb.magnitude <= kPerturbQuiet)
      s.stall_limit = static_cast<int32_t>(s.stall_limit * kStallLimitGrowth);
    return kQpStallPrepare;
  }
  if (iterations <= s.progress_iter + s.check_interval) return kQpStallNothing;
  if (progressed(f, expected) || (span > 0 && recompute())) {
    reset();
    return kQpStallNothing;
  }
  // Tightened before the shifts, because their smallest size is ten times tol_c and the new ones
  // should be smaller.
  splx_tighten_tolerance_steps(&w->tol_c);
  t->tol_c = w->tol_c;
  if (method == kQpMethodDual) qp_shift_costs(t, kQpShiftCounted, ticks);
  else qp_shift_bounds(t, kQpShiftCounted, ticks);
  reset();
  return kQpStallNothing;
}

namespace {

// Smallest Markowitz threshold of a KKT basis: its factors must give basic
// values that satisfy the rows to the feasibility tolerance on badly scaled
// KKT problems, where the usual threshold lets the errors grow too much.
constexpr double kQpMarkowitzTol = 0.1;
// Smallest pivot of a KKT basis's factors: below the ratio test's smallest
// pivot, so that a basis the updates accept is not found singular afresh.
constexpr double kQpSingularTol = 1e-11;
constexpr int kGeometricPasses = 4;  // balancing passes over rows and columns before the last column pass

// The refactorization an update falls back on: the same restart rule as a
// factorization the loop asks for.
// The power of two whose product with `big` (an entry's magnitude) lies in
// [1, 2); 1 for zero.
double power_of_two_scale(double big) {
  // ilogb gives the binary exponent: 12 has 3, which gives the scale 1/8 and the product 1.5; 0.3
  // has -2, which gives 4 and 1.2. A power of two changes only the exponent of an entry, so
  // scaling adds no rounding error short of overflow or underflow.
  return big > 0.0 && std::isfinite(big) ? std::ldexp(1.0, -std::ilogb(big)) : 1.0;
}

int refactor_for_update(LuProblem *, void *handle) { return qp_basis_factor(static_cast<QpBasisFactor *>(handle)); }

}  // namespace

namespace {

// The factors are those of the basis with its rows and columns scaled by
// powers of two: a KKT problem is not scaled, and rows or columns of tiny
// coefficients would else look singular. Without geometric passes every
// row's largest entry is brought near 1, then every column's. With them,
// each pass scales each row, then each column, by the inverse square root
// of its largest times its smallest entry, which balances a column whose
// unit entry in a slack row dwarfs its tiny entries of A; then every
// column's largest entry is brought near 1. The solves scale their
// right-hand sides alike, so that their results are those of the unscaled
// basis; a basic value and a transformed column's entry are the factored
// ones times the scale of the basic column.
void scale_basis_matrix(QpBasisFactor *f, const LpData *kkt, int geometric_passes) {
  const size_t r = size_t(f->rows) + 1;
  f->row_scale.assign(r, 1.0);
  f->col_scale.assign(size_t(f->cols) + 1, 1.0);
  int64_t nnz = 0;
  // This is the largest end offset of a column and not the number of entries: the columns may have
  // gaps between them, and scaled_val is addressed with the offsets of matval.
  for (int32_t j = 0; j < f->cols; ++j) nnz = std::max(nnz, kkt->matbeg[j] + kkt->matcnt[j]);
  auto scaled = [&](int32_t j, int64_t k) {
    return std::fabs(kkt->matval[k] * f->row_scale[kkt->matind[k]] * f->col_scale[j]);
  };
  std::vector<double> big(r), small(r);
  // Each row's largest and smallest non-zero scaled entry.
  auto row_extremes = [&] {
    std::fill(big.begin(), big.end(), 0.0);
    std::fill(small.begin(), small.end(), HUGE_VAL);
    for (int32_t j = 0; j < f->cols; ++j)
      for (int64_t k = kkt->matbeg[j]; k < kkt->matbeg[j] + kkt->matcnt[j]; ++k) {
        const double v = scaled(j, k);
        // Stored zeros are passed over, as they would make the smallest entry zero and spoil the
        // geometric mean.
        if (v == 0.0) continue;
        const int32_t i = kkt->matind[k];
        big[i] = std::fmax(big[i], v);
        small[i] = std::fmin(small[i], v);
      }
  };
  auto col_extremes = [&](int32_t j, double *hi, double *lo) {
    *hi = 0.0, *lo = HUGE_VAL;
    for (int64_t k = kkt->matbeg[j]; k < kkt->matbeg[j] + kkt->matcnt[j]; ++k) {
      const double v = scaled(j, k);
      if (v == 0.0) continue;
      *hi = std::fmax(*hi, v);
      *lo = std::fmin(*lo, v);
    }
  };
  if (geometric_passes == 0) {
    row_extremes();
    for (int32_t i = 0; i < f->rows; ++i) f->row_scale[i] = power_of_two_scale(big[i]);
  }
  for (int pass = 0; pass < geometric_passes; ++pass) {
    row_extremes();
    // A row with extremes 16 and 0.25 has the mean 2 and is halved, which leaves 8 and 0.125,
    // equally far from 1. Rows without entries keep their scale.
    for (int32_t i = 0; i < f->rows; ++i)
      if (big[i] > 0.0) f->row_scale[i] *= power_of_two_scale(std::sqrt(big[i] * small[i]));
    for (int32_t j = 0; j < f->cols; ++j) {
      double hi, lo;
      col_extremes(j, &hi, &lo);
      if (hi > 0.0) f->col_scale[j] *= power_of_two_scale(std::sqrt(hi * lo));
    }
  }
  for (int32_t j = 0; j < f->cols; ++j) {
    double hi, lo;
    col_extremes(j, &hi, &lo);
    f->col_scale[j] *= power_of_two_scale(hi);
  }
  f->scaled_val.assign(size_t(nnz) + 1, 0.0);
  for (int32_t j = 0; j < f->cols; ++j)
    for (int64_t k = kkt->matbeg[j]; k < kkt->matbeg[j] + kkt->matcnt[j]; ++k)
      f->scaled_val[k] = kkt->matval[k] * f->row_scale[kkt->matind[k]] * f->col_scale[j];
  // The factor code reads the scaled copy through this pointer, so it has to be set again whenever
  // the vector is refilled, and a copy of the record would still point into the source's values.
  f->lu.cols.val = f->scaled_val.data();
}

}  // namespace

// Prepares the factor for the basis in head. The column starts, counts, indices, senses and
// right-hand side of kkt, and head itself, are borrowed and must outlive f; the values are copied
// scaled, so a change in matval needs qp_basis_factor_rescale. Nothing is factored yet:
// qp_basis_factor has to run before the first solve. Answers the status of lu_alloc.
int qp_basis_factor_init(QpBasisFactor *f, Environment *env, const LpData *kkt, int32_t *head) {
  f->rows = kkt->nrows;
  f->cols = kkt->ncols;
  const size_t r = size_t(f->rows) + 1;
  f->extra_row.assign(r, 0);
  f->extra_coef.assign(r, 1.0);
  f->saved_head.assign(r, -1);
  f->dropped.clear();
  f->alpha_pattern.assign(r, 0);
  f->alpha_values.assign(r, 0.0);
  f->work.assign(r, 0.0);
  // One entry per row plus all entries of the KKT matrix; qp_basis_update passes it on as the
  // matrix size.
  f->active_nnz = f->rows;
  for (int32_t j = 0; j < f->cols; ++j) f->active_nnz += kkt->matcnt[j];
  f->alpha = {f->rows, 0, f->alpha_pattern.data(), f->alpha_values.data()};
  f->lu_alpha_pattern.assign(r, 0);
  f->lu_alpha_values.assign(r, 0.0);
  f->lu_alpha = {f->rows, 0, f->lu_alpha_pattern.data(), f->lu_alpha_values.data()};
  LuProblem &lu = f->lu;
  lu.env = env;
  lu.problem = nullptr;
  lu.cols.m = f->rows;
  lu.cols.n = f->cols;
  lu.cols.n_user = f->cols;
  lu.cols.beg = kkt->matbeg;
  lu.cols.cnt = kkt->matcnt;
  lu.cols.idx = kkt->matind;
  scale_basis_matrix(f, kkt, 0);
  lu.cols.n_extra = 0;
  lu.cols.n_slack = 0;
  lu.cols.extra_row = f->extra_row.data();
  lu.cols.extra_coef = f->extra_coef.data();
  lu.cols.extra_cap = f->rows;
  lu.senses = kkt->sense;
  lu.rhs = kkt->rhs;
  lu_view_use_env(&lu, env);
  // The header keeps the order the loop gave it (its basic values are kept
  // by position), the factorization polls no limits of its own (the loop
  // does, between iterations), and a singular basis is reported quietly.
  lu.header_sort = -1;
  // A larger threshold set by the user is respected, a smaller one is raised to the floor for KKT
  // bases.
  lu.markowitz_tol = std::fmax(kParamEpmrk.get(env), kQpMarkowitzTol);
  // A singularity tolerance the user raised holds for these bases too.
  lu.pivot_tol = std::fmax(kQpSingularTol, kParamSingtol.get(env));
  lu.poll_termination = 0;
  lu.simdisplay = 0;
  lu.singular_report_from = INT32_MAX;
  lu.header = head;
  lu.status = nullptr;
  lu.x_basic = nullptr;
  lu.refactor = refactor_for_update;
  // The record's own address is kept as the handle, so f must stay where it is while the factor is
  // in use.
  lu.refactor_handle = f;
  f->factorizations = 0;
  // A factor used before starts from the LU's own weight again.
  f->base_weight = lu.refactor_weight = LuProblem{}.refactor_weight;
  f->costly = false;
  f->last_cost = f->done_at = 0;
  return lu_alloc(&lu);
}

void qp_basis_factor_free(QpBasisFactor *f) {
  lu_free(&f->lu);
  f->lu.factor = nullptr;
}

// New scales make the existing factors those of another matrix, so they are invalidated, and
// qp_basis_factor has to follow before the next solve or update. With balanced set the geometric
// passes are used.
void qp_basis_factor_rescale(QpBasisFactor *f, const LpData *kkt, int balanced) {
  scale_basis_matrix(f, kkt, balanced ? kGeometricPasses : 0);
  lu_invalidate(&f->lu);
}

// Factors the basis in the header. A singular basis is not silently repaired: the header comes
// back as it was, LU_REPAIRED is answered, and dropped and unpivoted name the columns without a
// pivot and the rows left over, so that the caller can choose the replacement. Both lists are
// written only in that case and may be left from an earlier one after a success.
int qp_basis_factor(QpBasisFactor *f) {
  LuProblem &lu = f->lu;
  std::memcpy(f->saved_head.data(), lu.header, sizeof(int32_t) * size_t(f->rows));
  lu.cols.n_extra = 0;
  const uint64_t before = env_counter(lu.env)->count;
  const int st = lu_factor_basis(&lu, &lu.markowitz_tol, 0, nullptr, lu.pivot_tol);
  if (st == 0) {
    // The update's rule weighs a factorization by the size of its factors,
    // as a fixed number of solves with them. The elimination of some KKT
    // bases (control problems on a grid) costs a thousand times that size
    // in ticks: past kMeasuredWeightFrom the measured cost weighs instead.
    const double size = 2.0 * f->rows + static_cast<double>(lu_get_factor_nnz(lu.factor));
    f->done_at = env_counter(lu.env)->count;
    f->last_cost = f->done_at - before;
    // With 1000 rows and 8000 factor entries the size is 10000. Five million ticks make 500 per
    // entry, which is above 100 and becomes the weight; thirty million would make 3000 and are cut
    // to 2000.
    const double per_entry = static_cast<double>(f->last_cost) / size;
    f->costly = per_entry > kMeasuredWeightFrom;
    lu.refactor_weight = f->costly ? std::fmin(per_entry, kMaxRefactorWeight) : f->base_weight;
    ++f->factorizations;
    return 0;
  }
  // Any other failure is passed on at once, without restoring the header.
  if (st != LU_REPAIRED) return st;
  // The variables the repair replaced by unit columns, and the header back
  // as it was given.
  std::vector<uint8_t> kept(size_t(f->cols) + 1, 0);
  for (int32_t p = 0; p < f->rows; ++p)
    if (lu.header[p] >= 0 && lu.header[p] < f->cols) kept[lu.header[p]] = 1;
  f->dropped.clear();
  f->unpivoted.clear();
  for (int32_t p = 0; p < f->rows; ++p) {
    if (!kept[f->saved_head[p]]) f->dropped.push_back(f->saved_head[p]);
    // Indices from cols upward are unit columns added by the repair, and extra_row tells the row
    // each stands for.
    if (lu.header[p] >= f->cols && lu.header[p] - f->cols < lu.cols.n_extra)
      f->unpivoted.push_back(lu.cols.extra_row[lu.header[p] - f->cols]);
  }
  std::memcpy(lu.header, f->saved_head.data(), sizeof(int32_t) * size_t(f->rows));
  lu.cols.n_extra = 0;
  // The factors belong to the repaired basis and no longer fit the restored header.
  lu_invalidate(&lu);
  return LU_REPAIRED;
}

// Computes the column's representation in the basis twice: lu_alpha for the scaled basis, which
// qp_basis_update needs, and alpha for the unscaled one, which the ratio test works with.
void qp_basis_transform_column(QpBasisFactor *f, int32_t j) {
  const LuColumns &c = f->lu.cols;
  DenseWorkVector &out = f->alpha;
  const int32_t old = out.count < 0 ? f->rows : out.count;
  // Clears only the entries of the previous result, which is cheap when it was sparse. A negative
  // count means that the pattern is not kept and the vector has to be treated as dense.
  for (int32_t i = 0; i < old; ++i) out.values[out.count < 0 ? i : out.pattern[i]] = 0.0;
  PackedSparseVector a{c.cnt[j], const_cast<int32_t *>(c.idx + c.beg[j]), const_cast<double *>(c.val + c.beg[j])};
  ftran_spike(f->lu.factor, &f->lu_alpha, &a, env_counter(f->lu.env));
  const DenseWorkVector &in = f->lu_alpha;
  out.count = in.count;
  const int32_t count = in.count < 0 ? f->rows : in.count;
  const double inv = 1.0 / f->col_scale[j];
  for (int32_t i = 0; i < count; ++i) {
    const int32_t p = in.count < 0 ? i : in.pattern[i];
    if (in.count >= 0) out.pattern[i] = p;
    // The scale of the basic column comes in and that of the transformed one goes out: a factored
    // entry 3 with scales 4 and 2 becomes 6. The row scales cancel, as the column went in scaled
    // by them.
    out.values[p] = in.values[p] * f->col_scale[f->lu.header[p]] * inv;
  }
}

void qp_basis_solve(QpBasisFactor *f, double *x, const double *rhs) {
  // The scaled right-hand side is built in the work vector, so rhs keeps its contents.
  for (int32_t i = 0; i < f->rows; ++i) f->work[i] = rhs[i] * f->row_scale[i];
  ftran_dense(f->lu.factor, x, f->work.data(), env_counter(f->lu.env));
  for (int32_t p = 0; p < f->rows; ++p) x[p] *= f->col_scale[f->lu.header[p]];
}

// Replaces the column at position p by j. The pivot is read from lu_alpha, so
// qp_basis_transform_column for the same j must be the last transform before this call. The LU
// code may refactorize instead of updating, which comes back through refactor_for_update and can
// then answer LU_REPAIRED.
int qp_basis_update(QpBasisFactor *f, int32_t p, int32_t j, int32_t leaving) {
  // The factored column's entry: the update works on the scaled basis.
  return lu_update_or_refactor(&f->lu, p, j, leaving, f->lu_alpha.values[p], f->active_nnz);
}
