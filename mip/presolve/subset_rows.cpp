// Subset-row reductions of the MIP presolve (see subset_rows.h): equality
// rows added to the rows holding all their columns, inequality pairs with a
// proportional common part, and coefficient tightening by the binaries of
// which at most one leaves its resting value.
#include "mip/presolve/subset_rows.h"

#include <algorithm>
#include <cmath>

#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/working/coefficient_change.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/limits.h"
#include "runtime/sort.h"
#include "runtime/status_codes.h"

namespace {

constexpr double kInf = PRE_INF;
constexpr double kZero = 1e-10;           // sums and ratio groups closer than this are equal
constexpr double kBudgetBase = 100000.0;  // work allowed besides the per-entry share
constexpr double kBudgetPerEntry = 50.0;
constexpr double kCliqueBudgetPerItem = 100.0;
constexpr double kMaxFactor = 10.0;       // largest productivity factor
constexpr double kFactorFloor = 0.1;
constexpr double kCandidateCheckCost = 0.4;
constexpr int32_t kTerminationStride = 100;  // candidates between two termination checks
constexpr double kDefaultRatioLimit = 20.0;
constexpr double kUsedUp = -1e75;         // slack gain of a row already tightened for the current row

bool continuous(const PresolveData *pd, int32_t j) {
  return !pd->col_type || pd->col_type[j] == 'C' || pd->col_type[j] == 'c';
}

double ratio_limit(const PresolveData *pd) { return pd->ratio_tol > 0 ? 1.0 / pd->ratio_tol : kDefaultRatioLimit; }

double live_entries(const PresolveData *pd) {
  int64_t n = 0;
  for (int32_t j = 0; j < pd->col_count; ++j)
    if (pd->col_active[j] > 0) n += pd->col_active[j];
  return static_cast<double>(n);
}

// Work in entries read, charged to the tick counter as it grows.
struct Work {
  TickCounter *ticks;
  double done = 0.0;
  uint64_t charged = 0;
  void charge() {
    const uint64_t now = static_cast<uint64_t>(done);
    if (now > charged) tick_add(ticks, now - charged);
    charged = now;
  }
};

// The candidate rows: near the rows the pass changed when the lists are live
// and the search answers with a list (*valid 1), else every row in order.
int candidate_rows(PresolveData *pd, int32_t *list, int32_t *n, int *valid, TickCounter *ticks) {
  *valid = 0;
  if (pd->wl_mode != 0 && pd->wl_b_rows) {
    if (int st = presolve_neighbour_list(valid, n, list, pd->row_count, pd->col_count, pd->wl_b_row_pos, pd->wl_b_rows,
                                         pd->row_beg, pd->row_end, pd->row_ind, pd->col_beg, pd->col_end, pd->col_ind,
                                         pd->row_active, pd->col_active, 0, ticks))
      return st;
  }
  if (!*valid) {
    *n = pd->row_count;
    for (int32_t i = 0; i < pd->row_count; ++i) list[i] = i;
  }
  return 0;
}

// Rebuilds row r from its entries (presolve_refresh_row); a row left empty
// and satisfied, which that drops, counts as removed.
void refresh_row(PresolveData *pd, int32_t r, TickCounter *ticks) {
  presolve_refresh_row(pd, r, ticks);
  if (pd->row_active[r] < 0) pd->rows_removed++;
}

// ---------------------------------------------------------------------------
// Subset equality rows.

struct EqualityWork {
  MemSlab slab;
  int32_t *seen = nullptr;      // per row: pivot columns met so far (-1: the pivot)
  int32_t *touched = nullptr;   // rows with a seen count, for the reset
  int32_t *cand = nullptr;      // rows holding the columns scanned so far
  int32_t *list = nullptr;      // candidate pivots
  int32_t *deferred = nullptr;  // pivots tried after all others
  int32_t *eq_count = nullptr;  // per column: equality rows with an entry (-1: removed column)
  int32_t *pcol = nullptr;      // the pivot's active columns, values and lengths
  double *pval = nullptr;
  int32_t *plen = nullptr;
  int32_t *perm = nullptr;      // the pivot's columns by ascending length
  int64_t *suffix = nullptr;    // lengths of the columns from position k on
  char *mark = nullptr;         // columns the direct candidate check looks for
  double *dense = nullptr;      // the target's values by column
  double *ratio = nullptr;      // multiples cancelling one target coefficient each
  int32_t npiv = 0, ntouched = 0, ndeferred = 0;
};

// Adds to target the multiple of the pivot that cancels the largest group
// of the target's coefficients in the pivot's columns. When the pivot column
// scan_col is being scanned at position *cursor (the next entry to read),
// *cursor is moved to the same entry after the column is rewritten.
void subtract_equality(PresolveData *pd, EqualityWork &w, int32_t pivot, int32_t target, int32_t scan_col,
                       int64_t *cursor, Work &work) {
  const int64_t tb = pd->row_beg[target], te = pd->row_end[target];
  for (int64_t k = tb; k < te; ++k)
    if (pd->col_active[pd->row_ind[k]] > 0) w.dense[pd->row_ind[k]] = pd->row_val[k];
  work.done += static_cast<double>(te - tb);
  const double limit = ratio_limit(pd);
  int32_t nr = 0;
  for (int32_t i = 0; i < w.npiv; ++i) {
    const double t = w.dense[w.pcol[i]];
    if (t == 0.0) continue;
    const double r = -t / w.pval[i];
    if (std::fabs(r) < limit) w.ratio[nr++] = r;
  }
  auto clear_dense = [&] {
    for (int64_t k = tb; k < te; ++k) w.dense[pd->row_ind[k]] = 0.0;
  };
  if (nr == 0) {
    clear_dense();
    return;
  }
  sort_dbl_asc(nr, w.ratio, work.ticks);
  double m = 0.0;
  int32_t best = 0;
  for (int32_t g = 0; g < nr;) {
    int32_t e = g + 1;
    while (e < nr && w.ratio[e] - w.ratio[g] <= kZero) ++e;
    const int32_t size = e - g;
    if (size > best || (size == best && std::fabs(w.ratio[g]) < std::fabs(m))) best = size, m = w.ratio[g];
    g = e;
  }
  work.done += static_cast<double>(nr);
  presolve_mark_changed(pd, target, 0, 0, work.ticks);
  for (int32_t i = 0; i < w.npiv; ++i) {
    double &v = w.dense[w.pcol[i]];
    v += m * w.pval[i];
    if (std::fabs(v) < kZero) v = 0.0;
  }
  for (int64_t k = tb; k < te; ++k)
    if (pd->col_active[pd->row_ind[k]] > 0) pd->row_val[k] = w.dense[pd->row_ind[k]];
  pd->row_rhs[target] += m * pd->row_rhs[pivot];
  // The pivot's columns in the column-wise copy: the target's entry takes its
  // new value or goes, entries of removed rows go.
  for (int32_t i = 0; i < w.npiv; ++i) {
    const int32_t c = w.pcol[i];
    const int64_t cb = pd->col_beg[c], ce = pd->col_end[c];
    int64_t out = cb, moved_cursor = -1;
    for (int64_t e = cb; e < ce; ++e) {
      if (c == scan_col && e == *cursor) moved_cursor = out;
      const int32_t r = pd->col_ind[e];
      if (pd->row_active[r] < 0) continue;
      double v = pd->col_val[e];
      if (r == target) {
        v = w.dense[c];
        if (v == 0.0) {
          pd->col_active[c]--;
          continue;
        }
      }
      pd->col_ind[out] = r;
      pd->col_val[out] = v;
      ++out;
    }
    if (c == scan_col) *cursor = moved_cursor >= 0 ? moved_cursor : out;
    pd->col_end[c] = out;
    work.done += static_cast<double>(ce - cb + (out - cb));
  }
  pd->coefs_changed += pd->row_end[pivot] - pd->row_beg[pivot];
  work.done += static_cast<double>(pd->row_end[pivot] - pd->row_beg[pivot]);
  clear_dense();
  refresh_row(pd, target, work.ticks);
}

// The search for the rows holding every active column of pivot p. With
// defer, a pivot having a column of many equality rows is put on the
// deferred list instead.
void try_pivot(PresolveData *pd, EqualityWork &w, int32_t p, bool defer, Work &work) {
  w.npiv = 0;
  for (int64_t k = pd->row_beg[p]; k < pd->row_end[p]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0 || pd->row_val[k] == 0.0) continue;
    if (defer && w.eq_count[j] > kSubsetDeferEqualities) {
      w.deferred[w.ndeferred++] = p;
      w.npiv = 0;
      return;
    }
    w.pcol[w.npiv] = j;
    w.pval[w.npiv] = pd->row_val[k];
    w.plen[w.npiv] = pd->col_active[j];
    w.perm[w.npiv] = w.npiv;
    ++w.npiv;
  }
  work.done += static_cast<double>(pd->row_end[p] - pd->row_beg[p]);
  const int32_t n = w.npiv;
  if (n < 3) return;
  w.seen[p] = -1;
  w.ntouched = 0;
  w.touched[w.ntouched++] = p;
  sort_perm_by_int_asc(n, w.plen, w.perm, work.ticks);
  w.suffix[n] = 0;
  for (int32_t k = n - 1; k >= 0; --k) w.suffix[k] = w.suffix[k + 1] + w.plen[w.perm[k]];
  for (int32_t k = 0; k < n; ++k) {
    const int32_t c = w.pcol[w.perm[k]];
    int32_t ncand = 0;
    int64_t cand_len = 0;
    const int64_t scanned = pd->col_end[c] - pd->col_beg[c];
    for (int64_t e = pd->col_beg[c]; e < pd->col_end[c];) {
      const int32_t r = pd->col_ind[e];
      int64_t next = e + 1;
      if (w.seen[r] == k && pd->row_active[r] >= n) {
        if (k == 0) w.touched[w.ntouched++] = r;
        if (++w.seen[r] == n) {
          subtract_equality(pd, w, p, r, c, &next, work);
        } else {
          w.cand[ncand++] = r;
          cand_len += pd->row_active[r];
        }
      }
      e = next;
    }
    work.done += static_cast<double>(scanned);
    if (ncand == 0) break;
    // Few candidates against long remaining columns: check their rows.
    if (w.suffix[k + 1] / 2 >= cand_len + 2 * static_cast<int64_t>(n) - 2 * static_cast<int64_t>(k) - 2) {
      const int32_t need = n - k - 1;
      for (int32_t q = k + 1; q < n; ++q) w.mark[w.pcol[w.perm[q]]] = 1;
      work.done += kCandidateCheckCost * need;
      for (int32_t t = 0; t < ncand; ++t) {
        const int32_t r = w.cand[t];
        if (pd->row_active[r] < n) continue;
        int32_t found = 0;
        for (int64_t q = pd->row_beg[r]; q < pd->row_end[r] && found < need; ++q) {
          const int32_t j = pd->row_ind[q];
          if (w.mark[j] && pd->col_active[j] > 0 && pd->row_val[q] != 0.0) ++found;
          work.done += kCandidateCheckCost;
        }
        if (found == need) {
          w.seen[r] = n;
          int64_t none = -1;
          subtract_equality(pd, w, p, r, -1, &none, work);
        }
      }
      for (int32_t q = k + 1; q < n; ++q) w.mark[w.pcol[w.perm[q]]] = 0;
      break;
    }
  }
  work.done += n;
  for (int32_t t = 0; t < w.ntouched; ++t) w.seen[w.touched[t]] = 0;
  w.ntouched = 0;
  work.charge();
}

// ---------------------------------------------------------------------------
// Subset inequality rows.

struct InequalityWork {
  MemSlab slab;
  int32_t *count = nullptr;    // per row: short-row columns matched (-1: excluded)
  double *ratio = nullptr;     // per row: long row over short row
  int32_t *touched = nullptr;
  int32_t *list = nullptr;
  char *in_short = nullptr;    // per column: a column of the short row
  int32_t ntouched = 0;
};

struct SideRange {
  double lo, hi;  // -1e20 / 1e20 when not finite
};

// The least and largest value of f times row r's activity.
SideRange scaled_activity(const PresolveData *pd, int32_t r, double f) {
  const bool min_inf = pd->row_min_inf[r] != 0, max_inf = pd->row_max_inf[r] != 0;
  if (f > 0)
    return {min_inf ? -kInf : f * pd->row_min_act[r], max_inf ? kInf : f * pd->row_max_act[r]};
  return {max_inf ? -kInf : f * pd->row_max_act[r], min_inf ? kInf : f * pd->row_min_act[r]};
}

int remove_row(Environment *env, PresolveData *pd, int32_t r) {
  return presolve_remove_row(env, pd, pd->row_beg, pd->row_end, pd->row_ind, pd->row_active, pd->col_active, r, 0, 1);
}

// Pair of short row sr and long row lr (which holds sr's columns, ratio w):
// one row implied by the other, or the single extra column bounded or its
// coefficient strengthened.
int handle_pair(Environment *env, PresolveData *pd, InequalityWork &iw, int32_t sr, int32_t lr, int32_t ns,
                Work &work) {
  const char ss = pd->row_sense[sr], ls = pd->row_sense[lr];
  double w = iw.ratio[lr];
  const bool usable = ls == 'E' || (w > 0 && ss == ls) || (w < 0 && ls != ss && (ls == 'L' || ls == 'G'));
  if (!usable) return 0;
  double t = 1.0;
  if (!((w > 0 && ss == 'L') || (w < 0 && ss == 'G'))) w = -w, t = -1.0;
  const SideRange s_act = scaled_activity(pd, sr, w), l_act = scaled_activity(pd, lr, t);
  const double x_lo = (s_act.lo <= -kInf || l_act.lo <= -kInf) ? -kInf : l_act.lo - s_act.lo;
  const double x_hi = (s_act.hi >= kInf || l_act.hi >= kInf) ? kInf : l_act.hi - s_act.hi;
  const double d = t * pd->row_rhs[lr] - w * pd->row_rhs[sr];
  const double s = 0.1 * pd->feas_tol;
  if (x_lo > -kInf && d - x_lo <= s) return remove_row(env, pd, sr);
  if (ls != 'E' && x_hi < kInf && x_hi - d <= s) return remove_row(env, pd, lr);
  // The extra columns of the long row.
  int32_t extra = 0, y = -1;
  int64_t at = -1;
  for (int64_t k = pd->row_beg[lr]; k < pd->row_end[lr]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0 || pd->row_val[k] == 0.0 || iw.in_short[j]) continue;
    ++extra, y = j, at = k;
  }
  work.done += static_cast<double>(pd->row_end[lr] - pd->row_beg[lr]);
  if (extra != 1 || pd->row_active[lr] != ns + 1) return 0;
  const double b = pd->row_val[at], a = t * b;
  const double lb = pd->col_lb[y], ub = pd->col_ub[y];
  const bool integer = !continuous(pd, y);
  if (ls == 'E') {
    // w times the short row's left-hand side is d - a*y: the short row asks a*y >= d.
    const double v = d / a;
    double new_lb = lb, new_ub = ub;
    if (a > 0) new_lb = std::fmax(lb, integer ? std::ceil(v - pd->int_tol) : v);
    else new_ub = std::fmin(ub, integer ? std::floor(v + pd->int_tol) : v);
    if (new_lb > ub + pd->feas_tol || new_ub < lb - pd->feas_tol) return ZRVERR_PRESOLVE_INFEASIBLE;
    int st = 0;
    if (new_ub < new_lb + kZero) {
      const double x = std::fmin(std::fmax(new_ub, lb), ub);
      if (x != lb) st = presolve_change_column_bound(pd, y, 'L', work.ticks, x);
      if (!st) st = presolve_fix_column(pd, y, x);
      if (!st) st = presolve_fix_column_at_bound(env, pd, y, 0);
    } else if (new_lb > lb + kZero) {
      st = presolve_change_column_bound(pd, y, 'L', work.ticks, new_lb);
    } else if (new_ub < ub - kZero) {
      st = presolve_change_column_bound(pd, y, 'U', work.ticks, new_ub);
    }
    if (st) return st;
    return remove_row(env, pd, sr);
  }
  const double ay_lo = a > 0 ? (lb <= -kInf ? -kInf : a * lb) : (ub >= kInf ? -kInf : a * ub);
  const double ay_hi = a > 0 ? (ub >= kInf ? kInf : a * ub) : (lb <= -kInf ? kInf : a * lb);
  const double e = ay_lo <= -kInf ? kInf : d - ay_lo;
  if (e <= s) return remove_row(env, pd, sr);
  if (ay_hi < kInf && ay_hi - d <= s) return remove_row(env, pd, lr);
  const bool binary = pd->col_type && pd->col_type[y] == 'B' && lb == 0.0 && ub == 1.0;
  if (!binary || !(e > 10 * pd->feas_tol)) return 0;
  // At y = 0 (a > 0) or y = 1 (a < 0) the short row alone already holds the
  // long row's common part to d: the coefficient can give up e there.
  const double new_a = a > 0 ? a - e : a + e;
  if (a > 0) pd->row_rhs[lr] -= t * e;
  const double new_b = t * new_a;
  presolve_change_coefficient_at(pd, lr, at, work.ticks, new_b);
  return 0;
}

// Matches short row sr against the rows of its columns; handles each long
// row found.
int try_short_row(Environment *env, PresolveData *pd, InequalityWork &iw, int32_t sr, Work &work) {
  int32_t ns = 0;
  for (int64_t k = pd->row_beg[sr]; k < pd->row_end[sr]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0 || pd->row_val[k] == 0.0) continue;
    if (pd->col_active[j] > kSubsetLongColumn) return 0;
    ++ns;
  }
  work.done += static_cast<double>(pd->row_end[sr] - pd->row_beg[sr]);
  if (ns < 2) return 0;
  const double limit = ratio_limit(pd);
  iw.count[sr] = -1;
  iw.ntouched = 0;
  iw.touched[iw.ntouched++] = sr;
  for (int64_t k = pd->row_beg[sr]; k < pd->row_end[sr]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] > 0 && pd->row_val[k] != 0.0) iw.in_short[j] = 1;
  }
  int st = 0;
  int32_t done = 0;
  for (int64_t k = pd->row_beg[sr]; k < pd->row_end[sr] && pd->row_active[sr] > 0; ++k) {
    const int32_t c = pd->row_ind[k];
    const double p = pd->row_val[k];
    if (pd->col_active[c] <= 0 || p == 0.0) continue;
    work.done += pd->col_active[c];
    int32_t matched = 0;
    for (int64_t q = pd->col_beg[c]; q < pd->col_end[c]; ++q) {
      const int32_t r = pd->col_ind[q];
      if (iw.count[r] != done || pd->row_active[r] < ns) continue;
      const double v = pd->col_val[q];
      if (done == 0) {
        const double ratio = v / p;
        if (ratio == 0.0 || !(std::fabs(ratio) < limit)) continue;
        iw.ratio[r] = ratio;
        iw.touched[iw.ntouched++] = r;
      } else if (std::fabs(v - iw.ratio[r] * p) > kZero * std::fabs(p)) {
        continue;
      }
      ++matched;
      if (++iw.count[r] == ns) {
        st = handle_pair(env, pd, iw, sr, r, ns, work);
        iw.count[r] = -1;
        if (st || pd->row_active[sr] <= 0) break;
      }
    }
    if (st || matched == 0) break;
    ++done;
  }
  for (int64_t k = pd->row_beg[sr]; k < pd->row_end[sr]; ++k) iw.in_short[pd->row_ind[k]] = 0;
  for (int32_t t = 0; t < iw.ntouched; ++t) iw.count[iw.touched[t]] = 0;
  iw.ntouched = 0;
  work.done += ns;
  work.charge();
  return st;
}

// ---------------------------------------------------------------------------
// Clique coefficient tightening.

struct CliqueWork {
  MemSlab slab;
  int32_t *mark = nullptr;     // per column: -1, or the resting value of a binary of the current row
  int32_t *bins = nullptr;     // those binaries
  double *slack_gain = nullptr;
  double *infeas_gain = nullptr;
  char *met_flag = nullptr;
  int32_t *met = nullptr;      // rows whose gains were touched
  int32_t nbins = 0, nmet = 0;
};

// Takes row p's slack left while all marked binaries rest off their
// coefficients and its right-hand side.
void tighten_row(PresolveData *pd, CliqueWork &cw, int32_t p, Work &work) {
  const double h = pd->row_sense[p] == 'L' ? 1.0 : -1.0;
  double o = h > 0 ? pd->row_max_act[p] : -pd->row_min_act[p];
  const int64_t pb = pd->row_beg[p], pe = pd->row_end[p];
  for (int64_t k = pb; k < pe; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0 || cw.mark[j] < 0) continue;
    const double hw = h * pd->row_val[k];
    if (cw.mark[j] == 0 && hw > 0) o -= hw;
    if (cw.mark[j] == 1 && hw < 0) o += hw;
  }
  const double V = h * pd->row_rhs[p] - o;
  if (!(V > 100 * pd->feas_tol)) return;
  pd->row_rhs[p] -= h * V;
  for (int64_t k = pb; k < pe; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0 || cw.mark[j] < 0) continue;
    const double hw = h * pd->row_val[k];
    double nw = hw;
    if (cw.mark[j] == 0 && hw > 0) {
      nw = hw - V;
      if (nw < kZero) nw = 0.0;
    } else if (cw.mark[j] == 1 && hw < 0) {
      nw = hw + V;
      pd->row_rhs[p] += h * V;
      if (!(nw < -kZero)) {
        pd->row_rhs[p] -= h * nw;
        nw = 0.0;
      }
    } else {
      continue;
    }
    pd->coefs_changed++;
    pd->row_val[k] = h * nw;
    // The column-wise entry follows; a zero leaves the column.
    const int64_t cb = pd->col_beg[j], ce = pd->col_end[j];
    for (int64_t q = cb; q < ce; ++q) {
      if (pd->col_ind[q] != p) continue;
      if (nw != 0.0) {
        pd->col_val[q] = h * nw;
      } else {
        for (int64_t t = q; t + 1 < ce; ++t) {
          pd->col_ind[t] = pd->col_ind[t + 1];
          pd->col_val[t] = pd->col_val[t + 1];
        }
        pd->col_end[j] = ce - 1;
        pd->col_active[j]--;
      }
      break;
    }
    work.done += static_cast<double>(ce - cb);
  }
  work.done += static_cast<double>(2 * (pe - pb));
  presolve_mark_changed(pd, p, 0, 0, work.ticks);
  refresh_row(pd, p, work.ticks);
}

bool finite_row(const PresolveData *pd, int32_t r) { return pd->row_min_inf[r] == 0 && pd->row_max_inf[r] == 0; }

// One side of row r: u = 1 the <= side, u = -1 the >= side.
void clique_side(PresolveData *pd, CliqueWork &cw, int32_t r, double u, Work &work) {
  const double ft = pd->feas_tol;
  const double e = u > 0 ? pd->row_rhs[r] - pd->row_min_act[r] : pd->row_max_act[r] - pd->row_rhs[r];
  if (!(e >= 3 * ft)) return;
  bool pure = pd->row_sense[r] != 'E';
  cw.nbins = 0;
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    const double a = pd->row_val[k];
    if (pd->col_type[j] == 'B' && pd->col_lb[j] == 0.0 && pd->col_ub[j] == 1.0 && std::fabs(a) > e - ft &&
        cw.mark[j] < 0) {
      cw.mark[j] = a * u > 0 ? 0 : 1;
      cw.bins[cw.nbins++] = j;
    } else {
      pure = false;
    }
  }
  work.done += static_cast<double>(pd->row_end[r] - pd->row_beg[r]);
  if (cw.nbins >= 2) {
    for (int32_t b = 0; b < cw.nbins; ++b) {
      const int32_t c = cw.bins[b];
      const int32_t mk = cw.mark[c];
      work.done += static_cast<double>(pd->col_end[c] - pd->col_beg[c]);
      for (int64_t q = pd->col_beg[c]; q < pd->col_end[c];) {
        const int32_t p = pd->col_ind[q];
        const char ps = pd->row_sense[p];
        if (p == r || pd->row_active[p] <= 0 || !finite_row(pd, p) || (ps != 'L' && ps != 'G')) {
          ++q;
          continue;
        }
        if (!cw.met_flag[p]) cw.met_flag[p] = 1, cw.met[cw.nmet++] = p;
        const double s = ps == 'G' ? -1.0 : 1.0, v = pd->col_val[q] * s;
        if ((mk == 0 && v > 0) || (mk == 1 && v < 0)) {
          cw.slack_gain[p] += std::fabs(v);
          const double max_s = s > 0 ? pd->row_max_act[p] : -pd->row_min_act[p];
          if (pd->row_rhs[p] * s + cw.slack_gain[p] - max_s > 100 * ft && pd->row_active[p] >= 2) {
            tighten_row(pd, cw, p, work);
            cw.slack_gain[p] = kUsedUp;
            // The entry may have left the column: the next one moved into its place.
            if (q < pd->col_end[c] && pd->col_ind[q] == p) ++q;
            continue;
          }
        } else if (pure && ((mk == 1 && v > 0) || (mk == 0 && v < 0))) {
          cw.infeas_gain[p] += std::fabs(v);
          const double min_s = s > 0 ? pd->row_min_act[p] : -pd->row_max_act[p];
          if (min_s + cw.infeas_gain[p] > pd->row_rhs[p] * s + 100 * ft) {
            // p fails while all rest and at most one can move: exactly one does.
            pd->row_sense[r] = 'E';
            presolve_mark_changed(pd, r, 0, 0, work.ticks);
            pure = false;
          }
        }
        ++q;
      }
    }
  }
  for (int32_t b = 0; b < cw.nbins; ++b) cw.mark[cw.bins[b]] = -1;
  for (int32_t t = 0; t < cw.nmet; ++t) {
    const int32_t p = cw.met[t];
    cw.slack_gain[p] = cw.infeas_gain[p] = 0.0;
    cw.met_flag[p] = 0;
  }
  cw.nbins = cw.nmet = 0;
  work.charge();
}

}  // namespace

int presolve_subset_equalities(Environment *env, PresolveData *pd, double *effort) {
  if (!pd || !effort) return ZRVERR_NULL_POINTER;
  const int32_t R = pd->row_count, C = pd->col_count;
  if (R <= 0 || C <= 0) return 0;
  Work work{lp_ticks(env)};
  EqualityWork w;
  const uint64_t r64 = static_cast<uint64_t>(R), c64 = static_cast<uint64_t>(C);
  w.slab.add(&w.seen, r64);
  w.slab.add(&w.touched, r64);
  w.slab.add(&w.cand, r64);
  w.slab.add(&w.list, r64);
  w.slab.add(&w.deferred, r64);
  w.slab.add(&w.eq_count, c64);
  w.slab.add(&w.pcol, c64);
  w.slab.add(&w.pval, c64);
  w.slab.add(&w.plen, c64);
  w.slab.add(&w.perm, c64);
  w.slab.add(&w.suffix, c64 + 1);
  w.slab.add(&w.mark, c64);
  w.slab.add(&w.dense, c64);
  w.slab.add(&w.ratio, c64);
  if (!w.slab.allocate()) return ZRVERR_NO_MEMORY;
  std::fill(w.seen, w.seen + R, 0);
  std::fill(w.mark, w.mark + C, static_cast<char>(0));
  std::fill(w.dense, w.dense + C, 0.0);
  const double budget = kBudgetPerEntry * live_entries(pd) + kBudgetBase;
  work.done += C;
  int valid = 0;
  int32_t n = 0;
  if (int st = candidate_rows(pd, w.list, &n, &valid, work.ticks)) return st;
  // Equality rows per column, over the candidates.
  for (int32_t j = 0; j < C; ++j) w.eq_count[j] = pd->col_active[j] < 0 ? -1 : 0;
  for (int32_t t = 0; t < n; ++t) {
    const int32_t i = w.list[t];
    if (pd->row_active[i] <= 0 || pd->row_sense[i] != 'E') continue;
    for (int64_t k = pd->row_beg[i]; k < pd->row_end[i]; ++k)
      if (w.eq_count[pd->row_ind[k]] >= 0) w.eq_count[pd->row_ind[k]]++;
    work.done += static_cast<double>(pd->row_end[i] - pd->row_beg[i]);
  }
  work.charge();
  const int64_t coefs_start = pd->coefs_changed;
  double factor = 1.0;
  int64_t pivots = 0, walked = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const bool defer = pass == 0;
    const int32_t *rows = defer ? w.list : w.deferred;
    const int32_t count = defer ? n : w.ndeferred;
    for (int32_t t = 0; t < count && work.done < budget * factor; ++t, ++walked) {
      if (walked % kTerminationStride == 0)
        if (int st = limit_check_termination(env)) return st;
      const int32_t p = rows[t];
      if (pd->row_active[p] < 3 || pd->row_sense[p] != 'E') continue;
      try_pivot(pd, w, p, defer, work);
      if (w.npiv < 3) continue;
      ++pivots;
      factor = std::fmin(kMaxFactor,
                         static_cast<double>(pd->coefs_changed - coefs_start) / static_cast<double>(pivots) +
                             kFactorFloor);
    }
  }
  work.charge();
  *effort += std::fmin(1.0, work.done / budget);
  return 0;
}

int presolve_subset_inequalities(Environment *env, PresolveData *pd, double *effort) {
  if (!pd || !effort) return ZRVERR_NULL_POINTER;
  const int32_t R = pd->row_count, C = pd->col_count;
  if (R <= 0 || C <= 0) return 0;
  Work work{lp_ticks(env)};
  InequalityWork iw;
  const uint64_t r64 = static_cast<uint64_t>(R), c64 = static_cast<uint64_t>(C);
  iw.slab.add(&iw.count, r64);
  iw.slab.add(&iw.ratio, r64);
  iw.slab.add(&iw.touched, r64);
  iw.slab.add(&iw.list, r64);
  iw.slab.add(&iw.in_short, c64);
  if (!iw.slab.allocate()) return ZRVERR_NO_MEMORY;
  std::fill(iw.count, iw.count + R, 0);
  std::fill(iw.in_short, iw.in_short + C, static_cast<char>(0));
  const double budget = kBudgetPerEntry * live_entries(pd) + kBudgetBase;
  work.done += C;
  int valid = 0;
  int32_t n = 0;
  if (int st = candidate_rows(pd, iw.list, &n, &valid, work.ticks)) return st;
  const int32_t rows_start = pd->rows_removed, cols_start = pd->cols_removed;
  const int64_t bounds_start = pd->bound_changes, coefs_start = pd->coefs_changed;
  double factor = 1.0;
  int64_t shorts = 0;
  int st = 0;
  for (int32_t t = 0; t < n && work.done < budget * factor; ++t) {
    const int32_t r = iw.list[t];
    const char s = pd->row_sense[r];
    if (pd->row_active[r] <= 1 || (s != 'L' && s != 'G')) continue;
    st = try_short_row(env, pd, iw, r, work);
    if (st) break;
    ++shorts;
    const double found = 20.0 * (pd->rows_removed - rows_start) + 40.0 * (pd->cols_removed - cols_start) +
                         10.0 * static_cast<double>(pd->bound_changes - bounds_start) +
                         static_cast<double>(pd->coefs_changed - coefs_start);
    factor = std::fmin(kMaxFactor, found / static_cast<double>(shorts) + kFactorFloor);
  }
  work.charge();
  if (st) return st;
  *effort += std::fmin(1.0, work.done / budget);
  return 0;
}

int presolve_clique_tighten(Environment *env, PresolveData *pd) {
  if (!pd) return ZRVERR_NULL_POINTER;
  const int32_t R = pd->row_count, C = pd->col_count;
  if (R <= 0 || C <= 0 || !pd->col_type || !pd->row_int_count) return 0;
  Work work{lp_ticks(env)};
  CliqueWork cw;
  const uint64_t r64 = static_cast<uint64_t>(R), c64 = static_cast<uint64_t>(C);
  cw.slab.add(&cw.mark, c64);
  cw.slab.add(&cw.bins, c64);
  cw.slab.add(&cw.slack_gain, r64);
  cw.slab.add(&cw.infeas_gain, r64);
  cw.slab.add(&cw.met_flag, r64);
  cw.slab.add(&cw.met, r64);
  if (!cw.slab.allocate()) return ZRVERR_NO_MEMORY;
  std::fill(cw.mark, cw.mark + C, -1);
  std::fill(cw.slack_gain, cw.slack_gain + R, 0.0);
  std::fill(cw.infeas_gain, cw.infeas_gain + R, 0.0);
  std::fill(cw.met_flag, cw.met_flag + R, static_cast<char>(0));
  const double budget = kCliqueBudgetPerItem * (C + live_entries(pd)) + kBudgetBase;
  for (int32_t r = 0; r < R && work.done < budget; ++r) {
    work.done += 1;
    if (pd->row_active[r] <= 1 || pd->row_int_count[r] <= 1 || !finite_row(pd, r)) continue;
    const char s = pd->row_sense[r];
    if (s == 'L' || s == 'E') clique_side(pd, cw, r, 1.0, work);
    if (s == 'G' || s == 'E') clique_side(pd, cw, r, -1.0, work);
  }
  work.charge();
  return 0;
}
