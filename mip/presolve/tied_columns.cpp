// Columns tied to a binary (see tied_columns.h): the test of a row, the
// undo records, the objective, the rebuild of every row that held a
// replaced column, and the final rebuild of the column-wise copy.
#include "mip/presolve/tied_columns.h"

#include <algorithm>
#include <cmath>

#include "mip/presolve/bound_lattice_steps.h"
#include "mip/presolve/row_pairs.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/ticks.h"

namespace {

constexpr int32_t kKeepTied = 0x8249;  // keep bits that forbid replacing a column
constexpr double kRangeTol = 1e-6;     // least range of a column that is replaced (with the feasibility tolerance)
constexpr double kFitTol = 1e-10;      // activity bounds meet the side within it; z coefficients below it go
constexpr signed char kAtUpperFirst = -1;  // x = u + (l - u) z
constexpr signed char kAtLowerFirst = 1;   // x = l + (u - l) z
constexpr signed char kBinary = 2;         // the binary of the row at hand

bool live_entry(const PresolveData *pd, int64_t k) { return pd->col_active[pd->row_ind[k]] > 0 && pd->row_val[k] != 0.0; }

struct TiedWork {
  signed char *role = nullptr;  // per column, 0 outside the row at hand
  char *keep = nullptr;         // per column: never replaced
  char *noted = nullptr;        // per row: listed among the rows to rebuild
  int32_t *rows = nullptr;      // rows to rebuild
  int32_t *cols = nullptr;      // columns replaced for the row at hand
  bool take(int32_t m, int32_t n) {
    return pre_take(&role, n) && pre_take(&keep, n) && pre_take(&noted, m) && pre_take(&rows, m) && pre_take(&cols, n);
  }
  ~TiedWork() { mem_free(&role), mem_free(&keep), mem_free(&noted), mem_free(&rows), mem_free(&cols); }
};

// Exact activity bounds of row i from the working bounds; false when one of
// them is infinite.
bool finite_activity(const PresolveData *pd, int32_t i, double *lo, double *hi, uint64_t *work) {
  double mn = 0, mx = 0;
  for (int64_t k = pd->row_beg[i]; k < pd->row_end[i]; ++k) {
    if (!live_entry(pd, k)) continue;
    const int32_t j = pd->row_ind[k];
    const double a = pd->row_val[k], l = pd->col_lb[j], u = pd->col_ub[j];
    if (pre_lb_inf(l) || pre_ub_inf(u)) return false;
    mn += a > 0 ? a * l : a * u;
    mx += a > 0 ? a * u : a * l;
  }
  *work += static_cast<uint64_t>(pd->row_end[i] - pd->row_beg[i] + 1);
  *lo = mn, *hi = mx;
  return true;
}

// Row r with every replaced column written through the binary z: the
// constant parts leave the right-hand side, the z parts (with z's own entry)
// form z's coefficient, kept when above kFitTol, at its place in column
// order. A row left empty goes when its side holds.
void rewrite_row(PresolveData *pd, int32_t r, int32_t z, const signed char *role, TickCounter *ticks) {
  const int64_t beg = pd->row_beg[r], end = pd->row_end[r];
  double rhs = pd->row_rhs[r], zc = 0;
  int64_t out = beg;
  for (int64_t k = beg; k < end; ++k) {
    if (!live_entry(pd, k)) continue;
    const int32_t j = pd->row_ind[k];
    const double s = pd->row_val[k], l = pd->col_lb[j], u = pd->col_ub[j];
    if (role[j] == 0) {
      pd->row_ind[out] = j;
      pd->row_val[out++] = s;
    } else if (role[j] == kAtUpperFirst) {
      rhs -= s * u;
      zc -= (u - l) * s;
    } else {
      rhs -= s * l;
      zc += (u - l) * s;
    }
  }
  // A nonzero z part comes from at least one entry not copied: there is room.
  if (std::fabs(zc) > kFitTol && out < end) {
    int64_t p = out;
    while (p > beg && pd->row_ind[p - 1] > z) {
      pd->row_ind[p] = pd->row_ind[p - 1];
      pd->row_val[p] = pd->row_val[p - 1];
      --p;
    }
    pd->row_ind[p] = z;
    pd->row_val[p] = zc;
    ++out;
  }
  pd->row_end[r] = out;
  pd->row_active[r] = static_cast<int32_t>(out - beg);
  pd->row_rhs[r] = rhs;
  int32_t ints = 0;
  for (int64_t k = beg; k < out; ++k)
    if (pd->col_type[pd->row_ind[k]] != 'C' && pd->col_type[pd->row_ind[k]] != 'c') ++ints;
  if (pd->row_int_count) pd->row_int_count[r] = ints;
  tick_add(ticks, static_cast<uint64_t>(3 * (end - beg) + 1));
  if (out == beg) {
    presolve_refresh_row(pd, r, ticks);
    if (pd->row_active[r] < 0) ++pd->rows_removed;
  } else {
    presolve_row_activity_rounded(pd, r, ticks);
  }
  presolve_mark_changed(pd, r, 0, 0, ticks);
}

}  // namespace

int prepair_binary_substitution(Environment *env, PresolveData *pd) {
  if (!pd) return ZRVERR_NO_PROBLEM;
  if (!pd->col_type || pd->ind_data) return 0;
  TickCounter *ticks = lp_ticks(env);
  const int32_t m = pd->row_count, n = pd->col_count;
  TiedWork w;
  if (!w.take(m, n)) return ZRVERR_NO_MEMORY;
  const double t = std::min(kRangeTol, pd->feas_tol);
  for (int32_t j = 0; j < n; ++j)
    w.keep[j] = (pd->col_keep && (pd->col_keep[j] & kKeepTied)) || mip_presolve_col_quadratic(pd, j);
  uint64_t work = static_cast<uint64_t>(m + n);
  int64_t replaced = 0;
  int st = 0;
  for (int32_t i = 0; i < m && st == 0; ++i) {
    ++work;
    if (pd->row_active[i] <= 2 || pd->row_sense[i] != 'E') continue;
    double lo = 0, hi = 0;
    if (!finite_activity(pd, i, &lo, &hi, &work)) continue;
    const double b = pd->row_rhs[i];
    // The binary: the first one whose swing spans from b to both activity bounds.
    int32_t z = -1;
    double az = 0, E = 0;
    for (int64_t k = pd->row_beg[i]; k < pd->row_end[i] && z < 0; ++k) {
      const int32_t j = pd->row_ind[k];
      if (!live_entry(pd, k) || pd->col_type[j] != 'B' || pd->col_lb[j] != 0.0 || pd->col_ub[j] != 1.0) continue;
      const double s = std::fabs(pd->row_val[k]);
      const double e = std::max(std::fabs(b - hi + s), std::fabs(lo - b + s));
      if (e <= kFitTol) z = j, az = pd->row_val[k], E = e;
    }
    if (z < 0) continue;
    // The columns it decides, each with its undo record. A record that
    // cannot be had leaves this row as it was (its records unlinked).
    LightPostsolveRecord *const head = pd->light_stack;
    int32_t nrep = 0;
    for (int64_t k = pd->row_beg[i]; k < pd->row_end[i]; ++k) {
      const int32_t x = pd->row_ind[k];
      const double s = pd->row_val[k], l = pd->col_lb[x], u = pd->col_ub[x];
      if (x == z || !live_entry(pd, k) || w.keep[x] || w.role[x] != 0) continue;
      if (!(u - l >= t) || !(std::fabs(s) * t > E)) continue;
      const signed char r = (s > 0) == (az > 0) ? kAtUpperFirst : kAtLowerFirst;
      LightPostsolveRecord *rec = nullptr;
      st = presolve_push_light_record(pd, 1, &rec);
      if (st) break;
      rec->col = x;
      rec->count = 1;
      rec->value = r == kAtUpperFirst ? u : l;
      rec->ind[0] = z;
      rec->val[0] = r == kAtUpperFirst ? l - u : u - l;
      w.role[x] = r;
      w.cols[nrep++] = x;
    }
    work += static_cast<uint64_t>(2 * (pd->row_end[i] - pd->row_beg[i]));
    if (st) {
      pd->light_stack = head;
      for (int32_t q = 0; q < nrep; ++q) w.role[w.cols[q]] = 0;
      break;
    }
    if (nrep == 0) continue;
    w.role[z] = kBinary;
    // Objective, fates, and the rows to rebuild.
    double h = pd->col_obj[z];
    int32_t nrows = 0;
    for (int32_t q = 0; q < nrep; ++q) {
      const int32_t x = w.cols[q];
      const double l = pd->col_lb[x], u = pd->col_ub[x], c = pd->col_obj[x];
      if (w.role[x] == kAtUpperFirst) {
        h -= (u - l) * c;
        pd->obj_offset += c * u;
      } else {
        h += (u - l) * c;
        pd->obj_offset += c * l;
      }
      pd->col_status[x] = -4;
      for (int64_t p = pd->col_beg[x]; p < pd->col_end[x]; ++p) {
        const int32_t r = pd->col_ind[p];
        if (pd->row_active[r] <= 0 || w.noted[r]) continue;
        w.noted[r] = 1;
        w.rows[nrows++] = r;
      }
      work += static_cast<uint64_t>(pd->col_end[x] - pd->col_beg[x] + 1);
    }
    pd->col_obj[z] = h;
    if (pd->row_active[i] == nrep + 1) {
      pd->row_active[i] = -1;
      ++pd->rows_removed;
      presolve_mark_changed(pd, i, 0, 1, ticks);
    }
    for (int32_t q = 0; q < nrows; ++q) {
      const int32_t r = w.rows[q];
      w.noted[r] = 0;
      if (pd->row_active[r] > 0) rewrite_row(pd, r, z, w.role, ticks);
    }
    w.keep[z] = 1;
    w.role[z] = 0;
    for (int32_t q = 0; q < nrep; ++q) {
      const int32_t x = w.cols[q];
      w.role[x] = 0;
      pd->col_active[x] = -1;
      presolve_mark_changed(pd, x, 1, 1, ticks);
    }
    presolve_mark_changed(pd, z, 1, 0, ticks);
    replaced += nrep;
  }
  pd->substitutions += replaced;
  if (replaced > 0) prepair_columns_from_rows(pd, ticks);
  tick_add(ticks, 2 * work + 1);
  pre_debug_check_activity(pd);
  return st;
}
