// Substitution of aggregated columns (see aggregated_substitution.h): the
// relations of the working forest composed to roots, the rows that hold an
// eliminated column rewritten with dense accumulators, the columns retired
// with their light records, and one rebuild of both matrix copies.
#include "mip/presolve/aggregated_substitution.h"

#include <cmath>
#include <cstring>

#include "mip/prop/aggregation_forest.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "runtime/status_codes.h"

namespace {

// Parent codes of the call beside a column index.
constexpr int32_t kRoot = -1;       // a root or an unrelated column
constexpr int32_t kFixed = -2;      // the value is known: the offset holds it
constexpr int32_t kLost = -3;       // removed without a known value

constexpr double kKnownValueLimit = 1e74;  // a removed column's value below it is known
constexpr double kKeepRelative = 1e-12;    // a rewritten coefficient below it (relative) vanishes
constexpr double kRowRelative = 1e-9;      // a row whose entries all fall below this share of its largest empties
constexpr double kEmptyRowTolFactor = 100.0;  // the side of an emptied row is judged with this times feas_tol
constexpr double kIntegralTol = 1e-9;      // multiplier and offset of an integer elimination
constexpr double kRangeTol = 1e-9;         // relative slack of the bound containment test
constexpr double kInfinity = 1e20;

bool continuous(char t) { return t == 'C' || t == 'c'; }
bool semi_continuous(char t) { return t == 'S' || t == 'N'; }
bool integral(double v) { return std::fabs(v - std::nearbyint(v)) <= kIntegralTol; }
double slack(double bound) { return kRangeTol * (1.0 + std::fabs(bound)); }

// Scratch of one call; released on every exit, when the forest also loses
// its relation count.
struct SubstWork {
  MemSlab col_slab, row_slab;
  int32_t *parent = nullptr;
  double *mult = nullptr, *off = nullptr;
  double *acc = nullptr, *mag = nullptr;
  uint8_t *listed = nullptr;    // column already on the row's new list
  int32_t *new_cols = nullptr;  // the row's new list
  uint8_t *row_mark = nullptr;
  int32_t *row_list = nullptr;
  AggForest *forest = nullptr;
  ~SubstWork() {
    if (forest) forest->relation_count = 0;
  }
};

char type_of(const PresolveData *pd, int32_t j) { return pd->col_type ? pd->col_type[j] : 'C'; }
bool kept_back(const PresolveData *pd, int32_t j) { return pd->col_keep && (pd->col_keep[j] & kAggKeepMask); }

// Whether eliminating column q as x_q = m*x_r + o keeps the problem: no
// restriction, integrality carried by the root, and the root's range mapped
// into q's bounds.
bool elimination_sound(const PresolveData *pd, int32_t q, int32_t r, double m, double o) {
  if (kept_back(pd, q) || kept_back(pd, r)) return false;
  const char tq = type_of(pd, q), tr = type_of(pd, r);
  if (semi_continuous(tq) || semi_continuous(tr)) return false;
  if (!continuous(tq) && (continuous(tr) || !integral(m) || !integral(o))) return false;
  if (!(m != 0.0) || !std::isfinite(m) || !std::isfinite(o)) return false;
  const double lr = pd->col_lb[r], ur = pd->col_ub[r], lq = pd->col_lb[q], uq = pd->col_ub[q];
  const bool lr_inf = lr <= -kInfinity, ur_inf = ur >= kInfinity;
  // Image [lo, hi] of [lr, ur]; an infinite end stays infinite.
  const bool lo_inf = m > 0 ? lr_inf : ur_inf, hi_inf = m > 0 ? ur_inf : lr_inf;
  const double lo = m * (m > 0 ? lr : ur) + o, hi = m * (m > 0 ? ur : lr) + o;
  if (lq > -kInfinity && (lo_inf || lo < lq - slack(lq))) return false;
  if (uq < kInfinity && (hi_inf || hi > uq + slack(uq))) return false;
  return true;
}

// Fixes active column q at the value v its relation gives, when v fits its
// bounds (and is integral for an integer column); false otherwise.
bool fix_at_value(PresolveData *pd, int32_t q, double v) {
  if (kept_back(pd, q) || !std::isfinite(v)) return false;
  const double lb = pd->col_lb[q], ub = pd->col_ub[q];
  const double tol = pd->feas_tol > 0 ? pd->feas_tol : 1e-6;
  if (v < lb - tol * (1.0 + std::fabs(lb)) || v > ub + tol * (1.0 + std::fabs(ub))) return false;
  const char t = type_of(pd, q);
  if (semi_continuous(t)) return false;
  if (!continuous(t)) {
    if (!integral(v)) return false;
    v = std::nearbyint(v);
  }
  v = v < lb ? lb : v > ub ? ub : v;
  pd->bound_changes += (v > lb) + (v < ub);
  pd->col_lb[q] = pd->col_ub[q] = v;
  return true;
}

void list_rows_of(PresolveData *pd, SubstWork &w, int32_t j, int32_t *rows, uint64_t *work) {
  for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) {
    const int32_t r = pd->col_ind[k];
    if (pd->row_active[r] > 0 && !w.row_mark[r]) {
      w.row_mark[r] = 1;
      w.row_list[(*rows)++] = r;
    }
  }
  *work += static_cast<uint64_t>(pd->col_end[j] - pd->col_beg[j]);
}

// Rewrites row q over the roots; false when it emptied and its side cannot
// hold.
bool rewrite_row(PresolveData *pd, SubstWork &w, int32_t q, int refresh, TickCounter *ticks, uint64_t *work) {
  double b = pd->row_rhs[q], largest = 0.0;
  int32_t n = 0;
  const int64_t beg = pd->row_beg[q], end = pd->row_end[q];
  for (int64_t k = beg; k < end; ++k) {
    const int32_t c = pd->row_ind[k];
    if (pd->col_active[c] <= 0) continue;
    const double a = pd->row_val[k];
    largest = std::fmax(largest, std::fabs(a));
    int32_t t = c;
    if (w.parent[c] < 0) {
      w.acc[c] += a;
      w.mag[c] = std::fabs(a);
    } else {
      t = w.parent[c];
      w.acc[t] += w.mult[c] * a;
      b -= w.off[c] * a;
    }
    if (!w.listed[t]) {
      w.listed[t] = 1;
      w.new_cols[n++] = t;
    }
  }
  // Kept entries, written over the row's own range (never longer than it).
  int32_t len = 0;
  double kept_largest = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = w.new_cols[i];
    const double a = w.acc[c];
    if (std::fabs(a) > std::fmax(1.0, w.mag[c]) * kKeepRelative) {
      pd->row_ind[beg + len] = c;
      pd->row_val[beg + len] = a;
      ++len;
      kept_largest = std::fmax(kept_largest, std::fabs(a));
    }
    w.acc[c] = w.mag[c] = 0.0;
    w.listed[c] = 0;
  }
  if (kept_largest < kRowRelative * largest) len = 0;
  pd->row_rhs[q] = b;
  *work += static_cast<uint64_t>(end - beg + n);
  if (len == 0) {
    const double t = kEmptyRowTolFactor * pd->feas_tol;
    const char s = pd->row_sense[q];
    if ((s == 'G' && b > t) || (s == 'L' && b < -t) || (s == 'E' && std::fabs(b) > t)) return false;
    pd->row_active[q] = -1;
    pd->row_end[q] = beg;
    pd->rows_removed++;
    return true;
  }
  pd->row_active[q] = len;
  pd->row_end[q] = beg + len;
  if (refresh) {
    if (pd->row_int_count) {
      int32_t ints = 0;
      for (int32_t i = 0; i < len; ++i) ints += !continuous(type_of(pd, pd->row_ind[beg + i]));
      pd->row_int_count[q] = ints;
    }
    presolve_row_activity_rounded(pd, q, ticks);
  }
  presolve_mark_changed(pd, q, 0, 0, ticks);
  return true;
}

// Both copies rebuilt from the live rows: columns from the rows, then the
// rows from the columns, which leaves every list sorted.
void rebuild_matrix(PresolveData *pd, TickCounter *ticks) {
  const int32_t m = pd->row_count, n = pd->col_count;
  for (int32_t j = 0; j < n; ++j)
    if (pd->col_active[j] >= 0) pd->col_active[j] = 0;
  uint64_t work = static_cast<uint64_t>(m + n);
  for (int32_t i = 0; i < m; ++i) {
    if (pd->row_active[i] < 0) {
      pd->row_end[i] = pd->row_beg[i];
      continue;
    }
    int64_t out = pd->row_beg[i];
    for (int64_t k = pd->row_beg[i]; k < pd->row_end[i]; ++k) {
      const int32_t j = pd->row_ind[k];
      if (pd->col_active[j] < 0) continue;
      pd->row_ind[out] = j;
      pd->row_val[out] = pd->row_val[k];
      ++out;
      pd->col_active[j]++;
    }
    work += static_cast<uint64_t>(pd->row_end[i] - pd->row_beg[i]);
    pd->row_end[i] = out;
    pd->row_active[i] = static_cast<int32_t>(out - pd->row_beg[i]);
  }
  presolve_build_row_copy(n, m, pd->col_active, pd->row_beg, pd->row_end, pd->row_ind, -1.0, pd->row_val,
                          pd->col_beg, pd->col_end, pd->col_ind, pd->col_val, ticks);
  for (int32_t j = 0; j < n; ++j)
    if (pd->col_len) pd->col_len[j] = static_cast<int32_t>(pd->col_end[j] - pd->col_beg[j]);
  presolve_build_row_copy(m, n, pd->row_active, pd->col_beg, pd->col_end, pd->col_ind, -1.0, pd->col_val,
                          pd->row_beg, pd->row_end, pd->row_ind, pd->row_val, ticks);
  tick_add(ticks, work);
}

}  // namespace

int presolve_substitute_aggregated(Environment *env, Problem *lp, PresolveData *pd, int refresh, int64_t *count) {
  if (!pd || !count) return ZRVERR_NULL_POINTER;
  *count = 0;
  AggForest *forest = pd->agg_forest;
  if (!forest || forest->relation_count <= 0) return 0;
  SubstWork w;
  w.forest = forest;
  // Indicator constraints would have to follow the substituted columns.
  if (pd->ind_data) return 0;
  TickCounter *ticks = lp_ticks(env);
  const int32_t n = pd->col_count, m = pd->row_count;
  const uint64_t n64 = static_cast<uint64_t>(n > 0 ? n : 1), m64 = static_cast<uint64_t>(m > 0 ? m : 1);
  w.col_slab.add(&w.parent, n64);
  w.col_slab.add(&w.mult, n64);
  w.col_slab.add(&w.off, n64);
  w.col_slab.add(&w.acc, n64);
  w.col_slab.add(&w.mag, n64);
  w.col_slab.add(&w.listed, n64);
  w.col_slab.add(&w.new_cols, n64);
  w.row_slab.add(&w.row_mark, m64);
  w.row_slab.add(&w.row_list, m64);
  if (!w.col_slab.allocate() || !w.row_slab.allocate()) return ZRVERR_NO_MEMORY;
  std::memset(w.acc, 0, sizeof(double) * n64);
  std::memset(w.mag, 0, sizeof(double) * n64);
  std::memset(w.listed, 0, n64);
  std::memset(w.row_mark, 0, m64);
  uint64_t work = 2 * n64;

  // The forest's relations; columns beyond it, or naming a parent beyond
  // the problem, are roots.
  bool removed = false;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t p = j < forest->column_count ? forest->parent[j] : -1;
    w.parent[j] = p >= 0 && p < n && p != j ? p : kRoot;
    w.mult[j] = w.parent[j] >= 0 ? forest->multiplier[j] : 0.0;
    w.off[j] = w.parent[j] >= 0 ? forest->offset[j] : 0.0;
    removed = removed || pd->col_active[j] < 0;
  }
  // Removed columns: their value when the record knows it.
  if (removed) {
    double *values = w.acc;  // borrowed; cleared again below
    int st = lp && lp->presolve == pd ? crush_fixed_column_values(lp, values, ticks) : 0;
    if (st) return st;
    for (int32_t j = 0; j < n; ++j) {
      if (pd->col_active[j] >= 0) continue;
      const double v = lp && lp->presolve == pd ? values[j] : CRUSH_NOT_FIXED;
      w.parent[j] = v < kKnownValueLimit ? kFixed : kLost;
      w.off[j] = v < kKnownValueLimit ? v : 0.0;
    }
    std::memset(w.acc, 0, sizeof(double) * n64);
  }
  // Compose until every relation names a root, a fixed value or nothing.
  // A sound forest settles within its depth; the sweep cap guards a cycle.
  for (int32_t sweep = 0, changed = 1; changed && sweep <= n; ++sweep) {
    changed = 0;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t p = w.parent[k];
      if (p < 0) continue;
      const int32_t q = w.parent[p];
      if (q == kLost) {
        w.parent[k] = kRoot;
      } else if (q == kFixed) {
        w.parent[k] = kFixed;
        w.off[k] += w.mult[k] * w.off[p];
      } else if (q >= 0) {
        if (q == k) {
          w.parent[k] = kRoot;
          continue;
        }
        w.parent[k] = q;
        w.off[k] += w.mult[k] * w.off[p];
        w.mult[k] *= w.mult[p];
        changed = 1;
      }
    }
    work += n64;
  }
  for (int32_t k = 0; k < n; ++k)
    if (w.parent[k] >= 0 && w.parent[w.parent[k]] >= 0) w.parent[k] = kRoot;  // left by the cap

  // The eliminations to make, with their records allocated before anything
  // changes; columns tied to a fixed value take it now, before the rows are
  // rewritten and refreshed.
  int32_t rows = 0, eliminations = 0;
  for (int32_t q = 0; q < n; ++q) {
    const int32_t r = w.parent[q];
    if (r < 0 || pd->col_active[q] < 0) continue;
    if (!elimination_sound(pd, q, r, w.mult[q], w.off[q])) {
      w.parent[q] = kRoot;
      continue;
    }
    ++eliminations;
  }
  MemArray<LightPostsolveRecord *> recs(eliminations);
  if (!recs.data) return ZRVERR_NO_MEMORY;
  for (int32_t q = 0, e = 0; q < n && e < eliminations; ++q) {
    if (w.parent[q] < 0 || pd->col_active[q] < 0) continue;
    recs.data[e] = static_cast<LightPostsolveRecord *>(presolve_alloc_record(pd, 1, 1));
    if (!recs.data[e]) return ZRVERR_NO_MEMORY;
    ++e;
  }
  for (int32_t q = 0; q < n; ++q) {
    if (pd->col_active[q] < 0) continue;
    if (w.parent[q] == kFixed) {
      if (!fix_at_value(pd, q, w.off[q])) {
        w.parent[q] = kRoot;
        continue;
      }
      presolve_mark_changed(pd, q, 1, 0, ticks);
      if (refresh) list_rows_of(pd, w, q, &rows, &work);
    } else if (w.parent[q] >= 0) {
      list_rows_of(pd, w, q, &rows, &work);
    }
  }
  // A column tied to a fixed value stays in its rows as itself.
  for (int32_t q = 0; q < n; ++q)
    if (w.parent[q] == kFixed) w.parent[q] = kRoot;

  for (int32_t i = 0; i < rows; ++i) {
    const int32_t q = w.row_list[i];
    if (!rewrite_row(pd, w, q, refresh, ticks, &work)) {
      *count = 0;
      tick_add(ticks, work);
      return ZRVERR_PRESOLVE_INFEASIBLE;
    }
  }

  // The eliminated columns leave: objective, records, fates.
  double constant = 0.0;
  for (int32_t q = 0, e = 0; q < n && e < eliminations; ++q) {
    const int32_t r = w.parent[q];
    if (r < 0 || pd->col_active[q] < 0) continue;
    const double mq = w.mult[q], oq = w.off[q];
    pd->col_obj[r] += mq * pd->col_obj[q];
    constant += oq * pd->col_obj[q];
    pd->col_active[q] = -1;
    pd->cols_removed++;
    int32_t &fate = pd->col_status[q];
    if (fate != -5) {
      if (pd->col_status[r] == -5) fate = -5;
      else if (fate != -8) fate = pd->col_status[r] == -8 ? -8 : -4;
    }
    LightPostsolveRecord *rec = recs.data[e++];
    rec->col = q;
    rec->count = 1;
    rec->value = oq;
    rec->ind[0] = r;
    rec->val[0] = mq;
    rec->next = pd->light_stack;
    pd->light_stack = rec;
    ++*count;
  }
  pd->obj_offset += constant;
  if (*count > 0) rebuild_matrix(pd, ticks);
  tick_add(ticks, work);
  return 0;
}
