// The cut-generating LP of the lift-and-project separator (see
// landp_cglp.h): the reduction of the node LP at its point, the LP built
// once per call, and one candidate's changes, solve and read-off.
#include "mip/cuts/landp_cglp.h"

#include <algorithm>
#include <cmath>

#include "lp/optimizer_entries.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/ticks.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

// Finds row multipliers for lift-and-project cuts by solving one small LP per candidate column. A
// call runs in fixed order: the reduction first, then the build from it, then any number of tries
// against the same pair of objects. The reduction's maps carry indices both ways: node columns and
// rows to LP positions for building, and LP positions back to node indices when duals and basis
// are read. A try rewrites the LP's right-hand sides and bounds from stored base data, and a
// separating one also overwrites basis and choice entries in the reduction.
constexpr double kInfinite = 1e20;        // bounds of this magnitude are infinite
constexpr double kSeparated = 1e-6;       // y_k short of its target by more than this separates
constexpr double kMultiplier = 1e-6;      // smaller duals are no multipliers
constexpr double kUnitCoefficient = 1e-10;
// LP solution statuses the read-off accepts.
constexpr int kOptimal = 1, kOptimalInfeasible = 5, kDetTimeLimit = 25;
// Basis statuses of the basis query.
constexpr int32_t kAtLower = 0, kBasic = 1, kAtUpper = 2;
// Bound choices for the kernel: measure from the lower bound, from neither
// (the generator decides), from the upper bound.
constexpr int32_t kUseLower = 0, kUseNeither = 1, kUseUpper = 2;
// Where a bound of an LP column came from.
constexpr int8_t kUpperFromLower = 1, kLowerFromLower = 2, kLowerFromUpper = 3, kUpperFromUpper = 4;

bool finite_lower(double l) { return l > -kInfinite; }
bool finite_upper(double u) { return u < kInfinite; }

// Structural entries of kernel row i (the slack entry, a column >= n, is
// skipped by the callers).
template <class F>
void for_row(const CutKernelWork *k, int32_t i, F &&f) {
  // The filter sits here, so a callback may index arrays of length n with the column it gets
  // without checking it.
  for (int64_t p = k->row_begin[i]; p < k->row_end[i]; ++p)
    if (k->col_index[p] < k->ncols) f(k->col_index[p], k->value[p]);
}

// Step 1 of the reduction for column j: its class, and whether (and where)
// it is eliminated.
void classify_column(double l, double u, double x, double t, char *cls, int32_t *map, int32_t *choice) {
  // The tests run in a fixed order: fixed, then at lower, then at upper, so a column whose bounds
  // nearly coincide is taken as fixed wherever x lies. With l = 0, u = 1, x = 1 and t = 1e-6 the
  // first two tests fail (1 > t) and u - x = 0 gives kLandpAtUpper with choice 2. A point beyond a
  // bound also counts as at it, since the difference is then negative. A map of 0 on return means
  // the column is kept.
  const bool fl = finite_lower(l), fu = finite_upper(u);
  *map = 0;
  *choice = kUseLower;
  if (fl && !fu) {
    *cls = kLandpLower;
    if (x - l <= t) *map = kLandpAtLower;
  } else if (fl && fu) {
    *cls = kLandpBoth;
    if (u - l <= t) {
      *map = kLandpAtLower;
      *choice = kUseNeither;  // fixed
    } else if (x - l <= t) {
      *map = kLandpAtLower;
    } else if (u - x <= t) {
      *map = kLandpAtUpper;
      *choice = kUseUpper;
    }
  } else if (fu) {
    *cls = kLandpUpper;
    if (u - x <= t) {
      *map = kLandpAtUpper;
      *choice = kUseUpper;
    }
  } else {
    *cls = kLandpFree;
  }
}

}  // namespace

int liftproj_reduce_node_lp(const CutKernelWork *kernel, const double *x, const double *lb, const double *ub,
                            double t, LandpReduction *out, TickCounter *ticks) {
  const int32_t n = kernel->ncols, m = kernel->nrows;
  out->n = n;
  out->m = m;
  // The point and the bounds are kept by pointer, not copied. They must stay alive and unchanged
  // through the build and every try, which read them again.
  out->x = x;
  out->lb = lb;
  out->ub = ub;
  out->kept_col_count = out->bounded_count = out->kept_row_count = 0;
  double *min_act = nullptr, *max_act = nullptr;
  int32_t *min_inf = nullptr, *max_inf = nullptr;
  MemSlab scratch;
  out->slab.add(&out->col_class, static_cast<uint64_t>(n));
  out->slab.add(&out->kept_cols, static_cast<uint64_t>(n));
  out->slab.add(&out->bounded, static_cast<uint64_t>(n));
  out->slab.add(&out->col_map, static_cast<uint64_t>(n));
  out->slab.add(&out->fixed_value, static_cast<uint64_t>(n));
  out->slab.add(&out->rhs, static_cast<uint64_t>(m));
  out->slab.add(&out->kept_rows, static_cast<uint64_t>(m));
  out->slab.add(&out->row_map, static_cast<uint64_t>(m));
  out->slab.add(&out->basis, static_cast<uint64_t>(n) + m);
  out->slab.add(&out->choice, static_cast<uint64_t>(n) + m);
  scratch.add(&min_act, static_cast<uint64_t>(m));
  scratch.add(&max_act, static_cast<uint64_t>(m));
  scratch.add(&min_inf, static_cast<uint64_t>(m));
  scratch.add(&max_inf, static_cast<uint64_t>(m));
  if (!out->slab.allocate() || !scratch.allocate()) return ZRVERR_NO_MEMORY;

  // Columns: class, elimination, the value an eliminated column is taken at.
  for (int32_t j = 0; j < n; ++j) {
    const double l = lb[j], u = ub[j], v = x[j];
    int32_t map = 0, choice = kUseLower;
    classify_column(l, u, v, t, &out->col_class[j], &map, &choice);
    out->choice[j] = choice;
    // From here on the sign of col_map tells the two kinds apart: kept columns hold an LP position
    // from 0 up, eliminated ones a negative code. The list of bounded columns stores LP positions,
    // not node columns, and leaves out free columns because their bounds do not depend on lambda.
    if (map == 0) {
      out->col_map[j] = out->kept_col_count;
      out->kept_cols[out->kept_col_count] = j;
      if (out->col_class[j] != kLandpFree) out->bounded[out->bounded_count++] = out->kept_col_count;
      ++out->kept_col_count;
      out->fixed_value[j] = v;
      out->basis[j] = kBasic;
      continue;
    }
    out->col_map[j] = map;
    const bool fixed = choice == kUseNeither;
    // An eliminated column normally sits exactly on its bound, which removes deviations up to t.
    // If the point violates the bound by more than t, the point's own value is used instead: with
    // l = 0, x = -0.5 and t = 1e-6 the column is taken at -0.5. A fixed column is checked on both
    // sides.
    double h = map == kLandpAtUpper ? u : l;
    if (map == kLandpAtLower && v < l - t) h = v;
    if ((fixed || map == kLandpAtUpper) && v > u + t) h = v;
    out->fixed_value[j] = h;
    out->basis[j] = map == kLandpAtUpper ? kAtUpper : kAtLower;
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(n) + 1);

  // Rows: b' and the activity bounds over the kept columns.
  for (int32_t i = 0; i < m; ++i) {
    // One unbounded term is enough to make a side infinite, so a flag replaces a count; lo or hi
    // means something only while its flag is 0. For example, a = -2 on a column with only a lower
    // bound 3 adds -6 to hi and marks lo as infinite.
    double b = kernel->rhs[i], lo = 0, hi = 0;
    int32_t lo_inf = 0, hi_inf = 0;
    for_row(kernel, i, [&](int32_t j, double a) {
      const int32_t c = out->col_map[j];
      // An eliminated column is a constant, so its term moves to the right-hand side: with b = 10,
      // a = 2 and a value of 3, b' becomes 4.
      if (c < 0) {
        b -= a * out->fixed_value[j];
        return;
      }
      const double l = lb[j], u = ub[j];
      switch (out->col_class[j]) {
        case kLandpBoth:
          lo += a > 0 ? a * l : a * u;
          hi += a > 0 ? a * u : a * l;
          break;
        case kLandpLower:
          if (a > 0) {
            lo += a * l;
            hi_inf = 1;
          } else {
            hi += a * l;
            lo_inf = 1;
          }
          break;
        case kLandpUpper:
          if (a > 0) {
            hi += a * u;
            lo_inf = 1;
          } else {
            lo += a * u;
            hi_inf = 1;
          }
          break;
        default:
          lo_inf = hi_inf = 1;
      }
    });
    tick_add(ticks, static_cast<uint64_t>(kernel->row_end[i] - kernel->row_begin[i]) + 1);
    out->rhs[i] = b;
    min_act[i] = lo;
    max_act[i] = hi;
    min_inf[i] = lo_inf;
    max_inf[i] = hi_inf;
  }

  // Redundant rows leave; the others are listed in order.
  for (int32_t i = 0; i < m; ++i) {
    // A row is redundant when even its extreme activity over the kept columns' box satisfies it.
    // For 2x + 3y <= 6 with x and y in [0, 1] the maximum is 5 and 5 - 6 <= t, so the row goes. A
    // sense other than 'L' or 'G' must pass both tests, which pins the activity to b' within t. A
    // row left without kept columns has activity 0 and takes the same tests.
    const bool max_holds = !max_inf[i] && max_act[i] - out->rhs[i] <= t;
    const bool min_holds = !min_inf[i] && min_act[i] - out->rhs[i] >= -t;
    const char s = kernel->sense[i];
    const bool redundant = s == 'L' ? max_holds : s == 'G' ? min_holds : max_holds && min_holds;
    // The choice of a slack stays at this value for the whole call; the read-off of a solve
    // replaces only the basis status of kept rows. A dropped row's slack stays basic.
    out->choice[n + i] = kUseLower;
    if (redundant) {
      out->row_map[i] = -1;
      out->basis[n + i] = kBasic;
    } else {
      out->row_map[i] = out->kept_row_count;
      out->kept_rows[out->kept_row_count++] = i;
      out->basis[n + i] = kBasic;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(m) + 1);
  return 0;
}

LandpCglp::~LandpCglp() {
  // The LP is freed through the environment it was built in, so that environment has to outlive
  // this object. A build that stopped before creating the LP leaves nothing to free.
  if (lp) lp_free(env, &lp);
}

int landp_cglp_build(Environment *env, const CutKernelWork *kernel, const LandpReduction *red, double t,
                     LandpCglp *cglp, TickCounter *ticks) {
  const int32_t n = red->n, R = red->kept_row_count, C = red->kept_col_count, B = red->bounded_count;
  cglp->env = env;
  cglp->t = t;
  cglp->rows = R;
  cglp->cols = C;
  cglp->moving_count = 0;
  // The LP's arrays of the whole call, and the build's own.
  MemSlab build;
  double *rhs = nullptr, *range = nullptr, *obj = nullptr, *lo = nullptr, *hi = nullptr, *val = nullptr;
  char *sense = nullptr;
  int64_t *beg = nullptr;
  int32_t *ind = nullptr, *fill = nullptr;
  int64_t nnz = 0;
  // This count sizes ind and val, so it must apply the same filter, kept row and kept column, as
  // the two passes that fill them below.
  for (int32_t r = 0; r < R; ++r)
    for_row(kernel, red->kept_rows[r], [&](int32_t j, double) { nnz += red->col_map[j] >= 0; });
  cglp->slab.add(&cglp->moving_rows, static_cast<uint64_t>(R));
  cglp->slab.add(&cglp->moving_base, static_cast<uint64_t>(R));
  cglp->slab.add(&cglp->moving_shift, static_cast<uint64_t>(R));
  cglp->slab.add(&cglp->moving_value, static_cast<uint64_t>(R));
  // Each bounded column needs two entries, one for each side.
  cglp->slab.add(&cglp->bound_index, 2 * static_cast<uint64_t>(B));
  cglp->slab.add(&cglp->bound_kind, 2 * static_cast<uint64_t>(B));
  cglp->slab.add(&cglp->bound_value, 2 * static_cast<uint64_t>(B));
  cglp->slab.add(&cglp->lower_kind, static_cast<uint64_t>(C));
  cglp->slab.add(&cglp->upper_kind, static_cast<uint64_t>(C));
  cglp->slab.add(&cglp->pi, static_cast<uint64_t>(R));
  cglp->slab.add(&cglp->cstat, static_cast<uint64_t>(C));
  cglp->slab.add(&cglp->rstat, static_cast<uint64_t>(R));
  build.add(&rhs, static_cast<uint64_t>(R));
  build.add(&range, static_cast<uint64_t>(R));
  build.add(&sense, static_cast<uint64_t>(R));
  build.add(&obj, static_cast<uint64_t>(C));
  build.add(&lo, static_cast<uint64_t>(C));
  build.add(&hi, static_cast<uint64_t>(C));
  build.add(&beg, static_cast<uint64_t>(C) + 1);
  build.add(&fill, static_cast<uint64_t>(C));
  build.add(&ind, static_cast<uint64_t>(nnz));
  build.add(&val, static_cast<uint64_t>(nnz));
  if (!cglp->slab.allocate() || !build.allocate()) return ZRVERR_NO_MEMORY;

  // Rows: an equation where the slack at x* is within t, else the range of
  // the slack; the rows with b' != 0 move with lambda.
  for (int32_t r = 0; r < R; ++r) {
    const int32_t i = red->kept_rows[r];
    // A range row covers [rhs, rhs + range], so an 'L' row starts at lambda b' - s and a 'G' row
    // at lambda b'. With b' = 4, s = 1 and lambda = 0.5 the 'L' row gives [1, 2] and the 'G' row
    // [2, 3]. The shift -s is what an 'L' row adds to lambda b'.
    const double s = std::fabs(red->x[n + i]), b = red->rhs[i];
    const bool equation = kernel->sense[i] == 'E' || s <= t;
    const bool lower_side = !equation && kernel->sense[i] == 'L';
    sense[r] = equation ? 'E' : 'R';
    range[r] = equation ? 0.0 : s;
    const double shift = lower_side ? -s : 0.0;
    // With b' = 0 the right-hand side does not depend on lambda and is final here. Otherwise the 0
    // is only a placeholder, and each try writes the real value before solving.
    rhs[r] = b == 0.0 ? shift : 0.0;
    if (b != 0.0) {
      const int32_t q = cglp->moving_count++;
      cglp->moving_rows[q] = r;
      cglp->moving_base[q] = b;
      cglp->moving_shift[q] = shift;
    }
  }
  // Columns, with their entries in the kept rows.
  for (int32_t c = 0; c <= C; ++c) beg[c] = 0;
  // The row-wise kernel is turned into column form: counts go one place up, and a running sum
  // makes them starts. Counts 2, 0, 3 give beg = 0, 2, 2, 5. The fill pass walks the rows in
  // rising order, so row indices within a column do not decrease.
  for (int32_t r = 0; r < R; ++r)
    for_row(kernel, red->kept_rows[r], [&](int32_t j, double) {
      if (red->col_map[j] >= 0) ++beg[red->col_map[j] + 1];
    });
  for (int32_t c = 0; c < C; ++c) {
    beg[c + 1] += beg[c];
    fill[c] = 0;
  }
  for (int32_t r = 0; r < R; ++r)
    for_row(kernel, red->kept_rows[r], [&](int32_t j, double a) {
      const int32_t c = red->col_map[j];
      if (c < 0) return;
      const int64_t p = beg[c] + fill[c]++;
      ind[p] = r;
      val[p] = a;
    });
  for (int32_t c = 0; c < C; ++c) {
    const int32_t j = red->kept_cols[c];
    obj[c] = 0.0;
    // For a bounded column these node bounds are placeholders that each try replaces with
    // lambda-scaled ones before the solve. A free column is never revisited, so its bounds of
    // magnitude 1e20 and the two kinds set below last for the whole call.
    lo[c] = std::max(red->lb[j], -kInfinite);
    hi[c] = std::min(red->ub[j], kInfinite);
    cglp->lower_kind[c] = kLowerFromLower;
    cglp->upper_kind[c] = kUpperFromUpper;
  }
  tick_add(ticks, 3 * static_cast<uint64_t>(nnz) + static_cast<uint64_t>(R) + static_cast<uint64_t>(C) + 1);

  int st = 0;
  cglp->lp = lp_create_named(env, &st, "");
  if (!cglp->lp) return st ? st : ZRVERR_NO_MEMORY;
  // Rows go in first because the columns' entries refer to them by index.
  if ((st = chg_new_rows(env, cglp->lp, R, rhs, sense, range, nullptr))) return st;
  if ((st = chg_add_cols(env, cglp->lp, C, nnz, obj, beg, ind, val, lo, hi, nullptr))) return st;
  return lp_flush_pending(env, cglp->lp);
}

int landp_aggregation_usable(CutRow *agg, int32_t k, TickCounter *ticks) {
  // With objective -1 on y_k, a basic y_k has reduced cost 0, so -pi times its column is 1. If y_k
  // ends at a bound that equation need not hold, and skipping tiny duals can also move the sum, so
  // the coefficient is checked on the finished aggregation.
  return std::fabs(cut_row_get_coef(agg, k, ticks) - 1.0) <= kUnitCoefficient ? 1 : 0;
}

namespace {

// The bounds of the bounded kept columns for lambda (see the header): y in
// lambda [l, u] and x* - y in (1 - lambda) [l, u].
void candidate_bounds(LandpCglp *cglp, const LandpReduction *red, double lambda) {
  const double t = cglp->t;
  // Solving x - y in (1 - lambda) [l, u] for y gives lambda u - (u - x) <= y <= lambda l + (x -
  // l). Each side takes the tighter of this and the scaled bound, and records whether l or u
  // supplied it. For l = 0, u = 10, x = 7 and lambda = 0.5, the upper bound is min(7, 5) = 5 and
  // the lower bound max(0, 2) = 2, both from u.
  for (int32_t q = 0; q < red->bounded_count; ++q) {
    const int32_t c = red->bounded[q], j = red->kept_cols[c];
    const double l = red->lb[j], u = red->ub[j], x = red->x[j];
    double lower = 0, upper = 0;
    int8_t lk = kLowerFromLower, uk = kUpperFromLower;
    switch (red->col_class[j]) {
      // With only l finite, both sides come from l: l = 2, x = 5 and lambda = 0.25 give y in [0.5,
      // 3.5].
      case kLandpLower:
        lower = lambda * l;
        upper = x - l > t ? lambda * l + (x - l) : lambda * l;
        break;
      case kLandpUpper:
        upper = lambda * u;
        uk = kUpperFromUpper;
        lower = u - x > t ? lambda * u - (u - x) : lambda * u;
        lk = kLowerFromUpper;
        break;
      default:
        if (x - l > t) {
          upper = lambda * l + (x - l);
          if (lambda * u < upper) {
            upper = lambda * u;
            uk = kUpperFromUpper;
          }
        } else {
          upper = lambda * l;
        }
        if (u - x > t) {
          const double from_upper = lambda * u - (u - x);
          if (from_upper > lambda * l) {
            lower = from_upper;
            lk = kLowerFromUpper;
          } else {
            lower = lambda * l;
          }
        } else {
          lower = lambda * u;
          lk = kLowerFromUpper;
        }
    }
    cglp->lower_kind[c] = lk;
    cglp->upper_kind[c] = uk;
    cglp->bound_index[2 * q] = cglp->bound_index[2 * q + 1] = c;
    cglp->bound_kind[2 * q] = 'U';
    cglp->bound_kind[2 * q + 1] = 'L';
    cglp->bound_value[2 * q] = upper;
    cglp->bound_value[2 * q + 1] = lower;
  }
}

// The basis statuses and bound choices of the kept columns and rows, read
// off the LP's optimal basis.
void read_statuses(const LandpCglp *cglp, LandpReduction *red) {
  const int32_t n = red->n;
  for (int32_t c = 0; c < red->kept_col_count; ++c) {
    const int32_t j = red->kept_cols[c], s = cglp->cstat[c];
    red->basis[j] = s;
    // What matters is the node bound behind the active LP bound, not the side y rests on: a y at a
    // lower bound derived from u is measured from the upper bound. A basic column, or any other
    // status, leaves the choice to the generator.
    if ((s == kAtLower && cglp->lower_kind[c] == kLowerFromUpper) ||
        (s == kAtUpper && cglp->upper_kind[c] == kUpperFromUpper))
      red->choice[j] = kUseUpper;
    else if (s == kAtLower || s == kAtUpper)
      red->choice[j] = kUseLower;
    else
      red->choice[j] = kUseNeither;
  }
  for (int32_t r = 0; r < red->kept_row_count; ++r) red->basis[n + red->kept_rows[r]] = cglp->rstat[r];
}

}  // namespace

int landp_cglp_try(LandpCglp *cglp, const CutKernelWork *kernel, LandpReduction *red, int32_t k, double lambda,
                   CutRow *agg, int32_t *found, TickCounter *ticks) {
  *found = 0;
  // An eliminated or out-of-range column has no y_k in the LP, so the try ends with status 0 and
  // *found 0.
  if (k < 0 || k >= red->n || red->col_map[k] < 0) return 0;
  Environment *env = cglp->env;
  Problem *lp = cglp->lp;
  const int32_t c = red->col_map[k];
  // The LP minimises, so a coefficient of -1 maximises y_k.
  const double minus_one = -1.0, zero = 0.0;
  if (int st = chg_obj(env, lp, 1, &c, &minus_one)) return st;
  // Values are computed afresh from b' and the shift, so nothing carries over from the previous
  // lambda. For b' = 4, shift -1 and lambda = 0.5 the result is 1.
  for (int32_t q = 0; q < cglp->moving_count; ++q)
    cglp->moving_value[q] = lambda * cglp->moving_base[q] + cglp->moving_shift[q];
  if (cglp->moving_count > 0)
    if (int st = chg_rhs(env, lp, cglp->moving_count, cglp->moving_rows, cglp->moving_value)) return st;
  candidate_bounds(cglp, red, lambda);
  if (red->bounded_count > 0)
    if (int st = chg_bds(env, lp, 2 * int64_t{red->bounded_count}, cglp->bound_index, cglp->bound_kind,
                         cglp->bound_value))
      return st;
  tick_add(ticks, static_cast<uint64_t>(cglp->moving_count) + 2 * static_cast<uint64_t>(red->bounded_count) + 1);

  if (int st = entry_lp_optimize(env, lp, nullptr)) return st;
  bool usable = lp->solstat == kOptimal || lp->solstat == kOptimalInfeasible;
  // A solve stopped by the limit counts only if it left a basic solution, because the read-off
  // needs basis statuses. Other statuses are not errors: the candidate just yields nothing.
  if (lp->solstat == kDetTimeLimit) {
    int type = SOLN_TYPE_NONE;
    if (int st = soln_info(env, lp, nullptr, &type, nullptr, nullptr)) return st;
    usable = type == SOLN_TYPE_BASIC;
  }
  bool separated = false;
  if (usable) {
    double z = 0;
    if (int st = soln_get_objval(env, lp, &z)) return st;
    // z is minus the largest y_k. For x_k = 2.5 and lambda = 0.5 the target is 0.5 * 3 = 1.5; a
    // maximum of 1.2 gives z = -1.2 and a gap of 0.3, which separates.
    separated = lambda * std::ceil(red->x[k]) + z > kSeparated;
  }
  if (separated) {
    // Duals and basis belong to the objective just solved, so they are read before the coefficient
    // is edited again.
    if (int st = soln_get_pi(env, lp, cglp->pi, 0, cglp->rows - 1)) return st;
    if (int st = query_get_base(env, lp, cglp->cstat, cglp->rstat)) return st;
    read_statuses(cglp, red);
  }
  // Back to 0, so that the next candidate's coefficient is the only nonzero one in the objective.
  if (int st = chg_obj(env, lp, 1, &c, &zero)) return st;
  if (!separated) return 0;

  // agg is cleared only once a separating optimum exists; without one the caller's previous
  // content stays.
  cut_row_clear(agg, ticks);
  for (int32_t r = 0; r < cglp->rows; ++r)
    if (std::fabs(cglp->pi[r]) > kMultiplier) cut_row_add_kernel_row(agg, kernel, red->kept_rows[r], ticks, -cglp->pi[r]);
  tick_add(ticks, static_cast<uint64_t>(cglp->rows) + static_cast<uint64_t>(cglp->cols) + 1);
  *found = landp_aggregation_usable(agg, k, ticks);
  return 0;
}
