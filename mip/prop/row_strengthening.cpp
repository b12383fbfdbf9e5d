// Strengthening of one <= row (see row_strengthening.h).
//
// Each rewrite keeps every integer point of the box. Write the row against
// its maximum activity M as sum |a_j| y_j >= d = M - b, with y_j >= 0 the
// distance of x_j from the bound that maximises its term, or against the
// minimum activity m as sum |a_j| z_j <= e = b - m, z_j the distance from
// the minimising bound. For integer columns y_j and z_j are integers.
//   A  All magnitudes above d/2 and some below d: a point satisfies the row
//      iff two units of y are set or one unit of a column with |a| >= d, so
//      magnitudes 2 (|a| >= d) and 1 with right-hand side 2 say the same.
//   B  A magnitude above d does no more than d; one below d that meets d
//      with any other unit (least magnitude s <= d/2) does no more than d-s.
//   C  A magnitude that fits alone in e but not with any other unit, nor
//      twice, may grow to e.
//   D  When the small terms together never reach d, one unit of a large
//      integer column is needed and enough: a cover row.
//   E  When a large integer column can only be set alone, lowering every
//      large magnitude and e by the same w changes nothing for the points.
//   F  Integer activities are multiples of the coefficients' divisor.
// Each rewrite also only shrinks the LP relaxation (within the tolerance t).
#include "mip/prop/row_strengthening.h"

#include <algorithm>
#include <cmath>

#include "mip/data/row_activity.h"
#include "mip/prop/cut_lifting_submip.h"
#include "mip/prop/integer_row_rounding.h"
#include "mip/prop/row_entries.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"

namespace {

constexpr double kZero = 1e-10;
constexpr double kLargest = 2.1e9;
constexpr int kMaxRounds = 20;

// The row being strengthened and what every step reads beside it.
struct RowWork {
  const char *ctype;
  const double *lb, *ub;
  int32_t *n;
  double *b;
  int32_t *ind;
  double *val;
  int32_t *extra;
  double t, t_high, t_low, t_abs;  // t, 100 t, t / 100, max(0.01, t)
  TickCounter *ticks;
};

struct Activity {
  double value;
  bool finite;  // no infinite contribution
};

Activity min_activity(const RowWork &w) {
  double s = 0;
  int32_t inf = 0;
  prop_row_min_activity(-1, *w.n, w.ind, w.val, w.lb, w.ub, 0, &s, &inf, w.ticks);
  return {s, inf == 0};
}

Activity max_activity(const RowWork &w) {
  double s = 0;
  int32_t inf = 0;
  prop_row_min_activity(-1, *w.n, w.ind, w.val, w.lb, w.ub, 1, &s, &inf, w.ticks);
  return {-s, inf == 0};
}

bool integer_at(const RowWork &w, int32_t k) { return row_col_is_integer(w.ctype[w.ind[k]]); }

bool all_integer(const RowWork &w) {
  for (int32_t k = 0; k < *w.n; ++k)
    if (!integer_at(w, k)) return false;
  return true;
}

// The bound that maximises (minimises) the term of entry k.
double max_bound(const RowWork &w, int32_t k) { return w.val[k] > 0 ? w.ub[w.ind[k]] : w.lb[w.ind[k]]; }
double min_bound(const RowWork &w, int32_t k) { return w.val[k] > 0 ? w.lb[w.ind[k]] : w.ub[w.ind[k]]; }

double range(const RowWork &w, int32_t k) {
  const double l = w.lb[w.ind[k]], u = w.ub[w.ind[k]];
  if (l <= -PROP_INFINITE_BOUND || u >= PROP_INFINITE_BOUND) return INFINITY;
  return u - l;
}

// The least coefficient magnitude, 0 when a continuous column is in the row.
double least_magnitude(const RowWork &w) {
  double s = INFINITY;
  for (int32_t k = 0; k < *w.n; ++k) {
    if (!integer_at(w, k)) return 0;
    s = std::min(s, std::fabs(w.val[k]));
  }
  return *w.n > 0 ? s : 0;
}

bool magnitudes_equal(const RowWork &w) {
  double lo = INFINITY, hi = 0;
  for (int32_t k = 0; k < *w.n; ++k) {
    lo = std::min(lo, std::fabs(w.val[k]));
    hi = std::max(hi, std::fabs(w.val[k]));
  }
  return hi - lo <= kZero;
}

// Sets entry k's magnitude to m (sign kept), moving b so that the activity
// at the bound given keeps its distance from b.
void set_magnitude(RowWork &w, int32_t k, double m, double bound) {
  const double a = w.val[k], next = a > 0 ? m : -m;
  *w.b += (next - a) * bound;
  w.val[k] = next;
}

// Rounds b down to a multiple of g when its quotient is clearly fractional.
bool round_rhs_to_divisor(double *b, double g) {
  if (!(g > 0)) return false;
  const double q = *b / g, f = q - std::floor(q);
  if (f > kZero && 1 - f > 1e-5 && 1 - f > std::fabs(q) * 1e-6) {
    *b = g * std::floor(q);
    return true;
  }
  return false;
}

// Fixed columns leave the row; true when some did.
bool drop_fixed(RowWork &w) {
  const int32_t before = *w.n;
  row_entries_keep_if(w.n, w.ind, w.val, w.extra, [&](int32_t k) {
    const double l = w.lb[w.ind[k]], u = w.ub[w.ind[k]];
    if (!(u - l < kZero) || std::fabs(l) >= PROP_INFINITE_BOUND) return true;
    *w.b -= w.val[k] * l;
    return false;
  });
  return *w.n != before;
}

void make_empty(RowWork &w) {
  *w.n = 0;
  *w.b = 0;
}

// Rows the loop cannot improve: no integer column, or every integer
// magnitude the same f with b a multiple of f.
bool already_strong(const RowWork &w) {
  double f = -1;
  for (int32_t k = 0; k < *w.n; ++k) {
    if (!integer_at(w, k)) continue;
    const double a = std::fabs(w.val[k]);
    if (f < 0) f = a;
    else if (std::fabs(a - f) > kZero) return false;
  }
  if (f < 0) return true;  // no integer column: nothing to strengthen
  const double q = *w.b / f;
  return std::fabs(q) < kLargest && std::fabs(*w.b - f * std::floor(q + kZero)) < kZero;
}

// A: two-valued rewrite.
bool two_valued(RowWork &w) {
  const Activity mx = max_activity(w);
  if (!mx.finite) return false;
  const double d = mx.value - *w.b, s = least_magnitude(w);
  if (d < w.t || !(d / 2 - w.t_low < s && s < d - w.t_high) || std::fabs(s - 1) <= kZero || magnitudes_equal(w))
    return false;
  for (int32_t k = 0; k < *w.n; ++k) {
    const double m = std::fabs(w.val[k]) >= d - w.t ? 2.0 : 1.0;
    w.val[k] = w.val[k] > 0 ? m : -m;
  }
  *w.b = max_activity(w).value - 2;
  return true;
}

// B: coefficient reduction against the maximum activity.
bool reduce_against_max(RowWork &w) {
  const Activity mx = max_activity(w);
  if (!mx.finite) return false;
  const double d = mx.value - *w.b;
  if (d < w.t_abs) return false;
  double s = least_magnitude(w);
  if (s > d / 2 + kZero) s = 0;
  bool changed = false;
  if (w.ticks) tick_add(w.ticks, 3 * static_cast<uint64_t>(*w.n));
  for (int32_t k = 0; k < *w.n; ++k) {
    if (!integer_at(w, k)) continue;
    const double a = std::fabs(w.val[k]);
    double next;
    if (a > d + w.t) next = d;
    else if (d - w.t_high > a && a + s > d + w.t_high) next = d - s;
    else continue;
    set_magnitude(w, k, next, max_bound(w, k));
    changed = true;
  }
  return changed;
}

// C: coefficient raise against the minimum activity.
bool raise_against_min(RowWork &w) {
  const Activity mn = min_activity(w);
  if (!mn.finite) return false;
  const double e = *w.b - mn.value, s = least_magnitude(w);
  if (!(s > 0)) return false;
  bool changed = false;
  if (w.ticks) tick_add(w.ticks, 3 * static_cast<uint64_t>(*w.n));
  for (int32_t k = 0; k < *w.n; ++k) {
    const double a = std::fabs(w.val[k]);
    if (!(a < e - w.t && a + s > e + w.t_high)) continue;
    set_magnitude(w, k, e, min_bound(w, k));
    changed = true;
  }
  return changed;
}

// D: redundancy and cover form.
bool cover_form(RowWork &w) {
  const Activity mx = max_activity(w);
  if (!mx.finite) return false;
  const double d = mx.value - *w.b;
  if (d < w.t) {
    make_empty(w);
    return true;
  }
  double small_total = 0;
  bool any_small = false, any_large = false;
  if (w.ticks) tick_add(w.ticks, 3 * static_cast<uint64_t>(*w.n));
  for (int32_t k = 0; k < *w.n; ++k) {
    const double a = std::fabs(w.val[k]);
    if (!integer_at(w, k) || a < d - w.t) {
      small_total += a * range(w, k);
      any_small = true;
    } else if (a > d + w.t) {
      any_large = true;
    }
  }
  if (!(small_total < d - w.t_high) || !(any_small || any_large)) return false;
  row_entries_keep_if(w.n, w.ind, w.val, w.extra,
                      [&](int32_t k) { return integer_at(w, k) && std::fabs(w.val[k]) >= d - w.t; });
  for (int32_t k = 0; k < *w.n; ++k) w.val[k] = w.val[k] > 0 ? 1.0 : -1.0;
  *w.b = max_activity(w).value - 1;
  return true;
}

// E: uniform decrease of the large integer magnitudes.
bool uniform_decrease(RowWork &w) {
  const Activity mn = min_activity(w);
  if (!mn.finite) return false;
  const double e = *w.b - mn.value;
  double small_total = 0;
  if (w.ticks) tick_add(w.ticks, 3 * static_cast<uint64_t>(*w.n));
  for (int32_t k = 0; k < *w.n; ++k) {
    const double a = std::fabs(w.val[k]);
    if (!integer_at(w, k) || a < e - w.t) small_total += a * range(w, k);
  }
  const double step = small_total != 0 ? e - std::max(small_total, 0.1) : 0;
  if (!(step > w.t_high)) return false;
  for (int32_t k = 0; k < *w.n; ++k) {
    if (!integer_at(w, k) || std::fabs(w.val[k]) < e - w.t) continue;
    set_magnitude(w, k, std::fabs(w.val[k]) - step, min_bound(w, k));
  }
  *w.b -= step;
  return true;
}

// F: rounding of an all-integer row; *rounded is set when the rounding of
// integer_row_rounding.h changed the row.
bool integer_rounding(RowWork &w, int32_t mode, bool *rounded) {
  if (*w.n == 0 || !all_integer(w)) return false;
  bool changed = false;
  if (mode >= ROW_STRENGTHEN_ROUNDING) {
    int32_t flag = 0;
    mippre_round_introw(w.t, w.n, w.b, w.ind, w.val, w.extra, w.ctype, &flag, w.ticks);
    if (flag) *rounded = changed = true;
  }
  if (*w.n > 0 && round_rhs_to_divisor(w.b, mipdata_coef_gcd(*w.n, w.val, w.ticks, kZero))) changed = true;
  return changed;
}

// The strengthening loop; returns the code it reached (at least code).
int32_t strengthen(RowWork &w, int32_t mode, int32_t code) {
  for (int round = 0; round < kMaxRounds && *w.n > 0; ++round) {
    bool changed = two_valued(w);
    changed |= reduce_against_max(w);
    changed |= raise_against_min(w);
    changed |= cover_form(w);
    if (*w.n > 0) changed |= uniform_decrease(w);
    bool rounded = false;
    if (*w.n > 0) changed |= integer_rounding(w, mode, &rounded);
    if (!changed) break;
    code = std::max<int32_t>(code, rounded ? ROW_STRENGTHEN_ROUNDED : ROW_STRENGTHEN_CHANGED);
  }
  return code;
}

// *looped tells whether the row went through the strengthening loop (the
// other ways end the call).
int32_t tighten(RowWork &w, int32_t mode, bool *looped) {
  *looped = false;
  int32_t code = drop_fixed(w) ? ROW_STRENGTHEN_CHANGED : ROW_STRENGTHEN_UNCHANGED;
  const Activity mx = max_activity(w);
  if (mx.finite && *w.b + w.t > mx.value) {
    make_empty(w);
    return ROW_STRENGTHEN_REDUNDANT_OR_ROUNDED;
  }
  if (*w.n == 1 && integer_at(w, 0)) {
    if (round_rhs_to_divisor(w.b, mipdata_coef_gcd(1, w.val, w.ticks, kZero)))
      code = ROW_STRENGTHEN_REDUNDANT_OR_ROUNDED;
    return code;
  }
  if (mode == ROW_STRENGTHEN_REDUNDANCY || already_strong(w)) return code;
  *looped = true;
  return strengthen(w, mode, code);
}

// The final lifting: the row against a copy of itself as the source row.
// *lifted is set when it changed the row; 1001 or the lifting's status.
int lift_against_itself(Environment *env, const RowWork &w, bool *lifted) {
  *lifted = false;
  const int32_t n = *w.n;
  // Without an environment there is no child for the sub-MIPs.
  if (n == 0 || !env) return 0;
  int32_t *src_ind = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(n)));
  double *src_val = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(n)));
  int st = src_ind && src_val ? 0 : ZRVERR_NO_MEMORY;
  int32_t changes = 0;
  if (!st) {
    std::copy(w.ind, w.ind + n, src_ind);
    std::copy(w.val, w.val + n, src_val);
    st = mip_lift_cut_submip_extra(env, w.ctype, w.lb, w.ub, w.n, w.b, w.ind, w.val, w.extra, n, src_ind, src_val,
                                   *w.b, &changes);
  }
  mem_free(&src_ind);
  mem_free(&src_val);
  *lifted = !st && changes > 0;
  return st;
}

}  // namespace

int mippre_tighten_row(Environment *env, const char *ctype, const double *lb, const double *ub, int32_t mode,
                       int32_t *n, double *b, int32_t *ind, double *val, int32_t *extra, int32_t *code) {
  if (code) *code = ROW_STRENGTHEN_UNCHANGED;
  if (!n) return ZRVERR_NULL_POINTER;
  if (const int st = row_entries_check(*n, b, ind, val, ctype, lb, ub)) return st;
  if (mode < ROW_STRENGTHEN_OFF || mode > ROW_STRENGTHEN_USUAL) return ZRVERR_BAD_ARGUMENT;
  if (mode == ROW_STRENGTHEN_OFF || kParamRowStrengthening.get(env) == 0) return 0;
  const double t = kParamEprhs.get(env);
  RowWork w{ctype, lb, ub, n, b, ind, val, extra, t, 100 * t, t / 100, std::max(0.01, t), env_counter(env)};
  bool looped = false;
  int32_t result = tighten(w, mode, &looped);
  if (std::fabs(*b) < 1e-13) *b = 0;
  int st = 0;
  if (looped && mode == ROW_STRENGTHEN_LIFTING) {
    bool lifted = false;
    st = lift_against_itself(env, w, &lifted);
    if (lifted) result = ROW_STRENGTHEN_LIFTED;
  }
  if (code) *code = result;
  return st;
}
