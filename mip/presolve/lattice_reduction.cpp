// Lattice reductions of the MIP presolve (see lattice_reduction.h): the
// equality pass and the dual pass over the presolve record's column lattice.
#include "mip/presolve/lattice_reduction.h"

#include <algorithm>
#include <cmath>

#include "mip/run/numeric_and_lp_helpers.h"
#include "model/glue.h"
#include "presolve/driver/presolve.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/working/column_lattice.h"

namespace {

constexpr double kTol = 1e-10;
constexpr double kInfBound = 1e20;

bool near_int(double v) { return std::fabs(v - std::floor(v + 0.5)) <= kTol; }
double snap(double v) { return near_int(v) ? std::floor(v + 0.5) : v; }

// The rows or columns a pass visits: every index, or in incremental mode
// without `full` the live work list of the round.
struct Visit {
  const int32_t *list = nullptr;  // null: 0 .. count - 1
  int32_t count = 0;
  int32_t at(int32_t k) const { return list ? list[k] : k; }
};

Visit changed_rows(const PresolveData *pd, int full) {
  Visit v;
  const int32_t *rows = pd->wl_mode == 1 ? pd->wl_a_rows : pd->wl_b_rows;
  if (full || pd->wl_mode == 0 || !rows) {
    v.count = pd->row_count;
    return v;
  }
  v.list = rows;
  v.count = pd->wl_mode == 1 ? pd->wl_a_row_pos : pd->wl_b_row_pos;
  return v;
}

// Columns: the list is used in incremental mode even with `full` when
// asked (the normalisation of the equality pass).
Visit changed_cols(const PresolveData *pd, bool use_list) {
  Visit v;
  const int32_t *cols = pd->wl_mode == 1 ? pd->wl_a_cols : pd->wl_b_cols;
  if (!use_list || pd->wl_mode == 0 || !cols) {
    v.count = pd->col_count;
    return v;
  }
  v.list = cols;
  v.count = pd->wl_mode == 1 ? pd->wl_a_col_pos : pd->wl_b_col_pos;
  return v;
}

bool removed_col(const PresolveData *pd, int32_t j) { return pd->col_status && pd->col_status[j] < 0; }

// Rounds column j's bounds onto its (new) progression and hands them to the
// presolve's bound change, which also lists the column as changed.
int round_column_bounds(Environment *env, PresolveData *pd, int32_t j, double tol, int64_t *count) {
  double lb = pd->col_lb[j], ub = pd->col_ub[j];
  prop_lattice_round_bounds(pd->col_lattice, j, &lb, &ub, tol);
  if (lb == pd->col_lb[j] && ub == pd->col_ub[j]) return 0;
  return presolve_tighten_bound_from_row(env, pd, j, -1, 1, count, lb, ub);
}

// One entry of an equality row: its lattice weight and its place in the row copy.
struct Weighted {
  double w;
  int64_t pos;
};

// Work arrays of the equality pass, sized by the longest possible row.
struct EqualityWork {
  MemArray<Weighted> entries;
  MemArray<double> weights;  // distinct weights, ascending
  MemArray<int32_t> mult;    // their multiplicities
  MemArray<int64_t> first;   // row-copy place of each weight's first entry
  MemArray<double> others;   // the distinct weights but one
  explicit EqualityWork(int64_t n) : entries(n), weights(n), mult(n), first(n), others(n) {}
  bool ok() const { return entries.data && weights.data && mult.data && first.data && others.data; }
};

// Equality row r: derives progressions for the columns whose weight is
// unique in the row. 0, 1117 or a bound change's status.
int reduce_equality_row(Environment *env, PresolveData *pd, EqualityWork &w, int32_t r, double tol_b,
                        int64_t *count) {
  ColumnLattice *L = pd->col_lattice;
  TickCounter *ticks = lp_ticks(env);
  int32_t n = 0;
  double t = pd->row_rhs[r];
  bool unlatticed = false;
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    const double a = pd->row_val[k];
    const double s = prop_lattice_step(L, j);
    const double weight = std::fabs(a) * s;
    if (weight == 0.0) {
      // Two columns without a progression: their sum takes any value.
      if (unlatticed) return 0;
      unlatticed = true;
    }
    w.entries.data[n++] = {weight, k};
    t -= a * prop_lattice_offset(L, j);
  }
  tick_add(ticks, static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]) + 1);
  if (n == 0) return 0;
  std::sort(w.entries.data, w.entries.data + n,
            [](const Weighted &x, const Weighted &y) { return x.w < y.w || (x.w == y.w && x.pos < y.pos); });
  int32_t nd = 0;
  for (int32_t i = 0; i < n; ++i) {
    const Weighted &e = w.entries.data[i];
    if (nd > 0 && std::fabs(e.w - w.weights.data[nd - 1]) <= kTol) {
      ++w.mult.data[nd - 1];
      continue;
    }
    w.weights.data[nd] = e.w;
    w.mult.data[nd] = 1;
    w.first.data[nd] = e.pos;
    ++nd;
  }
  double v = 1.0;
  if (w.weights.data[0] > 0) {
    v = mipdata_coef_gcd(nd, w.weights.data, ticks, kTol);
    if (v == 0.0) return 0;
    for (int32_t i = 0; i < nd; ++i) w.weights.data[i] = std::floor(w.weights.data[i] / v + 0.5);
    // Two unit weights: their columns together take every residue.
    if (w.weights.data[0] == 1.0 && w.mult.data[0] > 1) return 0;
  }
  for (int32_t i = 0; i < nd; ++i) {
    if (w.mult.data[i] == 1) {
      int32_t m = 0;
      for (int32_t q = 0; q < nd; ++q)
        if (q != i) w.others.data[m++] = w.weights.data[q];
      const double G = m > 0 ? v * mipdata_coef_gcd(m, w.others.data, ticks, kTol) : 0.0;
      const int64_t k = w.first.data[i];
      const int32_t j = pd->row_ind[k];
      const double a = pd->row_val[k];
      const double s = prop_lattice_step(L, j), o = prop_lattice_offset(L, j);
      if (G != 0.0 && (s == 0.0 || G / v >= 1.9999999999)) {
        // a (x - o) = t modulo G, with x = o + s z.
        double step, offset;
        if (s == 0.0) {
          step = G / std::fabs(a), offset = t / a;
        } else if (std::fabs(t) > kTol) {
          step = G / std::fabs(a), offset = o + t / a;
        } else {
          step = G * s / v, offset = o;
        }
        int changed = 0, conflict = 0;
        prop_lattice_merge(env, L, j, &changed, &conflict, step, offset);
        if (conflict) return ZRVERR_PRESOLVE_INFEASIBLE;
        if (changed)
          if (int st = round_column_bounds(env, pd, j, tol_b, count)) return st;
      }
    }
    // With a column without progression the other columns' weights say
    // nothing (its term takes any value); with a unit weight no other
    // column's divisor exceeds 1.
    if (i == 0 && (unlatticed || w.weights.data[0] == 1.0)) break;
  }
  return 0;
}

}  // namespace

int prop_lattice_reduce_equalities(Environment *env, PresolveData *pd, int full) {
  if (!pd || !pd->col_lattice) return 0;
  ColumnLattice *L = pd->col_lattice;
  const double tol_b = std::max(1e-5, pd->int_tol);
  EqualityWork work(pd->col_count);
  if (!work.ok()) return ZRVERR_NO_MEMORY;
  // Integer columns first take a progression of integers.
  if (pd->col_type) {
    const Visit cols = changed_cols(pd, true);
    for (int32_t k = 0; k < cols.count; ++k) {
      const int32_t j = cols.at(k);
      if (j < 0 || j >= pd->col_count || removed_col(pd, j) || !prop_lattice_type_has_step(pd->col_type[j])) continue;
      prop_lattice_merge(env, L, j, nullptr, nullptr, 1.0, 0.0);
    }
    tick_add(lp_ticks(env), static_cast<uint64_t>(cols.count) + 1);
  }
  int64_t count = 0;
  int st = 0;
  const Visit rows = changed_rows(pd, full);
  for (int32_t k = 0; k < rows.count && st == 0; ++k) {
    const int32_t r = rows.at(k);
    if (r < 0 || r >= pd->row_count || pd->row_active[r] <= 0 || pd->row_sense[r] != 'E') continue;
    st = reduce_equality_row(env, pd, work, r, tol_b, &count);
  }
  pd->bound_changes += count;
  return st;
}

namespace {

// Work arrays of the dual pass: the lattice weights of one row and the row
// marks, which keep a row from serving both a column still without
// progression and another column in it.
struct ColumnWork {
  MemArray<double> weights;
  MemArray<int32_t> mark;
  ColumnWork(int64_t cols, int64_t rows) : weights(cols), mark(rows) {
    if (mark.data) std::fill(mark.data, mark.data + (rows > 1 ? rows : 1), 0);
  }
  bool ok() const { return weights.data && mark.data; }
};

int sign_of(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The direction in which every row locks column c agrees with its cost:
// none is an equality, none is marked for it, and a column with a
// progression is in no row of more than 100 entries.
bool one_direction(const PresolveData *pd, const ColumnWork &w, int32_t c, bool continuous) {
  int dir_all = sign_of(pd->col_obj[c] * pd->obj_sense);
  for (int64_t k = pd->col_beg[c]; k < pd->col_end[c]; ++k) {
    const int32_t r = pd->col_ind[k];
    if (pd->row_active[r] <= 0) continue;
    if (w.mark.data[r] - (continuous ? 1 : 0) > 0) return false;
    if (!continuous && pd->row_active[r] > 100) return false;
    if (pd->row_sense[r] == 'E') return false;
    // +1: the row keeps the column from decreasing; -1 from increasing.
    const int dir = (pd->row_sense[r] == 'L') == (pd->col_val[k] > 0) ? -1 : 1;
    if (dir_all != 0 && dir != dir_all) return false;
    dir_all = dir;
  }
  return true;
}

// The progression h + g k holding the values at which one of column c's
// rows is tight: false when there is none (or it cannot refine the column's).
bool progression_from_rows(Environment *env, PresolveData *pd, ColumnWork &w, int32_t c, bool continuous,
                           bool set_member, double *g_out, double *h_out) {
  const ColumnLattice *L = pd->col_lattice;
  TickCounter *ticks = lp_ticks(env);
  const double s = prop_lattice_step(L, c), o = prop_lattice_offset(L, c);
  double g = -1.0, h = 0.0;
  bool first = true;
  for (int64_t kc = pd->col_beg[c]; kc < pd->col_end[c]; ++kc) {
    const int32_t r = pd->col_ind[kc];
    if (pd->row_active[r] <= 0) continue;
    const double a = pd->col_val[kc];
    double H = pd->row_rhs[r] / a;
    int32_t n = 0;
    bool unlatticed = false;
    for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
      const int32_t j = pd->row_ind[k];
      if (j == c || pd->col_active[j] <= 0) continue;
      const double sj = prop_lattice_step(L, j);
      if (sj == 0.0) unlatticed = true;
      w.weights.data[n++] = sj * pd->row_val[k] / a;
      H -= prop_lattice_offset(L, j) * pd->row_val[k] / a;
    }
    tick_add(ticks, static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]) + 1);
    if (unlatticed) {
      w.mark.data[r] = std::max(w.mark.data[r], continuous ? 2 : 1);
      return false;
    }
    w.mark.data[r] = std::max(w.mark.data[r], continuous ? 1 : 0);
    const double K = mipdata_coef_gcd(n, w.weights.data, ticks, kTol);
    if (K == 0.0) return false;
    if (first) {
      first = false;
      g = K, h = H;
      if (set_member && std::fabs(H) > kTol) return false;
      if (!continuous && std::fabs(o - H) > kTol) return false;
    } else {
      if (std::fabs(h - H) > kTol) return false;
      g = mipdata_gcd2(g, K, kTol);
      if (g == 0.0) return false;
    }
    if (!continuous && (g <= s || !near_int(g / s))) return false;
  }
  *g_out = g;
  *h_out = h;
  return true;
}

}  // namespace

int prop_lattice_reduce_columns(Environment *env, PresolveData *pd, int full) {
  if (!pd || !pd->col_lattice || pd->ind_data) return 0;
  ColumnLattice *L = pd->col_lattice;
  const double tol_b = std::max(1e-5, pd->int_tol);
  ColumnWork work(pd->col_count, pd->row_count);
  if (!work.ok()) return ZRVERR_NO_MEMORY;
  int64_t count = 0;
  int st = 0;
  const Visit cols = changed_cols(pd, !full);
  for (int32_t k = 0; k < cols.count && st == 0; ++k) {
    const int32_t c = cols.at(k);
    if (c < 0 || c >= pd->col_count || removed_col(pd, c)) continue;
    if (pd->col_keep && (pd->col_keep[c] & PRE_KEEP_QUADRATIC)) continue;
    const double s = prop_lattice_step(L, c);
    const bool continuous = s == 0.0;
    if (!one_direction(pd, work, c, continuous)) continue;
    const bool set_member = pd->col_keep && (pd->col_keep[c] & PRE_KEEP_SOS);
    double g = -1.0, h = 0.0;
    if (!progression_from_rows(env, pd, work, c, continuous, set_member, &g, &h)) continue;
    // The column may also sit at a finite bound.
    if (g > 0) {
      const double lb = pd->col_lb[c], ub = pd->col_ub[c];
      if (lb > -kInfBound && std::fabs(lb - h) > kTol) g = mipdata_gcd2(g, std::fabs(lb - h), kTol);
      if (g > 0 && ub < kInfBound && std::fabs(ub - h) > kTol) g = mipdata_gcd2(g, std::fabs(ub - h), kTol);
    }
    g = snap(g), h = snap(h);
    if (!(g > 0) || !(continuous || (g > s && near_int(g / s)))) continue;
    int changed = 0;
    prop_lattice_merge(env, L, c, &changed, nullptr, g, h);
    if (changed) st = round_column_bounds(env, pd, c, tol_b, &count);
    if (continuous)
      for (int64_t kc = pd->col_beg[c]; kc < pd->col_end[c]; ++kc)
        if (pd->row_active[pd->col_ind[kc]] > 0) --work.mark.data[pd->col_ind[kc]];
  }
  pd->bound_changes += count;
  return st;
}
