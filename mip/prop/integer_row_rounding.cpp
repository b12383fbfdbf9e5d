// Rounding of an all-integer <= row (see integer_row_rounding.h).
//
// Why the rounding keeps every integer point. Scale the row by v > 0 and
// write f0 for the fractional part of v b, f_j for that of v a_j. With the
// binary columns whose f_j is large rounded up and all other coefficients
// rounded down, the new activity of an integer point is integral and at most
// v a x + U, U the total rounding up; v a x <= floor(v b) + f0 and
// U + f0 < 1 give new activity <= floor(v b). Rounding down never raises the
// activity of x >= 0, and the rounding-down total D below f0 makes every LP
// point of the new row satisfy the old one. Non-binary columns must have
// integral products: their values are not bounded by one. The half-integral
// pass is the same argument on the lattice of halves with f0 >= 1/2.
#include "mip/prop/integer_row_rounding.h"

#include <algorithm>
#include <cmath>

#include "mip/prop/row_entries.h"
#include "runtime/status_codes.h"

namespace {

constexpr double kZero = 1e-10;
constexpr double kLargest = 2.1e9;  // scaled values beyond this are not rounded
constexpr int kMaxMultipliers = 15; // five bases, two derived each

double frac(double x) { return x - std::floor(x + kZero); }

// The multipliers to try, ascending, distinct, positive; returns their count.
int multipliers(double t, double b, double *list) {
  static const double base[5] = {1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5};
  int k = 0;
  for (double p : base) list[k++] = p;
  for (double p : base) {
    const double f = frac(p * b);
    if (f <= t) continue;
    if (f < 1.0 / 3 - t) list[k++] = p * std::min(20.0, std::floor(0.5 / f + 0.5));
    if (f < 0.5 - t) list[k++] = p * std::min(20.0, std::floor((1 - 10 * t) / f));
  }
  std::sort(list, list + k);
  int out = 0;
  for (int i = 0; i < k; ++i) {
    if (list[i] <= 0) continue;
    if (i + 1 < k && list[i + 1] - list[i] <= kZero) continue;
    list[out++] = list[i];
  }
  return out;
}

// The fractional parts of the scaled coefficients are admissible: no scaled
// value too large, non-binary products integral.
bool scalable(double v, int32_t n, const int32_t *ind, const double *val, const char *ctype, double b) {
  if (!(std::fabs(v * b) < kLargest)) return false;
  for (int32_t k = 0; k < n; ++k) {
    const double va = v * val[k];
    if (std::fabs(va) > kLargest) return false;
    if (ctype[ind[k]] != 'B' && std::fabs(frac(va)) > kZero) return false;
  }
  return true;
}

// Writes the rounded row: floor of each scaled coefficient plus step for the
// entries with up(k), the floor of the scaled right-hand side, zeros dropped.
template <class Up>
void apply(double v, double step, int32_t *n, double *b, int32_t *ind, double *val, int32_t *extra, Up up) {
  for (int32_t k = 0; k < *n; ++k) val[k] = std::floor(v * val[k] + kZero) + (up(v * val[k]) ? step : 0.0);
  *b = std::floor(v * *b + kZero);
  row_entries_keep_if(n, ind, val, extra, [&](int32_t k) { return std::fabs(val[k]) > kZero; });
}

// One multiplier of the integral pass; true when it rounded the row.
bool round_integral(double v, int32_t *n, double *b, int32_t *ind, double *val, int32_t *extra, const char *ctype,
                    TickCounter *ticks) {
  if (ticks) tick_add(ticks, 3 * static_cast<uint64_t>(*n));
  if (!scalable(v, *n, ind, val, ctype, *b)) return false;
  const double f0 = frac(v * *b);
  auto up = [&](double va) { return frac(va) >= f0 + 0.001; };
  double u = 0, d = 0;
  for (int32_t k = 0; k < *n; ++k) {
    const double fj = frac(v * val[k]);
    if (up(v * val[k])) u += 1 - fj;
    else d += fj;
  }
  if (!(u + d > 0.001 && u + f0 < 0.999 && d < f0 + kZero)) return false;
  apply(v, 1.0, n, b, ind, val, extra, up);
  return true;
}

// One base of the half-integral pass; true when it rounded the row.
bool round_halves(double t, int k, int32_t *n, double *b, int32_t *ind, double *val, int32_t *extra,
                  const char *ctype, TickCounter *ticks) {
  if (ticks) tick_add(ticks, 3 * static_cast<uint64_t>(*n));
  double v = 1.0 / k;
  double f = frac(v * *b);
  if (f > t && f < 0.5 - t) {
    v *= std::min(20.0, std::ceil((10 * t + 0.5) / f));
    f = frac(v * *b);
  }
  if (f < 0.5 || !scalable(v, *n, ind, val, ctype, *b)) return false;
  auto up = [&](double va) { return frac(va) >= f + t; };
  double s = 0;
  for (int32_t j = 0; j < *n; ++j) {
    const double g = frac(v * val[j]);
    s += up(v * val[j]) ? g - 0.5 : g;
  }
  if (!(s > 0.001 && f < 0.999 && s < f + kZero)) return false;
  apply(v, 0.5, n, b, ind, val, extra, up);
  return true;
}

}  // namespace

int mippre_round_introw(double t, int32_t *n, double *b, int32_t *ind, double *val, int32_t *extra, const char *ctype,
                        int32_t *changed, TickCounter *ticks) {
  if (!n || !changed) return ZRVERR_NULL_POINTER;
  *changed = 0;
  if (*n < 0) return ZRVERR_BAD_COUNT;
  if (!b) return ZRVERR_NULL_POINTER;
  if (!std::isfinite(*b)) return ZRVERR_NAN_ENTRY;
  if (*n > 0 && (!ind || !val || !ctype)) return ZRVERR_NULL_POINTER;
  for (int32_t k = 0; k < *n; ++k) {
    if (ind[k] < 0) return ZRVERR_COL_INDEX;
    if (!std::isfinite(val[k])) return ZRVERR_NAN_ENTRY;
    if (!row_col_is_integer(ctype[ind[k]])) return ZRVERR_BAD_ARGUMENT;
  }
  if (*n < 2) return 0;
  double list[kMaxMultipliers];
  const int count = multipliers(t, *b, list);
  for (int i = 0; i < count && *n > 0; ++i)
    if (round_integral(list[i], n, b, ind, val, extra, ctype, ticks)) *changed = 1;
  for (int k = 1; k <= 5 && *n > 0; ++k)
    if (round_halves(t, k, n, b, ind, val, extra, ctype, ticks)) *changed = 1;
  return 0;
}
