// Aggregation of parallel integer columns (see column_groups.h).
#include "mip/presolve/column_groups.h"

#include <algorithm>
#include <cmath>

#include "mip/run/numeric_and_lp_helpers.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_modules.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/errors.h"
#include "runtime/ticks.h"

namespace {

// Tolerance of the common divisor of a group's multipliers.
constexpr double kGroupGcdTol = 0.02;
// Quotients a_j / m_j of one row are one run when equal within this.
constexpr double kQuotientTol = 1e-13;
// A row that already defines the group: coefficients equal to +-m_j within this.
constexpr double kDefinitionTol = 1e-10;

// Rows the aggregation rewrites in terms of z, by level: 4 every row, 3 a run
// of two or more equal quotients, 2 one quotient shared by all group entries.
bool rewrite_row(int32_t level, int64_t run, int64_t entries) {
  if (level >= 4) return true;
  if (level == 3) return run > 1;
  return level == 2 && run == entries && run > 1;
}

struct GroupWork {
  Environment *env;
  PresolveData *pd;
  TickCounter *ticks;
  int32_t level;
  int32_t *slot;  // per column: its place in the current group, -1 elsewhere
  double *quot;   // quotients of one row, one per member plus a sentinel
};

// 1 when an equality row of the first member's column already reads
// sum (+-m_j) x_j + (one other column) with one common sign: the group was
// aggregated before.
bool defined_before(GroupWork &w, const int32_t *col, const double *mult, int32_t n) {
  PresolveData *pd = w.pd;
  const int32_t first = col[0];
  for (int64_t k = pd->col_beg[first]; k < pd->col_end[first]; ++k) {
    const int32_t r = pd->col_ind[k];
    if (pd->row_active[r] != n + 1 || pd->row_sense[r] != 'E') continue;
    int32_t matched = 0, others = 0;
    double sign = 0.0;
    bool ok = true;
    for (int64_t e = pd->row_beg[r]; e < pd->row_end[r] && ok; ++e) {
      const int32_t j = pd->row_ind[e];
      if (pd->col_active[j] <= 0) continue;
      const int32_t s = w.slot[j];
      if (s < 0) {
        ++others;
        continue;
      }
      const double a = pd->row_val[e], m = mult[s];
      if (sign == 0.0) sign = a * m > 0.0 ? 1.0 : -1.0;
      if (std::fabs(a - sign * m) <= kDefinitionTol) ++matched;
      else ok = false;
    }
    tick_add(w.ticks, static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]) + 1);
    if (ok && matched == n && others == 1) return true;
  }
  return false;
}

// Rewrites the rows of the group (members col[0..n) with multipliers mult)
// in terms of z: per row, the longest run of equal quotients a_j / m_j gives
// q; one member entry of that run becomes z's entry q, the others keep
// a_j - m_j q. Only rows holding every member are rewritten, so that the
// group's entries there sum to q z plus the remainders.
void rewrite_rows(GroupWork &w, const int32_t *col, const double *mult, int32_t n, int32_t z) {
  PresolveData *pd = w.pd;
  const int32_t first = col[0];
  for (int64_t k = pd->col_beg[first]; k < pd->col_end[first]; ++k) {
    const int32_t r = pd->col_ind[k];
    if (pd->row_active[r] <= 0) continue;
    int64_t ne = 0;
    for (int64_t e = pd->row_beg[r]; e < pd->row_end[r]; ++e) {
      const int32_t j = pd->row_ind[e];
      if (pd->col_active[j] > 0 && w.slot[j] >= 0 && ne < n) w.quot[ne++] = pd->row_val[e] / mult[w.slot[j]];
    }
    tick_add(w.ticks, static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]) + 1);
    if (ne != n) continue;
    // Ascending when the first quotient is positive, else descending; the
    // sentinel ends the last run.
    const bool up = w.quot[0] > 0.0;
    if (up) std::sort(w.quot, w.quot + ne);
    else std::sort(w.quot, w.quot + ne, [](double a, double b) { return a > b; });
    w.quot[ne] = up ? 1e75 : -1e75;
    tick_add(w.ticks, static_cast<uint64_t>(2 * ne) + 1);
    double q = w.quot[0];
    int64_t best = 0;
    for (int64_t i = 0; i < ne;) {
      int64_t e = i + 1;
      while (e <= ne && std::fabs(w.quot[e] - w.quot[i]) <= kQuotientTol) ++e;
      if (e - i > best) best = e - i, q = w.quot[i];
      i = e;
    }
    if (!rewrite_row(w.level, best, ne)) continue;
    bool placed = false;
    for (int64_t e = pd->row_beg[r]; e < pd->row_end[r]; ++e) {
      const int32_t j = pd->row_ind[e];
      if (pd->col_active[j] <= 0 || w.slot[j] < 0) continue;
      const double m = mult[w.slot[j]], a = pd->row_val[e];
      if (!placed && std::fabs(a / m - q) <= kQuotientTol) {
        pd->row_ind[e] = z;
        pd->row_val[e] = q;
        pd->col_active[z]++;
        pd->col_active[j]--;
        placed = true;
      } else {
        pd->row_val[e] = a - m * q;
      }
    }
    pd->coefs_changed += ne - 1;
  }
}

}  // namespace

double mippre_pair_gcd(double a, double b, double tol, TickCounter *ticks) {
  const double v[2] = {a, b};
  return mipdata_coef_gcd(2, v, ticks, tol);
}

int mippre_aggregate_column_groups(Environment *env, Problem *lp, int32_t level, const PresolveColumnGroups *g) {
  if (!lp || !lp->presolve || !g) return ZRVERR_NULL_POINTER;
  PresolveData *pd = lp->presolve;
  const int32_t k = g->count;
  if (k <= 0) return 0;
  if (!g->start || !g->col || !g->mult || !pd->col_type) return ZRVERR_NULL_POINTER;
  const int64_t first = g->start[0];
  for (int32_t gi = 0; gi < k; ++gi)
    if (g->start[gi + 1] < g->start[gi] || g->start[gi] < 0) return ZRVERR_BAD_ARGUMENT;
  const int64_t total = g->start[k] - first;
  TickCounter *ticks = lp_ticks(env);
  const int32_t c0 = pd->col_count, r0 = pd->row_count;

  int32_t *kcol = nullptr;
  double *kmult = nullptr, *zobj = nullptr, *zlb = nullptr, *zub = nullptr;
  char *sense = nullptr;
  MemSlab slab;
  slab.add(&kcol, static_cast<uint64_t>(total));
  slab.add(&kmult, static_cast<uint64_t>(total) + 1);
  slab.add(&zobj, static_cast<uint64_t>(k));
  slab.add(&zlb, static_cast<uint64_t>(k));
  slab.add(&zub, static_cast<uint64_t>(k));
  slab.add(&sense, static_cast<uint64_t>(k));
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  for (int32_t gi = 0; gi < k; ++gi) zobj[gi] = 0.0, zlb[gi] = -PRE_INF, zub[gi] = PRE_INF, sense[gi] = 'E';

  // New columns z, new rows w, room for the members and the z entries.
  int st = presolve_add_columns(env, pd, k, "I", ticks, zobj, zlb, zub);
  if (!st) st = presolve_add_rows(pd, k, sense, ticks, nullptr);
  if (!st) st = presolve_reserve_nonzeros(pd, total + k);
  if (st) return st;
  if (!pd->col_keep) {
    pd->col_keep = pre_calloc<int32_t>(pd->col_capacity > pd->col_count ? pd->col_capacity : pd->col_count);
    if (!pd->col_keep) return ZRVERR_NO_MEMORY;
  }
  MemArray<int32_t> slot(pd->col_count);
  MemArray<double> quot(total + 2);
  if (!slot.data || !quot.data) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < pd->col_count; ++j) slot.data[j] = -1;
  GroupWork w{.env = env, .pd = pd, .ticks = ticks, .level = level, .slot = slot.data, .quot = quot.data};

  int64_t pos = pd->row_beg[r0];
  for (int32_t gi = 0; gi < k; ++gi) {
    const int32_t z = c0 + gi, row = r0 + gi;
    int32_t *col = kcol + (g->start[gi] - first);
    double *mult = kmult + (g->start[gi] - first);
    // Members still active, each once.
    int32_t n = 0;
    for (int64_t e = g->start[gi]; e < g->start[gi + 1]; ++e) {
      const int32_t j = g->col[e];
      if (j < 0 || j >= c0 || pd->col_active[j] <= 0 || slot.data[j] >= 0 || !std::isfinite(g->mult[e])) continue;
      slot.data[j] = n;
      col[n] = j;
      mult[n++] = g->mult[e];
    }
    bool failed = n < 2;
    const double d = failed ? 0.0 : mipdata_coef_gcd(n, mult, ticks, kGroupGcdTol);
    if (d == 0.0) failed = true;
    if (!failed) {
      // Integer multipliers over the divisor; large ones leave the group.
      int32_t kept = 0;
      for (int32_t i = 0; i < n; ++i) {
        const double m = std::floor(mult[i] / d + 0.5);
        if (std::fabs(m) > kMaxGroupMultiplier || m == 0.0) {
          slot.data[col[i]] = -1;
          continue;
        }
        slot.data[col[i]] = kept;
        col[kept] = col[i];
        mult[kept++] = m;
      }
      n = kept;
      failed = n < 2 || defined_before(w, col, mult, n);
    }
    pd->row_beg[row] = pos;
    for (int32_t i = 0; i < n; ++i) pd->col_keep[col[i]] |= kKeepGroupMember;
    if (failed) {
      pd->col_lb[z] = pd->col_ub[z] = 0.0;
      pd->row_end[row] = pos;
      if (pd->ref_solution) pd->ref_solution[z] = 0.0;
    } else {
      double lo = 0.0, hi = 0.0, ref = 0.0;
      bool lo_inf = false, hi_inf = false;
      for (int32_t i = 0; i < n; ++i) {
        const int32_t j = col[i];
        const double m = mult[i], l = pd->col_lb[j], u = pd->col_ub[j];
        pd->row_ind[pos] = j;
        pd->row_val[pos++] = m;
        pd->col_active[j]++;
        const double down = m > 0.0 ? l : u, up = m > 0.0 ? u : l;
        if (down <= -PRE_INF || down >= PRE_INF) lo_inf = true;
        else lo += m * down;
        if (up <= -PRE_INF || up >= PRE_INF) hi_inf = true;
        else hi += m * up;
        if (pd->ref_solution) ref += m * pd->ref_solution[j];
      }
      pd->row_ind[pos] = z;
      pd->row_val[pos++] = -1.0;
      pd->row_end[row] = pos;
      pd->col_lb[z] = lo_inf ? -PRE_INF : lo;
      pd->col_ub[z] = hi_inf ? PRE_INF : hi;
      pd->col_active[z] = 1;
      pd->row_active[row] = n + 1;
      if (pd->row_int_count) pd->row_int_count[row] = n + 1;
      pd->col_keep[z] |= kKeepAggregateColumn;
      if (pd->ref_solution) pd->ref_solution[z] = ref;
      if (level >= 2) rewrite_rows(w, col, mult, n, z);
    }
    for (int64_t e = g->start[gi]; e < g->start[gi + 1]; ++e)
      if (g->col[e] >= 0 && g->col[e] < c0) slot.data[g->col[e]] = -1;
    tick_add(ticks, static_cast<uint64_t>(4 * (g->start[gi + 1] - g->start[gi])) + 1);
  }
  pd->row_beg[pd->row_count] = pos;

  if ((st = presolve_compact_matrix(pd, ticks))) return st;
  presolve_reset_row_activity(pd, ticks);
  for (int32_t gi = 0; gi < k; ++gi) {
    const int32_t z = c0 + gi, row = r0 + gi;
    if ((st = presolve_record_slack_column(pd, row, z, ticks, 1.0))) return st;
    presolve_mark_changed(pd, z, 1, 0, ticks);
    presolve_mark_changed(pd, row, 0, 0, ticks);
  }
  return 0;
}
