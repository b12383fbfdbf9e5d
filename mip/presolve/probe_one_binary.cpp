// One probe of the presolve probing (see presolve_probing.h): a binary fixed
// tentatively at 0 or 1, the bounds its rows then imply for their other
// columns (one row deep), the coefficient strengthening the fixing allows,
// and the permanent fixing at the other value when the fixing is infeasible.
// Also the two row services the probing driver shares: the refresh of a
// prepared row and its activity extremes from the current bounds.
#include <algorithm>
#include <cmath>

#include "mip/presolve/presolve_probing.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/working/mip_presolve_utilities.h"
#include "presolve/working/working_problem_utilities.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kSlackZero = 1e-10;       // a smaller slack makes the row tight
constexpr double kBigCoef = 1e6;           // a coefficient of x beyond it risks cancellation
constexpr double kCancellation = 1e-10;    // activity / coefficient below it: recompute exactly
constexpr double kContinuousGain = 1e-10;  // relative least gain of a continuous bound
constexpr double kContinuousLimit = 1e10;  // continuous bounds beyond it are not taken
constexpr double kIntegerLimit = 2.1e9;    // rounded integer bounds beyond it are dropped
constexpr double kRoundMargin = 1e-5;      // least integer rounding margin
constexpr double kMovableRange = 1e-10;    // a column with a smaller range cannot move
constexpr double kSideFactor = 100.0;      // t = kSideFactor x feasibility tolerance
constexpr double kCrossFactor = 100.0;     // bounds crossing by more than this x tolerance
constexpr double kZeroCoef = 1e-13;        // a strengthened coefficient below it is 0
constexpr double kRelZeroCoef = 1e-10;     // ... or below this times the change

bool integer_type(char t) { return t == 'B' || t == 'I'; }
// Semi-continuous columns may sit at 0 outside their bounds: their bounds
// are never moved tentatively.
bool semi_type(char t) { return t == 'S' || t == 'N'; }

double range_key(const PresolveData *pd, int64_t k) {
  const int32_t j = pd->row_ind[k];
  return std::fabs((pd->col_ub[j] - pd->col_lb[j]) * pd->row_val[k]);
}

// Activity extremes of row r after x is fixed at value, from the stored
// activity members (bounds from before the probe). a is x's coefficient.
void fixed_extremes(const PresolveData *pd, int32_t r, double a, int value, double *smallest, double *largest) {
  double lo = pd->row_min_act[r], hi = pd->row_max_act[r];
  if (value == 0) {
    if (a <= 0) lo -= a;
    if (a > 0) hi -= a;
  } else {
    if (a > 0) lo += a;
    if (a <= 0) hi += a;
  }
  *smallest = pd->row_min_inf[r] > 0 ? -kInf : lo;
  *largest = pd->row_max_inf[r] > 0 ? kInf : hi;
}

// The probe of one column: the record, the branch and the work done.
struct Probe {
  Environment *env;
  PresolveData *pd;
  int32_t x;
  int value;
  const ProbeBranch *branch;
  double *work;
  double int_margin;  // max(int_tol, kRoundMargin)
};

// Records a new upper bound nu of column j found by a row walk, when it
// improves the current one enough (integer columns rounded).
void offer_upper(Probe &p, int32_t j, double nu, double step) {
  PresolveData *pd = p.pd;
  const double cur = pd->col_ub[j];
  if (semi_type(pd->col_type[j])) return;
  if (!integer_type(pd->col_type[j])) {
    if (cur - nu >= (1.0 + std::fabs(step)) * kContinuousGain && std::fabs(nu) <= kContinuousLimit)
      prop_rev_set(p.branch->upper, j, nu);
    return;
  }
  if (cur - nu > p.int_margin) {
    const double r = std::floor(nu + p.int_margin);
    if (std::fabs(r) <= kIntegerLimit && r < cur) prop_rev_set(p.branch->upper, j, r);
  } else if (nu < cur) {
    prop_rev_set(p.branch->upper, j, nu);
  }
}

void offer_lower(Probe &p, int32_t j, double nl, double step) {
  PresolveData *pd = p.pd;
  const double cur = pd->col_lb[j];
  if (semi_type(pd->col_type[j])) return;
  if (!integer_type(pd->col_type[j])) {
    if (nl - cur >= (1.0 + std::fabs(step)) * kContinuousGain && std::fabs(nl) <= kContinuousLimit)
      prop_rev_set(p.branch->lower, j, nl);
    return;
  }
  if (nl - cur > p.int_margin) {
    const double r = std::ceil(nl - p.int_margin);
    if (std::fabs(r) <= kIntegerLimit && r > cur) prop_rev_set(p.branch->lower, j, r);
  } else if (nl > cur) {
    prop_rev_set(p.branch->lower, j, nl);
  }
}

// Walks row r (sorted by decreasing swing) on one side: m = 1 the <= side,
// m = -1 the >= side, slack at least kSlackZero. Each column can move away
// from the bound that gives the side's extreme by at most slack / c.
void walk_side(Probe &p, int32_t r, int m, double slack, bool use_current) {
  PresolveData *pd = p.pd;
  const double tol = pd->feas_tol;
  int64_t walked = 0;
  for (int64_t q = pd->row_beg[r]; q < pd->row_end[r]; ++q) {
    const int32_t j = pd->row_ind[q];
    if (j == p.x || pd->col_active[j] <= 0) continue;
    const double c = m * pd->row_val[q];
    ++walked;
    if (std::fabs(c) < tol) break;
    const double l = use_current ? pd->col_lb[j] : prop_rev_before(p.branch->lower, j);
    const double u = use_current ? pd->col_ub[j] : prop_rev_before(p.branch->upper, j);
    if (l != u && std::fabs((u - l) * c) < tol + slack) break;
    const double step = slack / c;
    if (c > 0) {
      if (!pre_lb_inf(l)) offer_upper(p, j, l + step, step);
    } else if (!pre_ub_inf(u)) {
      offer_lower(p, j, u + step, step);
    }
  }
  *p.work += static_cast<double>(walked);
}

// Row r is tight on the side m: every column that can move goes to the
// bound giving the side's extreme.
void push_tight(Probe &p, int32_t r, int m) {
  PresolveData *pd = p.pd;
  const double tol = pd->feas_tol;
  for (int64_t q = pd->row_beg[r]; q < pd->row_end[r]; ++q) {
    const int32_t j = pd->row_ind[q];
    if (j == p.x || pd->col_active[j] <= 0 || semi_type(pd->col_type[j])) continue;
    const double l = pd->col_lb[j], u = pd->col_ub[j];
    const double c = m * pd->row_val[q];
    if (!(l < u) || std::fabs(c) <= tol || std::fabs((u - l) * c) <= tol) continue;
    if (c > 0) {
      if (!pre_lb_inf(l)) prop_rev_set(p.branch->upper, j, l);
    } else if (!pre_ub_inf(u)) {
      prop_rev_set(p.branch->lower, j, u);
    }
  }
  *p.work += static_cast<double>(pd->row_end[r] - pd->row_beg[r]);
}

// Position of x's entry in the row-wise copy of row r, or -1.
int64_t row_entry(const PresolveData *pd, int32_t r, int32_t x, double *work) {
  for (int64_t q = pd->row_beg[r]; q < pd->row_end[r]; ++q)
    if (pd->row_ind[q] == x) {
      *work += static_cast<double>(q - pd->row_beg[r] + 1);
      return q;
    }
  *work += static_cast<double>(pd->row_end[r] - pd->row_beg[r]);
  return -1;
}

// Least unit moves of row r's movable columns under the tentative bounds:
// m1 the smallest coefficient magnitude, m2 the next (a general integer
// holding the smallest supplies it too: it can move twice), mx the largest.
// A movable continuous column makes m1 = m2 = 0. No movable column: all 0.
void unit_moves(const PresolveData *pd, int32_t r, double *m1, double *m2, double *mx, double *work) {
  double s1 = kInf, s2 = kInf, big = 0.0;
  bool general_first = false, any = false;
  int64_t scanned = 0;
  for (int64_t q = pd->row_beg[r]; q < pd->row_end[r]; ++q) {
    const int32_t j = pd->row_ind[q];
    ++scanned;
    if (pd->col_active[j] <= 0 || pd->row_val[q] == 0.0) continue;
    if (!(pd->col_ub[j] - pd->col_lb[j] >= kMovableRange)) continue;
    if (!integer_type(pd->col_type[j])) {
      s1 = s2 = 0.0;
      any = true;
      break;
    }
    any = true;
    const double v = std::fabs(pd->row_val[q]);
    big = std::max(big, v);
    if (v < s1) {
      s2 = s1;
      s1 = v;
      general_first = pd->col_type[j] == 'I';
    } else if (v < s2) {
      s2 = v;
    }
  }
  if (!any) s1 = s2 = 0.0;
  if (general_first) s2 = s1;
  *m1 = s1, *m2 = s2, *mx = big;
  *work += static_cast<double>(scanned);
}

// The slack d by which the fixing leaves row r (sense 'L' or 'G') unreachable,
// or 0.
double unreachable_slack(char sense, double b, double t, double smallest, double largest, double m1, double m2,
                         double mx) {
  if (sense == 'L') {
    if (largest < b - t) return b - largest;
    if (largest > b + t && largest - m1 < b - t) return m1 + b - largest;
    if (smallest + mx < b - t && smallest + m1 + m2 > b + t) return b - mx - smallest;
    return 0.0;
  }
  if (smallest > b + t) return smallest - b;
  if (smallest < b - t && smallest + m1 > b + t) return smallest + m1 - b;
  if (largest - mx > b + t && largest - m1 - m2 < b - t) return largest - b - mx;
  return 0.0;
}

// Quick test: some row of x can propagate the fixing.
bool can_propagate(const PresolveData *pd, int32_t x, int value) {
  const double tol = pd->feas_tol;
  for (int64_t k = pd->col_beg[x]; k < pd->col_end[x]; ++k) {
    const int32_t r = pd->col_ind[k];
    if (pd->row_active[r] <= 0 || pd->row_end[r] <= pd->row_beg[r]) continue;
    double smallest, largest;
    fixed_extremes(pd, r, pd->col_val[k], value, &smallest, &largest);
    const double g = range_key(pd, pd->row_beg[r]);
    const char s = pd->row_sense[r];
    if ((s == 'L' || s == 'E') && pd->row_rhs[r] + tol - smallest < g) return true;
    if ((s == 'G' || s == 'E') && tol - pd->row_rhs[r] + largest < g) return true;
  }
  return false;
}

}  // namespace

void preprobe_row_extremes(const PresolveData *pd, int32_t row, double *out_max, double *out_min, double *work) {
  double hi = 0.0, lo = 0.0;
  bool hi_inf = false, lo_inf = false;
  for (int64_t q = pd->row_beg[row]; q < pd->row_end[row]; ++q) {
    const int32_t j = pd->row_ind[q];
    if (pd->col_active[j] <= 0) continue;
    const double a = pd->row_val[q];
    if (a == 0.0) continue;
    const double l = pd->col_lb[j], u = pd->col_ub[j];
    const double up = a > 0 ? u : l, down = a > 0 ? l : u;
    if (a > 0 ? pre_ub_inf(up) : pre_lb_inf(up)) hi_inf = true;
    else hi += a * up;
    if (a > 0 ? pre_lb_inf(down) : pre_ub_inf(down)) lo_inf = true;
    else lo += a * down;
  }
  *out_max = hi_inf ? kInf : hi;
  *out_min = lo_inf ? -kInf : lo;
  *work += static_cast<double>(pd->row_end[row] - pd->row_beg[row]);
}

void preprobe_refresh_row(PresolveData *pd, int32_t row, double *work) {
  if (pd->row_active[row] < 0 && pd->row_active[row] != kPreprobeRowRewritten) return;
  const int64_t beg = pd->row_beg[row];
  int64_t out = beg;
  int32_t ints = 0;
  for (int64_t q = beg; q < pd->row_end[row]; ++q) {
    const int32_t j = pd->row_ind[q];
    if (pd->col_active[j] <= 0 || pd->row_val[q] == 0.0) continue;
    pd->row_ind[out] = j;
    pd->row_val[out] = pd->row_val[q];
    if (pd->col_type[j] != 'C' && pd->col_type[j] != 'c') ++ints;
    ++out;
  }
  *work += static_cast<double>(pd->row_end[row] - beg);
  pd->row_end[row] = out;
  pd->row_active[row] = static_cast<int32_t>(out - beg);
  if (pd->row_int_count) pd->row_int_count[row] = ints;
  // Stable insertion sort by decreasing swing.
  int64_t moves = 0;
  for (int64_t q = beg + 1; q < out; ++q) {
    const int32_t j = pd->row_ind[q];
    const double v = pd->row_val[q];
    const double key = std::fabs((pd->col_ub[j] - pd->col_lb[j]) * v);
    int64_t t = q;
    while (t > beg && range_key(pd, t - 1) < key) {
      pd->row_ind[t] = pd->row_ind[t - 1];
      pd->row_val[t] = pd->row_val[t - 1];
      --t;
      ++moves;
    }
    pd->row_ind[t] = j;
    pd->row_val[t] = v;
  }
  *work += static_cast<double>(out - beg + moves);
}

int preprobe_binary(Environment *env, PresolveData *pd, int32_t x, int value, const ProbeBranch *branch,
                    const int32_t *row_marks, int32_t length_limit, double *work) {
  TickCounter *ticks = lp_ticks(env);
  const int64_t xb = pd->col_beg[x], xe = pd->col_end[x];
  *work += static_cast<double>(xe - xb);
  // 1. Quick test.
  if (!can_propagate(pd, x, value)) return 0;

  Probe p{env, pd, x, value, branch, work, std::max(pd->int_tol, kRoundMargin)};
  const double tol = pd->feas_tol;
  // 2. The fixing itself.
  if (value == 0) prop_rev_set(branch->upper, x, 0.0);
  else prop_rev_set(branch->lower, x, 1.0);

  // 3. Implied bounds of x: the table of implied bounds comes from the
  // indicator record, which this build's presolve record never holds.

  // 4. Propagation, one row deep.
  for (int64_t k = xb; k < xe; ++k) {
    const int32_t r = pd->col_ind[k];
    if (pd->row_active[r] <= 0) continue;
    if (pd->row_active[r] > length_limit) {
      pd->row_active[r] = kPreprobeRowLong;
      continue;
    }
    const double a = pd->col_val[k];
    double smallest, largest;
    fixed_extremes(pd, r, a, value, &smallest, &largest);
    bool use_current = false;
    if (std::fabs(a) > kBigCoef &&
        (std::fabs(smallest / a) < kCancellation || std::fabs(largest / a) < kCancellation)) {
      preprobe_row_extremes(pd, r, &largest, &smallest, work);
      *work += static_cast<double>(pd->row_active[r]);
      use_current = true;
    }
    const char s = pd->row_sense[r];
    const double b = pd->row_rhs[r];
    for (int m = 1; m >= -1; m -= 2) {
      double slack;
      if (m == 1) {
        if ((s != 'L' && s != 'E') || smallest <= -kInf) continue;
        slack = b - smallest;
      } else {
        if ((s != 'G' && s != 'E') || largest >= kInf) continue;
        slack = largest - b;
      }
      if (slack >= kSlackZero) {
        walk_side(p, r, m, slack, use_current);
        continue;
      }
      pd->row_active[r] = kPreprobeRowTight;
      push_tight(p, r, m);
      break;
    }
  }

  // 5. Coefficient strengthening and infeasibility under the tentative bounds.
  const double t = kSideFactor * tol;
  bool infeasible = false;
  for (int64_t k = xb; k < xe; ++k) {
    const int32_t r = pd->col_ind[k];
    if (pd->row_active[r] <= 0) continue;
    double largest, smallest, m1, m2, mx;
    preprobe_row_extremes(pd, r, &largest, &smallest, work);
    const char s = pd->row_sense[r];
    const double b = pd->row_rhs[r];
    if (((s == 'L' || s == 'E') && smallest > b + t) || ((s == 'G' || s == 'E') && largest < b - t)) {
      infeasible = true;
      continue;
    }
    if (infeasible || (s != 'L' && s != 'G')) continue;
    unit_moves(pd, r, &m1, &m2, &mx, work);
    const double d = unreachable_slack(s, b, t, smallest, largest, m1, m2, mx);
    if (!(d > 0.0)) continue;
    const double a = pd->col_val[k];
    const bool grow = (s == 'L') == (value == 1);
    double na = grow ? a + d : a - d;
    if (value == 0) pd->row_rhs[r] += s == 'L' ? -d : d;
    if (std::fabs(na) < kZeroCoef || std::fabs(na) < kRelZeroCoef * d) na = 0.0;
    pd->col_val[k] = na;
    const int64_t q = row_entry(pd, r, x, work);
    if (q >= 0) pd->row_val[q] = na;
    ++pd->coefs_changed;
    pd->row_active[r] = kPreprobeRowRewritten;
    presolve_mark_entry_changed(pd, r, x);
  }

  // 6. Crossed bounds.
  const double cross = kCrossFactor * tol;
  for (const RevArray *arr : {branch->lower, branch->upper}) {
    for (int32_t e = 0; e < arr->trail_len && !infeasible; ++e) {
      const int32_t j = arr->trail_index[e];
      if (pd->col_ub[j] < pd->col_lb[j] - cross) infeasible = true;
    }
    *work += static_cast<double>(arr->trail_len);
  }

  // 7. The bounds from before the probe, the rows' codes cleared.
  *work += static_cast<double>(2 * (branch->lower->trail_len + branch->upper->trail_len) + 2);
  prop_rev_undo(branch->lower, nullptr);
  prop_rev_undo(branch->upper, nullptr);
  for (int64_t k = xb; k < xe; ++k) {
    const int32_t r = pd->col_ind[k];
    const int32_t code = pd->row_active[r];
    if (code == kPreprobeRowRewritten) {
      preprobe_refresh_row(pd, r, work);
      presolve_row_activity_rounded(pd, r, ticks);
      *work += static_cast<double>(2 * (pd->row_end[r] - pd->row_beg[r]));
    } else if (code == kPreprobeRowTight || code == kPreprobeRowLong) {
      // The entries of kept columns (the row's length once prepared).
      int32_t kept = 0;
      for (int64_t q = pd->row_beg[r]; q < pd->row_end[r]; ++q) kept += pd->col_active[pd->row_ind[q]] > 0;
      pd->row_active[r] = kept;
      *work += static_cast<double>(pd->row_end[r] - pd->row_beg[r]);
    }
  }

  // 8. Column x loses its entries in removed rows and the entries whose
  // coefficient became 0 (the refreshed rows no longer count them, so the
  // fixing below must not take them out a second time). An infeasible
  // fixing then fixes x at the other value for good.
  int64_t out = xb;
  for (int64_t k = xb; k < xe; ++k) {
    if (pd->row_active[pd->col_ind[k]] <= 0 || pd->col_val[k] == 0.0) continue;
    pd->col_ind[out] = pd->col_ind[k];
    pd->col_val[out] = pd->col_val[k];
    ++out;
  }
  *work += static_cast<double>(xe - xb);
  pd->col_end[x] = out;
  pd->col_active[x] = static_cast<int32_t>(out - xb);
  if (!infeasible) return 0;
  const int other = 1 - value;
  int st = presolve_fix_column(pd, x, static_cast<double>(other));
  if (!st) st = presolve_fix_column_at_bound(env, pd, x, other);
  if (st) return st;
  for (int64_t k = xb; k < out; ++k) {
    const int32_t r = pd->col_ind[k];
    if (!row_marks || row_marks[r] == 0) continue;
    preprobe_refresh_row(pd, r, work);
    *work += static_cast<double>(pd->row_end[r] - pd->row_beg[r]);
  }
  return 0;
}
