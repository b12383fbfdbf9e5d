// Dual bound tightening with column singletons (see singleton_dual_bounds.h):
// the rows' price lists built from their singletons, the implied integer
// singletons, and for each further column the walk along the breakpoints of
// its objective slope from one bound towards the other.
#include "mip/presolve/singleton_dual_bounds.h"

#include <algorithm>
#include <cmath>

#include "mip/ext/indicator_mip_presolve.h"
#include "presolve/driver/presolve.h"
#include "presolve/working/column_lattice.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/sort.h"
#include "runtime/status_codes.h"

namespace {

constexpr int32_t kMinSingletons = 5;
constexpr double kIntTol = 1e-10;
constexpr double kMagnitudeLimit = 1e9;  // bound x coefficient a row may hold
constexpr double kDualInf = 1e75;
constexpr double kInfPrice = 5e74;       // a price value beyond it is infinite
constexpr double kSlopeTol = 1e-13;
constexpr double kMoveTol = 1e-10;
constexpr double kTypeLimit = 2.1e9;

// Row states.
enum : signed char { kUnexamined = 0, kUnusable = -1, kMinFinite = 1, kMaxFinite = 2, kBothFinite = 3 };
// Entry kinds of a row being prepared.
enum : signed char { kOrdinary = 0, kIntegerSingleton = 1, kContinuousSingleton = 2 };

bool integral(double v) { return v - std::floor(v + kIntTol) <= kIntTol; }
bool continuous(char t) { return t == 'C' || t == 'c'; }
bool infinite_price(double v) { return std::fabs(v) > kInfPrice; }

struct SingletonWork {
  MemSlab slab;
  signed char *state = nullptr;   // [R]
  int64_t *price_beg = nullptr;   // [R + 1]
  int64_t *ptr = nullptr;         // [R] current price entry of the row
  double *rcoef = nullptr;        // [R] the current column's coefficient in the row
  double *price_n = nullptr;      // thresholds of the price entries
  double *price_v = nullptr;      // negated dual values
  int32_t *e_col = nullptr;       // entries of the row being prepared
  signed char *e_kind = nullptr;
  double *e_val = nullptr;
  double *pair_r = nullptr, *pair_cap = nullptr;
  double *bp_pos = nullptr;       // breakpoints of the column being worked
  int32_t *bp_tag = nullptr;      // row r (pointer moves forward) or ~r (backward)
  double *bp_left = nullptr;      // slope left of each crossed breakpoint (-1e75: unbounded below)
};

struct SingletonRun {
  PresolveData *pd;
  TickCounter *ticks;
  SingletonWork *w;
  uint64_t work = 0;
};

// ---------------------------------------------------------------------------
// Price lists.

// Prepares row i: its state, its price entries from *np on, the types of
// its implied integer singletons. false when the row's dual range is empty
// (the run ends).
bool prepare_row(SingletonRun &run, int32_t i, int64_t *np, int32_t *usable) {
  PresolveData *pd = run.pd;
  SingletonWork &w = *run.w;
  w.state[i] = kUnusable;
  const double b = pd->row_rhs[i];
  bool J = integral(b);
  int32_t n = 0;
  bool has_continuous = false, has_integer = false;
  for (int64_t k = pd->row_beg[i]; k < pd->row_end[i]; ++k) {
    const int32_t j = pd->row_ind[k];
    const double a = pd->row_val[k];
    if (pd->col_active[j] <= 0 || a == 0.0) continue;
    const double l = pd->col_lb[j], u = pd->col_ub[j];
    const bool l_inf = pre_lb_inf(l), u_inf = pre_ub_inf(u);
    if ((l_inf && u_inf) || (!l_inf && std::fabs(l * a) > kMagnitudeLimit) ||
        (!u_inf && std::fabs(u * a) > kMagnitudeLimit)) {
      run.work += static_cast<uint64_t>(k - pd->row_beg[i] + 1);
      return true;
    }
    const bool unit = std::fabs(std::fabs(a) - 1.0) <= kIntTol;
    signed char kind = kOrdinary;
    if (pd->col_active[j] == 1 && continuous(pd->col_type[j])) {
      kind = kContinuousSingleton;
      has_continuous = true;
      if (J) J = unit && (l_inf || integral(l)) && (u_inf || integral(u));
    } else if (pd->col_active[j] == 1 && J && std::fabs(std::fabs(a) - 1.0) < kIntTol) {
      kind = kIntegerSingleton;
      has_integer = true;
    } else if (continuous(pd->col_type[j])) {
      J = false;
    } else if (J) {
      J = integral(a);
    }
    w.e_col[n] = j, w.e_kind[n] = kind, w.e_val[n] = a;
    ++n;
  }
  run.work += static_cast<uint64_t>(2 * (pd->row_end[i] - pd->row_beg[i]) + 1);
  if (!has_continuous && !(J && has_integer)) return true;
  ++*usable;
  if (J)
    for (int32_t e = 0; e < n; ++e) {
      if (w.e_kind[e] == kIntegerSingleton) w.e_kind[e] = kContinuousSingleton;
      if (w.e_kind[e] != kContinuousSingleton || pd->col_type[w.e_col[e]] != 'C') continue;
      const int32_t j = w.e_col[e];
      const double l = pd->col_lb[j], u = pd->col_ub[j];
      char type = 0;
      if (std::fabs(u - 1.0) < kIntTol && std::fabs(l) < kIntTol) type = 'B';
      else if (l > -kTypeLimit && u < kTypeLimit) type = 'I';
      if (!type) continue;
      pd->col_type[j] = type;
      if (pd->col_lattice) prop_lattice_set_type(pd->col_lattice, j, type);
      presolve_mark_changed(pd, j, 1, 0, run.ticks);
    }

  // Activity of the entries the singletons do not price.
  double min_act = 0.0, max_act = 0.0;
  int32_t min_inf = 0, max_inf = 0;
  for (int32_t e = 0; e < n; ++e) {
    if (w.e_kind[e] == kContinuousSingleton) continue;
    const int32_t j = w.e_col[e];
    const double a = w.e_val[e];
    const double low = a > 0 ? pd->col_lb[j] : pd->col_ub[j], high = a > 0 ? pd->col_ub[j] : pd->col_lb[j];
    if (std::fabs(low) >= PRE_INF) ++min_inf;
    else min_act += a * low;
    if (std::fabs(high) >= PRE_INF) ++max_inf;
    else max_act += a * high;
  }
  pd->row_min_act[i] = min_act, pd->row_max_act[i] = max_act;
  pd->row_min_inf[i] = min_inf, pd->row_max_inf[i] = max_inf;
  if (min_inf != 0 && max_inf != 0) return true;
  w.state[i] = min_inf == 0 && max_inf == 0 ? kBothFinite : min_inf == 0 ? kMinFinite : kMaxFinite;

  // Range of the row's dual value and the singletons' cost ratios.
  const char sense = pd->row_sense[i];
  double L = sense == 'G' ? 0.0 : -kDualInf, K = sense == 'L' ? 0.0 : kDualInf;
  double N = b;
  int32_t pairs = 0;
  for (int32_t e = 0; e < n; ++e) {
    if (w.e_kind[e] != kContinuousSingleton) continue;
    const int32_t s = w.e_col[e];
    const double a = w.e_val[e], l = pd->col_lb[s], u = pd->col_ub[s];
    const double r = pd->col_obj[s] * pd->obj_sense / a;
    const bool l_fin = !pre_lb_inf(l), u_fin = !pre_ub_inf(u);
    if (l_fin && u_fin) {
      N -= a * (a > 0 ? l : u);
      w.pair_r[pairs] = r, w.pair_cap[pairs] = std::fabs(a) * (u - l);
      ++pairs;
    } else if (l_fin) {
      N -= a * l;
      if (a > 0) K = std::fmin(K, r);
      else L = std::fmax(L, r);
    } else {
      N -= a * u;
      if (a > 0) L = std::fmax(L, r);
      else K = std::fmin(K, r);
    }
  }
  if (K - L < -kIntTol) return false;
  int32_t kept = 0;
  for (int32_t p = 0; p < pairs; ++p) {
    const double r = w.pair_r[p], cap = w.pair_cap[p];
    if (!(cap > kIntTol) || r >= K) continue;
    if (r <= L) {
      N -= cap;
      continue;
    }
    w.pair_r[kept] = r, w.pair_cap[kept] = cap;
    ++kept;
  }
  sort_dbl_dbl_asc_b(kept, w.pair_r, w.pair_cap, run.ticks);
  int64_t at = *np;
  w.price_n[at] = N, w.price_v[at++] = -L;
  for (int32_t p = 0; p < kept; ++p) {
    N -= w.pair_cap[p];
    w.price_n[at] = N, w.price_v[at++] = -w.pair_r[p];
  }
  w.price_n[at] = N, w.price_v[at++] = -K;
  *np = at;
  run.work += static_cast<uint64_t>(4 * n + 2 * kept + 3);
  return true;
}

// ---------------------------------------------------------------------------
// The walk of one column in one direction (sign +1: lowering the upper
// bound; -1: raising the lower bound, worked as the negated column).

// Crosses breakpoint t: the row's pointer moves one entry and the slope g
// follows; the number n of rows at an unbounded-below price drops when one
// leaves it. A row reaching an infinite price makes the slope +infinity.
void cross(SingletonWork &w, int32_t tag, double *g, int32_t *n) {
  const int32_t r = tag >= 0 ? tag : ~tag;
  const double a = w.rcoef[r];
  const double old_v = w.price_v[w.ptr[r]];
  w.ptr[r] += tag >= 0 ? 1 : -1;
  const double new_v = w.price_v[w.ptr[r]];
  if (infinite_price(new_v)) {
    if (infinite_price(old_v)) --*n;
    *g = kDualInf;
    return;
  }
  if (infinite_price(old_v)) {
    --*n;
    *g += a * new_v;
  } else {
    *g += a * (new_v - old_v);
  }
}

// 1 when the column's bound moved.
int work_direction(SingletonRun &run, int32_t j, int sign) {
  PresolveData *pd = run.pd;
  SingletonWork &w = *run.w;
  const double lo = sign > 0 ? pd->col_lb[j] : -pd->col_ub[j];
  const double hi = sign > 0 ? pd->col_ub[j] : -pd->col_lb[j];
  double g = sign * pd->col_obj[j] * pd->obj_sense;
  int32_t nbp = 0;
  for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) {
    const int32_t r = pd->col_ind[k];
    const double a = sign * pd->col_val[k];
    if (pd->row_active[r] <= 0 || a == 0.0 || w.state[r] < kMinFinite) continue;
    w.rcoef[r] = a;
    const int64_t first = w.price_beg[r], last = w.price_beg[r + 1] - 1;
    double previous = lo;
    if (a <= 0) {
      w.ptr[r] = first;
      for (int64_t e = first; e < last; ++e) {
        const double pos = std::fmax(previous, (w.price_n[e] - pd->row_max_act[r]) / a + lo);
        if (pos <= lo) ++w.ptr[r];
        else w.bp_pos[nbp] = pos, w.bp_tag[nbp++] = r;
        previous = pos;
      }
    } else {
      w.ptr[r] = last;
      for (int64_t e = last - 1; e >= first; --e) {
        const double pos = std::fmax(previous, (w.price_n[e] - pd->row_min_act[r]) / a + lo);
        if (pos <= lo) --w.ptr[r];
        else w.bp_pos[nbp] = pos, w.bp_tag[nbp++] = ~r;
        previous = pos;
      }
    }
    run.work += static_cast<uint64_t>(2 * (last - first) + 2);
  }
  sort_dbl_int_asc(nbp, w.bp_pos, w.bp_tag, run.ticks);

  // Slope at lo.
  int32_t n = 0;
  for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) {
    const int32_t r = pd->col_ind[k];
    const double a = sign * pd->col_val[k];
    if (pd->row_active[r] <= 0 || a == 0.0 || w.state[r] < kMinFinite) continue;
    const double v = w.price_v[w.ptr[r]];
    if (v > kInfPrice) {
      if (a >= 0) return 0;
      ++n;
    } else if (v < -kInfPrice) {
      if (a <= 0) return 0;
      ++n;
    } else {
      g += a * v;
    }
  }

  // Walk towards hi while the slope may still be negative.
  double P = lo;
  int32_t t = 0;
  while (true) {
    if (n == 0 && g > -kSlopeTol) break;
    if (n > 0 && g > kInfPrice) return 0;
    if (t == nbp) break;
    P = w.bp_pos[t];
    if (P >= hi) break;
    w.bp_left[t] = n > 0 ? -kDualInf : g;
    cross(w, w.bp_tag[t], &g, &n);
    ++t;
  }
  run.work += static_cast<uint64_t>(2 * t + 1);
  const int32_t crossed = t;
  if (n > 0 || !(P < hi - kSlopeTol)) return 0;
  if (crossed == nbp && g <= 0) return 0;
  if (crossed == 0) {
    P = lo;
  } else if (!continuous(pd->col_type[j])) {
    const double R = std::ceil(P), S = R - 1.0;
    if (R - P < kSlopeTol) {
      P = R;
    } else if (g > kInfPrice || P - S < kSlopeTol) {
      P = S;
    } else {
      // Objective at R and at S relative to P, along the slopes.
      bool choose_s = false, decided = false;
      double at_r = 0.0, x = P, slope = g;
      for (int32_t q = crossed; q < nbp && w.bp_pos[q] < R; ++q) {
        at_r += slope * (w.bp_pos[q] - x);
        x = w.bp_pos[q];
        cross(w, w.bp_tag[q], &slope, &n);
        if (slope > kInfPrice) {
          choose_s = decided = true;
          break;
        }
      }
      if (!decided) {
        at_r += slope * (R - x);
        double at_s = 0.0;
        x = P;
        for (int32_t q = crossed - 1; q >= 0 && !decided; --q) {
          const double left = q > 0 ? w.bp_pos[q - 1] : -kDualInf;
          const double to = std::fmax(left, S);
          if (w.bp_left[q] <= -kInfPrice) {
            decided = true;  // S lies behind an unbounded-below stretch: R
            break;
          }
          at_s -= w.bp_left[q] * (x - to);
          x = to;
          if (to == S) break;
        }
        if (!decided) choose_s = at_s < at_r + kSlopeTol;
      }
      P = choose_s ? S : R;
    }
  }
  if (!(P < hi - kMoveTol && P > lo - kMoveTol)) return 0;

  // Tighten, and let the rows' activity sums follow.
  pd->bound_changes++;
  presolve_mark_changed(pd, j, 1, 0, run.ticks);
  if (sign > 0) pd->col_ub[j] = P;
  else pd->col_lb[j] = -P;
  const bool hi_inf = hi >= PRE_INF;
  for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) {
    const int32_t r = pd->col_ind[k];
    const double a = sign * pd->col_val[k];
    if (pd->row_active[r] <= 0 || a == 0.0) continue;
    double *sum = a <= 0 ? &pd->row_min_act[r] : &pd->row_max_act[r];
    int32_t *inf = a <= 0 ? &pd->row_min_inf[r] : &pd->row_max_inf[r];
    if (hi_inf) {
      --*inf;
      *sum += a * P;
    } else {
      *sum += a * (P - hi);
    }
  }
  run.work += static_cast<uint64_t>(pd->col_end[j] - pd->col_beg[j] + 1);
  return 1;
}

}  // namespace

int mippre_singleton_dual_bounds(Environment *env, PresolveData *pd, int32_t *count) {
  if (!pd || !count) return ZRVERR_NULL_POINTER;
  *count = 0;
  if (!pd->is_mip || !pd->col_type) return 0;
  TickCounter *ticks = lp_ticks(env);
  const int32_t R = pd->row_count, C = pd->col_count;
  int32_t singletons = 0;
  int64_t longest = 1;
  for (int32_t j = 0; j < C; ++j) singletons += pd->col_active[j] == 1;
  tick_add(ticks, static_cast<uint64_t>(C + 1));
  if (singletons < kMinSingletons) {
    *count = -1;
    return 0;
  }
  for (int32_t i = 0; i < R; ++i)
    if (pd->row_active[i] > 0) longest = std::max<int64_t>(longest, pd->row_end[i] - pd->row_beg[i]);

  SingletonWork w;
  const uint64_t r64 = static_cast<uint64_t>(R), l64 = static_cast<uint64_t>(longest);
  const uint64_t prices = static_cast<uint64_t>(C) + 2 * r64 + 1, breaks = static_cast<uint64_t>(C) + r64 + 1;
  w.slab.add(&w.state, r64);
  w.slab.add(&w.price_beg, r64 + 1);
  w.slab.add(&w.ptr, r64);
  w.slab.add(&w.rcoef, r64);
  w.slab.add(&w.price_n, prices);
  w.slab.add(&w.price_v, prices);
  w.slab.add(&w.e_col, l64);
  w.slab.add(&w.e_kind, l64);
  w.slab.add(&w.e_val, l64);
  w.slab.add(&w.pair_r, l64);
  w.slab.add(&w.pair_cap, l64);
  w.slab.add(&w.bp_pos, breaks);
  w.slab.add(&w.bp_tag, breaks);
  w.slab.add(&w.bp_left, breaks);
  if (!w.slab.allocate()) return ZRVERR_NO_MEMORY;
  SingletonRun run{pd, ticks, &w};

  int64_t np = 0;
  int32_t usable = 0, live_rows = 0;
  for (int32_t i = 0; i < R; ++i) {
    w.price_beg[i] = np;
    w.state[i] = kUnexamined;
    if (pd->row_active[i] <= 0) continue;
    ++live_rows;
    if (!prepare_row(run, i, &np, &usable)) {
      tick_add(ticks, run.work);
      return 0;
    }
  }
  w.price_beg[R] = np;
  if (usable < kMinSingletons && live_rows > 10 * usable) {
    tick_add(ticks, run.work);
    return 0;
  }

  for (int32_t j = 0; j < C; ++j) {
    if (pd->col_active[j] < 2) continue;
    if (pd->col_keep && (pd->col_keep[j] & PRE_KEEP_SOS)) continue;
    // A dual move of a column of an indicator constraint may break the
    // constraint, which the rows' prices do not see.
    if (pd->col_keep && (pd->col_keep[j] & (IND_LOCK_UP | IND_LOCK_DOWN))) continue;
    const bool l_fin = !pre_lb_inf(pd->col_lb[j]), u_fin = !pre_ub_inf(pd->col_ub[j]);
    if (!l_fin && !u_fin) continue;
    int dirs = (l_fin ? 1 : 0) | (u_fin ? 2 : 0);
    int32_t usable_rows = 0;
    for (int64_t k = pd->col_beg[j]; k < pd->col_end[j] && dirs; ++k) {
      const int32_t r = pd->col_ind[k];
      const double a = pd->col_val[k];
      if (pd->row_active[r] <= 0 || a == 0.0) continue;
      const signed char s = w.state[r];
      if (s < kMinFinite) {
        const char sense = pd->row_sense[r];
        if (sense == 'E') dirs = 0;
        else if ((sense == 'L' && a > 0) || (sense == 'G' && a < 0)) dirs &= 1;
        else dirs &= 2;
        continue;
      }
      ++usable_rows;
      if (a > 0) dirs &= s;
      else if (s == kMinFinite) dirs &= 2;
      else if (s == kMaxFinite) dirs &= 1;
    }
    run.work += static_cast<uint64_t>(pd->col_end[j] - pd->col_beg[j] + 1);
    if (!dirs || usable_rows == 0) continue;
    if (dirs & 1) *count += work_direction(run, j, 1);
    if (dirs & 2) *count += work_direction(run, j, -1);
  }
  tick_add(ticks, run.work);
  return 0;
}
