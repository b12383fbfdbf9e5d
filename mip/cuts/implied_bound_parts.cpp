// The pieces of an implied-bound cut that the separator and the node's
// implied-bound rows share: the strongest implication on a variable at the
// LP point, the two-term cut of one implication, the slack of a row, and the
// substitution of a premise slack by its row.
#include <algorithm>
#include <cmath>

#include "mip/cuts/sep_implied_bounds.h"
#include "mip/prop/implication_table.h"
#include "mip/run/row_copy.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"

namespace {

constexpr double kStartMargin = 1e-6;

void charge(TickCounter *ticks, int64_t units) {
  if (ticks && units > 0) tick_add(ticks, static_cast<uint64_t>(units));
}

}  // namespace

void impl_strongest_bound_in(const ImplicationTable *table, int32_t variable, char sense, const double *lb,
                             const double *ub, const double *x, const double *slacks, int64_t *entry, double *value,
                             uint32_t least_tag, TickCounter *ticks) {
  *entry = -1;
  *value = 0.0;
  if (!table) return;
  const int32_t n = table->column_count;
  if (variable < 0 || variable >= n + table->row_count) return;
  const bool slack = variable >= n;
  // A row slack: only its lower-bound list, measured from 0.
  const char s = slack ? 'L' : sense;
  double e = slack ? kStartMargin : s == 'U' ? ub[variable] - kStartMargin : lb[variable] + kStartMargin;
  const int32_t selector = s == 'U' ? 0 : 1;
  int32_t premise = 0, premise_value = 0, implied = 0;
  char entry_sense = 0;
  double f = 0.0;
  int64_t best = -1, steps = 0;
  for (int64_t k = impl_first(table, variable, selector, &premise, &premise_value, &implied, &entry_sense, &f); k >= 0;
       k = impl_next(table, k, &premise, &premise_value, &implied, &entry_sense, &f), ++steps) {
    if (table->source_tag[k] < least_tag) continue;
    double xz;
    if (premise < n) xz = x[premise];
    else if (slacks && premise < n + table->row_count) xz = slacks[premise - n];
    else continue;
    const double t = premise_value == 1 ? 1.0 - xz : xz;
    const double g = slack ? 0.0 : entry_sense == 'U' ? ub[implied] : lb[implied];
    const double at_point = f + (g - f) * t;
    if (s == 'L' ? at_point > e : at_point < e) {
      e = at_point;
      best = k;
    }
  }
  charge(ticks, steps);
  *entry = best;
  *value = e;
}

void impl_strongest_bound(const MipSolveRecord *rec, int32_t variable, char sense, const double *lb, const double *ub,
                          const double *x, const double *slacks, int64_t *entry, double *value, uint32_t least_tag,
                          TickCounter *ticks) {
  impl_strongest_bound_in(impl_table_of(rec), variable, sense, lb, ub, x, slacks, entry, value, least_tag, ticks);
}

double impl_bound_cut(int32_t premise, int32_t premise_value, int32_t implied, char sense, int32_t index[2],
                      double coef[2], double g, double f, double *rhs) {
  index[0] = premise;
  index[1] = implied;
  if (sense == 'U') {
    coef[0] = premise_value == 1 ? g - f : f - g;
    coef[1] = 1.0;
    *rhs = premise_value == 1 ? g : f;
  } else {
    coef[0] = premise_value == 1 ? f - g : g - f;
    coef[1] = -1.0;
    *rhs = premise_value == 1 ? -g : -f;
  }
  const double s = std::max(std::fabs(g), std::fabs(f));
  if (s <= 1.0) return 1.0;
  coef[0] /= s;
  coef[1] /= s;
  *rhs /= s;
  return s;
}

double impl_row_slack(const MipSolveRecord *rec, int32_t row, char sense, const double *x, TickCounter *ticks,
                      double rhs) {
  MipRowCopy view;
  mip_rowcopy_view(rec, &view);
  if (!view.row_begin || row < 0 || row >= view.nrows) return 0.0;
  double activity = 0.0;
  for (int64_t p = view.row_begin[row]; p < view.row_end[row]; ++p) activity += view.row_values[p] * x[view.row_cols[p]];
  charge(ticks, view.row_end[row] - view.row_begin[row]);
  return sense == 'G' ? activity - rhs : rhs - activity;
}

void impl_row_substitute(int32_t len, const int32_t *cols, const double *vals, char sense, int32_t implied, double h,
                         double c, double row_rhs, int32_t *out_len, int32_t *out_ind, double *out_val, double *rhs,
                         TickCounter *ticks) {
  // The slack is rhs - a x for an 'L' (and 'E') row, a x - rhs otherwise.
  const double hs = sense == 'L' || sense == 'E' ? h : -h;
  int32_t k = 0, at = -1;
  for (int32_t p = 0; p < len; ++p) {
    if (cols[p] == implied) at = k;
    out_ind[k] = cols[p];
    out_val[k] = -hs * vals[p];
    ++k;
  }
  // The implied column joins its own entry when the row holds it: one entry
  // per column, and never more than len + 1 entries.
  if (at >= 0) {
    out_val[at] += c;
  } else {
    out_ind[k] = implied;
    out_val[k] = c;
    ++k;
  }
  *rhs -= hs * row_rhs;
  *out_len = k;
  charge(ticks, len);
}
