// Implications of the indicator table at the root.
#include "mip/prop/indicator_implications.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/prop/implication_table.h"
#include "mip/run/row_copy.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {
// Bounds of this magnitude or more count as infinite in the activity sums. The smaller kFarBound
// is used only for direct implications: a target side whose root bound lies that far out gets
// none.
constexpr double kInf = 1e20;
constexpr double kFarBound = 1e10;
constexpr double kGap = 1e-10;
constexpr double kMinCoef = 1e-4;
constexpr uint32_t kIndicatorTag = 1;

// The retired array may be null, and then the state alone decides. For entries that pass, the sign
// of the state gives the activating value of the binary: above 0 means 1, otherwise 0.
bool skipped(const IndicatorData *t, int32_t k) {
  return (t->retired && t->retired[k]) || t->state[k] == IND_STATE_DROPPED || t->state[k] == IND_STATE_ALWAYS_ACTIVE;
}

// The best implied bounds per column and the code of the entry implying
// each (n: none; z for an entry on at 1, -1 - z for one on at 0).
struct Best {
  std::vector<double> upper, lower;
  std::vector<int32_t> upper_code, lower_code;
};
}  // namespace

// Works in two passes. The first enters each entry's own bound on its target. The second puts that
// bound into the root arrays for a moment, recomputes the minimum activity of the target's rows,
// and keeps for each side of a column only the tightest result over all entries. The last loop
// stores the kept bounds, so a beaten result never reaches the table.
int ind_add_implications(Environment *env, const Problem *lp, MipSolveRecord *rec, const IndicatorData *t) {
  if (!t || t->count <= 0 || !lp_is_valid(lp) || !lp->data || !rec || !rec->glob_lb || !rec->glob_ub) return 0;
  ImplicationTable *table = impl_table_of(rec);
  if (!table) return 0;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  double *lo = rec->glob_lb, *up = rec->glob_ub;
  TickCounter *ticks = env ? env_counter(env) : tick_default_counter();
  auto type_of = [&](int32_t j) { return d->ctype ? d->ctype[j] : 'C'; };
  auto valid = [&](int32_t k) {
    const int32_t z = t->binary_col[k], s = t->target_col[k];
    return !skipped(t, k) && z >= 0 && z < n && s >= 0 && s < n;
  };
  uint64_t work = 0;

  // Direct implications.
  for (int32_t k = 0; k < t->count; ++k) {
    if (!valid(k)) continue;
    const int32_t z = t->binary_col[k], s = t->target_col[k];
    // A binary target gets no direct implication, yet the second pass still carries its bound into
    // its rows.
    if (type_of(s) == 'B') continue;
    const int32_t v = t->state[k] > 0 ? 1 : 0;
    const char sense = t->sense[k];
    ++work;
    if ((sense == 'L' || sense == 'E') && up[s] < kFarBound)
      if (int st = impl_add(table, lo, up, z, s, type_of(s), t->rhs[k], 'U', v, kIndicatorTag)) return st;
    if ((sense == 'G' || sense == 'E') && lo[s] > -kFarBound)
      if (int st = impl_add(table, lo, up, z, s, type_of(s), t->rhs[k], 'L', v, kIndicatorTag)) return st;
  }

  // One row further.
  MipRowCopy rows{};
  mip_rowcopy_view(rec, &rows);
  if (!rows.row_begin || !rows.row_end || !rows.row_cols || !rows.row_values || !d->matbeg || !d->matcnt) {
    tick_add(ticks, work + 1);
    return 0;
  }
  // The smaller count keeps a row index valid both in the row copy and in the problem's senses and
  // sides.
  const int32_t nrows = std::min(rows.nrows, d->nrows);
  const double ftol = std::max(1e-6, kParamEprhs.get(env));
  const double itol = std::max(1e-5, kParamEpint.get(env));
  Best b;
  try {
    // Candidates start at the root bounds with code n. The allocation comes before the root arrays
    // are touched, so a failure returns with them unchanged.
    b.upper.assign(up, up + n);
    b.lower.assign(lo, lo + n);
    b.upper_code.assign(size_t(n), n);
    b.lower_code.assign(size_t(n), n);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t k = 0; k < t->count; ++k) {
    if (!valid(k)) continue;
    const int32_t z = t->binary_col[k], s = t->target_col[k];
    if (up[z] - lo[z] < kGap) continue;
    const int32_t code = t->state[k] > 0 ? z : -1 - z;
    const char sense = t->sense[k];
    const bool set_upper = sense == 'L' || sense == 'E', set_lower = sense == 'G' || sense == 'E';
    // The record's root bounds are overwritten here and put back once the target's column is
    // scanned. Nothing in between may return, or a bound that holds only for one value of the
    // binary would stay behind as a root bound.
    const double keep_lo = lo[s], keep_up = up[s];
    if (set_upper) up[s] = t->rhs[k];
    if (set_lower) lo[s] = t->rhs[k];
    for (int64_t p = d->matbeg[s]; p < d->matbeg[s] + d->matcnt[s]; ++p) {
      const int32_t r = d->matind[p];
      const double a = d->matval[p];
      if (r < 0 || r >= nrows || std::fabs(a) < kMinCoef) continue;
      const char rs = d->sense[r];
      for (int side = 0; side < 2; ++side) {
        // side 0: the <= side (sigma 1), side 1: the >= side (sigma -1).
        const bool le = side == 0;
        if (le ? !(rs == 'L' || rs == 'E') : !(rs == 'G' || rs == 'E')) continue;
        // Minimum activity takes lower bounds for positive and upper bounds for negative signed
        // coefficients, so a side is worth scanning only when the entry set the bound it uses for
        // the target.
        const bool tightens = le ? ((a > 0 && set_lower) || (a < 0 && set_upper))
                                 : ((a > 0 && set_upper) || (a < 0 && set_lower));
        if (!tightens) continue;
        const double sigma = le ? 1.0 : -1.0;
        double m = 0.0;
        int32_t infinite = 0, culprit = -1;
        for (int64_t q = rows.row_begin[r]; q < rows.row_end[r] && infinite < 2; ++q) {
          const int32_t j = rows.row_cols[q];
          const double c = sigma * rows.row_values[q];
          const double bound = c > 0 ? lo[j] : up[j];
          if (std::fabs(bound) >= kInf) ++infinite, culprit = j;
          else m += c * bound;
        }
        work += static_cast<uint64_t>(rows.row_end[r] - rows.row_begin[r]);
        if (infinite >= 2) continue;
        double slack = sigma * d->rhs[r] - m;
        if (infinite == 0) {
          // With all bounds finite, a row violated beyond 1000 tolerances is passed over. A
          // smaller negative slack becomes 0, so an implied bound cannot cross the column's
          // opposite bound.
          if (slack < -1000.0 * ftol) continue;
          if (slack < kGap) slack = 0.0;
        }
        for (int64_t q = rows.row_begin[r]; q < rows.row_end[r]; ++q) {
          const int32_t j = rows.row_cols[q];
          if (j == s || j < 0 || j >= n) continue;
          const double c = sigma * rows.row_values[q];
          // With one infinite contribution the slack leaves that column out, so a finite bound
          // follows for it alone.
          if (infinite == 1 && j != culprit) continue;
          bool upper_bound = false;
          double v = 0.0;
          if (c > ftol && (infinite == 0 || lo[j] <= -kInf)) {
            upper_bound = true;
            // Example: in x + 2y <= 10 with y in [0, 10], an entry raising x to at least 4 gives m
            // = 4 and slack 6, hence y <= 0 + 6 / 2 = 3.
            v = (infinite == 0 ? lo[j] : 0.0) + slack / c;
          } else if (c < -ftol && (infinite == 0 || up[j] >= kInf)) {
            v = (infinite == 0 ? up[j] : 0.0) + slack / c;
          } else {
            continue;
          }
          if (type_of(j) != 'C') v = upper_bound ? std::floor(v + itol) : std::ceil(v - itol);
          // A tie within 1e-10 goes to the later entry; in either case the candidate must also
          // beat the root bound.
          if (upper_bound && v < b.upper[size_t(j)] + kGap && v < up[j] - kGap) {
            b.upper[size_t(j)] = v, b.upper_code[size_t(j)] = code;
          } else if (!upper_bound && v > b.lower[size_t(j)] - kGap && v > lo[j] + kGap) {
            b.lower[size_t(j)] = v, b.lower_code[size_t(j)] = code;
          }
        }
      }
    }
    lo[s] = keep_lo, up[s] = keep_up;
  }
  for (int32_t c = 0; c < n; ++c) {
    if (type_of(c) == 'B') continue;
    for (int which = 0; which < 2; ++which) {
      const int32_t code = which == 0 ? b.upper_code[size_t(c)] : b.lower_code[size_t(c)];
      if (code >= n) continue;
      // Undoes the coding: column 5 at value 0 is held as -6, and -1 - (-6) gives 5 again.
      const int32_t z = code >= 0 ? code : -1 - code;
      const int32_t v = code >= 0 ? 1 : 0;
      const double bound = which == 0 ? b.upper[size_t(c)] : b.lower[size_t(c)];
      if (int st = impl_add(table, lo, up, z, c, type_of(c), bound, which == 0 ? 'U' : 'L', v, 0)) return st;
    }
  }
  tick_add(ticks, work + static_cast<uint64_t>(n) + 1);
  return 0;
}
