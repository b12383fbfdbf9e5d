// Implications from mixed rows. A row that lists binaries first and other
// columns after them says how far a binary, at the value that uses up part
// of the row's slack, restricts each other column. One walk over the rows
// tightens the non-binary columns from the row's minimum activity and
// records one implication per (binary, column) pair whose implied bound cuts
// off a clear part of the column's range.
#include <cmath>

#include "mip/data/row_activity.h"
#include "mip/prop/implication_table.h"
#include "mip/run/row_copy.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"

namespace {

// Rows with this many (binary, column) pairs or more are left alone.
constexpr int64_t kPairLimit = 1000000;
constexpr double kImprove = 1e-6;
constexpr double kUnfixed = 1e-10;
constexpr double kFiniteEnough = 1e10;

double round_for(char type, double value, char sense) {
  if (type == 'C') return value;
  return sense == 'U' ? std::floor(value + 1e-5) : std::ceil(value - 1e-5);
}

// Lowers the upper bound (sense 'U') or raises the lower bound ('L') of the
// variable to value, rounded for its type, when that gains more than 1e-6.
void tighten(char type, double value, char sense, double *lower, double *upper, int32_t w) {
  value = round_for(type, value, sense);
  if (sense == 'U') {
    if (value < upper[w] - kImprove) upper[w] = value;
  } else if (value > lower[w] + kImprove) {
    lower[w] = value;
  }
}

struct RowWalk {
  ImplicationTable *table;
  const char *ctypes;
  const char *work_types;
  double *lower;
  double *upper;
  TickCounter *ticks;

  char type_of(int32_t c) const { return work_types ? work_types[c] : ctypes[c]; }

  // One side h (1: the row as it stands, -1: negated) of a row whose first
  // m of len entries are the binaries.
  int side(int64_t len, int64_t m, const int32_t *cols, const double *values, double rhs, double h) {
    double sum = 0.0;
    int32_t infinite = 0;
    prop_row_min_activity(-1, len, cols, values, lower, upper, h < 0 ? 1 : 0, &sum, &infinite, ticks);
    const double t = h * rhs - sum;
    if (infinite == 0) {
      for (int64_t k = m; k < len; ++k) {
        const int32_t w = cols[k];
        const double d = h * values[k];
        if (d == 0.0) continue;
        const char sense = d > 0 ? 'U' : 'L';
        const char type = type_of(w);
        tighten(type, d > 0 ? lower[w] + t / d : upper[w] + t / d, sense, lower, upper, w);
        const double ad = std::fabs(d);
        const double q = len == 2 ? 0.0 : t - 0.9 * (upper[w] - lower[w]) * ad;
        for (int64_t p = 0; p < m; ++p) {
          const int32_t z = cols[p];
          const double az = std::fabs(values[p]);
          if (!(az > q) || upper[z] - lower[z] <= kUnfixed) continue;
          const double raw = d > 0 ? lower[w] + (t - az) / ad : upper[w] - (t - az) / ad;
          const int32_t value = h * values[p] > 0 ? 1 : 0;
          if (int st = impl_add(table, lower, upper, z, w, type, round_for(type, raw, sense), sense, value, 0))
            return st;
        }
      }
      return 0;
    }
    if (infinite != 1) return 0;
    // The one infinite contribution is the first column with a coefficient
    // that takes an infinite bound; the rest of the row is finite.
    for (int64_t k = m; k < len; ++k) {
      const int32_t w = cols[k];
      const double e = h * values[k];
      if (!((e > 0 && lower[w] <= -PROP_INFINITE_BOUND) || (e < 0 && upper[w] >= PROP_INFINITE_BOUND))) continue;
      const char sense = e > 0 ? 'U' : 'L';
      const char type = type_of(w);
      tighten(type, t / e, sense, lower, upper, w);
      for (int64_t p = 0; p < m; ++p) {
        const int32_t z = cols[p];
        if (upper[z] - lower[z] <= kUnfixed) continue;
        const double bound = round_for(type, (t - std::fabs(values[p])) / e, sense);
        const bool useful = sense == 'U' ? upper[w] < kFiniteEnough && bound < upper[w] - kImprove
                                         : lower[w] > -kFiniteEnough && bound > lower[w] + kImprove;
        if (!useful) continue;
        const int32_t value = h * values[p] > 0 ? 1 : 0;
        if (int st = impl_add(table, lower, upper, z, w, type, bound, sense, value, 0)) return st;
      }
      return 0;
    }
    return 0;
  }
};

}  // namespace

int impl_derive_from_row_arrays(ImplicationTable *table, int32_t rows, const int64_t *begin, const int64_t *end,
                                const int32_t *cols, const double *values, const char *senses, const double *rhs,
                                const char *ctypes, const char *work_types, double *lower, double *upper,
                                TickCounter *ticks) {
  if (!table || !begin || !end || !cols || !values || !senses || !rhs || !ctypes || !lower || !upper) return 0;
  RowWalk walk{table, ctypes, work_types, lower, upper, ticks};
  for (int32_t r = 0; r < rows; ++r) {
    const int64_t len = end[r] - begin[r];
    if (len <= 0) continue;
    const int32_t *rc = cols + begin[r];
    const double *rv = values + begin[r];
    if (ctypes[rc[0]] != 'B' || ctypes[rc[len - 1]] == 'B') continue;
    int64_t m = 0;
    while (m < len && ctypes[rc[m]] == 'B') ++m;
    if (m * (len - m) >= kPairLimit) continue;
    // Only plain columns: a semi-continuous column's box does not describe
    // its domain, and a ranged row has two sides the row copy does not show.
    bool plain = true;
    for (int64_t k = m; k < len && plain; ++k) plain = walk.type_of(rc[k]) == 'C' || walk.type_of(rc[k]) == 'I';
    const char s = senses[r];
    if (!plain || (s != 'L' && s != 'G' && s != 'E')) continue;
    int st = walk.side(len, m, rc, rv, rhs[r], s == 'G' ? -1.0 : 1.0);
    if (!st && s == 'E') st = walk.side(len, m, rc, rv, rhs[r], -1.0);
    if (st) return st;
  }
  return 0;
}

int impl_derive_from_rows(Environment *env, Problem *lp, MipSolveRecord *rec) {
  if (!lp || !lp->data || !rec || !rec->glob_lb || !rec->glob_ub) return 0;
  ImplicationTable *table = impl_table_of(rec);
  if (!table) return 0;
  MipRowCopy view{};
  mip_rowcopy_view(rec, &view);
  if (!view.row_begin || !view.row_end) return 0;
  const LpData *d = lp->data;
  const char *work_types = mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES_EXT);
  if (!work_types) work_types = mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES);
  const int32_t rows = view.nrows < d->nrows ? view.nrows : d->nrows;
  return impl_derive_from_row_arrays(table, rows, view.row_begin, view.row_end, view.row_cols, view.row_values,
                                     d->sense, d->rhs, d->ctype, work_types, rec->glob_lb, rec->glob_ub,
                                     env ? env_counter(env) : nullptr);
}
